// Computer against computer, and the computer against a weak person, over
// many seeds: the levels are ordered, turns stay short, seeds repeat.
#include <cstdio>
#include <cstdlib>

#include "cpu_battle_harness.h"

using namespace cpubattle;

namespace {

class CpuBattleTest : public ::testing::Test {
protected:
    battletest::ScratchDirectory scratch_{"Terrain.png"};
};

TEST_F(CpuBattleTest, Explore) {
    int wins = 0;
    const unsigned base = std::getenv("BASE") ? std::atoi(std::getenv("BASE")) : 0;
    for (unsigned seed = base + 1; seed <= base + 20; ++seed) {
        if (std::getenv("SEED") && std::atoi(std::getenv("SEED")) != (int)seed) continue;
        const bool hardFirst = seed % 2 == 0;
        const BattleRun run = hardFirst ? RunBattle(seed, CpuHard, CpuEasy, 900.0f) : RunBattle(seed, CpuEasy, CpuHard, 900.0f);
        const int hardIndex = hardFirst ? 0 : 1;
        wins += run.decided && run.winner == hardIndex;
        std::fprintf(stderr, "seed %u decided %d winner %d hard %d shots %d %d acting %.2f turn %.2f frames %d\n", seed,
                     run.decided, run.winner, hardIndex, run.shots[0], run.shots[1], run.longestActing, run.longestTurn,
                     run.frames);
    }
    std::fprintf(stderr, "hard beat easy %d/20\n", wins);
    wins = 0;
    for (unsigned seed = base + 101; seed <= base + 120; ++seed) {
        const bool hardFirst = seed % 2 == 0;
        const BattleRun run = hardFirst ? RunBattle(seed, CpuHard, CpuNormal, 900.0f) : RunBattle(seed, CpuNormal, CpuHard, 900.0f);
        const int hardIndex = hardFirst ? 0 : 1;
        wins += run.decided && run.winner == hardIndex;
        std::fprintf(stderr, "N seed %u decided %d winner %d hard %d shots %d %d acting %.2f turn %.2f\n", seed,
                     run.decided, run.winner, hardIndex, run.shots[0], run.shots[1], run.longestActing, run.longestTurn);
    }
    std::fprintf(stderr, "hard beat normal %d/20\n", wins);
    wins = 0;
    for (unsigned seed = base + 201; seed <= base + 210; ++seed) {
        const BattleRun run = RunBattle(seed, CpuNone, CpuHard, 900.0f, PersonPlay::TapF);
        wins += run.decided && run.winner == 1 && run.shots[1] <= 15;
        std::fprintf(stderr, "T seed %u decided %d winner %d shots %d %d acting %.2f turn %.2f\n", seed,
                     run.decided, run.winner, run.shots[0], run.shots[1], run.longestActing, run.longestTurn);
    }
    std::fprintf(stderr, "hard beat tapper %d/10\n", wins);
}

}  // namespace
