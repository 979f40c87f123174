// Frames drawn from their recorded commands: a frame equal to the one on
// screen is not drawn again, and only the regions that changed are redrawn.
// Every presented picture is compared, pixel for pixel, with the same frame
// drawn in full.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_private.h"
#include "unit/engine/engine_test_support.h"

namespace {

// Picture size the engine was started with; Difference uses Width to turn a pixel index into
// coordinates.
constexpr int Width = 1600;
constexpr int Height = 900;

using Draw = std::function<void()>;

// Runs one frame and returns the picture it presented (read between frames).
std::vector<uint8_t> Frame(const Draw& draw) {
    // The reset stops render state left by an earlier frame or test from reaching this one; the
    // read after OBSysFrameEnd returns what was presented.
    OBSysReset();
    OBSysFrameStart();
    draw();
    OBSysFrameEnd();
    return OBGfxReadPixels();
}

// The same frame drawn in full: the picture every reuse must reproduce.
std::vector<uint8_t> FullFrame(const Draw& draw) {
    // Reuse is off only for this one frame and is turned back on, because the fixture keeps it on
    // for every other frame.
    OBGfxSetFrameReuse(false);
    std::vector<uint8_t> picture = Frame(draw);
    OBGfxSetFrameReuse(true);
    return picture;
}

// Empty when equal, else how many pixels differ and the first of them.
std::string Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) {
        return "sizes differ";
    }
    long long count = 0;
    size_t first = 0;
    // Each step covers one RGB triple, so i / 3 is the pixel index kept for the first mismatch.
    for (size_t i = 0; i < a.size(); i += 3) {
        if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) {
            if (count++ == 0) {
                first = i / 3;
            }
        }
    }
    if (count == 0) {
        return "";
    }
    char text[160];
    const size_t at = first * 3;
    // first % Width and first / Width give x and y; e.g. pixel 3205 is (5, 2). The values of a are
    // printed first, as the wrong ones.
    std::snprintf(text, sizeof text, "%lld pixels differ, first at (%zu, %zu): %d %d %d instead of %d %d %d", count,
                  first % Width, first / Width, a[at], a[at + 1], a[at + 2], b[at], b[at + 1], b[at + 2]);
    return text;
}

// Rotation is concatenated with scale and then the translation is applied, so a quad spanning
// -0.5..0.5 becomes w by h around (x, y).
void Place(float w, float h, float angle, float x, float y) {
    OBMtx33 scale;
    OBMtx33 rotate;
    OBMtx33 both;
    OBMtx33 out;
    OBMtx33Scale(&scale, w, h);
    OBMtx33Rot(&rotate, angle);
    OBMtx33Concat(&both, &rotate, &scale);
    OBMtx33TransApply(&out, &both, x, y);
    OBGfxSetTransform(out);
}

// An RGBA picture with a pattern, some texels see-through when asked.
OBTexture MakeTexture(const std::string& name, uint32_t seed, bool seeThrough) {
    // 32 x 16 texels, row by row as WriteTestPng expects; seed makes the two textures differ.
    std::vector<uint32_t> pixels(32 * 16);
    for (size_t k = 0; k < pixels.size(); ++k) {
        const uint32_t v = static_cast<uint32_t>(k) * 2654435761u + seed;
        // With seeThrough, texels with k % 3 == 0 get an alpha below 200 and the rest stay at 255;
        // TexturedDrawsApplyEveryColourFactor recomputes these same values.
        const uint32_t alpha = seeThrough && (k % 3 == 0) ? (v >> 24) % 200 : 255;
        // Colour fills the top three bytes and alpha the low byte, as SDL_PIXELFORMAT_RGBA8888
        // lays them out.
        pixels[k] = (v & 0xFFFFFF00u) | alpha;
    }
    const std::string path = TempPath(name);
    // A failed write gives a null texture, which the ASSERT_NE checks in SetUp catch.
    if (!WriteTestPng(path, 32, 16, pixels)) {
        return nullptr;
    }
    return OBGfxTextureLoad(path.c_str());
}

