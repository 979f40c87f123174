// Drawing, checked on the pixels of the headless picture.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "engine/engine_private.h"
#include "unit/engine/engine_test_support.h"

namespace {

// Size of the headless picture; OBGfxReadPixels returns Width × Height × 3 RGB bytes.
constexpr int Width = 1600;
constexpr int Height = 900;

struct Box {
    int left, top, right, bottom;  // inclusive window pixels; left > right when empty
    // Number of pixels that differ from the background.
    int count;
};

// Bounding box of the pixels that differ from the background.
Box FindDrawn(const std::vector<uint8_t>& picture, Rgb background, int tolerance = 0) {
    // The box starts inverted so the first differing pixel sets all four edges, and it stays
    // inverted (left > right) when no pixel differs.
    Box box = {Width, Height, -1, -1, 0};
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            const Rgb p = PixelAt(picture, x, y);
            // Each channel is compared on its own; a tolerance lets anti-aliased edges, as in
            // text, pass as background.
            if (std::abs(p.r - background.r) > tolerance || std::abs(p.g - background.g) > tolerance ||
                std::abs(p.b - background.b) > tolerance) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
                ++box.count;
            }
        }
    }
    return box;
}

// Scales the unit square to sx × sy and then moves its centre to (x, y); with the world origin at
// the window centre (800, 450) and y up, 100 × 50 at (200, 100) covers window x 950..1049 and y
// 325..374.
OBMtx33 ScaleThenMove(float sx, float sy, float x, float y) {
    OBMtx33 scale;
    OBMtx33Scale(&scale, sx, sy);
    OBMtx33 out;
    OBMtx33TransApply(&out, &scale, x, y);
    return out;
}

// Per-channel check with a shared tolerance; the label names the point in failure messages.
void ExpectRgbNear(Rgb actual, Rgb expected, int tolerance, const char* what) {
    EXPECT_NEAR(actual.r, expected.r, tolerance) << what;
    EXPECT_NEAR(actual.g, expected.g, tolerance) << what;
    EXPECT_NEAR(actual.b, expected.b, tolerance) << what;
}

class DrawingTest : public testing::Test {
protected:
    void SetUp() override {
        // Without a headless GL context the ASSERT ends SetUp and the test body is skipped.
        ASSERT_TRUE(TestEngineDrawing()) << "no headless GL context";
        // A white square spanning -0.5..0.5, so a scale of w × h gives exactly w × h pixels.
        unitSquare = MakeQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFFu);
    }
    void TearDown() override {
        OBGfxMeshFree(unitSquare);
        OBSysReset();
    }
    // Draws the white unit square scaled to w x h around (x, y).
    void DrawSquare(float w, float h, float x, float y) {
        OBGfxSetTransform(ScaleThenMove(w, h, x, y));
        // Mode 3 draws the vertices as triangles; the line test uses mode 1 for vertex pairs.
        OBGfxMeshDraw(unitSquare, 3);
    }
    OBMesh unitSquare = nullptr;
};

TEST_F(DrawingTest, ScaledAndMovedSquareCoversExactlyItsPixels) {
    // Blue background, so red pixels stand out from it.
    StartCleanFrame(0.0f, 0.0f, 1.0f);
    OBMesh red = MakeQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFF0000u);
    OBGfxSetTransform(ScaleThenMove(100.0f, 50.0f, 200.0f, 100.0f));
    OBGfxMeshDraw(red, 3);
    const std::vector<uint8_t> picture = OBGfxReadPixels();
    // Three bytes per pixel, RGB, no alpha.
    ASSERT_EQ(picture.size(), size_t{Width} * Height * 3);

    const Box box = FindDrawn(picture, {0, 0, 255});
    EXPECT_EQ(box.left, 950);
    EXPECT_EQ(box.right, 1049);
    EXPECT_EQ(box.top, 325);
    EXPECT_EQ(box.bottom, 374);
    // Exactly 5000 pixels: the square's edges fall between pixels, so no partly covered pixel is
    // drawn.
    EXPECT_EQ(box.count, 100 * 50);
    // Tolerance 0 at both corners: they are full red with no blending.
    ExpectRgbNear(PixelAt(picture, 950, 325), {255, 0, 0}, 0, "top-left corner");
    ExpectRgbNear(PixelAt(picture, 1049, 374), {255, 0, 0}, 0, "bottom-right corner");
    OBGfxMeshFree(red);
}

