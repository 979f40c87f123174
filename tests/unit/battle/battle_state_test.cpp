// The Battle screen as the state manager runs it: Load and Init, whole
// Update frames with the engine's fixed frame time, the end of a shot, the
// winner and leaving the battle.
#include <cmath>
#include <string>

#include "app/options.h"
#include "app/state_manager.h"
#include "battle_fixture.h"
#include "chat/chat.h"
#include "ui/hud.h"

using namespace battletest;

namespace {

// Each test starts from a battle that has gone through Load and Init with seed 2468 and a fixed
// engine frame time; stdout is captured during the load so the world log line can be checked.
class BattleStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureCountingSounds();
        OBInputReset();
        // The engine applies this frame time from the next frame on, so it is set before any test
        // frame runs.
        UseEngineFrameTime(battletest::Frame);
        // The seed must be set before BattleLoad, which builds the world from it and logs it.
        launchOptions.seedGiven = true;
        launchOptions.seed = 2468;
        chatOpen = false;
        settingsOverlayOpen = false;
        testing::internal::CaptureStdout();
        BattleLoad();
        BattleInit();
        loadLog_ = testing::internal::GetCapturedStdout();
        // Marks Battle as the requested state; tests watch it change to MainMenu when the battle
        // is left.
        nextState = Battle;
    }
    // The seed flag, chat and frame time are put back so later tests do not run with this
    // fixture's values.
    void TearDown() override {
        BattleFree();
        BattleUnload();
        launchOptions.seedGiven = false;
        chatOpen = false;
        UseEngineFrameTime(0.0);
        OBInputReset();
    }

    // The engine reports this frame time from the next frame on.
    static void UseEngineFrameTime(double seconds) {
        // Configure must succeed or every frame time the test relies on is wrong.
        OBSysConfig config;
        config.fixedFrameTime = seconds;
        ASSERT_TRUE(OBSysConfigure(config));
    }
    // One frame of the program: input and frame time, then the battle update.
    static void Frame() {
        // OBSysFrameStart takes in the injected keys and the frame time before BattleUpdate reads
        // them.
        OBSysFrameStart();
        BattleUpdate();
    }
    static void FramesFor(float seconds) {
        // lround of seconds / 0.016: 3.0 s gives 187.5 → 188 frames, 0.2 s gives 12.5 → 13, and
        // 0.1 s gives 6.25 → 6.
        const int frames = static_cast<int>(std::lround(seconds / battletest::Frame));
        for (int i = 0; i < frames; ++i) {
            Frame();
        }
    }

    // Built with the fixture, before SetUp, so BattleLoad finds an Assets/Terrain.png in the
    // scratch working directory; it is destroyed after TearDown.
    ScratchDirectory scratch_{"Terrain.png"};
    std::string loadLog_;
};

TEST_F(BattleStateTest, LoadBuildsTheSeededWorldAndInitStartsTheBattle) {
    EXPECT_NE(loadLog_.find("[Singleplayer] World built with seed: 2468\n"), std::string::npos) << loadLog_;
    EXPECT_EQ(masterSeed, 2468);
    EXPECT_EQ(battle.currentPlayer, 0);
    EXPECT_EQ(battle.localPlayer, 0);
    EXPECT_TRUE(battle.tanks[0].alive);
    EXPECT_TRUE(battle.tanks[1].alive);
    EXPECT_FLOAT_EQ(battle.tanks[0].y, TankSpawnY);
    EXPECT_FALSE(battle.gameOver);
    EXPECT_FALSE(battle.shotInProgress);
    // Each player's ammo starts at -1 in the first two slots and 1 in the rest.
    const int32_t startingAmmo[AmmoSlots] = {-1, -1, 1, 1, 1, 1};
    for (const auto& playerAmmo : battle.ammo) {
        for (int type = 0; type < AmmoSlots; ++type) {
            EXPECT_EQ(playerAmmo[type], startingAmmo[type]);
        }
    }
    EXPECT_FLOAT_EQ(battle.supplyPlane.nextPassTimer, PlanePassInterval);
    EXPECT_NE(terrainChunkMeshes[0], nullptr);
    EXPECT_NE(battleQuadMesh, nullptr);
}