class FrameReuseTest : public testing::Test {
protected:
    void SetUp() override {
        // Every test here draws, so without a GL context the fixture stops at once.
        ASSERT_TRUE(TestEngineDrawing()) << "no headless GL context";
        // Both quads span -0.5..0.5, so Place sizes them in pixels; halfSeen differs only in its
        // vertex alpha byte 0x80.
        square = MakeQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFFu);
        halfSeen = MakeQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0x80FFFFFFu);
        OBGfxMeshStart();
        // Twelve spokes, each a vertex pair from the centre outwards; the tests draw the mesh with
        // mode 1.
        for (int k = 0; k < 12; ++k) {  // a star of lines
            const float a = 0.5235988f * static_cast<float>(k);
            OBGfxVertexAdd(0.0f, 0.0f, 0xFFFFFF00u, 0.0f, 0.0f);
            OBGfxVertexAdd(std::cos(a) * 0.5f, std::sin(a) * 0.5f, 0xFF00FFFFu, 0.0f, 0.0f);
        }
        star = OBGfxMeshEnd();
        textureA = MakeTexture("a.png", 1, false);
        textureB = MakeTexture("b.png", 7, true);
        ASSERT_NE(textureA, nullptr);
        ASSERT_NE(textureB, nullptr);
        const std::string fontPath = TestFontPath();
        ASSERT_FALSE(fontPath.empty()) << "no test font installed";
        font = OBGfxCreateFont(fontPath.c_str(), 24);
        // A negative id means the font was not created.
        ASSERT_GE(font, 0);
        OBGfxSetFrameReuse(true);
    }
    void TearDown() override {
        OBGfxMeshFree(square);
        OBGfxMeshFree(halfSeen);
        OBGfxMeshFree(star);
        OBGfxTextureUnload(textureA);
        OBGfxTextureUnload(textureB);
        OBGfxDestroyFont(font);
        // Reuse is turned on again so the next test starts with it on even if a failed assertion
        // stopped between the two switches in FullFrame.
        OBGfxSetFrameReuse(true);
        OBSysReset();
    }
    OBMesh square = nullptr;
    OBMesh halfSeen = nullptr;
    OBMesh star = nullptr;
    OBTexture textureA = nullptr;
    OBTexture textureB = nullptr;
    int8_t font = -1;
};

