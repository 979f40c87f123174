// One headless frame of a battle-like picture: 20 terrain chunk meshes of
// 600 textured cells each (12,000 cells, 24,000 triangles) and 30 cached text
// prints, finished on the (software) GL renderer so its work counts.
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

struct Scene {
    std::vector<OBMesh> chunks;
    OBTexture terrain = nullptr;
    int8_t font = -1;
};

Scene scene;

// A 64 x 64 checkered picture written to a temporary PNG.
std::string MakeTerrainPicture() {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGBA32);
    for (int y = 0; y < 64; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < 64; ++x) {
            const uint8_t shade = static_cast<uint8_t>(((x / 8 + y / 8) % 2) ? 140 : 90);
            row[x] = SDL_MapRGBA(surface->format, shade, static_cast<uint8_t>(shade / 2), 40, 255);
        }
    }
    const std::string path = "/tmp/kraterra-bench-terrain-" + std::to_string(getpid()) + ".png";
    IMG_SavePNG(surface, path.c_str());
    SDL_FreeSurface(surface);
    return path;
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

void DrawFrame(bool terrain, bool text) {
    OBSysFrameStart();
    if (terrain) {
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
    if (text) {
        static const char* const lines[] = {"Player 1", "Player 2", "FUEL", "POWER", "ANGLE", "WIND"};
        for (int i = 0; i < PrintCount; ++i) {
            OBGfxPrint(scene.font, lines[i % 6], -0.9f + (i % 6) * 0.3f, 0.8f - (i / 6) * 0.1f, 1.0f, 1.0f, 1.0f,
                       1.0f, 1.0f);
        }
    }
    glFinish();
    OBSysFrameEnd();
}

void BM_BattleLikeFrame(benchmark::State& state) {
    for (auto _ : state) {
        DrawFrame(true, true);
    }
    state.counters["cells"] = ChunkCount * ChunkColumns * ChunkRows;
}
BENCHMARK(BM_BattleLikeFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

void BM_TerrainOnlyFrame(benchmark::State& state) {
    for (auto _ : state) {
        DrawFrame(true, false);
    }
}
BENCHMARK(BM_TerrainOnlyFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

void BM_CachedTextOnlyFrame(benchmark::State& state) {
    for (auto _ : state) {
        DrawFrame(false, true);
    }
}
BENCHMARK(BM_CachedTextOnlyFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

void BM_EmptyFrame(benchmark::State& state) {
    for (auto _ : state) {
        DrawFrame(false, false);
    }
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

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
    const std::string picture = MakeTerrainPicture();
    scene.terrain = OBGfxTextureLoad(picture.c_str());
    std::remove(picture.c_str());
    scene.font = OBGfxCreateFont(FindFont().c_str(), 30);
    for (int chunk = 0; chunk < ChunkCount; ++chunk) {
        scene.chunks.push_back(BuildChunk(chunk));
    }
    if (!scene.terrain || scene.font < 0) {
        std::fprintf(stderr, "bench_engine_frame: missing terrain picture or font\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (OBMesh chunk : scene.chunks) {
        OBGfxMeshFree(chunk);
    }
    OBGfxTextureUnload(scene.terrain);
    OBGfxDestroyFont(scene.font);
    OBSysShutdown();
    return 0;
}
