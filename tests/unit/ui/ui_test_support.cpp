/*
 * Sets up one headless engine for the whole test program through a gtest global environment. It
 * loads the battle's fonts, textures, meshes, terrain and scene once, and releases them at the end
 * before shutting the engine down. Tests call ResetBattleForTest to put the battle globals back to
 * a known two-tank state, then drive frames with StartFrame and InputFrame. Coordinate helpers
 * assume a 1600 x 900 window with the world origin at its centre, so world x maps to column x +
 * 800 and world y to row 450 - y. Pictures are read as three bytes per pixel, with rows from the
 * top down.
 */
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/crand.h"
#include "app/shared_assets.h"
#include "app/state_manager.h"
#include "battle/battle_state.h"
#include "battle/effects.h"
#include "battle/missile.h"
#include "screens/battle_controls.h"
#include "battle/tank.h"
#include "battle/terrain.h"
#include "engine/engine.h"
#include "net/net_client.h"
#include "ui/hud.h"
#include "ui/scene.h"

namespace {

// Set once in SetUp from the result of OBSysInit and read by TestEngineDrawing, so each pixel test
// can check whether drawing is possible.
bool drawing = false;

// The engine and the resources the battle Load and scene build would make,
// from the generated Assets of the build under test.
class HeadlessBattleEngine : public ::testing::Environment {
public:
    void SetUp() override {
        // Every asset path below is relative, so the working directory must be the build directory
        // before anything is loaded.
        std::filesystem::current_path(KRATERRA_BUILD_DIR);
        OBSysConfig config;
        config.headless = true;
        config.fixedFrameTime = TestFrameTime;
        ASSERT_TRUE(OBSysConfigure(config));
        // A failed init is stored in drawing rather than asserted, so SetUp carries on and the
        // tests decide for themselves.
        drawing = OBSysInit(nullptr, 0, 1600, 900, 1, 60, false, nullptr);
        LoadSharedSounds();
        CreateSharedMeshes();
        battleFont = OBGfxCreateFont("Assets/buggy-font.ttf", 30);
        smallFont = OBGfxCreateFont("Assets/buggy-font.ttf", 18);
        battleQuadMesh = BuildTexturedQuadMesh();
        tankTexture = OBGfxTextureLoad("Assets/tanks.png");
        tankDeathTexture = OBGfxTextureLoad("Assets/tankDeath.png");
        planeTexture = OBGfxTextureLoad("Assets/plane_sprite.png");
        GenerateTerrain(7);
        BuildBattleScene();
        // Each player's track frames and debris pieces are both built with BuildTankMesh(player,
        // index).
        for (int i = 0; i < PlayerCount; ++i) {
            for (int k = 0; k < TankAnimFrames; ++k) {
                tankMeshes[i].track[k] = BuildTankMesh(i, k);
            }
            for (int k = 0; k < DebrisPieces; ++k) {
                tankMeshes[i].debris[k] = BuildTankMesh(i, k);
            }
        }
    }
    // Frees the battle resources before the shared ones, and shuts the engine down last, once
    // nothing it owns is still in use.
    void TearDown() override {
        FreeTankMeshes();
        FreeBattleScene();
        UnloadTerrainTexture();
        OBGfxTextureUnload(planeTexture);
        planeTexture = nullptr;
        OBGfxMeshFree(battleQuadMesh);
        battleQuadMesh = nullptr;
        OBGfxDestroyFont(battleFont);
        OBGfxDestroyFont(smallFont);
        // -1 marks both font handles as absent after they are destroyed.
        battleFont = smallFont = -1;
        FreeSharedMeshesAndFonts();
        UnloadSharedSounds();
        OBSysShutdown();
    }
};

// Registering during static initialisation makes gtest run SetUp once before the first test and
// TearDown after the last; gtest takes ownership of the environment.
const ::testing::Environment* const engine = ::testing::AddGlobalTestEnvironment(new HeadlessBattleEngine);

}  // namespace

