// The HUD: what a player sees on the bar and what the sliders and buttons do.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/shared_assets.h"
#include "app/state_manager.h"
#include "battle/battle_state.h"
#include "battle/tank.h"
#include "engine/engine.h"
#include "net/net_client.h"
#include "ui/hud.h"
#include "ui_test_support.h"

namespace {

// Radians per degree. The tests give aim angles in degrees and multiply by this before comparing
// with tank.aimAngle, so 15 * Degree is about 0.2618.
constexpr float Degree = 0.017453292f;

// Each test starts and ends on ResetBattleForTest, so drag flags, fireRequested, the overlay flag
// and nextState set by one test do not reach the next.
class Hud : public ::testing::Test {
protected:
    void SetUp() override { ResetBattleForTest(); }
    void TearDown() override { ResetBattleForTest(); }

    // One frame of the battle's HUD input on the current tank.
    void RunHudInput(float x, float y, bool leftDown) {
        // The pointer frame is fed first, so the three handlers after it all see the same position
        // and button state.
        InputFrameAtWorld(x, y, leftDown);
        // The tank is looked up on every call, so a test that changes battle.currentPlayer between
        // calls moves the sliders and the fire charge to the other tank.
        Tank& tank = battle.tanks[battle.currentPlayer];
        HandleAimSliders(tank.aimAngle, tank.power);
        HandleFireButton();
        HandleHudButtons();
    }

    // A press and release at one point.
    void Click(float x, float y) {
        // The press frame is the one that clicks. The release frame ends any drag, so the next
        // Click starts from a pointer that is up.
        RunHudInput(x, y, true);
        RunHudInput(x, y, false);
    }