TEST_F(DrawingTest, CameraOffsetsWorldDrawing) {
    StartCleanFrame();
    OBGfxSetCamPosition(100.0f, 50.0f);
    DrawSquare(100.0f, 50.0f, 200.0f, 100.0f);
    float camX = 0.0f;
    float camY = 0.0f;
    OBGfxGetCamPosition(&camX, &camY);
    EXPECT_EQ(camX, 100.0f);
    EXPECT_EQ(camY, 50.0f);
    // Camera-relative position (100, 50) lands at window centre (900, 400), so the 100 × 50 square
    // covers x 850..949 and y 375..424.
    const Box box = FindDrawn(OBGfxReadPixels(), {0, 0, 0});
    // The square's world centre (200, 100) seen from (100, 50) sits at (100, 50).
    EXPECT_EQ(box.left, 850);
    EXPECT_EQ(box.right, 949);
    EXPECT_EQ(box.top, 375);
    EXPECT_EQ(box.bottom, 424);
}

TEST_F(DrawingTest, RotationTurnsCounterClockwise) {
    StartCleanFrame();
    // A 200 x 20 bar turned by 90 degrees stands upright.
    OBMtx33 scale;
    OBMtx33Scale(&scale, 200.0f, 20.0f);
    OBMtx33 rot;
    // A quarter turn, π/2 radians.
    OBMtx33Rot(&rot, 3.14159265f / 2.0f);
    OBMtx33 both;
    // Passing rot before scale makes the scale act on the square first and the turn second, so the
    // bar turns upright instead of a turned square being stretched.
    OBMtx33Concat(&both, &rot, &scale);
    OBGfxSetTransform(both);
    OBGfxMeshDraw(unitSquare, 3);
    const Box box = FindDrawn(OBGfxReadPixels(), {0, 0, 0});
    // One pixel of slack on each side allows for the rounded π leaving the bar slightly off
    // vertical.
    EXPECT_NEAR(box.right - box.left + 1, 20, 1);
    EXPECT_NEAR(box.bottom - box.top + 1, 200, 1);
}

// Vertex colour x multiply colour (+ add), blended by opacity over the background.
struct ColourCase {
    const char* name;
    uint32_t vertexColour;       // ARGB
    // RGBA factors from 0 to 1, applied after the vertex colour.
    float multiply[4];
    // RGBA amounts from 0 to 1 added after the multiply.
    float add[4];
    // In these cases 0 draws opaque, ignoring alpha and opacity, and 1 blends by alpha.
    int blendMode;
    float opacity;
    // RGB from 0 to 1; the pixel outside the square must match it times 255.
    float background[3];
    Rgb expected;
};

