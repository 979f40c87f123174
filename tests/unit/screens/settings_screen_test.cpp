// The settings screen: slider drags, the exclusive click areas, RESET and
// CLOSE with the settings file, as a state and as the overlay.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "app/state_manager.h"
#include "battle/battle_state.h"
#include "engine/engine.h"
#include "screens/settings_screen.h"
#include "screens_test_support.h"

namespace {

// Slider rows (world y of their centres) and the field each one sets.
struct SliderRow {
    const char* name;
    float centreY;
    float GameSettings::*field;
};

const SliderRow SliderRows[] = {
    {"master", 124.0f, &GameSettings::masterVolume},
    {"sfx", 74.0f, &GameSettings::sfxVolume},
    {"music", 24.0f, &GameSettings::musicVolume},
};

class SettingsScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        OBInputReset();
        gameSettings = GameSettings{};
        settingsOverlayOpen = false;
        currentState = Settings;
        nextState = Settings;
        OBSysSetFullScreen(false);
    }

    void TearDown() override {
        OBInputReset();
        settingsOverlayOpen = false;
        OBSysSetFullScreen(false);
    }

    // A press of the left button at a world point (it goes down and stays held).
    void PressAt(float worldX, float worldY) {
        OBInputInjectKey(VK_MouseLeft, true);
        InputFrameAt(PixelX(worldX), PixelY(worldY));
        SettingsUpdate();
    }
    // The held button moved to a world point.
    void DragTo(float worldX, float worldY) {
        InputFrameAt(PixelX(worldX), PixelY(worldY));
        SettingsUpdate();
    }
    void Release() {
        OBInputInjectKey(VK_MouseLeft, false);
        OBInputNewFrame();
        SettingsUpdate();
    }
    void ClickAt(float worldX, float worldY) {
        PressAt(worldX, worldY);
        Release();
    }

    ScratchDirectory scratch;
};

TEST_F(SettingsScreenTest, DragAtTheSliderEndsSetsZeroAndOne) {
    for (const SliderRow& row : SliderRows) {
        SCOPED_TRACE(row.name);
        gameSettings.*row.field = 0.5f;
        PressAt(-130.0f, row.centreY);
        EXPECT_EQ(gameSettings.*row.field, 0.0f);
        DragTo(370.0f, row.centreY);
        EXPECT_EQ(gameSettings.*row.field, 1.0f);
        DragTo(120.0f, row.centreY);
        EXPECT_FLOAT_EQ(gameSettings.*row.field, 0.5f);
        // Outside the span the value stays where it was.
        DragTo(-131.0f, row.centreY);
        DragTo(371.0f, row.centreY);
        EXPECT_FLOAT_EQ(gameSettings.*row.field, 0.5f);
        Release();
    }
}

TEST_F(SettingsScreenTest, DragIsNotCapturedByItsRow) {
    PressAt(-5.0f, 124.0f);
    EXPECT_FLOAT_EQ(gameSettings.masterVolume, 0.25f);
    // Sliding down into the SFX row changes SFX, not the master volume.
    DragTo(245.0f, 74.0f);
    EXPECT_FLOAT_EQ(gameSettings.masterVolume, 0.25f);
    EXPECT_FLOAT_EQ(gameSettings.sfxVolume, 0.75f);
    // Between the rows nothing changes.
    DragTo(370.0f, 50.0f);
    EXPECT_FLOAT_EQ(gameSettings.sfxVolume, 0.75f);
    EXPECT_FLOAT_EQ(gameSettings.musicVolume, 0.5f);
    // Released, moving over a row does nothing.
    Release();
    DragTo(370.0f, 24.0f);
    EXPECT_FLOAT_EQ(gameSettings.musicVolume, 0.5f);
}

