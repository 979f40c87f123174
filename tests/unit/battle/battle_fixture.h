// Shared set-up of the battle tests: a known grid, tanks placed by hand,
// sounds that count their plays, keys pressed frame by frame and a scratch
// working directory for the code that opens "Assets/..." files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/crand.h"
#include "app/shared_assets.h"
#include "screens/battle_screen.h"
#include "battle/battle_state.h"
#include "battle/effects.h"
#include "battle/missile.h"
#include "battle/state_check.h"
#include "screens/battle_controls.h"
#include "battle/tank.h"
#include "battle/terrain.h"
#include "engine/engine.h"

namespace battletest {

constexpr float Frame = 0.016f;

// A mono 16-bit PCM WAV of a few silent samples: enough for the engine to
// make a sound record that counts its plays without an audio device.
inline void WriteSilentWav(const std::string& path) {
    const uint32_t samples = 64;
    const uint32_t dataBytes = samples * 2;
    unsigned char header[44] = {};
    auto put32 = [&](int at, uint32_t v) { std::memcpy(header + at, &v, 4); };
    auto put16 = [&](int at, uint16_t v) { std::memcpy(header + at, &v, 2); };
    std::memcpy(header, "RIFF", 4);
    put32(4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);       // PCM
    put16(22, 1);       // mono
    put32(24, 22050);   // sample rate
    put32(28, 22050 * 2);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(header + 36, "data", 4);
    put32(40, dataBytes);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(header, 1, sizeof header, file);
    const unsigned char silence[128] = {};
    std::fwrite(silence, 1, dataBytes, file);
    std::fclose(file);
}

// Gives every shared sound a counting record (once per test program).
inline void EnsureCountingSounds() {
    if (sounds.explosion) {
        return;
    }
    // One file per test process: the test runner starts several at once.
    const std::string name = "kraterra_battle_test_" + std::to_string(getpid()) + ".wav";
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    WriteSilentWav(path);
    OBAudio* slots[] = {&sounds.tankPoof, &sounds.tankEngine, &sounds.tankLanding, &sounds.missileShot,
                        &sounds.explosion, &sounds.missileLoad, &sounds.rainShot};
    for (OBAudio* slot : slots) {
        *slot = OBAudioLoadSound(path.c_str());
    }
    std::remove(path.c_str());
    for (OBAudio* slot : slots) {
        ASSERT_NE(*slot, nullptr);
    }
    if (!effectsGroup) {
        musicGroup = OBAudioCreateGroup();
        engineLoopGroup = OBAudioCreateGroup();
        effectsGroup = OBAudioCreateGroup();
    }
}

// Rows 0..rows-1 solid in every column, everything above empty.
inline void FlatGround(int rows) {
    for (int r = 0; r < GridRows; ++r) {
        for (int c = 0; c < GridColumns; ++c) {
            SetCellSolid(c, r, r < rows);
        }
    }
}

// y of a tank (height 20) standing on ground of the given number of rows.
inline float StandingY(int rows) {
    return RowTop(rows - 1) + TankHeight / 2.0f;
}

// A tank in its spawn state, placed by hand instead of by the shared draws.
inline void PlaceTank(int index, float x, float y) {
    Tank& tank = battle.tanks[index];
    tank = Tank{};
    tank.alive = true;
    tank.onGround = true;
    tank.x = tank.targetX = x;
    tank.y = tank.targetY = y;
    tank.playerIndex = index;
}

// The battle records as a fresh offline battle leaves them, without meshes
// or the shared draws: flat ground of 42 rows, tank 0 at x = 200 and tank 1
// at x = -200, both standing, tank 0 on turn.
inline void ResetBattle() {
    EnsureCountingSounds();
    OBInputReset();
    FlatGround(MinSurfaceHeight);
    ResetShots();
    remoteMissileQueue.clear();
    battle.blastRadius = DefaultBlastRadius;
    battle.currentPlayer = 0;
    battle.localPlayer = 0;
    chatOpen = false;
    frameTime = Frame;
    battle.remoteShot = false;
    battle.shotInProgress = false;
    ResetStateCheck();
    battle.turnChangePending = false;
    battle.pendingTurnPlayer = -1;
    battle.gameStarted = battle.gameOver = localVictory = false;
    gameOverTimer = 0.0f;
    winnerText.clear();
    battle.selectedMissileType = Standard;
    battle.lastTurnPlayer = -1;
    shotSoundPending = false;
    battle.airstrikeDropCount = 0;
    battle.airstrikeTimer = battle.airstrikeDelay = 0.0f;
    turnMarkerVisible = false;
    PlaceTank(0, 200.0f, StandingY(MinSurfaceHeight));
    PlaceTank(1, -200.0f, StandingY(MinSurfaceHeight));
    ResetSupplyPlane(battle);
    ClearParticles();
    screenShake = ScreenShake{};
    StopEngineLoop();
}

// Input frames: what is injected before NextFrame is seen by the reads of
// the frame it starts.
inline void Press(int key) {
    OBInputInjectKey(key, true);
}
inline void Release(int key) {
    OBInputInjectKey(key, false);
}
inline void NextFrame() {
    OBInputNewFrame();
}

// Runs the working directory of a test in a scratch folder, with an
// "Assets" folder that holds the named (empty) files.
class ScratchDirectory {
public:
    explicit ScratchDirectory(std::initializer_list<const char*> assetFiles) {
        char pattern[] = "/tmp/kraterra_battle_XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path_ = made ? made : "/tmp";
        previous_ = std::filesystem::current_path();
        std::filesystem::create_directories(path_ / "Assets");
        for (const char* name : assetFiles) {
            std::FILE* file = std::fopen((path_ / "Assets" / name).c_str(), "wb");
            if (file) {
                std::fclose(file);
            }
        }
        std::filesystem::current_path(path_);
    }
    ~ScratchDirectory() {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// The next n values of the shared generator after seeding with seed.
inline std::vector<int> Draws(unsigned seed, int n) {
    RandomSeed(battle.random, seed);
    std::vector<int> values;
    for (int i = 0; i < n; ++i) {
        values.push_back(RandomNext(battle.random));
    }
    return values;
}

}  // namespace battletest
