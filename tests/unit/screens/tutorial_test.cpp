// The tutorial: each step's task rule, the Enter that moves on, the plane's
// shorter wait, Esc, and the settings overlay opened from its HUD.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "app/shared_assets.h"
#include "app/settings.h"
#include "app/state_manager.h"
#include "battle/battle_state.h"
#include "battle/missile.h"
#include "screens/battle_controls.h"
#include "battle/tank.h"
#include "battle/terrain.h"
#include "chat/chat.h"
#include "engine/engine.h"
#include "screens/tutorial.h"
#include "screens_test_support.h"

namespace {

constexpr int KeyD = 'D';
constexpr int KeyW = 'W';

// Window pixels of the HUD controls used here.
constexpr int PowerTrackX = 500, PowerTrackY = 865;  // world (-300, -415)
constexpr int FireX = 1250, FireY = 845;             // world (450, -395)
constexpr int SettingX = 1490, SettingY = 864;       // world (690, -414)
constexpr int CloseX = 800, CloseY = 800;            // the settings overlay's CLOSE
constexpr int RestX = 1500, RestY = 300;             // away from every control

class TutorialTest : public ::testing::Test {
protected:
    void SetUp() override {
        OBInputReset();
        gameSettings = GameSettings{};
        currentState = Tutorial;
        nextState = Tutorial;
        // No terrain picture here, so the generation keeps this flat ground.
        std::memset(battle.terrainGrid.cells, 0, sizeof battle.terrainGrid.cells);
        for (int row = 0; row < 40; ++row) {
            for (int column = 0; column < GridColumns; ++column) {
                SetCellSolid(column, row, true);
            }
        }
        TutorialLoad();
        TutorialInit();
    }

    void TearDown() override {
        TutorialFree();
        TutorialUnload();
        OBInputReset();
    }

    // One tutorial update in which the given keys go down (and stay held
    // until the next call), with the cursor at (x, y).
    void Frame(std::initializer_list<int> keys = {}, int x = RestX, int y = RestY) {
        for (int key : held) {
            OBInputInjectKey(key, false);
        }
        held.clear();
        for (int key : keys) {
            OBInputInjectKey(key, true);
            held.push_back(key);
        }
        InputFrameAt(x, y);
        TutorialUpdate();
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            Frame();
        }
    }
    void HoldFor(int key, int frames) {
        for (int i = 0; i < frames; ++i) {
            OBInputInjectKey(key, true);
            InputFrameAt(RestX, RestY);
            TutorialUpdate();
        }
        OBInputInjectKey(key, false);
    }
    void ClickAt(int x, int y) { Frame({VK_MouseLeft}, x, y); }
    void LandTheTank() {
        for (int i = 0; i < 400 && !battle.tanks[0].onGround; ++i) {
            Frame();
        }
        ASSERT_TRUE(battle.tanks[0].onGround);
    }
    void StartStep(int32_t step) {
        tutorial.tutorialStep = step;
        tutorial.stepComplete = false;
        tutorial.stepTimer = 0.0f;
    }

    ScratchDirectory scratch;
    std::vector<int> held;
};

TEST_F(TutorialTest, InitSetsUpOneTankAndAnEarlyPlane) {
    EXPECT_EQ(tutorial.tutorialStep, 0);
    EXPECT_EQ(battle.currentPlayer, 0);
    EXPECT_TRUE(battle.tanks[0].alive);
    EXPECT_FALSE(battle.tanks[1].alive);
    EXPECT_FLOAT_EQ(battle.supplyPlane.nextPassTimer, 3.0f);
    EXPECT_STREQ(TutorialStepTitle(0), "MOVE YOUR TANK");
    EXPECT_STREQ(TutorialStepHint(7), "Press ESC to return to MAIN MENU");
}

TEST_F(TutorialTest, MovingFinishesStepZeroOnlyAfterTwoSeconds) {
    HoldFor(KeyD, 10);
    Frames(113);  // 123 updates: 1.968 s
    EXPECT_FALSE(tutorial.stepComplete);
    Frame({VK_Enter});  // without a finished task Enter does nothing
    EXPECT_EQ(tutorial.tutorialStep, 0);
    Frames(2);  // 2.016 s, no further input
    EXPECT_TRUE(tutorial.stepComplete);
}