TEST_F(SettingsScreenTest, ClickOnAnAreaBorderDoesNothing) {
    struct Case {
        const char* name;
        float x, y;
    };
    // The x borders of each area, with y well inside it.
    const Case borders[] = {
        {"mute left", 270.0f, -25.0f},       {"mute right", 410.0f, -25.0f},
        {"fullscreen left", 270.0f, -150.0f}, {"fullscreen right", 410.0f, -150.0f},
        {"reset left", -175.0f, -260.0f},    {"reset right", 175.0f, -260.0f},
        {"close left", -100.0f, -350.0f},    {"close right", 100.0f, -350.0f},
    };
    for (const Case& c : borders) {
        SCOPED_TRACE(c.name);
        gameSettings.masterVolume = 0.3f;
        ClickAt(c.x, c.y);
        EXPECT_FALSE(gameSettings.muteAll);
        EXPECT_FALSE(gameSettings.fullscreen);
        EXPECT_FLOAT_EQ(gameSettings.masterVolume, 0.3f);
        EXPECT_EQ(nextState, Settings);
        EXPECT_FALSE(scratch.Exists(SettingsFilePath));
    }
    // One pixel inside, the toggles react.
    ClickAt(271.0f, -25.0f);
    EXPECT_TRUE(gameSettings.muteAll);
    ClickAt(409.0f, -150.0f);
    EXPECT_TRUE(gameSettings.fullscreen);
    EXPECT_TRUE(OBSysIsFullScreen());
    ClickAt(300.0f, -150.0f);
    EXPECT_FALSE(gameSettings.fullscreen);
    EXPECT_FALSE(OBSysIsFullScreen());
}

TEST_F(SettingsScreenTest, ResetDoesNotSaveCloseSavesAndTheFileReadsBack) {
    gameSettings = {0.2f, 0.3f, 0.4f, true, true};
    OBSysSetFullScreen(true);
    ClickAt(0.0f, -260.0f);  // RESET TO DEFAULT
    EXPECT_EQ(gameSettings.masterVolume, 1.0f);
    EXPECT_EQ(gameSettings.musicVolume, 0.5f);
    EXPECT_EQ(gameSettings.sfxVolume, 0.5f);
    EXPECT_FALSE(gameSettings.fullscreen);
    EXPECT_FALSE(gameSettings.muteAll);
    EXPECT_FALSE(OBSysIsFullScreen());
    EXPECT_FALSE(scratch.Exists(SettingsFilePath));
    EXPECT_EQ(nextState, Settings);

    PressAt(-5.0f, 74.0f);  // SFX 0.25
    Release();
    ClickAt(300.0f, -25.0f);  // MUTE ALL on
    ClickAt(0.0f, -350.0f);   // CLOSE
    EXPECT_EQ(nextState, MainMenu);
    EXPECT_EQ(scratch.ReadFile(SettingsFilePath),
              "mastervolume 1\nmusicvolume 0.5\nsfxvolume 0.25\nfullscreen 0\nmuteall 1\n");

    const GameSettings saved = gameSettings;
    gameSettings = {0.9f, 0.9f, 0.9f, true, false};
    SettingsLoad();
    EXPECT_EQ(gameSettings.masterVolume, saved.masterVolume);
    EXPECT_EQ(gameSettings.musicVolume, saved.musicVolume);
    EXPECT_EQ(gameSettings.sfxVolume, saved.sfxVolume);
    EXPECT_EQ(gameSettings.fullscreen, saved.fullscreen);
    EXPECT_EQ(gameSettings.muteAll, saved.muteAll);
}

TEST_F(SettingsScreenTest, CloseOverTheBattleOnlyClosesTheOverlay) {
    settingsOverlayOpen = true;
    currentState = Battle;
    nextState = Battle;
    PressAt(-130.0f, 24.0f);  // music 0
    Release();
    ClickAt(0.0f, -350.0f);
    EXPECT_FALSE(settingsOverlayOpen);
    EXPECT_EQ(nextState, Battle);
    EXPECT_EQ(scratch.ReadFile(SettingsFilePath),
              "mastervolume 1\nmusicvolume 0\nsfxvolume 0.5\nfullscreen 0\nmuteall 0\n");
}

// ---------------------------------------------------------------- gamepad --

// One frame in which a pad button is pressed (or let go), then the update.
void PadFrame(int button, bool down) {
    OBInputInjectPadButton(0, button, down);
    OBInputNewFrame();
    SettingsUpdate();
}

void PadTap(int button) {
    PadFrame(button, true);
    PadFrame(button, false);
}

