// Computer against computer, and the computer against a weak person, over
// many seeds: the levels are ordered, turns stay short, a seed repeats its
// battle exactly.
#include <algorithm>
#include <cstdio>

#include "cpu_battle_harness.h"

using namespace cpubattle;

namespace {

constexpr float BattleLimit = 900.0f;  // seconds of game time; every battle here ends long before

class CpuBattleTest : public ::testing::Test {
protected:
    battletest::ScratchDirectory scratch_{"Terrain.png"};

    // Hard against another level over 20 seeds, hard taking each side in
    // turn (player 1 fires first). Returns hard's wins; every battle must be
    // decided and no computer turn may run past the limit.
    int HardWins(unsigned firstSeed, int32_t other) {
        int wins = 0;
        for (unsigned seed = firstSeed; seed < firstSeed + 20; ++seed) {
            const bool hardFirst = seed % 2 == 0;
            const BattleRun run = hardFirst ? RunBattle(seed, CpuHard, other, BattleLimit)
                                            : RunBattle(seed, other, CpuHard, BattleLimit);
            EXPECT_TRUE(run.decided) << "seed " << seed;
            ExpectShortTurns(run, seed);
            wins += run.decided && run.winner == (hardFirst ? 0 : 1);
        }
        return wins;
    }

    static void ExpectShortTurns(const BattleRun& run, unsigned seed) {
        EXPECT_LE(run.longestActing, CpuTurnLimit) << "seed " << seed;
        EXPECT_LE(run.longestTurn, CpuTurnLimit) << "seed " << seed;
        longestActing_ = std::max(longestActing_, run.longestActing);
        longestTurn_ = std::max(longestTurn_, run.longestTurn);
    }

    static void TearDownTestSuite() {
        std::printf("longest computer turn: %.2f s to its shot, %.2f s until the turn passed\n", longestActing_,
                    longestTurn_);
    }

    static inline float longestActing_ = 0.0f;
    static inline float longestTurn_ = 0.0f;
};

TEST_F(CpuBattleTest, HardBeatsEasyInAtLeast16Of20Seeds) {
    const int wins = HardWins(1, CpuEasy);
    std::printf("hard beat easy in %d of 20 seeds\n", wins);
    EXPECT_GE(wins, 16);
}

TEST_F(CpuBattleTest, HardBeatsNormalInMostSeeds) {
    const int wins = HardWins(101, CpuNormal);
    std::printf("hard beat normal in %d of 20 seeds\n", wins);
    EXPECT_GT(wins, 10);
}

// Player 1 only taps F each turn: a weak shot straight ahead.
TEST_F(CpuBattleTest, HardBeatsAPlayerWhoOnlyTapsFWithin15Turns) {
    for (unsigned seed = 201; seed <= 210; ++seed) {
        const BattleRun run = RunBattle(seed, CpuNone, CpuHard, BattleLimit, PersonPlay::TapF);
        ASSERT_TRUE(run.decided) << "seed " << seed;
        EXPECT_EQ(run.winner, 1) << "seed " << seed;
        EXPECT_LE(run.shots[1], 15) << "seed " << seed;
        EXPECT_GE(run.shots[0], 1) << "seed " << seed << ": the person's taps fired nothing";
        ExpectShortTurns(run, seed);
    }
}

// The same seed and levels give the same battle, shot for shot; another
// seed gives another.
TEST_F(CpuBattleTest, ASeedRepeatsItsBattle) {
    const BattleRun first = RunBattle(31, CpuNormal, CpuHard, BattleLimit);
    const BattleRun again = RunBattle(31, CpuNormal, CpuHard, BattleLimit);
    const BattleRun other = RunBattle(32, CpuNormal, CpuHard, BattleLimit);
    ASSERT_TRUE(first.decided);
    EXPECT_NE(first.log.find("[Cpu] Player 2 (hard) fires"), std::string::npos);
    EXPECT_EQ(first.log, again.log);
    EXPECT_EQ(first.frames, again.frames);
    EXPECT_EQ(first.winner, again.winner);
    EXPECT_NE(first.log, other.log);
}

}  // namespace