// One small scene; each field is something a frame may change.
struct Scene {
    // The defaults are the before frame; each Change alters one field to give the after frame.
    float background[3] = {0.1f, 0.2f, 0.3f};
    float tint[4] = {0.9f, 0.3f, 0.2f, 1.0f};   // multiply colour of the solid square
    float add[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float camera[2] = {0.0f, 0.0f};             // the world items follow it
    float opacity = 0.6f;                      // the blended layer
    int blendMode = 1;
    float uOffset = 0.0f;
    bool textureB = false;
    float textScale = 1.0f;
    const char* text = "Player 1";
    float starAngle = 0.0f;
};

TEST_F(FrameReuseTest, FrameEqualToTheShownOneIsNotDrawnAgain) {
    const Draw draw = [&] {
        OBGfxSetBackgroundColor(0.1f, 0.2f, 0.3f);
        Place(300.0f, 200.0f, 0.3f, -100.0f, 50.0f);
        OBGfxSetRenderMode(2);
        OBGfxTextureSet(textureB, 0.0f, 0.0f);
        OBGfxMeshDraw(square, 3);
        OBGfxPrint(font, "Same every frame", -0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f);
    };
    // Stats are taken after the first frame, so only the two repeats are counted.
    const std::vector<uint8_t> first = Frame(draw);
    const FrameStats before = FrameGetStats();
    const std::vector<uint8_t> second = Frame(draw);
    const std::vector<uint8_t> third = Frame(draw);
    const FrameStats after = FrameGetStats();
    // Both repeats equal the shown frame, so both must be skipped and neither counted as full or
    // partial.
    EXPECT_EQ(after.skipped - before.skipped, 2);
    EXPECT_EQ(after.full - before.full, 0);
    EXPECT_EQ(after.partial - before.partial, 0);
    EXPECT_EQ(Difference(second, first), "");
    // A skipped frame must still present what a full redraw would.
    EXPECT_EQ(Difference(third, FullFrame(draw)), "");
}

TEST_F(FrameReuseTest, AnyChangeRedrawsWhatAFullRedrawWouldShow) {
    // Each closure holds its own copy of the scene, so the before and after frames stay
    // independent while the fixture's meshes and textures are reached by reference.
    const auto drawScene = [&](const Scene& s) {
        return [&, s] {
            OBGfxSetBackgroundColor(s.background[0], s.background[1], s.background[2]);
            OBGfxSetCamPosition(s.camera[0], s.camera[1]);
            OBGfxSetRenderMode(2);
            OBGfxTextureSet(s.textureB ? textureB : textureA, s.uOffset, 0.0f);
            Place(320.0f, 160.0f, 0.0f, -400.0f, 100.0f);
            OBGfxMeshDraw(square, 3);
            OBGfxSetRenderMode(1);
            OBGfxSetColorToMultiply(s.tint[0], s.tint[1], s.tint[2], s.tint[3]);
            OBGfxSetColorToAdd(s.add[0], s.add[1], s.add[2], s.add[3]);
            Place(120.0f, 90.0f, 0.0f, 200.0f, -100.0f);
            OBGfxMeshDraw(square, 3);
            OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
            OBGfxSetColorToAdd(0.0f, 0.0f, 0.0f, 0.0f);
            OBGfxSetBlendMode(s.blendMode);
            OBGfxSetTransparency(s.opacity);
            Place(500.0f, 100.0f, 0.0f, 0.0f, -60.0f);
            OBGfxMeshDraw(halfSeen, 3);
            OBGfxSetBlendMode(1);
            OBGfxSetTransparency(1.0f);
            Place(150.0f, 150.0f, s.starAngle, 500.0f, 250.0f);
            OBGfxMeshDraw(star, 1);
            // The camera goes back to the origin before printing, so a camera change moves only
            // the world items.
            OBGfxSetCamPosition(0.0f, 0.0f);
            OBGfxPrint(font, s.text, 0.1f, 0.6f, s.textScale, 1.0f, 0.9f, 0.2f, 1.0f);
        };
    };
    struct Change {
        const char* name;
        std::function<void(Scene&)> apply;
    };
    const Change changes[] = {
        {"multiply colour", [](Scene& s) { s.tint[1] = 0.8f; }},
        {"add colour", [](Scene& s) { s.add[2] = 0.5f; }},
        {"camera offset", [](Scene& s) { s.camera[0] = 3.0f; s.camera[1] = -2.0f; }},
        {"text", [](Scene& s) { s.text = "Player 2"; }},
        {"text scale", [](Scene& s) { s.textScale = 1.5f; }},
        {"opacity", [](Scene& s) { s.opacity = 0.3f; }},
        {"blend mode", [](Scene& s) { s.blendMode = 0; }},
        {"texture", [](Scene& s) { s.textureB = true; }},
        {"texture offset", [](Scene& s) { s.uOffset = 0.25f; }},
        {"line mesh turned", [](Scene& s) { s.starAngle = 0.1f; }},
        {"background colour", [](Scene& s) { s.background[0] = 0.5f; }},
    };
    // Each change starts from a fresh before frame, so the second frame is the one that reuse may
    // draw in part.
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        Scene before;
        Scene after;
        change.apply(after);
        const std::vector<uint8_t> old = Frame(drawScene(before));
        const std::vector<uint8_t> shown = Frame(drawScene(after));
        // A change that leaves the picture unchanged would make the equality check below prove
        // nothing.
        EXPECT_NE(Difference(shown, old), "") << "the change shows nowhere";
        EXPECT_EQ(Difference(shown, FullFrame(drawScene(after))), "");
    }
}

TEST_F(FrameReuseTest, RebuiltMeshAndRecreatedFontAreDrawnAnew) {
    // The same handle values may come back for different contents.
    OBMesh mesh = MakeQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFF0000u);
    const std::string fontPath = TestFontPath();
    int8_t label = OBGfxCreateFont(fontPath.c_str(), 20);
    ASSERT_GE(label, 0);
    const auto draw = [&] {
        OBGfxSetBackgroundColor(0.0f, 0.0f, 0.0f);
        Place(200.0f, 100.0f, 0.0f, 0.0f, 0.0f);
        OBGfxMeshDraw(mesh, 3);
        OBGfxPrint(label, "Crater", -0.5f, -0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    };
    const std::vector<uint8_t> red = Frame(draw);
    OBGfxMeshFree(mesh);
    mesh = MakeQuad(-0.5f, -0.5f, 0.5f, 0.3f, 0xFF00FF00u);
    OBGfxDestroyFont(label);
    // The destroyed id must be handed out again, so the recorded commands name the same font with
    // a different size.
    ASSERT_EQ(OBGfxCreateFont(fontPath.c_str(), 40), label) << "font ids are reused";
    const std::vector<uint8_t> green = Frame(draw);
    EXPECT_NE(Difference(green, red), "");
    // The picture centre (800, 450) lies inside the 200 x 100 quad, which must now be pure green.
    EXPECT_EQ(PixelAt(green, 800, 450).g, 255);
    EXPECT_EQ(Difference(green, FullFrame(draw)), "");
    OBGfxMeshFree(mesh);
    OBGfxDestroyFont(label);
}