TEST_F(DrawingTest, RenderStateCombinesColours) {
    // Worked cases: vertex red 0x80 = 128 times 0.5 gives 64; red at opacity 0.25 over blue gives
    // 0.25 × 255 ≈ 64 red and 0.75 × 255 ≈ 191 blue; adding 0.5 blue to black gives 128.
    const ColourCase cases[] = {
        {"vertex colour is ARGB", 0xFF00FF00u, {1, 1, 1, 1}, {0, 0, 0, 0}, 0, 1.0f, {0, 0, 0}, {0, 255, 0}},
        {"multiply", 0xFFFFFFFFu, {1.0f, 0.5f, 0.0f, 1.0f}, {0, 0, 0, 0}, 0, 1.0f, {0, 0, 0}, {255, 128, 0}},
        {"vertex x multiply", 0xFF80FF00u, {0.5f, 1.0f, 1.0f, 1.0f}, {0, 0, 0, 0}, 0, 1.0f, {0, 0, 0},
         {64, 255, 0}},
        {"add", 0xFF000000u, {1, 1, 1, 1}, {0.0f, 0.0f, 0.5f, 0.0f}, 0, 1.0f, {0, 0, 0}, {0, 0, 128}},
        {"half transparent", 0xFFFFFFFFu, {1, 1, 1, 1}, {0, 0, 0, 0}, 1, 0.5f, {0, 0, 0}, {128, 128, 128}},
        {"opacity over a colour", 0xFFFF0000u, {1, 1, 1, 1}, {0, 0, 0, 0}, 1, 0.25f, {0, 0, 1.0f},
         {64, 0, 191}},
        {"vertex alpha blends", 0x80FFFFFFu, {1, 1, 1, 1}, {0, 0, 0, 0}, 1, 1.0f, {0, 0, 0}, {128, 128, 128}},
        {"multiply alpha blends", 0xFFFFFFFFu, {1, 1, 1, 0.5f}, {0, 0, 0, 0}, 1, 1.0f, {0, 0, 0},
         {128, 128, 128}},
        {"opaque mode ignores opacity", 0xFFFFFFFFu, {1, 1, 1, 1}, {0, 0, 0, 0}, 0, 0.5f, {0, 0, 0},
         {255, 255, 255}},
        {"opaque mode ignores alpha", 0x20FFFFFFu, {1, 1, 1, 1}, {0, 0, 0, 0}, 0, 1.0f, {0, 0, 0},
         {255, 255, 255}},
        {"fully transparent", 0xFFFFFFFFu, {1, 1, 1, 1}, {0, 0, 0, 0}, 1, 0.0f, {0, 1.0f, 0}, {0, 255, 0}},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case clears to its own background in a frame of its own.
        StartCleanFrame(c.background[0], c.background[1], c.background[2]);
        OBMesh mesh = MakeQuad(-0.5f, -0.5f, 0.5f, 0.5f, c.vertexColour);
        OBGfxSetColorToMultiply(c.multiply[0], c.multiply[1], c.multiply[2], c.multiply[3]);
        OBGfxSetColorToAdd(c.add[0], c.add[1], c.add[2], c.add[3]);
        OBGfxSetBlendMode(c.blendMode);
        OBGfxSetTransparency(c.opacity);
        OBGfxSetTransform(ScaleThenMove(40.0f, 40.0f, 0.0f, 0.0f));
        OBGfxMeshDraw(mesh, 3);
        const std::vector<uint8_t> picture = OBGfxReadPixels();
        // The window centre is inside the 40 × 40 square; tolerance 2 allows for rounding in the
        // colour maths.
        ExpectRgbNear(PixelAt(picture, 800, 450), c.expected, 2, "inside");
        // 100 pixels left of the centre lies outside the square and must show the bare background,
        // with no tolerance.
        ExpectRgbNear(PixelAt(picture, 700, 450),
                      {static_cast<int>(c.background[0] * 255), static_cast<int>(c.background[1] * 255),
                       static_cast<int>(c.background[2] * 255)},
                      0, "outside");
        OBGfxMeshFree(mesh);
    }
}

TEST_F(DrawingTest, LineModeDrawsVertexPairsAsLines) {
    OBGfxMeshStart();
    OBGfxVertexAdd(-100.0f, 0.5f, 0xFFFFFFFFu, 0, 0);  // horizontal, on window row 449
    OBGfxVertexAdd(100.0f, 0.5f, 0xFFFFFFFFu, 0, 0);
    OBGfxVertexAdd(300.5f, -100.0f, 0xFFFFFFFFu, 0, 0);  // vertical, on window column 1100
    OBGfxVertexAdd(300.5f, 100.0f, 0xFFFFFFFFu, 0, 0);
    // Four vertices give two lines in mode 1: the first pair and the second pair.
    OBMesh lines = OBGfxMeshEnd();

    StartCleanFrame();
    OBGfxMeshDraw(lines, 1);
    const std::vector<uint8_t> picture = OBGfxReadPixels();
    const Box all = FindDrawn(picture, {0, 0, 0});
    // The horizontal line runs from window x 700 to 900 and the vertical one from y 350 to 549 at
    // x 1100, so together they span this box.
    EXPECT_NEAR(all.left, 700, 1);
    EXPECT_EQ(all.right, 1100);
    EXPECT_NEAR(all.top, 350, 1);
    EXPECT_NEAR(all.bottom, 549, 1);
    EXPECT_NEAR(all.count, 400, 2);  // two one-pixel lines of 200, nothing filled
    EXPECT_EQ(PixelAt(picture, 800, 449).r, 255);
    EXPECT_EQ(PixelAt(picture, 1100, 450).r, 255);
    // A pixel between the two lines stays black: line mode fills nothing.
    EXPECT_EQ(PixelAt(picture, 900, 450).r, 0);

    // The same four vertices as triangles: one triangle of the first three.
    StartCleanFrame();
    OBGfxMeshDraw(lines, 3);
    // The triangle spans hundreds of pixels each way, far beyond the 400 pixels of the two lines.
    EXPECT_GT(FindDrawn(OBGfxReadPixels(), {0, 0, 0}).count, 1000);
    OBGfxMeshFree(lines);
}

