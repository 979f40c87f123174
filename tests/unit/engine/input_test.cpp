// Key edges per frame, cursor, and the input script.
#include <gtest/gtest.h>

#include <chrono>

#include <cstdio>
#include <fstream>
#include <string>

#include "engine/engine_private.h"
#include "unit/engine/engine_test_support.h"

namespace {

struct KeyFrame {
    // Events injected before the frame starts, in order: +key down, -key up.
    std::vector<int> events;
    bool held, triggered, released;  // expected for key 'A' in that frame
};

TEST(InputTest, KeyEdgesPerFrame) {
    const KeyFrame frames[] = {
        {{}, false, false, false},
        {{+65}, true, true, false},          // pressed
        {{}, true, false, false},            // held: no new trigger
        {{+65}, true, false, false},         // auto-repeat of a held key
        {{-65}, false, false, true},         // let go
        {{}, false, false, false},
        {{+65, -65}, false, true, true},     // tapped within one frame
        {{-65}, false, false, false},        // up while already up
        {{+65, -65, +65}, true, true, true}, // tapped and pressed again
        {{-65, +65}, true, true, true},      // let go and pressed again
    };
    OBInputReset();
    int frameIndex = 0;
    for (const KeyFrame& frame : frames) {
        SCOPED_TRACE("frame " + std::to_string(frameIndex++));
        for (int event : frame.events) {
            OBInputInjectKey(event > 0 ? event : -event, event > 0);
        }
        OBInputNewFrame();
        EXPECT_EQ(OBInputCheckCurr(65), frame.held);
        EXPECT_EQ(OBInputCheckTriggered(65), frame.triggered);
        EXPECT_EQ(OBInputCheckReleased(65), frame.released);
        EXPECT_FALSE(OBInputCheckCurr(66));
    }
}

// The keys typed in a frame: every press in the order it happened, with the
// Shift state of that moment, cleared at the next frame.
TEST(InputTest, TypedKeysKeepPressOrderAndTheirShift) {
    struct Case {
        const char* name;
        std::vector<int> before;  // keys pressed (and kept down) in the frame before
        std::vector<int> events;  // +key down, -key up, in order within one frame
        std::string typed;        // each letter pressed, lower case when unshifted
    };
    const Case cases[] = {
        {"press order, not key order", {}, {+66, -66, +65, -65}, "ba"},
        {"a key pressed twice", {}, {+65, -65, +65, -65}, "aa"},
        {"Shift around one letter", {}, {+VK_LeftShift, +84, -84, -VK_LeftShift, +65, -65}, "Ta"},
        {"Shift pressed after the letter", {}, {+65, +VK_LeftShift, +66}, "aB"},
        {"Shift held from the frame before", {VK_RightShift}, {+65, -VK_RightShift, +66}, "Ab"},
        {"a held key repeating is no new press", {66}, {+66, +65}, "a"},
        {"nothing", {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OBInputReset();
        for (int key : c.before) {
            OBInputInjectKey(key, true);
        }
        OBInputNewFrame();
        for (int event : c.events) {
            OBInputInjectKey(event > 0 ? event : -event, event > 0);
        }
        OBInputNewFrame();
        std::string typed;
        for (int i = 0; i < OBInputTypedKeyCount(); ++i) {
            const OBTypedKey key = OBInputTypedKey(i);
            if (key.key >= 'A' && key.key <= 'Z') {
                typed.push_back(static_cast<char>(key.shift ? key.key : key.key - 'A' + 'a'));
            }
        }
        EXPECT_EQ(typed, c.typed);
        OBInputNewFrame();
        EXPECT_EQ(OBInputTypedKeyCount(), 0) << "the list belongs to one frame";
    }

    // More presses in one frame than the list holds: the first ones are kept.
    OBInputReset();
    for (int i = 0; i < OBTypedKeyCapacity + 10; ++i) {
        OBInputInjectKey(65 + i % 26, true);
        OBInputInjectKey(65 + i % 26, false);
    }
    OBInputNewFrame();
    ASSERT_EQ(OBInputTypedKeyCount(), OBTypedKeyCapacity);
    EXPECT_EQ(OBInputTypedKey(OBTypedKeyCapacity - 1).key, 65 + (OBTypedKeyCapacity - 1) % 26);
    EXPECT_EQ(OBInputTypedKey(OBTypedKeyCapacity).key, 0);
}

TEST(InputTest, KeysAreIndependentAndOutOfRangeCodesAreIgnored) {
    OBInputReset();
    OBInputInjectKey(VK_LeftShift, true);
    OBInputInjectKey(VK_MouseLeft, true);
    OBInputInjectKey(0, true);
    OBInputInjectKey(-5, true);
    OBInputInjectKey(300, true);
    OBInputNewFrame();
    EXPECT_TRUE(OBInputCheckTriggered(VK_LeftShift));
    EXPECT_TRUE(OBInputCheckTriggered(VK_MouseLeft));
    EXPECT_FALSE(OBInputCheckCurr(VK_RightShift));
    EXPECT_FALSE(OBInputCheckCurr(0));
    EXPECT_FALSE(OBInputCheckCurr(-5));
    EXPECT_FALSE(OBInputCheckCurr(300));
    OBInputInjectKey(VK_LeftShift, false);
    OBInputNewFrame();
    EXPECT_TRUE(OBInputCheckReleased(VK_LeftShift));
    EXPECT_TRUE(OBInputCheckCurr(VK_MouseLeft));
    OBInputReset();
    OBInputNewFrame();
    EXPECT_FALSE(OBInputCheckCurr(VK_MouseLeft));
}

TEST(InputTest, CursorMovesTakeEffectAtTheNextFrame) {
    OBInputReset();
    OBInputInjectCursor(100, 200);
    int x = -1;
    int y = -1;
    OBInputGetCursorPosition(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    OBInputInjectCursor(300, 400);
    OBInputNewFrame();
    OBInputGetCursorPosition(&x, &y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 400);
    EXPECT_EQ(OBGfxGetWindowWidth(), 1600);
    EXPECT_EQ(OBGfxGetWindowHeight(), 900);
}

// ----------------------------------------------------------- input script --

TEST(InputScriptTest, EventsArriveInTheirFrameInFileOrder) {
    OBInputReset();
    const long long base = OBSysFrameNumber() + 1;
    const std::string text = "# a comment line\n"
                             "\n" +
                             std::to_string(base + 2) + " mouse_move 10 20   # trailing comment\n" +
                             std::to_string(base) + " key_down 27\n" +
                             std::to_string(base + 2) + "\tmouse_down\r\n" +
                             std::to_string(base + 2) + " mouse_move 30 40\n" +
                             std::to_string(base + 1) + " key_up 27\n" +
                             std::to_string(base + 3) + " mouse_up\n";
    ASSERT_TRUE(InputScriptParse(text.c_str(), "events.txt"));
    EXPECT_EQ(InputScriptEventCount(), 6);

    RunUntilFrame(base);
    EXPECT_TRUE(OBInputCheckTriggered(VK_Escape));
    RunUntilFrame(base + 1);
    EXPECT_TRUE(OBInputCheckReleased(VK_Escape));
    RunUntilFrame(base + 2);
    EXPECT_TRUE(OBInputCheckTriggered(VK_MouseLeft));
    int x = 0;
    int y = 0;
    OBInputGetCursorPosition(&x, &y);
    EXPECT_EQ(x, 30);  // the later move of the same frame wins
    EXPECT_EQ(y, 40);
    RunUntilFrame(base + 3);
    EXPECT_TRUE(OBInputCheckReleased(VK_MouseLeft));
    InputScriptClear();
}

// A wait holds the rest of the script until the game raises its mark; the
// frames after it count from the frame after the mark, each segment sorted
// on its own, and a mark raised before the script reached the wait (or
// another mark) does not release it.
TEST(InputScriptTest, WaitHoldsTheScriptUntilItsMark) {
    OBInputReset();
    const long long base = OBSysFrameNumber() + 1;
    const std::string text = std::to_string(base) + " key_down 65\n" +
                             std::to_string(base + 1) + " key_up 65\n" +
                             std::to_string(base + 2) + " wait turn\n" +
                             "1 key_up 70\n"
                             "0 key_down 70\n";
    ASSERT_TRUE(InputScriptParse(text.c_str(), "waits.txt"));

    OBInputScriptMark("turn");  // before the wait is reached: does not count
    RunUntilFrame(base);
    EXPECT_TRUE(OBInputCheckTriggered('A'));
    RunUntilFrame(base + 5);
    OBInputScriptMark("state:battle");  // another mark
    for (int i = 0; i < 50; ++i) {
        RunUntilFrame(OBSysFrameNumber() + 1);
        EXPECT_FALSE(OBInputCheckCurr('F'));
    }
    const long long marked = OBSysFrameNumber();
    OBInputScriptMark("turn");
    RunUntilFrame(marked + 1);
    EXPECT_TRUE(OBInputCheckTriggered('F'));
    RunUntilFrame(marked + 2);
    EXPECT_TRUE(OBInputCheckReleased('F'));
    InputScriptClear();
}

// A stall blocks the frame that injects it, on the wall clock, says so on
// the console, and the events after it arrive in their frames as usual.
TEST(InputScriptTest, StallBlocksItsFrameThenTheScriptGoesOn) {
    OBInputReset();
    const long long base = OBSysFrameNumber() + 1;
    const std::string text = std::to_string(base) + " stall 60\n" + std::to_string(base + 1) + " key_down 65\n";
    ASSERT_TRUE(InputScriptParse(text.c_str(), "stall.txt"));
    testing::internal::CaptureStdout();
    const auto before = std::chrono::steady_clock::now();
    RunUntilFrame(base);
    const auto blocked = std::chrono::steady_clock::now() - before;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GE(blocked, std::chrono::milliseconds(60));
    EXPECT_NE(out.find("[Engine] Frame loop stalled for 60 ms at frame " + std::to_string(base) + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[Engine] Frame loop resumes\n"), std::string::npos) << out;
    EXPECT_FALSE(OBInputCheckCurr('A'));
    RunUntilFrame(base + 1);
    EXPECT_TRUE(OBInputCheckTriggered('A'));
    InputScriptClear();
}

TEST(InputScriptTest, MalformedLinesAreRejectedWithTheirLineNumber) {
    struct BadCase {
        const char* text;
        int line;
    };
    const BadCase cases[] = {
        {"1 key_down 27\n2 key_press 27\n", 2},
        {"# ok\n\nx key_down 27\n", 3},
        {"1 key_down\n", 1},
        {"1 key_down 27 28\n", 1},
        {"1 key_down 256\n", 1},
        {"1 key_down 0\n", 1},
        {"1 key_down 2x\n", 1},
        {"-1 key_down 27\n", 1},
        {"1 mouse_move 10\n", 1},
        {"1 mouse_down 3\n", 1},
        {"5\n", 1},
        {"1 key_up 13\n\n\n\n 7  mouse_up extra\n", 5},
        {"1 wait\n", 1},
        {"1 wait turn now\n", 1},
        {"1 stall\n", 1},
        {"1 stall 0\n", 1},
        {"1 stall 10s\n", 1},
        {"1 stall 10 20\n", 1},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.text);
        testing::internal::CaptureStdout();
        const bool ok = InputScriptParse(c.text, "bad.txt");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok);
        EXPECT_NE(out.find("bad.txt line " + std::to_string(c.line)), std::string::npos) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_EQ(InputScriptEventCount(), 0);
    }
}

TEST(InputScriptTest, ConfigureReadsTheScriptFile) {
    OBSysConfig config;
    config.headless = true;
    config.fixedFrameTime = TestFrameTime;

    const std::string good = TempPath("good-script.txt");
    std::ofstream(good) << "3 key_down 65\n4 key_up 65\n";
    config.inputScriptPath = good;
    EXPECT_TRUE(OBSysConfigure(config));
    EXPECT_EQ(InputScriptEventCount(), 2);

    const std::string bad = TempPath("bad-script.txt");
    std::ofstream(bad) << "3 key_down 65\nnonsense\n";
    config.inputScriptPath = bad;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(OBSysConfigure(config));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(bad + " line 2"), std::string::npos) << out;

    config.inputScriptPath = TempPath("missing-script.txt");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(OBSysConfigure(config));
    const std::string missing = testing::internal::GetCapturedStdout();
    EXPECT_NE(missing.find("missing-script.txt"), std::string::npos) << missing;

    config.inputScriptPath.clear();
    EXPECT_TRUE(OBSysConfigure(config));
    EXPECT_EQ(InputScriptEventCount(), 0);
}

// ---------------------------------------------------------- frame driver --

TEST(FrameDriverTest, FixedFrameTimeAndFrameLimit) {
    OBSysConfig config;
    config.headless = true;
    config.fixedFrameTime = 0.016;
    const long long first = OBSysFrameNumber() + 1;
    config.maxFrames = first + 3;
    ASSERT_TRUE(OBSysConfigure(config));
    for (long long frame = first; frame < first + 3; ++frame) {
        OBSysFrameStart();
        EXPECT_EQ(OBSysFrameNumber(), frame);
        EXPECT_EQ(OBFrameRateControllerGetFrameTime(), 0.016);
        EXPECT_FALSE(OBSysQuitRequested());
        OBSysFrameEnd();
    }
    OBSysFrameStart();
    EXPECT_TRUE(OBSysQuitRequested());
    OBSysFrameEnd();

    config.fixedFrameTime = TestFrameTime;
    config.maxFrames = -1;
    ASSERT_TRUE(OBSysConfigure(config));
}

TEST(FrameDriverTest, ScreenshotWrittenAtTheEndOfItsFrame) {
    OBSysConfig config;
    config.headless = true;
    config.fixedFrameTime = TestFrameTime;
    const long long frame = OBSysFrameNumber() + 2;
    const std::string path = TempPath("frame-shot.png");
    config.screenshots.push_back({frame, path});
    ASSERT_TRUE(OBSysConfigure(config));
    OBSysFrameStart();
    OBSysFrameEnd();
    EXPECT_FALSE(std::ifstream(path).good());
    OBSysFrameStart();
    EXPECT_FALSE(std::ifstream(path).good());
    OBSysFrameEnd();
    EXPECT_EQ(TestEngineDrawing(), std::ifstream(path).good());
    config.screenshots.clear();
    ASSERT_TRUE(OBSysConfigure(config));
}

TEST(FrameDriverTest, QuitSignalsBecomeQuitRequests) {
    // SIGTERM is caught by the engine and ends the loop through the game's
    // normal shut-down instead of killing the process.
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_TRUE(OBSysQuitRequested());
}

}  // namespace