// A busy scene changing a little every frame, as a battle does: the partial
// redraws must leave exactly the picture of full redraws.
TEST_F(FrameReuseTest, PartialRedrawsMatchFullRedrawsFrameAfterFrame) {
    struct Item {
        int kind;  // 0 solid, 1 textured, 2 see-through texture, 3 lines, 4 text, 5 half-seen vertices
        float x, y, w, h, angle;
        float colour[4];
        float opacity;
        bool shown;
    };
    // The fixed seed makes the scene and its changes the same on every run; random maps 16 bits of
    // each step onto low..high.
    uint32_t seed = 12345;
    auto random = [&seed](float low, float high) {
        seed = seed * 1103515245u + 12345u;
        return low + (high - low) * static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f;
    };
    // Sixty items cycle through the six kinds by k % 6, ten of each.
    std::vector<Item> items(60);
    for (size_t k = 0; k < items.size(); ++k) {
        items[k] = {static_cast<int>(k % 6), random(-750.0f, 750.0f), random(-400.0f, 400.0f), random(10.0f, 260.0f),
                    random(10.0f, 200.0f), random(0.0f, 6.28f), {random(0.0f, 1.0f), random(0.0f, 1.0f),
                    random(0.0f, 1.0f), random(0.3f, 1.0f)}, random(0.2f, 1.0f), true};
    }
    // Each text item has its own buffer, so a later item's label does not overwrite an earlier one
    // within the same frame.
    char labels[60][16];
    const auto draw = [&] {
        OBGfxSetBackgroundColor(0.1f, 0.2f, 0.3f);
        for (size_t k = 0; k < items.size(); ++k) {
            const Item& item = items[k];
            if (!item.shown) {
                continue;
            }
            OBGfxSetColorToMultiply(item.colour[0], item.colour[1], item.colour[2], item.colour[3]);
            OBGfxSetTransparency(item.opacity);
            // Every fourth item uses blend mode 0 and the rest mode 1.
            OBGfxSetBlendMode(k % 4 == 0 ? 0 : 1);
            Place(item.w, item.h, item.angle, item.x, item.y);
            switch (item.kind) {
            case 0:
                OBGfxSetRenderMode(1);
                OBGfxMeshDraw(square, 3);
                break;
            case 1:
            case 2:
                OBGfxSetRenderMode(2);
                OBGfxTextureSet(item.kind == 1 ? textureA : textureB, 0.0f, 0.0f);
                OBGfxMeshDraw(square, 3);
                break;
            case 3:
                OBGfxSetRenderMode(1);
                OBGfxMeshDraw(star, 1);
                break;
            case 4:
                std::snprintf(labels[k], sizeof labels[k], "item %d", static_cast<int>(item.w));
                // Pixel positions are divided by half the width and height to give the -1..1 range
                // OBGfxPrint takes.
                OBGfxPrint(font, labels[k], item.x / 800.0f, item.y / 450.0f, 1.0f, item.colour[0], item.colour[1],
                           item.colour[2], item.colour[3]);
                break;
            default:
                OBGfxSetRenderMode(1);
                OBGfxMeshDraw(halfSeen, 3);
                break;
            }
        }
    };
    // The first frame sets the base that the partial redraws start from and is left out of the
    // stats.
    Frame(draw);
    const FrameStats before = FrameGetStats();
    for (int frame = 0; frame < 24; ++frame) {
        SCOPED_TRACE(frame);
        // A few items move, turn, change colour, text or appear and vanish.
        for (int n = 0; n < 3; ++n) {
            // random(0, 59.99) truncates to an index from 0 to 59; one item may be picked twice in
            // a frame.
            Item& item = items[static_cast<size_t>(random(0.0f, 59.99f))];
            // frame % 4 cycles the kind of change, so each kind happens in 6 of the 24 frames.
            switch (frame % 4) {
            case 0:
                item.x += random(-3.0f, 3.0f);
                item.y += random(-3.0f, 3.0f);
                break;
            case 1:
                item.angle += 0.05f;
                item.w += 1.0f;
                break;
            case 2:
                item.colour[0] = random(0.0f, 1.0f);
                break;
            default:
                item.shown = !item.shown;
                break;
            }
        }
        const std::vector<uint8_t> shown = Frame(draw);
        // ASSERT stops at the first frame that differs, because every later frame builds on it.
        ASSERT_EQ(Difference(shown, FullFrame(draw)), "");
    }
    const FrameStats after = FrameGetStats();
    // More than half of the 24 changed frames must have been drawn in part.
    EXPECT_GT(after.partial - before.partial, 12) << "the frames were not redrawn in part";
}

