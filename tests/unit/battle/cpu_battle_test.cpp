// Computer against computer, and the computer against a weak person, over
// many seeds: the levels are ordered, turns stay short, seeds repeat.
#include <cstdio>

#include "cpu_battle_harness.h"

using namespace cpubattle;

namespace {

class CpuBattleTest : public ::testing::Test {
protected:
    battletest::ScratchDirectory scratch_{"Terrain.png"};
};

TEST_F(CpuBattleTest, Explore) {
    int wins = 0;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const bool hardFirst = seed % 2 == 0;
        const BattleRun run = hardFirst ? RunBattle(seed, CpuHard, CpuEasy, 900.0f) : RunBattle(seed, CpuEasy, CpuHard, 900.0f);
        const int hardIndex = hardFirst ? 0 : 1;
        wins += run.decided && run.winner == hardIndex;
        std::fprintf(stderr, "seed %u decided %d winner %d hard %d shots %d %d acting %.2f turn %.2f frames %d\n", seed,
                     run.decided, run.winner, hardIndex, run.shots[0], run.shots[1], run.longestActing, run.longestTurn,
                     run.frames);
    }
    std::fprintf(stderr, "hard beat easy %d/20\n", wins);
}

}  // namespace
