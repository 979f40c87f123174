// Whole single-player battles with computer players, run through the battle
// screen's own Load, Init and Update at a fixed frame time with nothing
// drawn, and what happened in them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/match_setup.h"
#include "app/opponent.h"
#include "app/options.h"
#include "screens/battle_screen.h"
#include "battle/battle_state.h"
#include "battle/cpu_player.h"
#include "battle/missile.h"
#include "battle/tank.h"
#include "battle_fixture.h"
#include "chat/chat.h"

namespace cpubattle {

constexpr double FrameSeconds = StepSeconds;  // one battle step per frame

struct BattleRun {
    bool decided = false;
    int winner = -1;              // tank index
    int shots[2] = {0, 0};        // shots each player fired
    float longestActing = 0.0f;   // seconds: a computer's longest turn start to its shot
    float longestTurn = 0.0f;     // seconds: a computer's longest turn start to the turn passing
    int frames = 0;
    std::string log;              // the console lines of the battle
};

// What player 1 does when it is a person: nothing, or tap F once per turn.
enum class PersonPlay { Idle, TapF };

inline void UseFrameTime(double seconds) {
    OBSysConfig config;
    config.fixedFrameTime = seconds;
    ASSERT_TRUE(OBSysConfigure(config));
}

// Loads and starts a single-player battle from seed with the given levels
// (CpuNone: a person), the console captured from here on.
inline void BeginBattle(unsigned seed, int32_t level1, int32_t level2) {
    battletest::EnsureCountingSounds();
    OBInputReset();
    UseFrameTime(FrameSeconds);
    launchOptions.seedGiven = true;
    launchOptions.seed = seed;
    cpuPlayer1Choice = level1;
    cpuOpponentChoice = level2;
    matchSetup = MatchSetup{};  // every battle here is a one-round match of its own
    chatOpen = false;
    settingsOverlayOpen = false;
    battle.blastRadius = DefaultBlastRadius;
    // The tanks take the last battle's missile choice at their spawn; every
    // battle here starts from the choice a fresh game has.
    battle.selectedMissileType = Standard;
    testing::internal::CaptureStdout();
    BattleLoad();
    BattleInit();
}

// Leaves the battle and puts the choices back; returns the console since
// BeginBattle.
inline std::string EndBattle() {
    std::string log = testing::internal::GetCapturedStdout();
    BattleFree();
    BattleUnload();
    launchOptions.seedGiven = false;
    cpuPlayer1Choice = CpuNone;
    cpuOpponentChoice = CpuNone;
    chatOpen = false;
    UseFrameTime(0.0);
    OBInputReset();
    return log;
}

// One battle from seed with the given levels (CpuNone: a person, who plays as
// person says), until it is decided or maxSeconds of game time have passed.
inline BattleRun RunBattle(unsigned seed, int32_t level1, int32_t level2, float maxSeconds,
                           PersonPlay person = PersonPlay::Idle) {
    BattleRun run;
    BeginBattle(seed, level1, level2);

    int turnPlayer = -1;
    float turnStart = 0.0f;
    bool fired = false;
    bool tapDown = false;
    const int maxFrames = static_cast<int>(maxSeconds / FrameSeconds);
    float clock = 0.0f;
    for (int frame = 0; frame < maxFrames && !battle.gameOver; ++frame) {
        if (person == PersonPlay::TapF && !ComputerPlaysTank(battle.currentPlayer) && battle.gameStarted) {
            // One tap: down in one frame, up in the next, once the sky is clear.
            if (tapDown) {
                OBInputInjectKey('F', false);
                tapDown = false;
            } else if (!fired && battle.missiles.empty() && !battle.shotInProgress &&
                       battle.tanks[battle.currentPlayer].onGround) {
                OBInputInjectKey('F', true);
                tapDown = true;
            }
        }
        OBSysFrameStart();
        BattleUpdate();
        clock += static_cast<float>(FrameSeconds);
        run.frames = frame + 1;
        if (!battle.gameStarted) {
            turnStart = clock;  // the tanks are still falling in
        }
        if (battle.currentPlayer != turnPlayer) {
            if (turnPlayer >= 0 && ComputerPlaysTank(turnPlayer) && battle.gameStarted) {
                run.longestTurn = std::max(run.longestTurn, clock - turnStart);
            }
            turnPlayer = battle.currentPlayer;
            turnStart = clock;
            fired = false;
        }
        if (!fired && battle.shotInProgress && battle.gameStarted) {
            fired = true;
            run.shots[battle.currentPlayer] += 1;
            if (ComputerPlaysTank(battle.currentPlayer)) {
                run.longestActing = std::max(run.longestActing, clock - turnStart);
            }
        }
    }
    run.decided = battle.gameOver;
    if (battle.gameOver) {
        run.winner = battle.tanks[0].alive ? 0 : 1;
    }
    run.log = EndBattle();
    return run;
}

}  // namespace cpubattle