TEST_F(FrameReuseTest, RegionsOfALargeMeshAndOfAScaledViewAreExact) {
    // A terrain-like grid of 2,400 textured cells (4,800 triangles) and, over
    // it, a small square moving a pixel at a time.
    OBGfxMeshStart();
    // 60 columns of 26 pixels and 40 rows of 8 pixels from (-780, -440) cover 1560 x 320 pixels; u
    // advances 0.5 and v 0.25 per cell.
    for (int row = 0; row < 40; ++row) {
        for (int col = 0; col < 60; ++col) {
            const float x0 = -780.0f + col * 26.0f;
            const float y0 = -440.0f + row * 8.0f;
            const float u0 = col * 0.5f;
            const float v0 = row * 0.25f;
            OBGfxTriAdd(x0, y0, 0xFFFFFFFFu, u0, v0 + 0.25f, x0 + 26.0f, y0, 0xFFFFFFFFu, u0 + 0.5f, v0 + 0.25f,
                        x0 + 26.0f, y0 + 8.0f, 0xFFFFFFFFu, u0 + 0.5f, v0);
            OBGfxTriAdd(x0, y0, 0xFFFFFFFFu, u0, v0 + 0.25f, x0 + 26.0f, y0 + 8.0f, 0xFFFFFFFFu, u0 + 0.5f, v0, x0,
                        y0 + 8.0f, 0xFFFFFFFFu, u0, v0);
        }
    }
    OBMesh grid = OBGfxMeshEnd();
    float squareX = -300.0f;
    const auto draw = [&] {
        OBGfxSetBackgroundColor(0.3f, 0.5f, 0.7f);
        OBMtx33 identity;
        OBMtx33Identity(&identity);
        OBGfxSetTransform(identity);
        OBGfxSetRenderMode(2);
        OBGfxTextureSet(textureA, 0.0f, 0.0f);
        // The grid is drawn twice: textured in mode 2, then in mode 1 over the same triangles.
        OBGfxMeshDraw(grid, 3);
        OBGfxSetRenderMode(1);
        OBGfxMeshDraw(grid, 1);
        OBGfxSetColorToMultiply(1.0f, 0.2f, 0.2f, 0.7f);
        // The 15-pixel square moves 1.3 pixels a step, so its edges fall between pixel boundaries.
        Place(15.0f, 15.0f, 0.0f, squareX, -300.0f);
        OBGfxMeshDraw(square, 3);
        // Bars a pixel wide just right of the square: in a scaled view some
        // lie outside its region but inside the pixels the scaled region
        // clears.
        for (int k = 0; k < 40; ++k) {
            OBGfxSetColorToMultiply(k % 2 ? 1.0f : 0.0f, 1.0f, k % 3 ? 0.0f : 1.0f, 1.0f);
            // Forty one-pixel bars at x = -280.5 + k, coloured from k % 2 and k % 3 so that
            // neighbours differ.
            Place(1.0f, 15.0f, 0.0f, -280.5f + static_cast<float>(k), -300.0f);
            OBGfxMeshDraw(square, 3);
        }
    };
    struct ViewCase {
        const char* name;
        int width, height;  // drawable pixels
    };
    // The second case makes the drawable 1000 x 700 while the picture stays 1600 x 900, so regions
    // map onto scaled, letterboxed pixels.
    for (const ViewCase& view : {ViewCase{"picture size", Width, Height}, ViewCase{"scaled and letterboxed", 1000, 700}}) {
        SCOPED_TRACE(view.name);
        GfxSetDrawableSize(view.width, view.height);
        // The base frame is drawn before squareX goes back to -300, so in the second view the
        // first step moves the square back from where the first view left it.
        Frame(draw);
        squareX = -300.0f;
        for (int step = 0; step < 12; ++step) {
            squareX += 1.3f;
            const FrameStats before = FrameGetStats();
            const std::vector<uint8_t> shown = Frame(draw);
            // Only the square moved, so each step must count as exactly one partial redraw.
            EXPECT_EQ(FrameGetStats().partial - before.partial, 1);
            ASSERT_EQ(Difference(shown, FullFrame(draw)), "") << "step " << step;
        }
    }
    // Restored so that later tests get a drawable of picture size.
    GfxSetDrawableSize(Width, Height);
    OBGfxMeshFree(grid);
}

