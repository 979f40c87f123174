// Gamepads: edges of the merged pad, buttons read from the axes, removal,
// input-script pad events, and a controller plugged in through SDL.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_private.h"
#include "unit/engine/engine_test_support.h"

namespace {

// One injected button event: which controller slot it comes from, which button, and whether it
// goes down or up.
struct PadStep {
    int slot;
    int button;
    bool down;
};

// The events injected before one OBInputNewFrame call, and the OBPadSouth states expected right
// after that call.
struct PadFrame {
    std::vector<PadStep> events;
    bool held, triggered, released;  // expected for OBPadSouth in that frame
};

// Two controllers share one pad: the button goes up only when neither holds it.
TEST(GamepadTest, ButtonEdgesMergeEveryController) {
    // The rows run in order on one shared state, so each row's expectations depend on the rows
    // before it. For example, row 2 lets go on pad 0, but pad 1 still holds South, so it stays
    // held with no release edge. The last row's slots 5 and -1 change nothing.
    const PadFrame frames[] = {
        {{{0, OBPadSouth, true}}, true, true, false},
        {{{1, OBPadSouth, true}}, true, false, false},   // the second pad adds no new press
        {{{0, OBPadSouth, false}}, true, false, false},  // still held on pad 1
        {{{1, OBPadSouth, false}}, false, false, true},
        {{{0, OBPadSouth, true}, {0, OBPadSouth, false}}, false, true, true},  // tapped within a frame
        {{{2, OBPadEast, true}}, false, false, false},   // another button
        {{{5, OBPadSouth, true}, {-1, OBPadSouth, true}}, false, false, false},  // no such slots
    };
    // Clears state left by other tests so that frame 0 starts with every button up on every slot.
    OBInputReset();
    int index = 0;
    for (const PadFrame& frame : frames) {
        SCOPED_TRACE("frame " + std::to_string(index++));
        for (const PadStep& step : frame.events) {
            OBInputInjectPadButton(step.slot, step.button, step.down);
        }
        // The injected events take effect at this frame boundary, so the checks below read the
        // state that results from them.
        OBInputNewFrame();
        EXPECT_EQ(OBInputPadCheckCurr(OBPadSouth), frame.held);
        EXPECT_EQ(OBInputPadCheckTriggered(OBPadSouth), frame.triggered);
        EXPECT_EQ(OBInputPadCheckReleased(OBPadSouth), frame.released);
    }
    // East went down on slot 2 in row 5 and never came up, so it is still held after the loop.
    EXPECT_TRUE(OBInputPadCheckCurr(OBPadEast));
    // OBPadButtonCount is one past the last button, and reading it reports not held.
    EXPECT_FALSE(OBInputPadCheckCurr(OBPadButtonCount));
    // Pad buttons stay separate from the key state.
    EXPECT_FALSE(OBInputCheckCurr(VK_Enter));  // pads never press keys
}

// One left-stick scenario: x values fed one per frame, with the results expected after the last of
// them.
struct AxisCase {
    const char* name;
    std::vector<float> values;  // successive frames of the left stick's x
    bool rightHeld;             // OBPadLeftStickRight after the last frame
    bool rightTriggered;        // ... went down in the last frame
    float axis;                 // OBInputPadAxis(OBPadLeftX) after the last frame
};

// Past the dead zone the axis is rescaled as (v - deadZone) / (1 - deadZone). For v = (1 +
// deadZone) / 2 this gives exactly 0.5. Values at or inside the dead zone read 0, and 3.0 is
// clamped to 1.
TEST(GamepadTest, StickDirectionsReadAsButtonsWithAGap) {
    const float deadZone = OBPadStickDeadZone;
    // The two "held, then" rows show that the press point and the release point differ. After full
    // travel, 0.4 still holds the direction and 0.3 lets it go, yet the "just short" row never
    // presses from rest.
    const AxisCase cases[] = {
        {"at rest", {0.0f}, false, false, 0.0f},
        {"inside the dead zone", {deadZone}, false, false, 0.0f},
        {"half way past the dead zone", {(1.0f + deadZone) / 2.0f}, true, true, 0.5f},
        {"just short of the press point", {OBPadPressThreshold - 0.01f}, false, false,
         (OBPadPressThreshold - 0.01f - deadZone) / (1.0f - deadZone)},
        {"full travel", {1.0f}, true, true, 1.0f},
        {"held, then eased between the two points", {1.0f, 0.4f}, true, false, (0.4f - deadZone) / (1.0f - deadZone)},
        {"held, then under the release point", {1.0f, 0.3f}, false, false, (0.3f - deadZone) / (1.0f - deadZone)},
        {"pushed the other way", {-1.0f}, false, false, -1.0f},
        {"beyond full travel", {3.0f}, true, true, 1.0f},
    };
    // Each case resets first, so no direction held by an earlier case leaks into the next.
    for (const AxisCase& c : cases) {
        SCOPED_TRACE(c.name);
        OBInputReset();
        for (float value : c.values) {
            OBInputInjectPadAxis(0, OBPadLeftX, value);
            OBInputNewFrame();
        }
        EXPECT_EQ(OBInputPadCheckCurr(OBPadLeftStickRight), c.rightHeld);
        EXPECT_EQ(OBInputPadCheckTriggered(OBPadLeftStickRight), c.rightTriggered);
        // Left should only be held when the last value is at or beyond the negative press
        // threshold. Among these cases that is only -1.0.
        EXPECT_EQ(OBInputPadCheckCurr(OBPadLeftStickLeft), c.values.back() <= -OBPadPressThreshold);
        EXPECT_NEAR(OBInputPadAxis(OBPadLeftX), c.axis, 1e-5f);
    }
}

// When slots disagree, the merged axis takes the value furthest from rest. The trigger's 0.9 on
// slot 1 beats 0.2 and reads raw. On LeftY, -0.6 beats 0.3 by magnitude, is rescaled past the dead
// zone, and a negative y reads as LeftStickUp.
TEST(GamepadTest, TriggersPressAndTheFurthestControllerWins) {
    OBInputReset();
    OBInputInjectPadAxis(0, OBPadRightTriggerAxis, 0.2f);
    OBInputInjectPadAxis(1, OBPadRightTriggerAxis, 0.9f);
    OBInputInjectPadAxis(0, OBPadLeftY, -0.6f);
    OBInputInjectPadAxis(1, OBPadLeftY, 0.3f);
    OBInputNewFrame();
    EXPECT_TRUE(OBInputPadCheckTriggered(OBPadRightTrigger));
    EXPECT_FALSE(OBInputPadCheckCurr(OBPadLeftTrigger));
    EXPECT_FLOAT_EQ(OBInputPadAxis(OBPadRightTriggerAxis), 0.9f);
    EXPECT_NEAR(OBInputPadAxis(OBPadLeftY), -0.5f, 1e-5f);
    EXPECT_TRUE(OBInputPadCheckCurr(OBPadLeftStickUp));
    EXPECT_FALSE(OBInputPadCheckCurr(OBPadLeftStickDown));
}

TEST(GamepadTest, ARemovedControllerLetsGoOfEverything) {
    OBInputReset();
    OBInputInjectPadButton(0, OBPadNorth, true);
    OBInputInjectPadButton(1, OBPadStart, true);
    OBInputInjectPadAxis(0, OBPadLeftX, -1.0f);
    OBInputNewFrame();
    // ASSERT stops the test here, because the release checks below would mean nothing if the
    // direction never registered.
    ASSERT_TRUE(OBInputPadCheckCurr(OBPadLeftStickLeft));
    // Removing slot 0 releases only what slot 0 held, and its stick x falls back to 0. Start, held
    // by slot 1, stays down.
    OBInputInjectPadRemoved(0);
    OBInputNewFrame();
    EXPECT_TRUE(OBInputPadCheckReleased(OBPadNorth));
    EXPECT_TRUE(OBInputPadCheckReleased(OBPadLeftStickLeft));
    EXPECT_EQ(OBInputPadAxis(OBPadLeftX), 0.0f);
    EXPECT_TRUE(OBInputPadCheckCurr(OBPadStart));  // the other controller still holds it
}

// Only physical buttons are round-tripped. Stick directions come from the axes and are also
// rejected by the script parser. Unknown names, empty names, names of the wrong kind and nullptr
// all give -1.
TEST(GamepadTest, NamesRoundTrip) {
    for (int button = 0; button < OBPadPhysicalButtonCount; ++button) {
        EXPECT_EQ(OBPadButtonFromName(OBPadButtonName(button)), button);
    }
    for (int axis = 0; axis < OBPadAxisCount; ++axis) {
        EXPECT_EQ(OBPadAxisFromName(OBPadAxisName(axis)), axis);
    }
    EXPECT_EQ(OBPadButtonFromName("a"), -1);
    EXPECT_EQ(OBPadButtonFromName(""), -1);
    EXPECT_EQ(OBPadAxisFromName("south"), -1);
    EXPECT_EQ(OBPadButtonFromName(nullptr), -1);
}

// ------------------------------------------------------------ input script --

TEST(GamepadScriptTest, PadEventsArriveInTheirFrame) {
    OBInputReset();
    // Scheduling from the next frame number makes the first RunUntilFrame reach the first events.
    const long long base = OBSysFrameNumber() + 1;
    const std::string f0 = std::to_string(base);
    const std::string f1 = std::to_string(base + 1);
    // Each line reads: frame, verb, name, then the axis value and an optional slot, and '#' starts
    // a comment. With no slot given the event goes to slot 0.
    const std::string text = f0 + " pad_down south\n" +                //
                             f0 + " pad_axis lefty -0.75 2\n" +        // on the third controller
                             f0 + " pad_down dpleft 3   # last slot\n" +
                             f1 + " pad_up south\n" +                  //
                             f1 + " pad_axis righttrigger 1\n" +       //
                             f1 + " pad_axis lefty 0 2\n";
    ASSERT_TRUE(InputScriptParse(text.c_str(), "pad.txt"));
    EXPECT_EQ(InputScriptEventCount(), 6);
    // In frame base, South is pressed on slot 0, -0.75 on slot 2's y reads as Up, and dpleft goes
    // down on slot 3.
    RunUntilFrame(base);
    EXPECT_TRUE(OBInputPadCheckTriggered(OBPadSouth));
    EXPECT_TRUE(OBInputPadCheckTriggered(OBPadLeftStickUp));
    EXPECT_TRUE(OBInputPadCheckCurr(OBPadLeft));
    EXPECT_NEAR(OBInputPadAxis(OBPadLeftY), -(0.75f - OBPadStickDeadZone) / (1.0f - OBPadStickDeadZone), 1e-5f);
    // In the next frame South comes up and the trigger at 1 presses. Slot 2's y returns to 0,
    // which releases Up. dpleft never gets an up event, so it stays held.
    RunUntilFrame(base + 1);
    EXPECT_TRUE(OBInputPadCheckReleased(OBPadSouth));
    EXPECT_TRUE(OBInputPadCheckTriggered(OBPadRightTrigger));
    EXPECT_TRUE(OBInputPadCheckReleased(OBPadLeftStickUp));
    EXPECT_TRUE(OBInputPadCheckCurr(OBPadLeft));
    // Drops any script events left over, so later tests do not receive them.
    InputScriptClear();
}

// Every line is rejected: unknown or wrong-kind names, a missing value, slots outside 0..3, extra
// fields, and axis values that are not finite numbers within full travel.
TEST(GamepadScriptTest, MalformedPadEventsAreRejected) {
    const char* const bad[] = {
        "1 pad_down a\n",                // SDL's label names are not ours
        "1 pad_down\n",                  //
        "1 pad_down south 4\n",          // slots are 0..3
        "1 pad_down south 0 1\n",        //
        "1 pad_up leftstickleft\n",      // stick directions come from the axes
        "1 pad_axis leftx\n",            //
        "1 pad_axis leftx 1.5\n",        // beyond full travel
        "1 pad_axis leftx nan\n",        //
        "1 pad_axis leftx 0.5x\n",       //
        "1 pad_axis south 0.5\n",        //
        "1 pad_axis lefttrigger 1 -1\n",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        // Stdout is captured so the error message can be checked for the file name and line.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(InputScriptParse(text, "bad-pad.txt"));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("bad-pad.txt line 1"), std::string::npos) << out;
    }
}

// ------------------------------------------------------------ SDL devices --

// A virtual controller, as SDL offers for tests: plugging it in, pressing
// its buttons and unplugging it reach the game like a real one would.
TEST(GamepadDeviceTest, APluggedInControllerIsOpenedReadAndClosed) {
    // Zero-initialised, then only the fields the test needs are set. The version field must carry
    // the header's version constant.
    SDL_VirtualJoystickDesc desc = {};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Test Pad";
    OBInputReset();
    // SDL returns a device index, or a negative value on failure, which SDL_GetError explains.
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(device, 0) << SDL_GetError();
    testing::internal::CaptureStdout();
    // One frame start and end lets the engine handle SDL's device-added event and open the
    // controller.
    OBSysFrameStart();
    OBSysFrameEnd();
    EXPECT_EQ(OBInputPadCount(), 1);

    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device));
    ASSERT_NE(joystick, nullptr);
    // -32768 is SDL's full negative axis value, which should read as exactly -1.
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_Y, 1);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    OBSysFrameStart();  // the frame's events carry the changes to its reads
    EXPECT_TRUE(OBInputPadCheckCurr(OBPadNorth));
    EXPECT_TRUE(OBInputPadCheckCurr(OBPadLeftStickLeft));
    EXPECT_FLOAT_EQ(OBInputPadAxis(OBPadLeftX), -1.0f);
    OBSysFrameEnd();

    // The detach takes effect at the next frame start. There the pad count drops to 0 and
    // everything the pad held reads as up.
    SDL_JoystickDetachVirtual(device);
    OBSysFrameStart();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(OBInputPadCount(), 0);
    EXPECT_FALSE(OBInputPadCheckCurr(OBPadNorth));
    EXPECT_FALSE(OBInputPadCheckCurr(OBPadLeftStickLeft));
    OBSysFrameEnd();
    // The engine reports connection and disconnection on stdout, using the name given in the
    // descriptor.
    EXPECT_NE(out.find("[Engine] Gamepad connected: Test Pad"), std::string::npos) << out;
    EXPECT_NE(out.find("[Engine] Gamepad disconnected: Test Pad"), std::string::npos) << out;
}

}  // namespace
