// The computer player's cost: one whole shot plan (every forecast flight of
// the search the battle spreads over frames) per level, on generated
// landscapes with both tanks landed. Each repetition plans on the next of
// the prepared battles, so the median and the maximum cover easy and hard
// positions alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "app/crand.h"
#include "battle/battle_state.h"
#include "battle/cpu_player.h"
#include "battle/missile.h"
#include "screens/battle_controls.h"
#include "battle/tank.h"
#include "battle/terrain.h"
#include "engine/engine.h"

namespace {

constexpr int Positions = 24;
constexpr float Frame = 0.016f;

struct Position {
    TerrainGrid grid;
    Tank tanks[PlayerCount];
    int32_t player = 0;
};

std::vector<Position> positions;

// A generated landscape per seed, both tanks landed; odd seeds give the
// turn to player 2.
void PreparePositions() {
    if (!positions.empty()) {
        return;
    }
    OBSysConfig config;
    config.fixedFrameTime = Frame;
    OBSysConfigure(config);
    frameTime = Frame;
    for (int i = 0; i < Positions; ++i) {
        GenerateWorld(battle, 1000u + static_cast<unsigned>(i));
        ResetShots();
        battle.currentPlayer = 0;
        SpawnTanks();
        ResetSupplyPlane(battle);
        for (int frame = 0; frame < 300; ++frame) {
            UpdateTanks();
        }
        Position position;
        position.grid = battle.terrainGrid;
        for (int t = 0; t < PlayerCount; ++t) {
            position.tanks[t] = battle.tanks[t];
        }
        position.player = i % 2;
        positions.push_back(position);
    }
    FreeTankMeshes();
}

void BM_CpuDecision(benchmark::State& state) {
    PreparePositions();
    const int32_t level = static_cast<int32_t>(state.range(0));
    static int next[CpuLevelCount] = {0, 0, 0, 0};
    const Position& position = positions[next[level]++ % Positions];
    battle.terrainGrid = position.grid;
    for (int t = 0; t < PlayerCount; ++t) {
        battle.tanks[t] = position.tanks[t];
    }
    battle.currentPlayer = position.player;
    ResetShots();
    int flights = 0;
    for (auto _ : state) {
        const CpuShot shot = PlanShotNow(level);
        benchmark::DoNotOptimize(shot.score);
        flights = LastPlanFlights();
    }
    state.counters["flights"] = flights;
}

double Max(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

}  // namespace

BENCHMARK(BM_CpuDecision)
    ->ArgName("level")
    ->Arg(CpuEasy)
    ->Arg(CpuNormal)
    ->Arg(CpuHard)
    ->Iterations(1)
    ->Repetitions(Positions)
    ->ComputeStatistics("max", Max)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
