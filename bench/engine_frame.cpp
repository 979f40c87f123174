// Headless frames on the (software) GL renderer, finished so its work counts.
// "Time" is wall time per frame; "CPU" is the CPU time of the whole process
// per frame, the renderer's threads included: what the game costs a machine.
//
// Drawn in full (reuse off): the cost of the drawing itself.
//   BattleLikeFrame     20 terrain chunk meshes of 600 textured cells each
//                       (12,000 cells, 24,000 triangles) and 30 cached prints
//   TerrainOnlyFrame, CachedTextOnlyFrame, EmptyFrame: its parts
//   BackgroundAsIs      a 1600 x 900 picture at 1:1 with white vertices and
//                       no tint (the plain textured program)
//   BackgroundTinted    the same with a multiply colour (the full program)
// With reuse (the game's default):
//   UnchangedFrame      the battle-like frame again: recorded and compared,
//                       not drawn
//   SmallChangeFrame    the battle-like frame over the background with one
//                       small square moving: only its region is redrawn
//   CloudsMovingFrame   the same with eight translucent 200 x 80 clouds
//                       drifting, as in a quiet battle
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace {

constexpr int ChunkCount = 20;
constexpr int ChunkColumns = 10;
constexpr int ChunkRows = 60;
constexpr float CellSize = 8.0f;  // pixels
constexpr int PrintCount = 30;
constexpr int CloudCount = 8;

struct Scene {
    std::vector<OBMesh> chunks;
    OBMesh quad = nullptr;        // unit square, white, u 0..1 and v 0..1
    OBTexture terrain = nullptr;
    OBTexture background = nullptr;
    int8_t font = -1;
};

Scene scene;

// What a frame draws.
struct FrameParts {
    bool background = false;
    bool tintBackground = false;
    bool terrain = false;
    bool text = false;
    int clouds = 0;
    bool movingSquare = false;
};

float moving = 0.0f;  // pixels the moving parts have travelled

// A checkered picture written to a temporary PNG.
std::string MakePicture(int width, int height, int cell, const char* name) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < width; ++x) {
            const uint8_t shade = static_cast<uint8_t>(((x / cell + y / cell) % 2) ? 140 : 90);
            row[x] = SDL_MapRGBA(surface->format, shade, static_cast<uint8_t>(shade / 2 + y % 50), 40, 255);
        }
    }
    const std::string path = "/tmp/kraterra-bench-" + std::string(name) + "-" + std::to_string(getpid()) + ".png";
    IMG_SavePNG(surface, path.c_str());
    SDL_FreeSurface(surface);
    return path;
}

OBTexture LoadPicture(int width, int height, int cell, const char* name) {
    const std::string path = MakePicture(width, height, cell, name);
    OBTexture texture = OBGfxTextureLoad(path.c_str());
    std::remove(path.c_str());
    return texture;
}

