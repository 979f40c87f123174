// The NEW GAME screen: the form's keyboard and mouse, what START hands to
// the battle (sides, names, rounds, the landscape's seed), the round card
// between rounds, and Esc back to the menu.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "app/match_setup.h"
#include "app/opponent.h"
#include "app/options.h"
#include "app/state_manager.h"
#include "battle/battle_state.h"
#include "chat/chat.h"
#include "engine/engine.h"
#include "screens/new_game.h"
#include "screens_test_support.h"

namespace {

// World centres of the form's controls.
constexpr float NameBoxX = -300.0f;
constexpr float SideBoxX = 150.0f;
constexpr float Player1Y = 230.0f;
constexpr float Player2Y = 140.0f;
constexpr float RoundsY = 50.0f;
constexpr float LandscapeY = -40.0f;
constexpr float RollX = 410.0f;
constexpr float ButtonsY = -360.0f;

class NewGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        OBInputReset();
        matchSetup = MatchSetup{};
        launchOptions = LaunchOptions{};
        cpuOpponentChoice = CpuNone;
        cpuPlayer1Choice = CpuNone;
        currentState = NewGame;
        nextState = NewGame;
        NewGameLoad();
        NewGameInit();
    }
    void TearDown() override {
        NewGameFree();
        matchSetup = MatchSetup{};
        launchOptions = LaunchOptions{};
        cpuOpponentChoice = CpuNone;
        cpuPlayer1Choice = CpuNone;
        OBInputReset();
    }

    // One update in which the keys go down (in order, with Shift held for
    // those given as negative codes); they go up before the next.
    void Frame(std::initializer_list<int> keys) {
        for (int key : keys) {
            if (key < 0) {
                OBInputInjectKey(VK_LeftShift, true);
                OBInputInjectKey(-key, true);
                OBInputInjectKey(VK_LeftShift, false);
            } else {
                OBInputInjectKey(key, true);
            }
        }
        InputFrameAt(PixelX(pointerX), PixelY(pointerY));
        NewGameUpdate();
        for (int key : keys) {
            OBInputInjectKey(key < 0 ? -key : key, false);
        }
        OBInputNewFrame();
    }
    void ClickAt(float x, float y) {
        pointerX = x;
        pointerY = y;
        Frame({VK_MouseLeft});
    }
    void Keys(std::initializer_list<int> keys) {
        for (int key : keys) {
            Frame({key});
        }
    }

    float pointerX = 700.0f;
    float pointerY = 400.0f;
    ScratchDirectory scratch_;
};

TEST_F(NewGameTest, TheFormStartsOnStartWithTheRememberedChoices) {
    EXPECT_EQ(newGame.selectedRow, RowStart);
    EXPECT_EQ(newGame.sides[0], CpuNone);
    EXPECT_TRUE(newGame.randomLandscape);
    // Enter at once: a person against a person, one round, a random landscape.
    Frame({VK_Enter});
    EXPECT_EQ(nextState, Battle);
    EXPECT_EQ(matchSetup.roundsToWin, 1);
    EXPECT_TRUE(matchSetup.randomLandscape);
    EXPECT_GE(masterSeed, 0);
    EXPECT_LT(masterSeed, 100000);
    EXPECT_EQ(battle.currentPlayer, 0);
    EXPECT_FALSE(matchSetup.roundPending);
}