TEST_F(DrawingTest, TextureRepeatsAndVZeroIsTheTopRow) {
    // 2 x 2: top row red, green; bottom row blue, white.
    const std::string path = TempPath("checker.png");
    // Pixels are given as RGBA words, top row first.
    ASSERT_TRUE(WriteTestPng(path, 2, 2, {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFFFFFFu}));
    OBTexture texture = OBGfxTextureLoad(path.c_str());
    ASSERT_NE(texture, nullptr);

    struct RepeatCase {
        const char* name;
        float u0, u1, v0, v1;
    };
    const RepeatCase cases[] = {
        {"u 0 to 5 repeats five times", 0.0f, 5.0f, 0.0f, 1.0f},
        {"v 1 to 2 reads like 0 to 1", 0.0f, 5.0f, 1.0f, 2.0f},
        {"negative v repeats too", 0.0f, 5.0f, -3.0f, -2.0f},
    };
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 500 x 100 pixels at window (550..1049, 400..499): each texel column
        // spans 50 pixels, each texel row 50.
        OBMesh quad = MakeQuad(-250.0f, -50.0f, 250.0f, 50.0f, 0xFFFFFFFFu, c.u0, c.u1, c.v0, c.v1);
        StartCleanFrame();
        // Mode 2 draws textured; mode 1 below draws colour only.
        OBGfxSetRenderMode(2);
        OBGfxTextureSet(texture, 0.0f, 0.0f);
        OBGfxMeshDraw(quad, 3);
        const std::vector<uint8_t> picture = OBGfxReadPixels();
        for (int k = 0; k < 10; ++k) {
            // Sampling at the middle of each 50-pixel texel column (575, 625, ...): even k falls
            // in the texture's left column, odd k in its right.
            const int x = 550 + 25 + 50 * k;
            const bool even = k % 2 == 0;
            // y 425 lies in the quad's upper half, which must show the texture's top row whatever
            // whole number v starts at.
            ExpectRgbNear(PixelAt(picture, x, 425), even ? Rgb{255, 0, 0} : Rgb{0, 255, 0}, 0, "top row");
            ExpectRgbNear(PixelAt(picture, x, 475), even ? Rgb{0, 0, 255} : Rgb{255, 255, 255}, 0, "bottom row");
        }
        OBGfxMeshFree(quad);
    }
    OBGfxTextureUnload(texture);
}