std::string FindFont() {
    const std::string candidates[] = {
        std::string(KRATERRA_BUILD_DIR) + "/Assets/buggy-font.ttf",
        "/usr/share/fonts/opentype/league-mono/LeagueMono-Regular.otf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    };
    for (const std::string& path : candidates) {
        if (std::filesystem::exists(path)) {
            return path;
        }
    }
    return "";
}

// Cells of one chunk in world pixels, the way the terrain lays them out:
// u runs along the columns (up to 5 over a chunk), v goes negative above row 40.
OBMesh BuildChunk(int chunk) {
    OBGfxMeshStart();
    const float left = -800.0f + chunk * ChunkColumns * CellSize;
    for (int row = 0; row < ChunkRows; ++row) {
        for (int col = 0; col < ChunkColumns; ++col) {
            const float x0 = left + col * CellSize;
            const float y0 = -450.0f + row * CellSize;
            const float x1 = x0 + CellSize;
            const float y1 = y0 + CellSize;
            const float u0 = col * 0.5f;
            const float u1 = u0 + 0.5f;
            const float v0 = (40 - row - 1) * 0.125f;
            const float v1 = v0 + 0.125f;
            const uint32_t colour = 0xFFFFFFFFu;
            OBGfxTriAdd(x0, y0, colour, u0, v1, x1, y0, colour, u1, v1, x1, y1, colour, u1, v0);
            OBGfxTriAdd(x0, y0, colour, u0, v1, x1, y1, colour, u1, v0, x0, y1, colour, u0, v0);
        }
    }
    return OBGfxMeshEnd();
}

void Place(float w, float h, float x, float y) {
    OBMtx33 scale;
    OBMtx33 out;
    OBMtx33Scale(&scale, w, h);
    OBMtx33TransApply(&out, &scale, x, y);
    OBGfxSetTransform(out);
}

void DrawFrame(const FrameParts& parts) {
    OBSysFrameStart();
    OBGfxSetBackgroundColor(0.0f, 0.0f, 0.1f);
    if (parts.background) {
        OBGfxSetRenderMode(2);
        OBGfxSetBlendMode(1);
        OBGfxTextureSet(scene.background, 0.0f, 0.0f);
        if (parts.tintBackground) {
            OBGfxSetColorToMultiply(1.0f, 0.9f, 0.8f, 1.0f);
        }
        Place(1600.0f, 900.0f, 0.0f, 0.0f);
        OBGfxMeshDraw(scene.quad, 3);
        OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
    }
    for (int k = 0; k < parts.clouds; ++k) {
        OBGfxSetRenderMode(1);
        OBGfxSetBlendMode(1);
        OBGfxSetTransparency(0.9f);
        OBGfxSetColorToMultiply(0.2f, 0.3f, 0.4f, 1.0f);
        const float drift = moving * (0.1f + 0.05f * static_cast<float>(k));
        Place(200.0f, 80.0f, -700.0f + 190.0f * static_cast<float>(k) + drift, 300.0f + 20.0f * static_cast<float>(k % 3));
        OBGfxMeshDraw(scene.quad, 3);
        OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
        OBGfxSetTransparency(1.0f);
    }
    if (parts.terrain) {
        OBMtx33 identity;
        OBMtx33Identity(&identity);
        OBGfxSetTransform(identity);
        OBGfxSetRenderMode(2);
        OBGfxSetBlendMode(1);
        OBGfxSetTransparency(1.0f);
        OBGfxTextureSet(scene.terrain, 0.0f, 0.0f);
        for (OBMesh chunk : scene.chunks) {
            OBGfxMeshDraw(chunk, 3);
        }
    }
    if (parts.movingSquare) {
        OBGfxSetRenderMode(1);
        OBGfxSetColorToMultiply(1.0f, 0.8f, 0.0f, 1.0f);
        Place(20.0f, 20.0f, -200.0f + moving, 100.0f);
        OBGfxMeshDraw(scene.quad, 3);
        OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
    }
    if (parts.text) {
        static const char* const lines[] = {"Player 1", "Player 2", "FUEL", "POWER", "ANGLE", "WIND"};
        for (int i = 0; i < PrintCount; ++i) {
            OBGfxPrint(scene.font, lines[i % 6], -0.9f + (i % 6) * 0.3f, 0.8f - (i / 6) * 0.1f, 1.0f, 1.0f, 1.0f,
                       1.0f, 1.0f);
        }
    }
    OBSysFrameEnd();
    glFinish();
    moving = moving > 400.0f ? 0.0f : moving + 0.7f;
}

// Runs frames of these parts; reuse as given (restored to on afterwards).
void RunFrames(benchmark::State& state, const FrameParts& parts, bool reuse) {
    OBGfxSetFrameReuse(reuse);
    DrawFrame(parts);  // the first frame of a kind is drawn in full
    for (auto _ : state) {
        DrawFrame(parts);
    }
    OBGfxSetFrameReuse(true);
}

void BM_BattleLikeFrame(benchmark::State& state) {
    RunFrames(state, {.terrain = true, .text = true}, false);
    state.counters["cells"] = ChunkCount * ChunkColumns * ChunkRows;
}
BENCHMARK(BM_BattleLikeFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Repetitions(3);

void BM_TerrainOnlyFrame(benchmark::State& state) {
    RunFrames(state, {.terrain = true}, false);
}
BENCHMARK(BM_TerrainOnlyFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Repetitions(3);

void BM_CachedTextOnlyFrame(benchmark::State& state) {
    RunFrames(state, {.text = true}, false);
}
BENCHMARK(BM_CachedTextOnlyFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Repetitions(3);

void BM_EmptyFrame(benchmark::State& state) {
    RunFrames(state, {}, false);
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Repetitions(3);

void BM_BackgroundAsIs(benchmark::State& state) {
    RunFrames(state, {.background = true}, false);
}
BENCHMARK(BM_BackgroundAsIs)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Repetitions(3);

void BM_BackgroundTinted(benchmark::State& state) {
    RunFrames(state, {.background = true, .tintBackground = true}, false);
}
BENCHMARK(BM_BackgroundTinted)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Repetitions(3);

void BM_UnchangedFrame(benchmark::State& state) {
    RunFrames(state, {.terrain = true, .text = true}, true);
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Repetitions(3);

void BM_SmallChangeFrame(benchmark::State& state) {
    RunFrames(state, {.background = true, .terrain = true, .text = true, .movingSquare = true}, true);
}
BENCHMARK(BM_SmallChangeFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Repetitions(3);

void BM_CloudsMovingFrame(benchmark::State& state) {
    RunFrames(state, {.background = true, .terrain = true, .text = true, .clouds = CloudCount}, true);
}
BENCHMARK(BM_CloudsMovingFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    OBSysConfig config;
    config.headless = true;
    config.fixedFrameTime = 1.0 / 60.0;  // no frame cap sleep
    if (!OBSysConfigure(config) || !OBSysInit(nullptr, 0, 1600, 900, 1, 60, false, nullptr)) {
        std::fprintf(stderr, "bench_engine_frame: no headless GL context\n");
        return 1;
    }
    OBSysReset();
    scene.terrain = LoadPicture(64, 64, 8, "terrain");
    scene.background = LoadPicture(1600, 900, 37, "background");
    scene.font = OBGfxCreateFont(FindFont().c_str(), 30);
    for (int chunk = 0; chunk < ChunkCount; ++chunk) {
        scene.chunks.push_back(BuildChunk(chunk));
    }
    OBGfxMeshStart();
    const uint32_t white = 0xFFFFFFFFu;
    OBGfxTriAdd(-0.5f, -0.5f, white, 0.0f, 1.0f, 0.5f, -0.5f, white, 1.0f, 1.0f, 0.5f, 0.5f, white, 1.0f, 0.0f);
    OBGfxTriAdd(-0.5f, -0.5f, white, 0.0f, 1.0f, 0.5f, 0.5f, white, 1.0f, 0.0f, -0.5f, 0.5f, white, 0.0f, 0.0f);
    scene.quad = OBGfxMeshEnd();
    if (!scene.terrain || !scene.background || scene.font < 0) {
        std::fprintf(stderr, "bench_engine_frame: missing a picture or the font\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (OBMesh chunk : scene.chunks) {
        OBGfxMeshFree(chunk);
    }
    OBGfxMeshFree(scene.quad);
    OBGfxTextureUnload(scene.terrain);
    OBGfxTextureUnload(scene.background);
    OBGfxDestroyFont(scene.font);
    OBSysShutdown();
    return 0;
}
