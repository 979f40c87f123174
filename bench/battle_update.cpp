// The battle screen's hot paths, headless: one whole battle Update with
// a full sky (64 missiles in flight, 500 live particles), and one crater with
// the rebuild of all 20 terrain chunk meshes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/crand.h"
#include "screens/battle_screen.h"
#include "battle/battle_state.h"
#include "battle/effects.h"
#include "battle/missile.h"
#include "screens/battle_controls.h"
#include "battle/tank.h"
#include "battle/terrain.h"
#include "engine/engine.h"

namespace {

constexpr unsigned BenchSeed = 20240601;

// A generated landscape with both tanks landed on it, as a battle a few
// seconds in.
void SetUpBattle() {
    OBSysConfig config;
    // A little over one step per frame: every frame runs one battle step.
    config.fixedFrameTime = StepSeconds * 1.0001;
    OBSysConfigure(config);
    GenerateWorld(battle, BenchSeed);
    BuildBattleScene();
    ResetShots();
    battle.currentPlayer = 0;
    SpawnTanks();
    ResetSupplyPlane(battle);
    ClearParticles();
    InitClouds();
    frameTime = 0.016f;
    for (int i = 0; i < 300; ++i) {
        UpdateTanks();
    }
}

// 64 missiles high in the sky, fanned out, none of which reaches the ground
// or a tank within one frame; 500 particles, half falling, half on the ground.
void FillSky(std::vector<Missile>& sky, std::vector<Particle>& dirt) {
    sky.clear();
    for (int i = 0; i < MaxMissiles; ++i) {
        const float x = -700.0f + 22.0f * i;
        sky.push_back(MakeMissile(x, 300.0f + (i % 8) * 10.0f, 150.0f - 5.0f * i, 200.0f, i % 2, 1 + i % 5));
    }
    dirt.assign(ParticleCount, Particle{});
    for (int i = 0; i < ParticleCount; ++i) {
        Particle& p = dirt[i];
        p.active = true;
        p.x = -600.0f + 2.4f * i;
        p.life = 4.0f;
        if (i % 2 == 0) {
            p.y = 200.0f;
            p.vx = 30.0f;
            p.vy = 100.0f;
        } else {
            // Resting on the surface of its column.
            const int column = WorldToColumn(p.x);
            int row = GridRows - 1;
            while (row > 0 && !IsCellSolid(column, row)) {
                --row;
            }
            p.y = RowTop(row) + 2.0f;
        }
    }
}

void BM_BattleUpdateFullSky(benchmark::State& state) {
    SetUpBattle();
    std::vector<Missile> sky;
    std::vector<Particle> dirt;
    FillSky(sky, dirt);
    for (auto _ : state) {
        state.PauseTiming();
        battle.missiles.assign(sky.begin(), sky.end());
        std::copy(dirt.begin(), dirt.end(), particlePool);
        battle.shotInProgress = true;
        state.ResumeTiming();

        OBSysFrameStart();
        BattleUpdate();
        benchmark::DoNotOptimize(&battle.missiles);
        benchmark::DoNotOptimize(particlePool);
    }
    if (battle.missiles.size() != static_cast<size_t>(MaxMissiles)) {
        state.SkipWithError("a missile left the sky during the frame");
    }
    FreeBattleScene();
    FreeTankMeshes();
}
BENCHMARK(BM_BattleUpdateFullSky)->Unit(benchmark::kMicrosecond);

void BM_CraterAndChunkRebuild(benchmark::State& state) {
    SetUpBattle();
    const TerrainGrid untouched = battle.terrainGrid;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(&battle.terrainGrid, &untouched, sizeof battle.terrainGrid);
        state.ResumeTiming();

        CarveCrater(0.0f, -60.0f, DefaultBlastRadius);
        RebuildTerrainMeshes();
        benchmark::DoNotOptimize(terrainChunkMeshes[0]);
    }
    FreeBattleScene();
    FreeTankMeshes();
}
BENCHMARK(BM_CraterAndChunkRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