TEST_F(TutorialTest, EnterMovesOnAndResetsTheTank) {
    tutorial.stepComplete = true;
    battle.tanks[0].fuel = 10.0f;
    battle.tanks[0].aimAngle = 0.3f;
    battle.tanks[0].power = 60.0f;
    battle.selectedMissileType = Sticky;
    Frame({VK_Enter});
    EXPECT_EQ(tutorial.tutorialStep, 1);
    EXPECT_FALSE(tutorial.stepComplete);
    EXPECT_EQ(battle.tanks[0].fuel, battle.tanks[0].maxFuel);
    EXPECT_EQ(battle.tanks[0].aimAngle, 0.0f);
    EXPECT_EQ(battle.tanks[0].power, 0.0f);
    EXPECT_EQ(battle.selectedMissileType, Standard);
    EXPECT_FLOAT_EQ(tutorial.stepTimer, 0.0f);

    // Aiming: W held, and more than 1.5 s in the step.
    HoldFor(KeyW, 5);
    Frames(88);  // 1.488 s
    EXPECT_FALSE(tutorial.stepComplete);
    Frames(2);
    EXPECT_TRUE(tutorial.stepComplete);
}

TEST_F(TutorialTest, StepTwoNeedsAngleAndPowerTogether) {
    Frame({VK_Enter});  // nothing to move on from
    StartStep(2);
    HoldFor(KeyW, 5);
    EXPECT_NE(battle.tanks[0].aimAngle, 0.0f);
    EXPECT_FALSE(tutorial.stepComplete);  // power is still 0
    ClickAt(PowerTrackX, PowerTrackY);
    EXPECT_FLOAT_EQ(battle.tanks[0].power, 40.0f);
    EXPECT_TRUE(tutorial.stepComplete);
}

// "GO AND COLLECT THE BOX" is done when tank 0 drives onto a box, and only
// then: no box lying, a box that expires and a box taken by the hidden
// second tank all leave the step open.
TEST_F(TutorialTest, StepThreeWaitsForTheTankToCollectABox) {
    LandTheTank();
    battle.supplyPlane.nextPassTimer = 100.0f;  // no plane during this test
    StartStep(2);
    tutorial.stepComplete = true;
    Frame({VK_Enter});
    ASSERT_EQ(tutorial.tutorialStep, 3);
    Frames(10);
    EXPECT_FALSE(tutorial.stepComplete) << "no box has been collected";

    SupplyBox& box = battle.supplyPlane.box;
    const auto layBox = [&](float x, float y, float lifetime) {
        box.active = true;
        box.kind = Cluster;
        box.x = x;
        box.y = y;
        box.vx = box.vy = 0.0f;
        box.lifetime = lifetime;
    };
    layBox(battle.tanks[0].x > 0.0f ? battle.tanks[0].x - 500.0f : battle.tanks[0].x + 500.0f, -100.0f, 0.1f);
    Frames(10);
    EXPECT_FALSE(box.active);
    EXPECT_FALSE(tutorial.stepComplete) << "the box expired";

    battle.tanks[1].x = battle.tanks[0].x - 400.0f;  // well apart from tank 0 on the flat ground
    battle.tanks[1].y = battle.tanks[0].y;
    layBox(battle.tanks[1].x, battle.tanks[1].y, 30.0f);
    Frame();
    EXPECT_FALSE(box.active);
    EXPECT_FALSE(tutorial.stepComplete) << "the hidden second tank took the box";

    layBox(battle.tanks[0].x + 10.0f, battle.tanks[0].y, 30.0f);
    Frame();
    EXPECT_FALSE(box.active);
    EXPECT_TRUE(tutorial.stepComplete);
    EXPECT_EQ(battle.ammo[0][Cluster], 2);
}