// Everything set from the keyboard reaches the process-wide choices the
// battle reads, and the names and player 2's side are written to their files.
TEST_F(NewGameTest, KeyboardSetsNamesSidesRoundsAndSeed) {
    Keys({VK_Up, VK_Up, VK_Up, VK_Up});
    ASSERT_EQ(newGame.selectedRow, RowPlayer1);
    Frame({VK_Enter});
    ASSERT_EQ(newGame.editingName, 0);
    Frame({-'A', 'N'});  // two strokes in one frame, the first shifted
    Frame({'N'});
    Frame({VK_Up});           // arrows type nothing and move nothing while editing
    EXPECT_EQ(newGame.selectedRow, RowPlayer1);
    Frame({VK_Enter});
    EXPECT_EQ(newGame.editingName, -1);
    EXPECT_EQ(matchSetup.names[0], "Ann");

    Keys({VK_Down, VK_Right, VK_Right, VK_Right, VK_Left});  // player 2: easy, normal, hard, back to normal
    EXPECT_EQ(newGame.sides[1], CpuNormal);
    Keys({VK_Down, VK_Right});  // best of 3
    Keys({VK_Down, '4', '2', '0', '0'});
    EXPECT_FALSE(newGame.randomLandscape);
    EXPECT_EQ(newGame.seedDigits, "4200");
    Frame({VK_Backspace});
    Frame({'7'});
    Keys({VK_Down});
    ASSERT_EQ(newGame.selectedRow, RowStart);
    Frame({VK_Enter});

    EXPECT_EQ(nextState, Battle);
    EXPECT_EQ(masterSeed, 4207);
    EXPECT_EQ(cpuPlayer1Choice, CpuNone);
    EXPECT_EQ(cpuOpponentChoice, CpuNormal);
    EXPECT_EQ(matchSetup.roundsToWin, 2);
    EXPECT_EQ(matchSetup.landscapeSeed, 4207u);
    EXPECT_FALSE(matchSetup.randomLandscape);
    EXPECT_EQ(scratch_.ReadFile("Assets/Game_Players.txt"), "player1 Ann\nonline Player\n");
    EXPECT_EQ(scratch_.ReadFile("Assets/Game_Opponent.txt"), "opponent normal\n");
}

// Clicks: a name box takes the keys, a selector steps, ROLL draws a seed
// and BACK leaves; a computer's name box cannot be edited.
TEST_F(NewGameTest, MouseWorksEveryControl) {
    ClickAt(SideBoxX, Player1Y);
    EXPECT_EQ(newGame.sides[0], CpuEasy);
    ClickAt(NameBoxX, Player1Y);
    EXPECT_EQ(newGame.editingName, -1) << "the computer's name is its level";
    ClickAt(NameBoxX, Player2Y);
    EXPECT_EQ(newGame.editingName, 1);
    Frame({'B', 'O'});
    ClickAt(700.0f, 400.0f);  // elsewhere: ends the editing
    EXPECT_EQ(newGame.editingName, -1);
    EXPECT_EQ(matchSetup.names[1], "bo");

    ClickAt(NameBoxX, RoundsY);
    ClickAt(NameBoxX, RoundsY);
    ClickAt(NameBoxX, RoundsY);
    EXPECT_EQ(newGame.roundChoice, 0) << "three clicks wrap around the three lengths";

    ClickAt(RollX, LandscapeY);
    EXPECT_FALSE(newGame.randomLandscape);
    ASSERT_FALSE(newGame.seedDigits.empty());
    EXPECT_TRUE(newGame.previewValid) << "a seed has its preview";
    EXPECT_EQ(newGame.previewSeed, TypedSeed(newGame.seedDigits));
    ClickAt(NameBoxX, LandscapeY);
    EXPECT_TRUE(newGame.randomLandscape);

    ClickAt(SideBoxX, ButtonsY);
    EXPECT_EQ(nextState, MainMenu);
}