// The battle runs 60 fixed steps per second of wall time whatever the frame
// rate; after a stall it runs a bounded number and drops the rest.
TEST_F(BattleStateTest, FramesRunTheFixedStepsTheirWallTimeAsksFor) {
    struct Case {
        double engineSeconds;
        int frames;
        uint32_t steps;
    };
    // Steps = frames × frame time ÷ StepSeconds, rounded down: 30 × 0.0069 = 0.207 s → 12 steps,
    // and 7 × 0.033 = 0.231 s → 13. A single 0.5 s frame is capped at MaxStepsPerFrame.
    const Case cases[] = {
        {0.0069, 30, 12},  // 144 Hz: 0.207 s
        {0.008, 26, 12},   // 120 Hz: 0.208 s
        {0.016, 13, 12},   // 60 Hz: 0.208 s
        {0.033, 7, 13},    // 30 Hz: 0.231 s
        {0.5, 1, static_cast<uint32_t>(MaxStepsPerFrame)},  // a stall
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engineSeconds);
        // Re-initialising restarts the step count for each case; the animation clock is not reset,
        // so only its change is compared.
        BattleInit();
        UseEngineFrameTime(c.engineSeconds);
        const float clock = animationClock;
        for (int i = 0; i < c.frames; ++i) {
            Frame();
        }
        EXPECT_EQ(battle.steps, c.steps);
        // frameTime holds the fixed step length after the frames, whatever the engine reported.
        EXPECT_FLOAT_EQ(frameTime, StepSeconds);
        EXPECT_NEAR(animationClock - clock, c.steps * StepSeconds, 1e-4);
    }
    // The time a stall went over is not made up afterwards.
    UseEngineFrameTime(0.01);
    Frame();
    EXPECT_EQ(battle.steps, static_cast<uint32_t>(MaxStepsPerFrame));
}

TEST_F(BattleStateTest, TanksFallOntoTheLandscapeAndTheMarkerFollowsTheCurrentTank) {
    FramesFor(3.0f);
    for (const Tank& tank : battle.tanks) {
        EXPECT_TRUE(tank.onGround);
        // Landed: the cell just below the tank's bottom edge is solid and the tank's centre is
        // not.
        EXPECT_TRUE(IsSolidAt(tank.x, tank.y - tank.height / 2.0f - 1.0f));
        EXPECT_FALSE(IsSolidAt(tank.x, tank.y));
    }
    EXPECT_TRUE(battle.gameStarted);
    EXPECT_TRUE(turnMarkerVisible);
    EXPECT_FLOAT_EQ(turnMarkerX, battle.tanks[0].x);
    // The marker sits 80 above tank 0's centre and bobs ±15 around that base as sin(3.5 ×
    // animationClock).
    EXPECT_FLOAT_EQ(turnMarkerBaseY, battle.tanks[0].y + 80.0f);
    Frame();
    EXPECT_NEAR(turnMarkerY, turnMarkerBaseY + 15.0f * std::sin(3.5f * animationClock), 1e-3);
}

TEST_F(BattleStateTest, AShotFlightHandsTheTurnToTheOtherPlayer) {
    FramesFor(3.0f);
    battle.tanks[0].aimAngle = 0.7f;
    // Tank 1's fuel is lowered so the refill at its turn can be seen.
    battle.tanks[0].facingLeft = true;  // tank 0 starts in the right half: shoot toward the middle
    battle.tanks[1].fuel = 3.0f;
    OBInputInjectKey('F', true);
    // F is held for 13 frames, and the missile exists once it is released.
    FramesFor(0.2f);
    OBInputInjectKey('F', false);
    Frame();
    EXPECT_TRUE(battle.shotInProgress);
    EXPECT_EQ(battle.missiles.size(), 1u);
    int frames = 0;
    // The 1000-frame cap keeps a flight that never ends from hanging the test.
    while (battle.shotInProgress && frames < 1000) {
        Frame();
        ++frames;
    }
    EXPECT_FALSE(battle.shotInProgress);
    EXPECT_EQ(battle.currentPlayer, 1);
    // One more frame lets the tank step notice the turn change, which sets lastTurnPlayer and
    // refills the fuel.
    Frame();
    EXPECT_EQ(battle.lastTurnPlayer, 1) << "the tank step has seen the new turn";
    EXPECT_FLOAT_EQ(battle.tanks[1].fuel, 100.0f) << "the new turn starts with full fuel";
}

TEST_F(BattleStateTest, BothTanksDestroyedInOneFrameNamesPlayerTwo) {
    FramesFor(0.1f);
    ASSERT_TRUE(battle.gameStarted);
    // With both tanks gone in the same frame, the result names Player 2 and counts as a local
    // victory.
    battle.tanks[0].alive = false;
    battle.tanks[1].alive = false;
    testing::internal::CaptureStdout();
    Frame();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(battle.gameOver);
    EXPECT_TRUE(localVictory);
    EXPECT_EQ(winnerText, "PLAYER 2 WINS!");
    EXPECT_NE(log.find("[Game] Singleplayer winner: Player 2\n"), std::string::npos);
    // Decided once: later frames change nothing.
    battle.tanks[0].alive = true;
    Frame();
    EXPECT_EQ(winnerText, "PLAYER 2 WINS!");
}