TEST_F(DrawingTest, TexturedModeMultipliesTextureAndColours) {
    const std::string path = TempPath("grey.png");
    // One grey pixel of 0x80 = 128 in each channel.
    ASSERT_TRUE(WriteTestPng(path, 1, 1, {0x808080FFu}));
    OBTexture texture = OBGfxTextureLoad(path.c_str());
    ASSERT_NE(texture, nullptr);
    OBMesh quad = MakeQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFF00FFu);  // magenta vertices
    StartCleanFrame();
    OBGfxSetRenderMode(2);
    OBGfxTextureSet(texture, 0.0f, 0.0f);
    OBGfxSetColorToMultiply(1.0f, 1.0f, 0.5f, 1.0f);
    OBGfxSetTransform(ScaleThenMove(20.0f, 20.0f, 0.0f, 0.0f));
    OBGfxMeshDraw(quad, 3);
    // Grey 128 times magenta (255, 0, 255) times multiply (1, 1, 0.5) gives (128, 0, 64).
    ExpectRgbNear(PixelAt(OBGfxReadPixels(), 800, 450), {128, 0, 64}, 2, "grey x magenta x half blue");

    // Colour-only mode ignores the texture.
    StartCleanFrame();
    OBGfxSetRenderMode(1);
    OBGfxTextureSet(texture, 0.0f, 0.0f);
    OBGfxSetTransform(ScaleThenMove(20.0f, 20.0f, 0.0f, 0.0f));
    OBGfxMeshDraw(quad, 3);
    // Colour-only mode ignores the grey texture and shows the bare magenta vertices, with no
    // tolerance.
    ExpectRgbNear(PixelAt(OBGfxReadPixels(), 800, 450), {255, 0, 255}, 0, "colour only");

    // Without a texture (unloaded, or set empty after a failed load) a
    // textured draw shows nothing rather than a stale or white picture.
    struct NoTextureCase {
        const char* name;
        bool unload;
    };
    // The empty-set case runs first, while the texture still exists; the unload case destroys it,
    // so it has to come last.
    for (const NoTextureCase& c : {NoTextureCase{"set empty", false}, NoTextureCase{"unloaded", true}}) {
        SCOPED_TRACE(c.name);
        StartCleanFrame();
        OBGfxSetRenderMode(2);
        OBGfxTextureSet(texture, 0.0f, 0.0f);
        if (c.unload) {
            OBGfxTextureUnload(texture);
            // Cleared so nothing later in the test passes the unloaded handle.
            texture = nullptr;
        } else {
            OBGfxTextureSet(nullptr, 0.0f, 0.0f);
        }
        OBGfxSetTransform(ScaleThenMove(20.0f, 20.0f, 0.0f, 0.0f));
        OBGfxMeshDraw(quad, 3);
        // Black at the centre: the textured draw left the background untouched.
        ExpectRgbNear(PixelAt(OBGfxReadPixels(), 800, 450), {0, 0, 0}, 0, "nothing drawn");
    }
    OBGfxMeshFree(quad);
}

TEST_F(DrawingTest, MeshMadeBeforeDrawingKeepsItsVerticesAndEmptyMeshesDrawNothing) {
    OBGfxMeshStart();
    // Ending a mesh with no vertices still gives a handle, with an empty vertex list.
    OBMesh empty = OBGfxMeshEnd();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(OBGfxMeshVertices(empty).empty());
    StartCleanFrame();
    OBGfxMeshDraw(empty, 3);
    OBGfxMeshDraw(nullptr, 3);
    OBGfxMeshDraw(unitSquare, 7);  // no such mode
    // None of the three draws may touch a pixel.
    EXPECT_EQ(FindDrawn(OBGfxReadPixels(), {0, 0, 0}).count, 0);
    OBGfxMeshFree(empty);
    // Freeing a null mesh is expected to do nothing.
    OBGfxMeshFree(nullptr);
}

TEST_F(DrawingTest, BackgroundClearsEachFrame) {
    StartCleanFrame();
    DrawSquare(100.0f, 100.0f, 0.0f, 0.0f);
    // Ending the frame and then setting green means the next frame start must clear the whole
    // picture to green, leaving no trace of the white square.
    OBSysFrameEnd();
    OBGfxSetBackgroundColor(0.0f, 1.0f, 0.0f);
    OBSysFrameStart();
    const Box box = FindDrawn(OBGfxReadPixels(), {0, 255, 0});
    EXPECT_EQ(box.count, 0);
    OBSysFrameEnd();

    // A screen that sets its colour in the frame it starts (its Init runs
    // after the frame began) shows it in that frame already.
    OBSysFrameStart();
    OBGfxSetBackgroundColor(1.0f, 0.0f, 0.0f);
    DrawSquare(10.0f, 10.0f, 0.0f, 0.0f);
    const std::vector<uint8_t> picture = OBGfxReadPixels();
    // The corner shows red even though the colour was set after OBSysFrameStart.
    ExpectRgbNear(PixelAt(picture, 0, 0), {255, 0, 0}, 0, "new background");
    ExpectRgbNear(PixelAt(picture, 800, 450), {255, 255, 255}, 0, "the square");
}