TEST_F(FrameReuseTest, ResourcesFreedMidFrameStillShowInTheirFrame) {
    struct Made {
        OBMesh red;
        OBTexture texture;
    };
    // Each call makes a new red mesh and a texture loaded from the rewritten file freed.png with
    // the same seed.
    const auto make = [] { return Made{MakeQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFF0000u), MakeTexture("freed.png", 3, false)}; };
    const auto drawWith = [&](const Made& made) {
        OBGfxSetBackgroundColor(0.0f, 0.0f, 0.2f);
        Place(100.0f, 100.0f, 0.0f, -300.0f, 0.0f);
        OBGfxMeshDraw(made.red, 3);
        OBGfxSetRenderMode(2);
        OBGfxTextureSet(made.texture, 0.0f, 0.0f);
        Place(100.0f, 100.0f, 0.0f, 0.0f, 0.0f);
        OBGfxMeshDraw(square, 3);
        OBGfxSetRenderMode(1);
    };
    const auto drawLast = [&] {
        Place(100.0f, 100.0f, 0.0f, 300.0f, 0.0f);
        OBGfxMeshDraw(square, 3);
    };
    // Freed in the middle of the frame, with more drawing after.
    OBSysReset();
    OBSysFrameStart();
    Made made = make();
    drawWith(made);
    // Freed after their draw calls but before OBSysFrameEnd, while the frame's recorded commands
    // still name them.
    OBGfxMeshFree(made.red);
    OBGfxTextureUnload(made.texture);
    drawLast();
    OBSysFrameEnd();
    const std::vector<uint8_t> midFrame = OBGfxReadPixels();
    // Freed only once the frame has ended.
    made = make();
    // The reference keeps its resources alive until the frame has ended; same file and seed, so
    // both pictures must match.
    const std::vector<uint8_t> kept = FullFrame([&] {
        drawWith(made);
        drawLast();
    });
    OBGfxMeshFree(made.red);
    OBGfxTextureUnload(made.texture);
    // The red quad centred at -300 lies at picture x 800 - 300 = 500.
    EXPECT_EQ(PixelAt(midFrame, 500, 450).r, 255) << "the freed mesh";
    EXPECT_EQ(Difference(midFrame, kept), "");
}

