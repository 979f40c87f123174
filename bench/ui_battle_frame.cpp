// One whole battle frame on the real drawing path (headless GL): the battle
// Update and Draw with 64 missiles in flight and all 500 particles active.
//
// Every frame is drawn in full (the engine's reuse of unchanged pictures is
// off: with the load put back each frame, every frame would equal the last).
//
// Reported per frame:
//   median_frame_ms   wall time of the whole frame (start, Update, Draw,
//                     end, glFinish), the median over all iterations;
//   update_us         the battle Update (pure game code);
//   draw_record_us    the battle Draw: the game's drawing code recording the
//                     frame's draw commands;
//   frame_end_us      the frame's end until the driver has finished: the
//                     commands replayed on GL and rasterised, and presented;
//   game_cpu_us       Update + Draw with no GL context at all (second
//                     benchmark): the game's own CPU outside the GL driver;
//   allocs_per_frame  heap allocations made by Update + Draw once warmed up
//                     (the driver compiles its shader variants in the first
//                     frames of a run; those are left out).
// The missiles and particles are put back in place before every frame so the
// load stays the same; that copy is part of the measured frame.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <vector>

#include "app/options.h"
#include "app/shared_assets.h"
#include "screens/battle_screen.h"
#include "battle/battle_state.h"
#include "battle/effects.h"
#include "battle/missile.h"
#include "battle/tank.h"
#include "engine/engine.h"

// ----------------------------------------------------- allocation counter --

namespace {
std::atomic<long long> allocationCount{0};
}  // namespace

// Both halves are replaced together, so every block goes through malloc/free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using Clock = std::chrono::steady_clock;

constexpr int BenchMissiles = MaxMissiles;
constexpr unsigned BenchSeed = 4242;
constexpr long long WarmUpFrames = 60;  // frames of a run whose allocations are not counted

std::vector<Missile> missileTemplate;
Particle particleTemplate[ParticleCount];
bool battleReady = false;

double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Missiles spread over the sky between the clouds and the terrain, moving in
// every direction; a few stuck sticky bombs pulse on the ground line.
void BuildLoad() {
    missileTemplate.clear();
    for (int i = 0; i < BenchMissiles; ++i) {
        const float x = -700.0f + 1400.0f * static_cast<float>(i) / BenchMissiles;
        const float y = 230.0f + 30.0f * std::sin(static_cast<float>(i));
        const float angle = 0.1f * static_cast<float>(i);
        Missile m = MakeMissile(x, y, 500.0f * std::cos(angle), 200.0f + 300.0f * std::fabs(std::sin(angle)),
                                i % 2, i % 5 == 4 ? Bouncing : Standard);
        if (i % 16 == 3) {
            m.type = Sticky;
            m.stuck = true;
            m.vx = m.vy = 0.0f;
            m.fuseTime = 1.5f;
        }
        missileTemplate.push_back(m);
    }
    for (int i = 0; i < ParticleCount; ++i) {
        Particle& p = particleTemplate[i];
        p = Particle{};
        p.active = true;
        p.x = -750.0f + 3.0f * static_cast<float>(i);
        p.y = 200.0f + 40.0f * std::sin(0.3f * static_cast<float>(i));
        p.vx = 30.0f * std::cos(static_cast<float>(i));
        p.vy = 150.0f;
        p.life = ParticleLife;
    }
}

void PlaceLoad() {
    battle.missiles.assign(missileTemplate.begin(), missileTemplate.end());
    std::copy(std::begin(particleTemplate), std::end(particleTemplate), std::begin(particlePool));
    battle.shotInProgress = true;
}

// A single-player battle from a fixed seed, tanks settled on the ground.
void StartBattle(bool withGl) {
    std::filesystem::current_path(KRATERRA_BUILD_DIR);
    OBSysConfig config;
    config.headless = true;
    config.fixedFrameTime = 0.016;
    OBSysConfigure(config);
    if (withGl) {
        if (!OBSysInit(nullptr, 0, 1600, 900, 1, 60, false, nullptr)) {
            std::printf("bench: no GL context, the drawing figures are empty\n");
        }
    }
    launchOptions.seedGiven = true;
    launchOptions.seed = BenchSeed;
    if (!battleReady) {
        LoadSharedSounds();
        CreateSharedFonts();
        CreateSharedMeshes();
    }
    BattleLoad();
    BattleInit();
    for (int frame = 0; frame < 120; ++frame) {
        OBSysFrameStart();
        BattleUpdate();
        OBSysFrameEnd();
    }
    BuildLoad();
    battleReady = true;
}

void StopBattle() {
    BattleFree();
    BattleUnload();
}

void ReportMedian(benchmark::State& state, std::vector<double>& frames, const char* name) {
    if (frames.empty()) {
        return;
    }
    std::nth_element(frames.begin(), frames.begin() + frames.size() / 2, frames.end());
    state.counters[name] = frames[frames.size() / 2];
}

void BM_BattleFrame(benchmark::State& state) {
    StartBattle(true);
    OBGfxSetFrameReuse(false);
    std::vector<double> frameMs;
    frameMs.reserve(1 << 16);
    double update = 0.0;
    double record = 0.0;
    double ending = 0.0;
    long long allocations = 0;
    long long frames = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        OBSysFrameStart();
        PlaceLoad();
        const long long allocBefore = allocationCount.load();
        const Clock::time_point t0 = Clock::now();
        BattleUpdate();
        const Clock::time_point t1 = Clock::now();
        BattleDraw();
        const Clock::time_point t2 = Clock::now();
        OBSysFrameEnd();
        glFinish();
        const Clock::time_point end = Clock::now();
        if (frames >= WarmUpFrames) {
            allocations += allocationCount.load() - allocBefore;
        }
        update += Microseconds(t1 - t0);
        record += Microseconds(t2 - t1);
        ending += Microseconds(end - t2);
        if (frameMs.size() < frameMs.capacity()) {
            frameMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        ++frames;
    }
    const double n = static_cast<double>(std::max(frames, 1LL));
    state.counters["update_us"] = update / n;
    state.counters["draw_record_us"] = record / n;
    state.counters["frame_end_us"] = ending / n;
    state.counters["allocs_per_frame"] =
        frames > WarmUpFrames ? static_cast<double>(allocations) / static_cast<double>(frames - WarmUpFrames) : 0.0;
    ReportMedian(state, frameMs, "median_frame_ms");
    OBGfxSetFrameReuse(true);
    StopBattle();
    OBSysShutdown();
}

// The same frame with no drawing context: every GL call is skipped inside
// the engine, so what is left is the game's own work (and the engine's thin
// wrappers).
void BM_BattleFrameGameCpuOnly(benchmark::State& state) {
    StartBattle(false);
    std::vector<double> frameUs;
    frameUs.reserve(1 << 16);
    for (auto _ : state) {
        OBSysFrameStart();
        PlaceLoad();
        const Clock::time_point t0 = Clock::now();
        BattleUpdate();
        BattleDraw();
        const Clock::time_point t1 = Clock::now();
        OBSysFrameEnd();
        if (frameUs.size() < frameUs.capacity()) {
            frameUs.push_back(Microseconds(t1 - t0));
        }
    }
    ReportMedian(state, frameUs, "game_cpu_us");
    StopBattle();
}

}  // namespace

BENCHMARK(BM_BattleFrameGameCpuOnly)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_BattleFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

BENCHMARK_MAIN();