TEST_F(DrawingTest, LetterboxKeepsThePictureAndMapsTheCursorBack) {
    // An 800 x 600 screen shows the picture at 800 x 450 with bars of 75 above and below.
    GfxSetDrawableSize(800, 600);
    struct CursorCase {
        int dx, dy;  // screen pixels, y down
        int px, py;  // picture pixels
    };
    // Screen to picture is x × 2 and (y − 75) × 2: (799, 524) gives (1598, 898), and the bar row y
    // 0 gives −150, outside the picture with no clamping.
    const CursorCase cases[] = {
        {400, 300, 800, 450}, {0, 75, 0, 0}, {799, 524, 1598, 898}, {400, 0, 800, -150},
    };
    for (const CursorCase& c : cases) {
        int px = 0;
        int py = 0;
        GfxDrawableToPicture(c.dx, c.dy, &px, &py);
        EXPECT_EQ(px, c.px) << c.dx << "," << c.dy;
        EXPECT_EQ(py, c.py) << c.dx << "," << c.dy;
    }
    StartCleanFrame(0.0f, 0.0f, 1.0f);
    DrawSquare(100.0f, 50.0f, 200.0f, 100.0f);
    const std::vector<uint8_t> picture = OBGfxReadPixels();
    // Restored right after reading, before any ASSERT could end the test with the small size still
    // set.
    GfxSetDrawableSize(Width, Height);
    ASSERT_EQ(picture.size(), size_t{Width} * Height * 3);
    // Drawn at half size and read back scaled: the square stays in place
    // within the two-pixel steps of the smaller picture.
    const Box box = FindDrawn(picture, {0, 0, 255});
    EXPECT_NEAR(box.left, 950, 2);
    EXPECT_NEAR(box.right, 1049, 2);
    EXPECT_NEAR(box.top, 325, 2);
    EXPECT_NEAR(box.bottom, 374, 2);
    // The read-back picture holds no bars: its corner is the blue background.
    ExpectRgbNear(PixelAt(picture, 0, 0), {0, 0, 255}, 0, "picture corner, not a bar");
}

// ------------------------------------------------------------------- text --

class TextTest : public DrawingTest {};

