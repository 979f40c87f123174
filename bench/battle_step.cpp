// The cost of one battle step on the core alone (no window, no sound): a
// quiet step with both tanks standing, a step with a full sky of 64 missiles,
// a step of a salvo's explosions, and the copy a forecast starts from.
#include <benchmark/benchmark.h>

#include "sim/battle_core.h"

namespace {

constexpr unsigned BenchSeed = 20240601;

// A battle of the bench seed a few seconds in: the world, both tanks landed.
BattleCore LandedBattle() {
    BattleCore battle;
    GenerateWorld(battle, BenchSeed);
    CloudPuff puffs[CloudPuffs];
    DrawCloudShape(battle, puffs);
    ResetShots(battle);
    SpawnTanks(battle);
    ResetSupplyPlane(battle);
    battle.gameStarted = true;
    BattleEvents events;
    for (int i = 0; i < 3 * StepsPerSecond; ++i) {
        events.clear();
        StepBattle(battle, BattleInputs{}, events);
    }
    return battle;
}

// 64 missiles high in the sky, fanned out; none lands within a step.
void FillSky(BattleCore& battle) {
    battle.missiles.clear();
    for (int i = 0; i < MaxMissiles; ++i) {
        const float x = -700.0f + 22.0f * i;
        battle.missiles.push_back(
            MakeMissile(x, 300.0f + (i % 8) * 10.0f, 150.0f - 5.0f * i, 200.0f, i % 2, 1 + i % 5));
    }
    battle.shotInProgress = true;
}

void BM_QuietStep(benchmark::State& state) {
    BattleCore battle = LandedBattle();
    BattleEvents events;
    for (auto _ : state) {
        events.clear();
        StepBattle(battle, BattleInputs{}, events);
        benchmark::DoNotOptimize(battle.tanks[0].y);
    }
}
BENCHMARK(BM_QuietStep);

void BM_FullSkyStep(benchmark::State& state) {
    BattleCore start = LandedBattle();
    FillSky(start);
    BattleCore battle = start;
    BattleEvents events;
    for (auto _ : state) {
        state.PauseTiming();
        battle.missiles = start.missiles;
        state.ResumeTiming();
        events.clear();
        StepBattle(battle, BattleInputs{}, events);
        benchmark::DoNotOptimize(battle.missiles.count);
    }
    if (battle.missiles.size() != static_cast<size_t>(MaxMissiles)) {
        state.SkipWithError("a missile left the sky during the step");
    }
}
BENCHMARK(BM_FullSkyStep);

// Eight airstrike drops exploding on the ground in one step: craters, blast
// damage and the events.
void BM_SalvoExplodesStep(benchmark::State& state) {
    BattleCore start = LandedBattle();
    start.missiles.clear();
    for (int i = 0; i < AirstrikeDrops; ++i) {
        const float x = -300.0f + 80.0f * i;
        float y = WorldHalfHeight;
        while (y > -WorldHalfHeight && !IsSolidAt(start.terrainGrid, x, y)) {
            y -= CellSize;
        }
        start.missiles.push_back(MakeMissile(x, y + 4.0f, 0.0f, -500.0f, 0, Airstrike));
    }
    start.shotInProgress = true;
    BattleEvents events;
    for (auto _ : state) {
        state.PauseTiming();
        BattleCore battle = start;
        state.ResumeTiming();
        events.clear();
        StepBattle(battle, BattleInputs{}, events);
        benchmark::DoNotOptimize(battle.terrainGrid.cells[0]);
    }
}
BENCHMARK(BM_SalvoExplodesStep);

void BM_CopyBattle(benchmark::State& state) {
    const BattleCore battle = LandedBattle();
    for (auto _ : state) {
        BattleCore copy = battle;
        benchmark::DoNotOptimize(&copy);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sizeof(BattleCore)));
}
BENCHMARK(BM_CopyBattle);

}  // namespace

BENCHMARK_MAIN();
