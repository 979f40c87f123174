// Draws frames through the engine in a real X window (run it on a virtual X
// server with the software renderer) and, after each frame, compares every
// pixel of the window with the picture the engine drew. The frames are
// chosen so that each way of presenting is taken: a swap after the window
// appears, regions put into the window (a few, many, overlapping, at the
// edges), a frame redrawn in full and copied, and unchanged frames.
// Prints one line per step; exit status 0 when the window always matched and
// every way of presenting was taken.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_private.h"

namespace {

// A square that moves or changes colour from frame to frame.
struct Square {
    float x, y;      // centre, world pixels (origin at the picture's centre)
    float size;      // pixels
    uint32_t colour; // ARGB
};

// One step: the squares drawn over the backdrop, and which way the frame
// must reach the window.
struct Step {
    const char* name;
    std::vector<Square> squares;
    const char* expect;  // "partial", "full" or "unchanged"
};

OBMesh unitSquare = nullptr;

OBMesh MakeUnitSquare() {
    const uint32_t white = 0xFFFFFFFFu;
    OBGfxMeshStart();
    OBGfxTriAdd(-0.5f, -0.5f, white, 0.0f, 0.0f, 0.5f, -0.5f, white, 0.0f, 0.0f, 0.5f, 0.5f, white, 0.0f, 0.0f);
    OBGfxTriAdd(-0.5f, -0.5f, white, 0.0f, 0.0f, 0.5f, 0.5f, white, 0.0f, 0.0f, -0.5f, 0.5f, white, 0.0f, 0.0f);
    return OBGfxMeshEnd();
}

void DrawScene(const std::vector<Square>& squares) {
    OBGfxSetBackgroundColor(0.1f, 0.2f, 0.35f);
    OBGfxSetRenderMode(1);
    // A translucent band across the picture: region redraws must blend it
    // over the same pixels as a full redraw does.
    OBGfxSetBlendMode(1);
    OBGfxSetColorToMultiply(0.9f, 0.6f, 0.2f, 0.45f);
    OBMtx33 band;
    OBMtx33Scale(&band, 1500.0f, 300.0f);
    OBGfxSetTransform(band);
    OBGfxMeshDraw(unitSquare, 3);
    for (const Square& s : squares) {
        const float a = static_cast<float>(s.colour >> 24) / 255.0f;
        OBGfxSetColorToMultiply(static_cast<float>((s.colour >> 16) & 0xFF) / 255.0f,
                                static_cast<float>((s.colour >> 8) & 0xFF) / 255.0f,
                                static_cast<float>(s.colour & 0xFF) / 255.0f, a);
        OBMtx33 scale;
        OBMtx33 placed;
        OBMtx33Scale(&scale, s.size, s.size);
        OBMtx33TransApply(&placed, &scale, s.x, s.y);
        OBGfxSetTransform(placed);
        OBGfxMeshDraw(unitSquare, 3);
    }
    OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
}

// Squares spread over the picture, every one moved by dx.
std::vector<Square> Scattered(int count, float dx, float size) {
    std::vector<Square> squares;
    for (int k = 0; k < count; ++k) {
        const float x = -760.0f + static_cast<float>((k * 263) % 1520) + dx;
        const float y = -420.0f + static_cast<float>((k * 151) % 840);
        squares.push_back({x, y, size, 0xC0FF2080u + static_cast<uint32_t>(k * 0x050301)});
    }
    return squares;
}

// Pixels of the window that differ from the picture drawn (the window shows
// the picture 1:1: it has the picture's size).
long long DifferingPixels(Display* display, Window window) {
    const std::vector<uint8_t> picture = OBGfxReadPixels();
    XSync(display, False);
    XImage* image = XGetImage(display, window, 0, 0, PictureWidth, PictureHeight, AllPlanes, ZPixmap);
    if (!image || picture.size() != static_cast<size_t>(PictureWidth) * PictureHeight * 3) {
        if (image) {
            XDestroyImage(image);
        }
        return -1;
    }
    long long differing = 0;
    for (int y = 0; y < PictureHeight; ++y) {
        for (int x = 0; x < PictureWidth; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const uint8_t* p = &picture[(static_cast<size_t>(y) * PictureWidth + x) * 3];
            if (((pixel >> 16) & 0xFF) != p[0] || ((pixel >> 8) & 0xFF) != p[1] || (pixel & 0xFF) != p[2]) {
                ++differing;
            }
        }
    }
    XDestroyImage(image);
    return differing;
}

const char* Outcome(const FrameStats& before, const FrameStats& after) {
    if (after.partial > before.partial) {
        return "partial";
    }
    if (after.full > before.full) {
        return "full";
    }
    return "unchanged";
}

}  // namespace