TEST_F(SettingsScreenTest, GamepadStepsTheSlidersBySegments) {
    struct Case {
        const char* name;
        int rowsDown;   // d-pad presses from no row: 1 is MASTER
        float before;
        int button;     // left or right, tapped once
        float after;
    };
    const Case cases[] = {
        {"master up one segment", 1, 0.5f, OBPadRight, 0.55f},
        {"sfx down one segment", 2, 0.5f, OBPadLeft, 0.45f},
        {"music stops at 0", 3, 0.0f, OBPadLeft, 0.0f},
        {"master stops at 1", 1, 1.0f, OBPadRight, 1.0f},
        {"a value beyond the range steps from its end", 1, 1.5f, OBPadLeft, 0.95f},
        {"an odd value steps from the segment it shows", 1, 0.52f, OBPadRight, 0.55f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsInit();
        float* fields[] = {&gameSettings.masterVolume, &gameSettings.sfxVolume, &gameSettings.musicVolume};
        float* field = fields[c.rowsDown - 1];
        *field = c.before;
        for (int i = 0; i < c.rowsDown; ++i) {
            PadTap(OBPadDown);
        }
        PadTap(c.button);
        EXPECT_NEAR(*field, c.after, 1e-6f);
    }
}

TEST_F(SettingsScreenTest, GamepadHeldSideRepeatsAfterADelay) {
    SettingsInit();
    gameSettings.masterVolume = 1.0f;
    PadTap(OBPadDown);
    PadFrame(OBPadLeft, true);
    EXPECT_NEAR(gameSettings.masterVolume, 0.95f, 1e-6f);
    // Held 0.384 s: no repeat before 0.4 s.
    for (int frame = 0; frame < 24; ++frame) {
        OBInputNewFrame();
        SettingsUpdate();
    }
    EXPECT_NEAR(gameSettings.masterVolume, 0.95f, 1e-6f);
    // Held 0.992 s in all: repeats at 0.4, 0.5, ... 0.9 s.
    for (int frame = 24; frame < 62; ++frame) {
        OBInputNewFrame();
        SettingsUpdate();
    }
    EXPECT_NEAR(gameSettings.masterVolume, 0.65f, 1e-6f);
    PadFrame(OBPadLeft, false);
    PadFrame(OBPadRight, true);
    EXPECT_NEAR(gameSettings.masterVolume, 0.7f, 1e-6f);
}

TEST_F(SettingsScreenTest, GamepadChoosesTogglesAndCloses) {
    SettingsInit();
    for (int i = 0; i < 4; ++i) {
        PadTap(OBPadDown);  // MASTER, SFX, MUSIC, MUTE ALL
    }
    PadTap(OBPadSouth);
    EXPECT_TRUE(gameSettings.muteAll);
    PadTap(OBPadDown);  // FULLSCREEN
    PadTap(OBPadSouth);
    EXPECT_TRUE(gameSettings.fullscreen);
    EXPECT_TRUE(OBSysIsFullScreen());
    PadTap(OBPadUp);
    PadTap(OBPadUp);  // MUSIC: south does nothing there
    PadTap(OBPadSouth);
    EXPECT_TRUE(gameSettings.muteAll);
    EXPECT_EQ(nextState, Settings);
    PadTap(OBPadStart);
    EXPECT_EQ(nextState, MainMenu);
    EXPECT_EQ(scratch.ReadFile(SettingsFilePath),
              "mastervolume 1\nmusicvolume 0.5\nsfxvolume 0.5\nfullscreen 1\nmuteall 1\n");
}

// Over a battle, back closes the settings and the battle below does not see
// the same press (it would leave the battle).
TEST_F(SettingsScreenTest, GamepadBackClosesTheOverlayAndIsUsedUp) {
    settingsOverlayOpen = true;
    currentState = Battle;
    nextState = Battle;
    OBInputInjectPadButton(0, OBPadBack, true);
    OBInputNewFrame();
    ASSERT_TRUE(OBInputPadCheckTriggered(OBPadBack));
    SettingsUpdate();
    EXPECT_FALSE(settingsOverlayOpen);
    EXPECT_EQ(nextState, Battle);
    EXPECT_FALSE(OBInputPadCheckTriggered(OBPadBack));
    EXPECT_TRUE(OBInputPadCheckCurr(OBPadBack));
    EXPECT_TRUE(scratch.Exists(SettingsFilePath));
}

}  // namespace