    std::vector<uint8_t> DrawHudPicture(float fuel, float aimAngle, float power, float r = 0.0f, float g = 0.0f,
                                        float b = 0.0f) {
        // The clear colour is the scene behind the HUD. BarCoversExactlyTheBottom120Rows clears to
        // pure green so that bar pixels, which have low green, can be told apart from the scene.
        StartFrame(r, g, b);
        DrawHud(fuel, aimAngle, power);
        return OBGfxReadPixels();
    }
};

// ------------------------------------------------------------- picture --

TEST_F(Hud, BarCoversExactlyTheBottom120Rows) {
    ASSERT_TRUE(TestEngineDrawing());
    // Window pixels map to world units one to one: column = x + 800 and row = 450 - y.
    // PointerUsesTheFixedConstants pins this down, so the bar's top row 780 is world y -330.
    const std::vector<uint8_t> picture = DrawHudPicture(100.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    // Columns where nothing but the bar itself is drawn.
    for (const int column : {770, 1590, 5}) {
        SCOPED_TRACE(column);
        const Rgb above = WindowPixel(picture, column, 779);
        EXPECT_GT(above.g, 240) << "the scene shows above the bar";
        // Rows 780 to 899 are the 120 rows of the bar; 780 + 120 = 900 is where the window ends.
        for (int row = 780; row < 900; ++row) {
            const Rgb bar = WindowPixel(picture, column, row);
            ASSERT_LT(bar.g, 70) << "row " << row << " is not covered by the bar";
            ASSERT_NEAR(bar.r, 28, 8) << "row " << row;
        }
    }
}

TEST_F(Hud, FireFaceIsRedAndPulses) {
    ASSERT_TRUE(TestEngineDrawing());
    // sin(3 t) = -1 gives the dimmest face, sin(3 t) = 1 the brightest.
    animationClock = 3.1415927f / 2.0f;
    const std::vector<uint8_t> dim = DrawHudPicture(100.0f, 0.0f, 0.0f);
    animationClock = 3.1415927f / 6.0f;
    const std::vector<uint8_t> bright = DrawHudPicture(100.0f, 0.0f, 0.0f);
    // Points of the face clear of the FIRE text.
    for (const auto& point : {std::pair{510.0f, -430.0f}, std::pair{385.0f, -360.0f}}) {
        const Rgb low = WorldPixel(dim, point.first, point.second);
        const Rgb high = WorldPixel(bright, point.first, point.second);
        EXPECT_NEAR(low.r, 128, 10);
        EXPECT_GT(high.r, 245);
        EXPECT_LT(low.g + low.b + high.g + high.b, 20);
    }
}

TEST_F(Hud, PowerFillTurnsFromGreenToRed) {
    ASSERT_TRUE(TestEngineDrawing());
    // x = -370 lies 10 units right of the power track's left end at -380, so both powers fill it.
    // Only the fill colour changes with power.
    const Rgb low = WorldPixel(DrawHudPicture(100.0f, 0.0f, 15.0f), -370.0f, PowerSliderY);
    const Rgb high = WorldPixel(DrawHudPicture(100.0f, 0.0f, 90.0f), -370.0f, PowerSliderY);
    EXPECT_GT(low.g, 180);
    EXPECT_LT(low.r, 60);
    EXPECT_GT(high.r, 210);
    EXPECT_LT(high.g, 50);
    // No fill at power 0: the track is dark up to the knob at the left end.
    const Rgb empty = WorldPixel(DrawHudPicture(100.0f, 0.0f, 0.0f), -300.0f, PowerSliderY);
    EXPECT_LT(empty.r + empty.g + empty.b, 50);
}

TEST_F(Hud, AngleKnobFollowsTheAngle) {
    ASSERT_TRUE(TestEngineDrawing());
    // 15 degrees is the middle of the track: knob at x = -280.
    const std::vector<uint8_t> picture = DrawHudPicture(100.0f, 15.0f * Degree, 0.0f);
    const Rgb knob = WorldPixel(picture, -280.0f, AngleSliderY + 8.0f);  // above the track, inside the knob
    EXPECT_GT(knob.r + knob.g + knob.b, 3 * 240);
    const Rgb filled = WorldPixel(picture, -330.0f, AngleSliderY);
    EXPECT_GT(filled.b, 230);
    EXPECT_NEAR(filled.r, 77, 12);
    // x = -230 is right of the knob at -280, where the track is not filled.
    const Rgb unfilled = WorldPixel(picture, -230.0f, AngleSliderY);
    EXPECT_LT(unfilled.r + unfilled.g + unfilled.b, 50);
}

TEST_F(Hud, FuelGaugeFillsFromTheBottom) {
    ASSERT_TRUE(TestEngineDrawing());
    struct Case {
        float fuel;
        bool lowFilled, highFilled;
        // At fuel 100, 0.9 * 255 is about 230; at fuel 50, 0.45 * 255 is about 115. At fuel 0
        // nothing is filled, and 13 is the green of what shows there instead.
        int lowGreen;  // green of the fill near the bottom: 0.9 x ratio
    };
    const Case cases[] = {
        {100.0f, true, true, 230},
        {50.0f, true, false, 115},
        {0.0f, false, false, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fuel);
        const std::vector<uint8_t> picture = DrawHudPicture(c.fuel, 0.0f, 0.0f);
        // The gauge is read 30 units below and 30 above HudRowY. Half fuel fills only up to
        // somewhere between the two points.
        const Rgb low = WorldPixel(picture, -610.0f, HudRowY - 30.0f);
        const Rgb high = WorldPixel(picture, -610.0f, HudRowY + 30.0f);
        EXPECT_EQ(low.r > 200, c.lowFilled);
        EXPECT_EQ(high.r > 200, c.highFilled);
        EXPECT_NEAR(low.g, c.lowGreen, 12);
    }
}

// --------------------------------------------------------------- input --

TEST_F(Hud, PressOnTheTrackJumpsAndDragFollowsPastTheEnds) {
    Tank& tank = battle.tanks[0];
    tank.aimAngle = 0.0f;
    // A press on the track jumps the knob to the pointer and starts the drag at once, with no need
    // to grab the knob first.
    RunHudInput(-280.0f, AngleSliderY, true);  // the middle of the track
    EXPECT_TRUE(angleDragActive);
    EXPECT_FALSE(powerDragActive);
    EXPECT_NEAR(tank.aimAngle, 15.0f * Degree, 1e-5f);

    // Still held: the drag follows the pointer outside the zone and stops at the ends.
    RunHudInput(-100.0f, AngleSliderY + 200.0f, true);
    EXPECT_NEAR(tank.aimAngle, 45.0f * Degree, 1e-5f);
    RunHudInput(-700.0f, AngleSliderY, true);
    EXPECT_NEAR(tank.aimAngle, -15.0f * Degree, 1e-5f);

    // Releasing anywhere ends the drag; moving afterwards changes nothing.
    RunHudInput(0.0f, 0.0f, false);
    EXPECT_FALSE(angleDragActive);
    RunHudInput(-200.0f, AngleSliderY, false);
    EXPECT_NEAR(tank.aimAngle, -15.0f * Degree, 1e-5f);

    // (-230 + 380) / 200 = 0.75 of the power track, which gives power 75 of 100.
    RunHudInput(-230.0f, PowerSliderY, true);
    EXPECT_TRUE(powerDragActive);
    EXPECT_FALSE(angleDragActive);
    EXPECT_NEAR(tank.power, 75.0f, 1e-4f);
}

// Each case starts from a fresh battle, with power set to 40 so that a later change to power can
// be seen.
TEST_F(Hud, PressGrabsOnlyNearAKnobOrInsideAZone) {
    struct Case {
        const char* what;
        float angleDegrees;  // knob position before the press
        float x, y;
        bool grabs;
        float angleAfter;  // degrees
    };
    // The knob at the left end sits at -380. A press 8 units away grabs it and one 11 units away
    // does not. Vertically, the zone reaches 14 units above the track but not 15.
    const Case cases[] = {
        {"8 px left of the knob at the left end", -15.0f, -388.0f, AngleSliderY, true, -15.0f},
        {"11 px left of the knob at the left end", -15.0f, -391.0f, AngleSliderY, false, -15.0f},
        {"top edge of the zone", 0.0f, -180.0f, AngleSliderY + 14.0f, true, 45.0f},
        {"just above the zone", 0.0f, -230.0f, AngleSliderY + 15.0f, false, 0.0f},
        {"between the two sliders", 0.0f, -280.0f, -395.0f, false, 0.0f},
        {"on the bar left of the tracks", 0.0f, -450.0f, AngleSliderY, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetBattleForTest();
        Tank& tank = battle.tanks[0];
        tank.aimAngle = c.angleDegrees * Degree;
        tank.power = 40.0f;
        RunHudInput(c.x, c.y, true);
        EXPECT_EQ(angleDragActive, c.grabs);
        EXPECT_FALSE(powerDragActive);
        EXPECT_NEAR(tank.aimAngle, c.angleAfter * Degree, 1e-5f);
        // A press that grabbed nothing does not start a drag when the held
        // pointer later crosses a track.
        RunHudInput(-200.0f, PowerSliderY, true);
        EXPECT_FLOAT_EQ(tank.power, 40.0f);
    }
}

TEST_F(Hud, FireClickChargesAndRequestsAShot) {
    struct Case {
        float powerBefore, powerAfter;
    };
    // A fire click raises a power of 3 to 50. Powers of 5 and 80 are left as they are.
    for (const Case& c : {Case{3.0f, 50.0f}, Case{5.0f, 5.0f}, Case{80.0f, 80.0f}}) {
        SCOPED_TRACE(c.powerBefore);
        ResetBattleForTest();
        battle.currentPlayer = 1;
        battle.tanks[1].power = c.powerBefore;
        const int shotsBefore = OBAudioPlayCount(sounds.missileShot);
        // The corner of the face at x + half width, y - half height still counts as inside. The
        // overlay test shows that one unit beyond an edge does not.
        Click(FireButtonX + FireHalfWidth, FireButtonY - FireHalfHeight);  // the face's corner counts
        EXPECT_TRUE(fireRequested);
        EXPECT_TRUE(battle.tanks[1].charging);
        EXPECT_FALSE(battle.tanks[0].charging);
        EXPECT_FLOAT_EQ(battle.tanks[1].power, c.powerAfter);
        EXPECT_EQ(OBAudioPlayCount(sounds.missileShot), shotsBefore + 1);
    }
    ASSERT_NE(sounds.missileShot, nullptr) << "the shot sound was not loaded";
}

TEST_F(Hud, ClicksOffTheFaceOrUnderTheOverlayDoNothing) {
    struct Case {
        const char* what;
        bool overlayOpen;
        float x, y;
    };
    const Case cases[] = {
        {"just right of the face", false, FireButtonX + FireHalfWidth + 1.0f, FireButtonY},
        {"just above the face", false, FireButtonX, FireButtonY + FireHalfHeight + 1.0f},
        {"FIRE under the settings overlay", true, FireButtonX, FireButtonY},
        {"MAIN MENU under the settings overlay", true, MenuButtonX, MainMenuButtonY},
        {"SETTING under the settings overlay", true, MenuButtonX, SettingButtonY},
        {"slider under the settings overlay", true, -280.0f, AngleSliderY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetBattleForTest();
        // With the overlay open, none of the handlers act: no fire, no slider change, no state
        // change. The overlay flag itself also stays as set.
        settingsOverlayOpen = c.overlayOpen;
        battle.tanks[0].power = 3.0f;
        Click(c.x, c.y);
        EXPECT_FALSE(fireRequested);
        EXPECT_FALSE(battle.tanks[0].charging);
        EXPECT_FLOAT_EQ(battle.tanks[0].power, 3.0f);
        EXPECT_FLOAT_EQ(battle.tanks[0].aimAngle, 0.0f);
        EXPECT_EQ(nextState, Battle);
        EXPECT_EQ(settingsOverlayOpen, c.overlayOpen);
    }
}

TEST_F(Hud, OverlayKeepsADragFlagUntouched) {
    RunHudInput(-280.0f, AngleSliderY, true);
    ASSERT_TRUE(angleDragActive);
    settingsOverlayOpen = true;
    // The handler returns before it sees the release, so a drag that started before the overlay
    // opened is still marked active.
    RunHudInput(0.0f, 0.0f, false);  // released, but the handler returns first
    EXPECT_TRUE(angleDragActive);
}

TEST_F(Hud, OnlineFireOnTheOpponentsTurnIsIgnored) {
    NetClient client;
    client.inRoom = true;
    // As host, this machine plays tank 0, so clicks on tank 1's turn are ignored. The same click
    // works once the turn is tank 0's.
    client.isHost = true;
    netClient = &client;
    battle.localPlayer = 0;
    battle.currentPlayer = 1;
    Click(FireButtonX, FireButtonY);
    EXPECT_FALSE(fireRequested);
    EXPECT_FALSE(battle.tanks[1].charging);

    battle.currentPlayer = 0;
    Click(FireButtonX, FireButtonY);
    EXPECT_TRUE(fireRequested);
    EXPECT_TRUE(battle.tanks[0].charging);
    // The pointer is cleared before the stack-local client goes away, because this fixture's
    // TearDown does not clear it.
    netClient = nullptr;
}

TEST_F(Hud, MenuButtonsLeaveOrOpenSettingsEvenAfterTheBattleIsDecided) {
    // Even after the battle is decided, the menu buttons still react.
    battle.gameOver = true;  // the HUD is hidden, its handlers still run
    // The right edge of the SETTING button counts as a hit. The left and top corner of MAIN MENU
    // counts too.
    Click(MenuButtonX + MenuButtonHalfWidth, SettingButtonY);
    EXPECT_TRUE(settingsOverlayOpen);
    EXPECT_EQ(nextState, Battle);

    settingsOverlayOpen = false;
    Click(MenuButtonX - MenuButtonHalfWidth, MainMenuButtonY + MenuButtonHalfHeight);
    EXPECT_EQ(nextState, MainMenu);
    EXPECT_FALSE(settingsOverlayOpen);
}

TEST_F(Hud, PointerUsesTheFixedConstants) {
    InputFrame(0, 0, false);
    float x = 0.0f;
    float y = 0.0f;
    HudPointer(&x, &y);
    // Window (0, 0) maps to world (-800, 450), the top-left corner. Window (1250, 845) maps to
    // world (450, -395).
    EXPECT_FLOAT_EQ(x, -800.0f);
    EXPECT_FLOAT_EQ(y, 450.0f);
    InputFrame(1250, 845, true);
    // With half sizes 0, the box is the single point (450, -395), and a press exactly on it still
    // counts.
    EXPECT_TRUE(HudButtonClicked(450.0f, -395.0f, 0.0f, 0.0f));
    InputFrame(1250, 845, true);  // held, not pressed again
    // The button is still held from the previous frame. That is not a new press, so even a box
    // that holds the pointer reports no click.
    EXPECT_FALSE(HudButtonClicked(450.0f, -395.0f, 75.0f, 45.0f));
}

TEST(HudTexts, MissileNamesFallBackToStandard) {
    EXPECT_STREQ(MissileTypeName(2), "Cluster");
    EXPECT_STREQ(MissileTypeName(3), "Sticky");
    EXPECT_STREQ(MissileTypeName(4), "Airstrike");
    EXPECT_STREQ(MissileTypeName(5), "Bouncing");
    // Type 1, 0, values above 5 and negative values all fall back to "Standard".
    for (const int other : {1, 0, 6, -1, 1000}) {
        EXPECT_STREQ(MissileTypeName(other), "Standard") << other;
    }
}

}  // namespace