TEST_F(TextTest, PrintLandsWherePrintCoordinatesSay) {
    const std::string fontPath = TestFontPath();
    ASSERT_FALSE(fontPath.empty()) << "no test font installed";
    // Font ids are small integers; a failed create returns −1.
    const int8_t font = OBGfxCreateFont(fontPath.c_str(), 30);
    ASSERT_GE(font, 0);

    // Left end at x = -0.5 (window 400), bottom at y = 0.25 (window 337.5).
    StartCleanFrame();
    OBGfxSetCamPosition(300.0f, 300.0f);  // texts do not follow the camera
    // Print coordinates run from −1 to 1 across the window: x −0.5 gives 800 − 0.5 × 800 = 400, y
    // 0.25 gives 450 − 0.25 × 450 = 337.5. The four values after the scale are red, green, blue
    // and alpha.
    OBGfxPrint(font, "Hello", -0.5f, 0.25f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f);
    const std::vector<uint8_t> picture = OBGfxReadPixels();
    // A tolerance of 20 keeps faint anti-aliased edge pixels out of the box.
    const Box box = FindDrawn(picture, {0, 0, 0}, 20);
    ASSERT_GT(box.count, 50);
    EXPECT_GE(box.left, 400);
    EXPECT_LE(box.left, 410);
    EXPECT_LE(box.bottom, 338);
    EXPECT_GE(box.bottom, 320);
    // The limits allow up to 45 pixels of glyph height above the bottom at size 30 and up to 30
    // pixels per letter across.
    EXPECT_GE(box.top, 338 - 45);
    EXPECT_LE(box.right, 400 + 5 * 30);
    // Tinted red.
    bool anyRed = false;
    // The first pixel with red above 200 must have low green and blue, showing the red tint rather
    // than white.
    for (int y = box.top; y <= box.bottom && !anyRed; ++y) {
        for (int x = box.left; x <= box.right; ++x) {
            const Rgb q = PixelAt(picture, x, y);
            if (q.r > 200) {
                anyRed = true;
                EXPECT_LT(q.g, 30);
                EXPECT_LT(q.b, 30);
                break;
            }
        }
    }
    EXPECT_TRUE(anyRed);

    // Scale 2 doubles the printed size from the same left end and bottom.
    StartCleanFrame();
    // Scale 2, in white; the box is measured from the same left end (400) and bottom (338).
    OBGfxPrint(font, "Hello", -0.5f, 0.25f, 2.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    const Box twice = FindDrawn(OBGfxReadPixels(), {0, 0, 0}, 20);
    // Width from the left end and height above the bottom both double, within 6 pixels for glyph
    // rounding.
    EXPECT_NEAR(twice.right - 400, 2 * (box.right - 400), 6);
    EXPECT_NEAR(338 - twice.top, 2 * (338 - box.top), 6);
    EXPECT_LE(twice.bottom, 338);
    OBGfxDestroyFont(font);
}

TEST_F(TextTest, CachedStringsFollowTheFontOfTheirId) {
    const std::string fontPath = TestFontPath();
    ASSERT_FALSE(fontPath.empty()) << "no test font installed";
    int8_t small = OBGfxCreateFont(fontPath.c_str(), 20);
    ASSERT_GE(small, 0);
    StartCleanFrame();
    OBGfxPrint(small, "Cache", 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    const Box first = FindDrawn(OBGfxReadPixels(), {0, 0, 0}, 20);

    // The same id reused for a bigger font must not show the old picture.
    OBGfxDestroyFont(small);
    const int8_t big = OBGfxCreateFont(fontPath.c_str(), 60);
    // The test relies on a destroyed id being handed out again, so that a cached string keyed by
    // the old id could show the 20-pixel picture.
    ASSERT_EQ(big, small) << "ids are reused after destroy";
    StartCleanFrame();
    OBGfxPrint(big, "Cache", 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    const Box second = FindDrawn(OBGfxReadPixels(), {0, 0, 0}, 20);
    // Size 60 against 20 should give about three times the width; more than twice rules out the
    // cached small picture.
    EXPECT_GT(second.right - second.left, 2 * (first.right - first.left));

    // Many different strings (more than the cache keeps) still print, and an
    // early one comes back right after being evicted.
    char line[32];
    // 600 different strings printed near the bottom-left corner, more than the cache keeps, push
    // the early "Cache" entry out.
    for (int i = 0; i < 600; ++i) {
        std::snprintf(line, sizeof line, "line %d", i);
        OBGfxPrint(big, line, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    }
    StartCleanFrame();
    OBGfxPrint(big, "Cache", 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    const Box third = FindDrawn(OBGfxReadPixels(), {0, 0, 0}, 20);
    // Rendered again after eviction, the string must match the earlier picture pixel for pixel in
    // box and count.
    EXPECT_EQ(third.left, second.left);
    EXPECT_EQ(third.right, second.right);
    EXPECT_EQ(third.count, second.count);
    OBGfxDestroyFont(big);
}

// Strings that change as a battle goes on must not pile up textures: the
// cache stays within its budget while the newest strings stay cached.
TEST_F(TextTest, CachedStringsStayWithinTheirTextureBudget) {
    const std::string fontPath = TestFontPath();
    ASSERT_FALSE(fontPath.empty()) << "no test font installed";
    // A large size makes each string's texture big, so the budget fills within the 120 strings.
    const int8_t font = OBGfxCreateFont(fontPath.c_str(), 90);
    ASSERT_GE(font, 0);
    char line[32];
    size_t most = 0;
    for (int i = 0; i < 120; ++i) {
        StartCleanFrame();
        // "%%" prints a literal percent sign; each i gives a string the cache has not seen.
        std::snprintf(line, sizeof line, "POWER %d%%", i);
        OBGfxPrint(font, line, -0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        OBSysFrameEnd();
        // The peak is kept to show the cache actually came near its budget.
        most = std::max(most, TextCacheBytes());
        ASSERT_LE(TextCacheBytes(), TextCacheBudget) << line;
    }
    // Unless the cache reached more than half its budget, the loop never tested eviction.
    EXPECT_GT(most, TextCacheBudget / 2) << "too few strings to fill the cache";
    // The last string is still cached: printing it again renders nothing new.
    const size_t before = TextCacheBytes();
    StartCleanFrame();
    OBGfxPrint(font, line, -0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    OBSysFrameEnd();
    // Unchanged bytes mean the last string was found in the cache rather than rendered into a new
    // texture.
    EXPECT_EQ(TextCacheBytes(), before);
    OBGfxDestroyFont(font);
    // Destroying the font must release every texture cached for it.
    EXPECT_EQ(TextCacheBytes(), 0u) << "a destroyed font's strings keep their textures";
}

TEST_F(TextTest, TransparencyFadesText) {
    const std::string fontPath = TestFontPath();
    ASSERT_FALSE(fontPath.empty()) << "no test font installed";
    const int8_t font = OBGfxCreateFont(fontPath.c_str(), 60);
    ASSERT_GE(font, 0);
    // Brightest red within window x 790..999 and y 300..449, where "III" printed at (0, 0) lands
    // above and right of the centre.
    auto brightest = [&]() {
        const std::vector<uint8_t> picture = OBGfxReadPixels();
        int best = 0;
        for (int y = 300; y < 450; ++y) {
            for (int x = 790; x < 1000; ++x) {
                best = std::max(best, PixelAt(picture, x, y).r);
            }
        }
        return best;
    };
    StartCleanFrame();
    OBGfxPrint(font, "III", 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_GE(brightest(), 250);
    StartCleanFrame();
    OBGfxSetTransparency(0.5f);
    OBGfxPrint(font, "III", 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    // White at 0.5 transparency over black gives about 255 × 0.5 ≈ 128.
    EXPECT_NEAR(brightest(), 128, 3);
    StartCleanFrame();
    OBGfxPrint(font, "III", 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f);
    // The alpha argument of 0.5 alone gives the same 128; expecting 128 rather than 64 means the
    // 0.5 transparency set in the frame before does not carry into this one.
    EXPECT_NEAR(brightest(), 128, 3);
    OBGfxDestroyFont(font);
}

// ------------------------------------------------------------ screenshots --

TEST_F(DrawingTest, ScreenshotIsRgbTopRowFirst) {
    StartCleanFrame(0.0f, 0.0f, 1.0f);
    OBMesh red = MakeQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFF0000u);
    // The square's centre (−795, 445) is 5 pixels in from the top-left corner (−800, 450), so the
    // 10 × 10 square covers window pixels 0..9 each way.
    OBGfxSetTransform(ScaleThenMove(10.0f, 10.0f, -795.0f, 445.0f));  // the top-left 10 x 10 pixels
    OBGfxMeshDraw(red, 3);
    OBGfxMeshFree(red);
    const std::string path = TempPath("shot.png");
    ASSERT_TRUE(OBGfxSaveScreenshot(path.c_str()));

    SDL_Surface* loaded = IMG_Load(path.c_str());
    ASSERT_NE(loaded, nullptr) << IMG_GetError();
    EXPECT_EQ(loaded->w, Width);
    EXPECT_EQ(loaded->h, Height);
    // Three bytes per pixel: RGB with no alpha.
    EXPECT_EQ(loaded->format->BytesPerPixel, 3);
    // Converting to RGB24 fixes the byte order as R, G, B, so the at lambda can read any loaded
    // layout.
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(rgb, nullptr);
    auto at = [&](int x, int y) {
        // Rows are addressed through pitch, which may exceed w × 3.
        const uint8_t* p = static_cast<const uint8_t*>(rgb->pixels) + y * rgb->pitch + x * 3;
        return Rgb{p[0], p[1], p[2]};
    };
    ExpectRgbNear(at(0, 0), {255, 0, 0}, 0, "top-left");
    ExpectRgbNear(at(9, 9), {255, 0, 0}, 0, "inside the corner square");
    ExpectRgbNear(at(10, 10), {0, 0, 255}, 0, "outside");
    // The bottom-left pixel stays blue: rows are stored top row first, since flipped rows would
    // put the red square here.
    ExpectRgbNear(at(0, Height - 1), {0, 0, 255}, 0, "bottom-left");
    SDL_FreeSurface(rgb);

    // A path in a directory that does not exist must make the save report failure.
    EXPECT_FALSE(OBGfxSaveScreenshot("/nonexistent-dir/shot.png"));
}

}  // namespace