TEST_F(FrameReuseTest, StringsPushedOutOfTheCacheBeforeTheFrameEndsStillShow) {
    // More distinct strings than the cache keeps, in one frame: the first
    // ones are evicted before the frame is drawn and rendered again then.
    constexpr int Count = 400;
    char texts[Count][16];
    for (int k = 0; k < Count; ++k) {
        // Letter and number together make all 400 texts distinct.
        std::snprintf(texts[k], sizeof texts[k], "%c%d", 'A' + k % 26, k);
    }
    // Text k on a grid of 20 columns of 80 pixels and rows of 40 pixels.
    const auto print = [&](int k) {
        // Column k % 20 starts at -1 + 0.1 * column, 80 pixels per 0.1, with a small inset, and
        // each row sits 40 pixels lower; e.g. k = 33 is column 13, row 1.
        OBGfxPrint(font, texts[k], -1.0f + 0.1f * static_cast<float>(k % 20) + 0.005f,
                   1.0f - (40.0f / 450.0f) * static_cast<float>(k / 20 + 1), 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    };
    const std::vector<uint8_t> all = Frame([&] {
        for (int k = 0; k < Count; ++k) {
            print(k);
        }
    });
    // The samples include the first strings printed, which are evicted, and one from the second
    // row.
    for (int k : {0, 1, 7, 33}) {
        SCOPED_TRACE(texts[k]);
        const std::vector<uint8_t> alone = FullFrame([&] { print(k); });
        long long lit = 0;
        // Only the 80 x 40 cell of text k is compared with the same text drawn alone.
        for (int y = 40 * (k / 20); y < 40 * (k / 20 + 1); ++y) {
            for (int x = 80 * (k % 20); x < 80 * (k % 20 + 1); ++x) {
                const Rgb a = PixelAt(all, x, y);
                const Rgb b = PixelAt(alone, x, y);
                ASSERT_EQ(a.r, b.r) << x << "," << y;
                // Bright pixels are counted, so a cell empty in both pictures cannot pass.
                lit += b.r > 128;
            }
        }
        EXPECT_GT(lit, 20) << "the text shows";
    }
}

TEST_F(FrameReuseTest, MoreCommandsThanAFrameRecordsAreAllDrawn) {
    // 300 draws more than a frame can record, so the frame is never recorded whole.
    const int count = MaxFrameCommands + 300;
    const auto draw = [&] {
        OBGfxSetBackgroundColor(0.0f, 0.0f, 0.0f);
        OBGfxSetRenderMode(1);
        for (int k = 0; k < count; ++k) {
            // 4 x 4 squares on a grid of 5 pixels, fading in turn.
            const float shade = static_cast<float>(k % 200) / 200.0f;
            OBGfxSetColorToMultiply(shade, 1.0f - shade, 0.5f, 1.0f);
            // 300 squares to a row at 5-pixel steps, rows going down from the top.
            Place(4.0f, 4.0f, 0.0f, -795.0f + 5.0f * static_cast<float>(k % 300), 445.0f - 5.0f * static_cast<float>(k / 300));
            OBGfxMeshDraw(square, 3);
        }
    };
    const std::vector<uint8_t> first = Frame(draw);
    const FrameStats before = FrameGetStats();
    const std::vector<uint8_t> again = Frame(draw);
    // A frame that could not record everything cannot be compared: in full.
    EXPECT_EQ(FrameGetStats().full - before.full, 1);
    // The frame drawn in full must still match the earlier one exactly.
    EXPECT_EQ(Difference(again, first), "");
    EXPECT_EQ(Difference(again, FullFrame(draw)), "");
    const int last = count - 1;
    // x = -795 + 5 * column maps to 800 - 795 + 5 * column = 5 + 5 * column in window pixels; y
    // works the same way from the top.
    const int x = 5 + 5 * (last % 300);  // its centre in window pixels
    const int y = 5 + 5 * (last / 300);
    // Every square has blue 0.5, about 127, so a value above 100 shows that the last draw, past
    // the record limit, was made.
    EXPECT_GT(PixelAt(again, x, y).b, 100) << "the last square";
}

TEST_F(FrameReuseTest, ScreenshotOfAFrameThatIsNotDrawnAgain) {
    const auto draw = [&] {
        OBGfxSetBackgroundColor(0.0f, 0.4f, 0.0f);
        OBGfxSetColorToMultiply(1.0f, 0.0f, 1.0f, 1.0f);
        Place(100.0f, 50.0f, 0.0f, 0.0f, 0.0f);
        OBGfxMeshDraw(square, 3);
    };
    Frame(draw);
    const std::string path = TempPath("skipped.png");
    OBSysConfig config;
    config.headless = true;
    config.fixedFrameTime = TestFrameTime;
    // Asks for a screenshot of the next frame, the one that is skipped.
    config.screenshots.push_back({OBSysFrameNumber() + 1, path});
    ASSERT_TRUE(OBSysConfigure(config));
    const FrameStats before = FrameGetStats();
    Frame(draw);
    EXPECT_EQ(FrameGetStats().skipped - before.skipped, 1);
    // Cleared so that later frames write no more screenshots to the file.
    config.screenshots.clear();
    ASSERT_TRUE(OBSysConfigure(config));

    SDL_Surface* loaded = IMG_Load(path.c_str());
    ASSERT_NE(loaded, nullptr) << IMG_GetError();
    // Converted to packed RGB, so a pixel is found at row * pitch + x * 3.
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(rgb, nullptr);
    const uint8_t* centre = static_cast<const uint8_t*>(rgb->pixels) + 450 * rgb->pitch + 800 * 3;
    const uint8_t* corner = static_cast<const uint8_t*>(rgb->pixels);
    // The centre lies inside the white 100 x 50 square multiplied by (1, 0, 1).
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[1], 0);
    EXPECT_EQ(centre[2], 255);
    // The corner shows the green background: 0.4 * 255 = 102.
    EXPECT_EQ(corner[1], 102);
    SDL_FreeSurface(rgb);
}

// Where blending or colour factors change nothing the engine draws more
// cheaply; where they do change something the picture must still show it.
struct FactorCase {
    const char* name;
    bool seeThroughTexture;  // some texels with alpha below 255
    uint32_t vertexColour;
    float multiply[4];
    float add[4];
    float opacity;  // blend mode 1
};

