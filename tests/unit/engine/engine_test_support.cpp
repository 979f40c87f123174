/*
 * Starts the engine headless once per test program through a gtest global environment, which also
 * shuts it down and deletes the temporary directory at the end. The other helpers read presented
 * pictures as packed 1600-wide RGB rows, write PNG fixtures into that lazily made directory, build
 * quad meshes and step frames.
 */
#include "unit/engine/engine_test_support.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Result of OBSysInit, reported by TestEngineDrawing so that drawing tests can check it.
bool drawing = false;
std::string tempDir;

// Starts the engine headless once for the whole test program.
class EngineEnvironment : public testing::Environment {
public:
    void SetUp() override {
        OBSysConfig config;
        config.headless = true;
        config.fixedFrameTime = TestFrameTime;
        ASSERT_TRUE(OBSysConfigure(config));
        drawing = OBSysInit(nullptr, 0, 1600, 900, 1, 60, false, nullptr);
        OBSysReset();
    }
    void TearDown() override {
        OBSysShutdown();
        if (!tempDir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(tempDir, ignored);
        }
    }
};

// Registered during static initialisation so gtest calls SetUp before the first test; gtest takes
// ownership of the environment.
testing::Environment* const environment = testing::AddGlobalTestEnvironment(new EngineEnvironment);

}  // namespace

bool TestEngineDrawing() {
    return drawing;
}

Rgb PixelAt(const std::vector<uint8_t>& picture, int x, int y) {
    // Rows are taken as 1600 pixels of 3 bytes each, row 0 first; e.g. (2, 1) reads from byte (1 *
    // 1600 + 2) * 3 = 4806.
    const size_t at = (static_cast<size_t>(y) * 1600 + x) * 3;
    return {picture[at], picture[at + 1], picture[at + 2]};
}

std::string TempPath(const std::string& name) {
    if (tempDir.empty()) {
        char pattern[] = "/tmp/kraterra-engine-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        tempDir = made ? made : "/tmp";
    }
    return tempDir + "/" + name;
}

bool WriteTestPng(const std::string& path, int width, int height, const std::vector<uint32_t>& rgba) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA8888);
    if (!surface) {
        return false;
    }
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by pitch, because a surface row may hold more than width * 4 bytes.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < width; ++x) {
            row[x] = rgba[static_cast<size_t>(y) * width + x];
        }
    }
    const bool ok = IMG_SavePNG(surface, path.c_str()) == 0;
    SDL_FreeSurface(surface);
    return ok;
}

std::string TestFontPath() {
    const char* candidates[] = {
        "/usr/share/fonts/opentype/league-mono/LeagueMono-Regular.otf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    };
    for (const char* path : candidates) {
        if (std::filesystem::exists(path)) {
            return path;
        }
    }
    return "";
}

OBMesh MakeQuad(float x0, float y0, float x1, float y1, uint32_t colour, float u0, float u1, float v0, float v1) {
    // (x0, y0) is the bottom-left corner; v0 belongs to the top edge.
    OBGfxMeshStart();
    // The two triangles share the diagonal from (x0, y0) to (x1, y1); the bottom corners take v1
    // and the top corners v0.
    OBGfxTriAdd(x0, y0, colour, u0, v1, x1, y0, colour, u1, v1, x1, y1, colour, u1, v0);
    OBGfxTriAdd(x0, y0, colour, u0, v1, x1, y1, colour, u1, v0, x0, y1, colour, u0, v0);
    return OBGfxMeshEnd();
}

void StartCleanFrame(float r, float g, float b) {
    OBSysReset();
    OBGfxSetBackgroundColor(r, g, b);
    OBSysFrameStart();
}

void RunUntilFrame(long long frame) {
    // Returns at once when the frame number has already reached frame.
    while (OBSysFrameNumber() < frame) {
        OBSysFrameStart();
        OBSysFrameEnd();
    }
}
