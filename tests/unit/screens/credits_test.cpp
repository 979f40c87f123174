// The credits screen: reading "Assets/Credits.txt" and leaving with Esc.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state_manager.h"
#include "engine/engine.h"
#include "screens/credits.h"
#include "screens_test_support.h"

namespace {

class CreditsTest : public ::testing::Test {
protected:
    void SetUp() override {
        OBInputReset();
        currentState = Credits;
        nextState = Credits;
    }
    void TearDown() override { OBInputReset(); }

    ScratchDirectory scratch;
};

TEST_F(CreditsTest, LinesAreReadInOrderWithoutLineEnds) {
    scratch.WriteFile("Assets/Credits.txt", "#Team\r\nAda\n\n#\nGrace\r\nlast line without end");
    CreditsLoad();
    const std::vector<std::string> expected = {"#Team", "Ada", "", "#", "Grace", "last line without end"};
    EXPECT_EQ(creditLines, expected);

    // A second visit replaces the list instead of adding to it.
    CreditsLoad();
    EXPECT_EQ(creditLines, expected);
}

TEST_F(CreditsTest, MissingFileGivesOneConsoleLineAndAnEmptyScreen) {
    creditLines = {"left over"};
    ::testing::internal::CaptureStdout();
    CreditsLoad();
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("Failed to open file\n"), std::string::npos) << console;
    EXPECT_TRUE(creditLines.empty());

    // Esc still leaves, in the frame it is pressed.
    CreditsInit();
    OBInputInjectKey(VK_Escape, true);
    OBInputNewFrame();
    CreditsDraw();
    EXPECT_EQ(nextState, MainMenu);
}

}  // namespace
