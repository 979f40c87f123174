// The match record: names shown for people, the score over the rounds of a
// match, and the two small files beside the settings (names, wins record).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/match_setup.h"
#include "unit/scratch_assets.h"

namespace {

std::string FileText(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class MatchSetupTest : public ::testing::Test {
protected:
    void SetUp() override { matchSetup = MatchSetup{}; }
    void TearDown() override { matchSetup = MatchSetup{}; }
    ScratchAssetsFolder scratch_;
};

TEST_F(MatchSetupTest, PeopleWithoutATypedNameAreNumbered) {
    EXPECT_EQ(LocalPlayerName(0), "Player 1");
    EXPECT_EQ(LocalPlayerName(1), "Player 2");
    EXPECT_FALSE(HasLocalName(1));
    matchSetup.names[1] = "Bob";
    EXPECT_EQ(LocalPlayerName(1), "Bob");
    EXPECT_TRUE(HasLocalName(1));
    EXPECT_EQ(LocalPlayerName(0), "Player 1");
}

// Rounds count toward the side that won them; the match is decided when
// one side reaches the rounds it needs, and only then does the winner's
// name gain a win in this machine's record.
TEST_F(MatchSetupTest, BestOfThreeIsDecidedByTheSecondRoundWonAndRecordedOnce) {
    matchSetup.roundsToWin = 2;
    StartMatch();
    EXPECT_FALSE(MatchDecided());
    RecordRoundWinner(1, "Bob");
    EXPECT_FALSE(MatchDecided());
    EXPECT_EQ(FileText("Assets/Game_Record.txt"), "") << "no win before the match is decided";
    RecordRoundWinner(0, "Ann");
    EXPECT_FALSE(MatchDecided());
    RecordRoundWinner(1, "Bob");
    EXPECT_TRUE(MatchDecided());
    EXPECT_EQ(matchSetup.score[0], 1);
    EXPECT_EQ(matchSetup.score[1], 2);
    EXPECT_EQ(matchSetup.roundsPlayed, 3);
    EXPECT_EQ(matchSetup.lastRoundWinner, 1);
    EXPECT_EQ(FileText("Assets/Game_Record.txt"), "wins 1 Bob\n");

    // A rematch starts from nothing; a one-round match is decided at once.
    matchSetup.roundsToWin = 1;
    StartMatch();
    EXPECT_FALSE(MatchDecided());
    EXPECT_EQ(matchSetup.lastRoundWinner, -1);
    RecordRoundWinner(0, "CPU (HARD)");
    EXPECT_TRUE(MatchDecided());
    EXPECT_EQ(FileText("Assets/Game_Record.txt"), "wins 1 Bob\nwins 1 CPU (HARD)\n");
    ASSERT_EQ(WinRecord().size(), 2u);
    EXPECT_EQ(WinRecord()[1].name, "CPU (HARD)");
}

TEST_F(MatchSetupTest, AChosenLandscapeIsPlayedEveryRoundAndARandomOneIsRolled) {
    matchSetup.randomLandscape = false;
    matchSetup.landscapeSeed = 123456789u;
    EXPECT_EQ(NextRoundSeed(), 123456789u);
    EXPECT_EQ(NextRoundSeed(), 123456789u);
    matchSetup.randomLandscape = true;
    for (int i = 0; i < 20; ++i) {
        EXPECT_LT(NextRoundSeed(), 100000u) << "a rolled seed has at most five digits";
    }
}

TEST_F(MatchSetupTest, NamesFileRoundTripsAndToleratesOddLines) {
    matchSetup.names[0] = "Ann";
    matchSetup.onlineName = "Zed7";
    SavePlayerNames();
    EXPECT_EQ(FileText("Assets/Game_Players.txt"), "player1 Ann\nonline Zed7\n");
    matchSetup = MatchSetup{};
    LoadPlayerNames();
    EXPECT_EQ(matchSetup.names[0], "Ann");
    EXPECT_EQ(matchSetup.names[1], "");
    EXPECT_EQ(matchSetup.onlineName, "Zed7");

    struct Case {
        const char* text;
        const char* first;
        const char* second;
        const char* online;
    };
    const Case cases[] = {
        {"", "", "", "Player"},
        {"player2   Bob  \r\nplayer1\n", "", "Bob", "Player"},       // blanks and CR trimmed; a bare key empties
        {"online \nplayer1 A\tB\n", "AB", "", "Player"},                // an empty online name keeps the default
        {"player1 xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n", "xxxxxxxxxxxxxxxxxxxxxxxx", "", "Player"},  // cut to 24
        {"garbage line\nplayer3 Carl\nplayer2 \x01\x7f" "Dee\n", "", "Dee", "Player"},  // control bytes dropped
    };
    for (const Case& c : cases) {
        MatchSetup setup;
        ReadPlayerNamesText(c.text, &setup);
        EXPECT_EQ(setup.names[0], c.first) << c.text;
        EXPECT_EQ(setup.names[1], c.second) << c.text;
        EXPECT_EQ(setup.onlineName, c.online) << c.text;
    }
}

TEST_F(MatchSetupTest, WinRecordIsSortedByWinsThenNameAndSkipsBadLines) {
    const std::vector<RecordEntry> record = ReadWinRecordText(
        "wins 2 Bob\nwins 5 CPU (HARD)\nwins x Eve\nwins -3 Mal\nwins 0 Zero\nlosses 9 Ann\nwins 2 Al\nwins 4\n");
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[0].name, "CPU (HARD)");
    EXPECT_EQ(record[0].wins, 5);
    EXPECT_EQ(record[1].name, "Al");
    EXPECT_EQ(record[2].name, "Bob");
    EXPECT_EQ(WinRecordText(record), "wins 5 CPU (HARD)\nwins 2 Al\nwins 2 Bob\n");

    std::vector<RecordEntry> added = AddWin(record, "Bob");
    added = AddWin(added, "New");
    ASSERT_EQ(added.size(), 4u);
    EXPECT_EQ(added[0].name, "CPU (HARD)");
    EXPECT_EQ(added[1].name, "Bob");
    EXPECT_EQ(added[1].wins, 3);
    EXPECT_EQ(added[3].name, "New");
    EXPECT_EQ(added[3].wins, 1);
}

// A win is added to what the file holds now, so a second copy of the game
// that recorded a win meanwhile does not lose it.
TEST_F(MatchSetupTest, AWinIsAddedToTheFileAsItIsNow) {
    std::ofstream("Assets/Game_Record.txt") << "wins 7 Ann\n";
    matchSetup.roundsToWin = 1;
    StartMatch();
    RecordRoundWinner(0, "Ann");
    EXPECT_EQ(FileText("Assets/Game_Record.txt"), "wins 8 Ann\n");
    ASSERT_EQ(WinRecord().size(), 1u);
    EXPECT_EQ(WinRecord()[0].wins, 8);
}

}  // namespace
