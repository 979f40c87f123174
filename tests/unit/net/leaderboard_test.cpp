// The leaderboard reply parser against the server's row format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/leaderboard.h"

namespace {

struct Row {
    std::string name;
    int32_t wins;
    bool operator==(const Row& other) const { return name == other.name && wins == other.wins; }
};

std::vector<Row> Rows() {
    std::lock_guard<std::mutex> lock(leaderboardLock);
    std::vector<Row> rows;
    for (const LeaderboardEntry& entry : leaderboard) {
        rows.push_back(Row{entry.name, entry.wins});
    }
    return rows;
}

void PrintTo(const Row& row, std::ostream* out) { *out << row.name << ":" << row.wins; }

TEST(Leaderboard, ParsesRows) {
    struct Case {
        std::string reply;
        std::vector<Row> rows;
    };
    const std::vector<Case> cases = {
        {"LEADERBOARD_DATA red:12|blue:7|green:3", {{"red", 12}, {"blue", 7}, {"green", 3}}},
        {"LEADERBOARD_DATA a:1|b:2|c:3|d:4|e:5|f:6", {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}}},
        // No colon, no number: skipped; an empty name is a name.
        {"LEADERBOARD_DATA :4|x|y:abc|z:9", {{"", 4}, {"z", 9}}},
        {"LEADERBOARD_DATA red:12abc", {{"red", 12}}},
        // Names are cut like every name from the network: no spaces, no
        // control bytes, at most 16 characters.
        {"LEADERBOARD_DATA Big Tank: +5|neg:-3|w:2:1", {{"BigTank", 5}, {"neg", -3}, {"w", 2}}},
        {"LEADERBOARD_DATA " + std::string(300, 'L') + ":7|\x1b[1mbold\x7f\t:2",
         {{std::string(16, 'L'), 7}, {"[1mbold", 2}}},
        // Empty tokens and a trailing bar add nothing; skipped rows do not count towards five.
        {"LEADERBOARD_DATA ||a:1||bad|b:2|c:3|d:4|e:5|", {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}}},
        // Outside 32 bits: skipped.
        {"LEADERBOARD_DATA big:2147483648|max:2147483647|min:-2147483648",
         {{"max", 2147483647}, {"min", -2147483647 - 1}}},
        {"LEADERBOARD_DATA |", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_TRUE(ParseLeaderboard(c.reply));
        EXPECT_EQ(Rows(), c.rows);
    }
}

TEST(Leaderboard, OtherTextLeavesRowsInPlace) {
    ASSERT_TRUE(ParseLeaderboard("LEADERBOARD_DATA keep:1"));
    for (const char* text : {"LEADERBOARD_DATA ", "LEADERBOARD_DATA", "LEADERBOARD_DATAx:1", "leaderboard_data a:1",
                             "CHAT LEADERBOARD_DATA a:1"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseLeaderboard(text));
        EXPECT_EQ(Rows(), (std::vector<Row>{{"keep", 1}}));
    }
    ClearLeaderboard();
    EXPECT_TRUE(Rows().empty());
}

}  // namespace