// Left and Right step who plays a side, wrapping both ways; the gamepad's
// left and right do the same.
TEST_F(NewGameTest, SidesStepBothWaysAndWrap) {
    struct Case {
        int32_t from;
        int key;
        int32_t to;
    };
    const Case cases[] = {
        {CpuNone, VK_Right, CpuEasy}, {CpuHard, VK_Right, CpuNone}, {CpuNone, VK_Left, CpuHard},
        {CpuNormal, VK_Left, CpuEasy},
    };
    Keys({VK_Up, VK_Up, VK_Up});
    ASSERT_EQ(newGame.selectedRow, RowPlayer2);
    for (const Case& c : cases) {
        newGame.sides[1] = c.from;
        Frame({c.key});
        EXPECT_EQ(newGame.sides[1], c.to) << c.from << " " << c.key;
    }
    newGame.sides[1] = CpuEasy;
    for (const int button : {OBPadRight, OBPadRight, OBPadLeft}) {
        OBInputInjectPadButton(0, button, true);
        Frame({});
        OBInputInjectPadButton(0, button, false);
        Frame({});
    }
    EXPECT_EQ(newGame.sides[1], CpuNormal);
    EXPECT_EQ(newGame.sides[0], CpuNone) << "only the selected row changes";
}

TEST_F(NewGameTest, EscLeavesTheFormButFirstEndsAnEditedName) {
    Keys({VK_Up, VK_Up, VK_Up, VK_Up, VK_Enter});
    ASSERT_EQ(newGame.editingName, 0);
    Frame({VK_Escape});
    EXPECT_EQ(newGame.editingName, -1);
    EXPECT_EQ(nextState, NewGame);
    Frame({VK_Escape});
    EXPECT_EQ(nextState, MainMenu);
}

// A --seed given at start fills the landscape; the seed chosen here wins
// over it for the battle, which builds from --seed when it was given.
TEST_F(NewGameTest, ASeedOptionIsTheLandscapeUntilAnotherIsChosen) {
    launchOptions.seedGiven = true;
    launchOptions.seed = 4000000000u;
    NewGameInit();
    EXPECT_FALSE(newGame.randomLandscape);
    EXPECT_EQ(newGame.seedDigits, "4000000000");
    Frame({VK_Enter});
    EXPECT_EQ(static_cast<uint32_t>(masterSeed), 4000000000u);
    EXPECT_EQ(launchOptions.seed, static_cast<uint32_t>(masterSeed));
}

TEST_F(NewGameTest, TypedSeedsStopAtTenDigitsAndTheLargestSeed) {
    struct Case {
        const char* digits;
        uint32_t seed;
    };
    const Case cases[] = {{"", 0u},           {"0", 0u},
                          {"00042", 42u},     {"4294967295", 4294967295u},
                          {"4294967296", 4294967295u}, {"12345678901", 1234567890u}};
    for (const Case& c : cases) {
        EXPECT_EQ(TypedSeed(c.digits), c.seed) << c.digits;
    }
    Keys({VK_Up});
    for (int i = 0; i < 12; ++i) {
        Frame({'9'});
    }
    EXPECT_EQ(newGame.seedDigits, "9999999999");
}

// Between rounds the screen shows the round's card: Enter plays the round
// on the landscape its preview shows, with the score kept; Esc abandons.
TEST_F(NewGameTest, TheRoundCardPlaysTheNextRoundOrLeaves) {
    matchSetup.roundsToWin = 2;
    matchSetup.randomLandscape = false;
    matchSetup.landscapeSeed = 777;
    StartMatch();
    RecordRoundWinner(0, "Ann");
    AddChatLine("from the last match");
    matchSetup.roundPending = true;
    NewGameInit();
    EXPECT_EQ(chatLog.count, 0) << "the chat starts empty";
    EXPECT_TRUE(newGame.previewValid);
    EXPECT_EQ(newGame.previewSeed, 777u);
    Frame({VK_Right, VK_Up});  // the form's keys do nothing here
    EXPECT_EQ(nextState, NewGame);
    Frame({VK_Enter});
    EXPECT_EQ(nextState, Battle);
    EXPECT_EQ(masterSeed, 777);
    EXPECT_EQ(matchSetup.score[0], 1);
    EXPECT_FALSE(matchSetup.roundPending);

    nextState = NewGame;
    matchSetup.roundPending = true;
    NewGameInit();
    Frame({VK_Escape});
    EXPECT_EQ(nextState, MainMenu);
    EXPECT_FALSE(matchSetup.roundPending);
}

}  // namespace