TEST_F(BattleStateTest, NoWinnerBeforeBothTanksWereSeenAlive) {
    // Tank 1 is dead before both tanks were ever seen alive, so the battle never starts and no
    // winner is chosen.
    battle.tanks[1].alive = false;
    FramesFor(0.5f);
    EXPECT_FALSE(battle.gameStarted);
    EXPECT_FALSE(battle.gameOver);
}

TEST_F(BattleStateTest, GameOverScreenIgnoresEscAndEnterForFiveSeconds) {
    FramesFor(0.1f);
    battle.tanks[1].alive = false;
    Frame();
    ASSERT_TRUE(battle.gameOver);
    EXPECT_EQ(winnerText, "PLAYER 1 WINS!");
    // Each key is pressed for one frame and released the next, during the window where leaving is
    // blocked.
    for (int key : {VK_Escape, VK_Enter}) {
        OBInputInjectKey(key, true);
        Frame();
        OBInputInjectKey(key, false);
        Frame();
    }
    // About 4.8 s have passed since game over, still under the leave delay, so Enter does nothing
    // yet.
    FramesFor(4.7f);
    EXPECT_LT(gameOverTimer, GameOverLeaveDelay);
    OBInputInjectKey(VK_Enter, true);
    Frame();
    OBInputInjectKey(VK_Enter, false);
    EXPECT_TRUE(battle.gameOver);
    EXPECT_EQ(nextState, Battle);

    // 19 more frames pass the delay; Enter then ends the game-over screen and requests MainMenu.
    FramesFor(0.3f);
    EXPECT_GE(gameOverTimer, GameOverLeaveDelay);
    OBInputInjectKey(VK_Enter, true);
    Frame();
    EXPECT_FALSE(battle.gameOver);
    EXPECT_EQ(nextState, MainMenu);
}

TEST_F(BattleStateTest, EscClosesAnOpenChatFirstAndLeavesTheBattleSecond) {
    FramesFor(0.1f);
    chatOpen = true;
    // The first Esc only closes the open chat line; the request stays Battle until a second Esc.
    OBInputInjectKey(VK_Escape, true);
    Frame();
    OBInputInjectKey(VK_Escape, false);
    Frame();
    EXPECT_FALSE(chatOpen);
    EXPECT_EQ(nextState, Battle);
    OBInputInjectKey(VK_Escape, true);
    Frame();
    EXPECT_EQ(nextState, MainMenu);
}

TEST_F(BattleStateTest, InitResetsTheBattleButNotTheClockOrAPendingTurn) {
    FramesFor(0.1f);
    battle.tanks[1].alive = false;
    Frame();
    ASSERT_TRUE(battle.gameOver);
    // State left over from a finished battle that a Free, Unload, Load and Init must clear: spent
    // ammo, a shot, an airstrike, queued missiles, overlays and a half-typed chat line.
    battle.ammo[0][Cluster] = 0;
    battle.shotInProgress = true;
    battle.airstrikeActive = true;
    fireRequested = true;
    settingsOverlayOpen = true;
    battle.missiles.push_back(MakeMissile(0.0f, 0.0f, 0.0f, 0.0f, 0, Standard));
    remoteMissileQueue.push_back({});
    battle.pendingTurnPlayer = 1;
    chatOpen = true;  // a line still open when the battle ended
    chatLog.input = "half typ";
    const float clock = animationClock;

    BattleFree();
    BattleUnload();
    BattleLoad();
    BattleInit();

    EXPECT_FALSE(battle.gameOver);
    EXPECT_FALSE(battle.gameStarted);
    EXPECT_FLOAT_EQ(gameOverTimer, 0.0f);
    EXPECT_TRUE(winnerText.empty());
    EXPECT_EQ(battle.ammo[0][Cluster], 1);
    EXPECT_FALSE(battle.shotInProgress);
    EXPECT_FALSE(battle.airstrikeActive);
    EXPECT_FALSE(fireRequested);
    EXPECT_FALSE(settingsOverlayOpen);
    EXPECT_TRUE(battle.missiles.empty());
    EXPECT_TRUE(remoteMissileQueue.empty());
    EXPECT_TRUE(battle.tanks[1].alive);
    EXPECT_FALSE(chatOpen);
    EXPECT_EQ(chatLog.input, "");
    // Init keeps a pending turn and the animation clock; the pending turn is cleared again so
    // TearDown and later tests start without it.
    EXPECT_EQ(battle.pendingTurnPlayer, 1);
    EXPECT_FLOAT_EQ(animationClock, clock);
    battle.pendingTurnPlayer = -1;
}