TEST_F(FrameReuseTest, TexturedDrawsApplyEveryColourFactor) {
    const FactorCase cases[] = {
        {"texture as it is", false, 0xFFFFFFFFu, {1, 1, 1, 1}, {0, 0, 0, 0}, 1.0f},
        {"see-through texels blend", true, 0xFFFFFFFFu, {1, 1, 1, 1}, {0, 0, 0, 0}, 1.0f},
        {"multiply colour", false, 0xFFFFFFFFu, {1.0f, 0.5f, 0.25f, 1.0f}, {0, 0, 0, 0}, 1.0f},
        {"multiply alpha blends", false, 0xFFFFFFFFu, {1, 1, 1, 0.5f}, {0, 0, 0, 0}, 1.0f},
        {"opacity blends", false, 0xFFFFFFFFu, {1, 1, 1, 1}, {0, 0, 0, 0}, 0.4f},
        {"vertex colour", false, 0xFF80FF40u, {1, 1, 1, 1}, {0, 0, 0, 0}, 1.0f},
        {"vertex alpha blends", false, 0x60FFFFFFu, {1, 1, 1, 1}, {0, 0, 0, 0}, 1.0f},
        {"add colour", false, 0xFFFFFFFFu, {1, 1, 1, 1}, {0.2f, 0.0f, 0.1f, 0.0f}, 1.0f},
    };
    // Read back one texel of the 32 x 16 picture drawn at 10 pixels a texel.
    for (const FactorCase& c : cases) {
        SCOPED_TRACE(c.name);
        OBMesh quad = MakeQuad(-0.5f, -0.5f, 0.5f, 0.5f, c.vertexColour);
        OBTexture texture = c.seeThroughTexture ? textureB : textureA;
        const std::vector<uint8_t> picture = FullFrame([&] {
            OBGfxSetBackgroundColor(0.0f, 0.0f, 1.0f);
            OBGfxSetRenderMode(2);
            OBGfxSetBlendMode(1);
            OBGfxSetTransparency(c.opacity);
            OBGfxSetColorToMultiply(c.multiply[0], c.multiply[1], c.multiply[2], c.multiply[3]);
            OBGfxSetColorToAdd(c.add[0], c.add[1], c.add[2], c.add[3]);
            OBGfxTextureSet(texture, 0.0f, 0.0f);
            Place(320.0f, 160.0f, 0.0f, 0.0f, 0.0f);
            OBGfxMeshDraw(quad, 3);
        });
        OBGfxMeshFree(quad);
        // Texels 0 (alpha 255 or see-through), 1 and 3 of the top row, from
        // the pattern of MakeTexture.
        for (int k : {0, 1, 3}) {
            // Recomputes the texel from MakeTexture's pattern, with seed 7 for textureB and 1 for
            // textureA; red is the top byte, then green and blue.
            const uint32_t v = static_cast<uint32_t>(k) * 2654435761u + (c.seeThroughTexture ? 7u : 1u);
            const float texel[4] = {static_cast<float>(v >> 24) / 255.0f, static_cast<float>((v >> 16) & 0xFF) / 255.0f,
                                    static_cast<float>((v >> 8) & 0xFF) / 255.0f,
                                    c.seeThroughTexture && k % 3 == 0 ? static_cast<float>((v >> 24) % 200) / 255.0f
                                                                       : 1.0f};
            // The vertex colour is ARGB: alpha in the top byte, then red, green and blue.
            const float vertex[4] = {static_cast<float>((c.vertexColour >> 16) & 0xFF) / 255.0f,
                                     static_cast<float>((c.vertexColour >> 8) & 0xFF) / 255.0f,
                                     static_cast<float>(c.vertexColour & 0xFF) / 255.0f,
                                     static_cast<float>(c.vertexColour >> 24) / 255.0f};
            const float background[3] = {0.0f, 0.0f, 1.0f};
            // The alpha factors are multiplied together and by opacity, add alpha is scaled by
            // opacity, and the sum is capped at 1; e.g. vertex alpha 0x60 gives 96 / 255, about
            // 0.376.
            float alpha = texel[3] * vertex[3] * c.multiply[3] * c.opacity + c.add[3] * c.opacity;
            alpha = alpha > 1.0f ? 1.0f : alpha;
            // The 320 x 160 quad centred on the picture starts at x 800 - 160 = 640 and top row
            // 450 - 80 = 370, 10 pixels per texel; adding 5 samples a texel's centre.
            const Rgb got = PixelAt(picture, 640 + 10 * k + 5, 370 + 5);
            const int values[3] = {got.r, got.g, got.b};
            for (int ch = 0; ch < 3; ++ch) {
                float colour = texel[ch] * vertex[ch] * c.multiply[ch] + c.add[ch];
                colour = colour > 1.0f ? 1.0f : colour;
                // Source-over blend onto the blue background; the 1.5 tolerance allows for
                // rounding.
                const float expected = colour * alpha + background[ch] * (1.0f - alpha);
                EXPECT_NEAR(values[ch], expected * 255.0f, 1.5f) << "texel " << k << " channel " << ch;
            }
        }
    }
}

}  // namespace