bool TestEngineDrawing() { return drawing; }

void ResetBattleForTest() {
    netClient = nullptr;
    battle.currentPlayer = 0;
    battle.localPlayer = 0;
    frameTime = static_cast<float>(TestFrameTime);
    animationClock = 0.0f;
    settingsOverlayOpen = false;
    fireRequested = false;
    battle.shotInProgress = false;
    battle.gameOver = false;
    localVictory = false;
    gameOverTimer = 0.0f;
    winnerText = "PLAYER 1 WINS!";
    turnMarkerVisible = false;
    showHitboxes = false;
    chatOpen = false;
    nextState = Battle;
    battle.selectedMissileType = Standard;
    // In every ammo row, slot 0 and Standard get -1, and each type from Cluster through Bouncing
    // gets 1.
    for (auto& row : battle.ammo) {
        row[0] = -1;
        row[Standard] = -1;
        for (int type = Cluster; type <= Bouncing; ++type) {
            row[type] = 1;
        }
    }
    battle.missiles.clear();
    for (Particle& particle : particlePool) {
        particle.active = false;
    }
    battle.supplyPlane.active = false;
    battle.supplyPlane.box.active = false;
    for (int i = 0; i < PlayerCount; ++i) {
        Tank& tank = battle.tanks[i];
        // Assigning a default Tank clears whatever the previous test left behind before the fields
        // below are set.
        tank = Tank{};
        tank.playerIndex = i;
        tank.alive = true;
        tank.onGround = true;
        // Player 0 stands at x 300 and player 1 at x -300, both on the ground at y 0.
        tank.x = i == 0 ? 300.0f : -300.0f;
        tank.y = 0.0f;
    }
    angleDragActive = false;
    powerDragActive = false;
    fuelGaugeOpacity = 0.0f;
    trajectoryDotCount = DefaultTrajectoryDotCount;
    trajectoryDotSpacing = DefaultTrajectoryDotSpacing;
    screenShake = ScreenShake{};
    OBSysReset();  // default render state, no keys held
    OBGfxSetCamPosition(0.0f, 0.0f);
}

void StartFrame(float r, float g, float b) {
    OBGfxSetBackgroundColor(r, g, b);
    OBSysFrameStart();
}

void InputFrame(int x, int y, bool leftDown) {
    OBInputInjectCursor(x, y);
    OBInputInjectKey(VK_MouseLeft, leftDown);
    OBInputNewFrame();
}

void InputFrameAtWorld(float x, float y, bool leftDown) {
    // Rounds to the nearest pixel: world (0, 0) becomes window (800, 450), and world (-10.4, 20)
    // becomes (lround(789.6), 430) = (790, 430).
    InputFrame(static_cast<int>(std::lround(x + 800.0f)), static_cast<int>(std::lround(450.0f - y)), leftDown);
}

Rgb WindowPixel(const std::vector<uint8_t>& picture, int column, int row) {
    // Three bytes per pixel in rows 1600 pixels wide: column 10, row 2 starts at (2 * 1600 + 10) *
    // 3 = 9630.
    const size_t at = (static_cast<size_t>(row) * 1600 + static_cast<size_t>(column)) * 3;
    // A pixel past the end records a non-fatal gtest failure and returns -1 components, which no
    // byte value can equal.
    if (at + 2 >= picture.size()) {
        ADD_FAILURE() << "pixel " << column << "," << row << " outside the picture";
        return {-1, -1, -1};
    }
    return {picture[at], picture[at + 1], picture[at + 2]};
}

Rgb WorldPixel(const std::vector<uint8_t>& picture, float x, float y) {
    // Uses floor rather than rounding, so a world point maps to the pixel containing it: x 0.7
    // gives column 800, and y 0.2 gives row floor(449.8) = 449.
    return WindowPixel(picture, static_cast<int>(std::floor(x + 800.0f)), static_cast<int>(std::floor(450.0f - y)));
}