TEST_F(BattleStateTest, OpenChatFreezesTheTanksForAWholeFrame) {
    FramesFor(3.0f);
    // Tank 0 is put in mid-air; with chat open its position and speed stay the same for the frame.
    battle.tanks[0].onGround = false;
    battle.tanks[0].y = 200.0f;
    battle.tanks[0].vy = 0.0f;
    chatOpen = true;
    Frame();
    EXPECT_FLOAT_EQ(battle.tanks[0].y, 200.0f);
    EXPECT_FLOAT_EQ(battle.tanks[0].vy, 0.0f);
}

// Keys typed into the open chat line drive nothing; the same strokes with
// the line closed do what they always do.
TEST_F(BattleStateTest, KeysTypedIntoTheOpenChatDriveNothing) {
    FramesFor(3.0f);  // both tanks on the ground, Player 1 to play
    struct Case {
        const char* name;
        int key;
        void (*prepare)();
        bool (*acted)();
        const char* typed;  // what the open line holds afterwards
    };
    // Each case runs with chat closed and then open: closed, the key must act; open, it must not,
    // and the chat line holds only the typed text ("f" for F, nothing for the modifier keys).
    const Case cases[] = {
        {"F fires the selected airstrike", 'F',
         [] {
             battle.selectedMissileType = Airstrike;
             battle.tanks[0].selectedType = Airstrike;
         },
         [] { return battle.airstrikeActive || battle.shotInProgress || battle.ammo[0][Airstrike] != 1; }, "f"},
        {"Left Ctrl summons the plane", VK_LeftControl,
         [] { battle.supplyPlane.nextPassTimer = 100.0f; }, [] { return battle.supplyPlane.active; }, ""},
        {"Left Shift makes the passing plane drop", VK_LeftShift,
         [] {
             // The plane is placed mid-pass at x = 0 with its timer spent, so Shift is the only
             // thing left to cause a drop.
             battle.supplyPlane.active = true;
             battle.supplyPlane.x = 0.0f;
             battle.supplyPlane.nextPassTimer = 0.0f;
         },
         [] { return battle.supplyPlane.box.active || battle.supplyPlane.dropped; }, ""},
    };
    for (const Case& c : cases) {
        for (const bool typing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (typing ? ", chat open" : ", chat closed"));
            // Shots, plane and chat input are reset before each run so the closed run's effects do
            // not count toward the open run.
            ResetShots();
            ResetSupplyPlane(battle);
            chatLog.input.clear();
            c.prepare();
            chatOpen = typing;
            OBInputInjectKey(c.key, true);
            Frame();
            OBInputInjectKey(c.key, false);
            Frame();
            EXPECT_EQ(c.acted(), !typing);
            EXPECT_EQ(chatOpen, typing);
            if (typing) {
                EXPECT_EQ(chatLog.input, c.typed);
            }
        }
    }
}

// The battle leaves the camera at the shake's offset after each frame;
// leaving during a shake (here with the HUD's MAIN MENU button) must not hand
// that offset to the next screen.
TEST_F(BattleStateTest, LeavingDuringAShakePutsTheCameraBack) {
    FramesFor(0.1f);
    screenShake.timer = 0.5f;
    screenShake.magnitude = 50.0f;
    // The cursor is placed at the MAIN MENU button's offsets from the point (800, 450), with the y
    // offset subtracted.
    OBInputInjectCursor(static_cast<int>(800.0f + MenuButtonX), static_cast<int>(450.0f - MainMenuButtonY));
    OBInputInjectKey(VK_MouseLeft, true);
    Frame();
    // The draw applies the shake's offset to the camera, which the check below relies on.
    BattleDraw();
    OBInputInjectKey(VK_MouseLeft, false);
    ASSERT_EQ(nextState, MainMenu);
    float x = 0.0f;
    float y = 0.0f;
    OBGfxGetCamPosition(&x, &y);
    ASSERT_TRUE(x != 0.0f || y != 0.0f) << "the frame of the Esc ends at the shake's offset";
    // BattleFree must put the camera back at the origin and clear the shake.
    BattleFree();
    OBGfxGetCamPosition(&x, &y);
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(y, 0.0f);
    EXPECT_FLOAT_EQ(screenShake.timer, 0.0f);
    EXPECT_FLOAT_EQ(screenShake.magnitude, 0.0f);
    // The battle is loaded again so TearDown's Free and Unload act on a loaded battle.
    BattleUnload();
    BattleLoad();
    BattleInit();
}

}  // namespace