int main() {
    OBSysConfig config;
    config.fixedFrameTime = 1.0 / 60.0;
    OBSysConfigure(config);
    if (!OBSysInit(nullptr, 0, PictureWidth, PictureHeight, 1, 60, false, nullptr)) {
        std::printf("no GL context\n");
        return 1;
    }
    SDL_Window* sdlWindow = SDL_GL_GetCurrentWindow();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdlWindow || !SDL_GetWindowWMInfo(sdlWindow, &info) || info.subsystem != SDL_SYSWM_X11) {
        std::printf("not an X window\n");
        return 1;
    }
    Display* display = info.info.x11.display;
    const Window window = info.info.x11.window;
    unitSquare = MakeUnitSquare();

    // The window appears (swapped) and settles; then each step draws one frame.
    std::vector<Step> steps = {
        {"shown", Scattered(6, 0.0f, 40.0f), nullptr},
        {"settled", Scattered(6, 0.0f, 40.0f), nullptr},
        {"one square moves", Scattered(6, 0.0f, 40.0f), "partial"},
        {"all squares move", Scattered(6, 3.0f, 40.0f), "partial"},
        {"nothing moves", Scattered(6, 3.0f, 40.0f), "unchanged"},
        {"many small squares", Scattered(60, 0.0f, 6.0f), "partial"},
        {"many small squares move", Scattered(60, 1.5f, 6.0f), "partial"},
        {"squares at the edges", {{-800.0f, -450.0f, 30.0f, 0xFFFFFFFFu}, {800.0f, 450.0f, 30.0f, 0xFF00FF00u},
                                  {-800.0f, 450.0f, 30.0f, 0x80FF0000u}, {800.0f, -450.0f, 30.0f, 0xFF0000FFu}},
         "partial"},
        {"most of the picture changes", {{0.0f, 0.0f, 1100.0f, 0xFF40A040u}}, "full"},
        {"back to small squares", Scattered(6, 0.0f, 40.0f), "full"},
        {"overlapping squares move", {{10.0f, 0.0f, 80.0f, 0x9000FFFFu}, {40.0f, 20.0f, 80.0f, 0x90FFFF00u}},
         "partial"},
    };
    steps[2].squares[0].x += 7.0f;

    int failures = 0;
    for (const Step& step : steps) {
        const FrameStats before = FrameGetStats();
        OBSysFrameStart();
        DrawScene(step.squares);
        OBSysFrameEnd();
        const FrameStats after = FrameGetStats();
        const long long differing = DifferingPixels(display, window);
        const char* outcome = Outcome(before, after);
        const bool wayOk = !step.expect || std::string(step.expect) == outcome;
        std::printf("%-28s %-9s %lld pixels differ%s\n", step.name, outcome, differing,
                    wayOk ? "" : " (not presented the way this step needs)");
        if (differing != 0 || !wayOk) {
            ++failures;
        }
    }
    OBGfxMeshFree(unitSquare);
    OBSysShutdown();
    std::printf("%s\n", failures == 0 ? "window matched every frame" : "window differed");
    return failures == 0 ? 0 : 1;
}