TEST_F(TutorialTest, KeyOneDoesNotCountForSwitching) {
    StartStep(4);
    Frame({'1'});
    EXPECT_FALSE(tutorial.stepComplete);
    Frame({'3'});
    EXPECT_TRUE(tutorial.stepComplete);
    EXPECT_EQ(battle.selectedMissileType, Airstrike);
}

TEST_F(TutorialTest, FireButtonFinishesStepFive) {
    LandTheTank();
    StartStep(5);
    ClickAt(FireX, FireY);
    EXPECT_TRUE(tutorial.stepComplete);
}

TEST_F(TutorialTest, RocketJumpFinishesStepSixAndStepSevenIsTheLast) {
    LandTheTank();
    StartStep(6);
    Frame();
    EXPECT_FALSE(tutorial.stepComplete);
    Frame({VK_Space});
    EXPECT_TRUE(tutorial.stepComplete);
    Frame({VK_Enter});
    EXPECT_EQ(tutorial.tutorialStep, 7);
    Frames(3);
    Frame({VK_Enter});
    EXPECT_EQ(tutorial.tutorialStep, 7);
    EXPECT_FALSE(tutorial.stepComplete);
    EXPECT_EQ(nextState, Tutorial);
    Frame({VK_Escape});
    EXPECT_EQ(nextState, MainMenu);
}

TEST_F(TutorialTest, APlaneComesAtLeastEveryTenSeconds) {
    battle.supplyPlane.active = false;
    battle.supplyPlane.nextPassTimer = 120.0f;  // as a finished pass leaves it
    Frame();
    EXPECT_LE(battle.supplyPlane.nextPassTimer, 10.0f);
}

TEST_F(TutorialTest, SettingButtonOpensTheOverlayOverTheTutorial) {
    ClickAt(SettingX, SettingY);
    ASSERT_TRUE(settingsOverlayOpen);
    TutorialDraw();  // the overlay is drawn over the scene
    // While it is open the HUD ignores its buttons.
    ClickAt(FireX, FireY);
    EXPECT_FALSE(fireRequested);
    EXPECT_FALSE(battle.tanks[0].charging);
    ClickAt(CloseX, CloseY);
    EXPECT_FALSE(settingsOverlayOpen);
    EXPECT_EQ(nextState, Tutorial);
    EXPECT_TRUE(scratch.Exists(SettingsFilePath));

    // Leaving with the overlay open does not leave the flag behind.
    ClickAt(SettingX, SettingY);
    ASSERT_TRUE(settingsOverlayOpen);
    Frame({VK_Escape});
    EXPECT_EQ(nextState, MainMenu);
    TutorialFree();
    EXPECT_FALSE(settingsOverlayOpen);
    TutorialLoad();  // TearDown frees again
}

TEST_F(TutorialTest, AChatLeftOpenByABattleDoesNotFreezeTheTank) {
    chatOpen = true;
    TutorialInit();
    EXPECT_FALSE(chatOpen);
    const float startY = battle.tanks[0].y;
    Frames(10);
    EXPECT_LT(battle.tanks[0].y, startY);  // it falls
}

// The tutorial ends every frame with the camera at the shake's offset. An
// Esc during a shake (a shot that has just exploded) must not leave the main
// menu drawn shifted by that offset.
TEST_F(TutorialTest, LeavingDuringAShakePutsTheCameraBack) {
    screenShake.timer = 0.5f;
    screenShake.magnitude = 50.0f;
    Frame({VK_Escape});
    TutorialDraw();
    ASSERT_EQ(nextState, MainMenu);
    float x = 0.0f;
    float y = 0.0f;
    OBGfxGetCamPosition(&x, &y);
    ASSERT_TRUE(x != 0.0f || y != 0.0f) << "the frame of the Esc ends at the shake's offset";
    TutorialFree();
    OBGfxGetCamPosition(&x, &y);
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(y, 0.0f);
    EXPECT_FLOAT_EQ(screenShake.timer, 0.0f);
    TutorialLoad();  // TearDown frees again
}

}  // namespace
