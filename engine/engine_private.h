// Private to engine/: the records the engine's source files share. Nothing
// outside engine/ includes this header.
#pragma once

#include <cstdint>

#include "engine/engine.h"

union SDL_Event;

// The game's picture, whatever the window or screen size.
constexpr int PictureWidth = 1600;   // pixels
constexpr int PictureHeight = 900;   // pixels

// --------------------------------------------------- recorded frames (frame.cpp)
//
// Drawing operations do not draw at once: each one is recorded as a command
// of the frame (what it draws, with the whole render state it depends on)
// and the frame is replayed on GL when it ends. Two frames whose commands are
// equal give equal pictures, because every command names its mesh, texture
// and font by a serial that is never given to another resource. So a frame
// equal to the one on screen is not drawn at all, and where the surface
// keeps its picture between frames, only the pixels that the commands which
// differ can touch are redrawn (cleared and drawn again from every command
// that reaches them). Anything that must see the picture mid-frame (reading
// pixels, freeing a resource a recorded command still needs) first draws what
// is recorded so far; the rest of that frame is then drawn in full.

constexpr int MaxFrameCommands = 4096;   // commands recorded per frame before they are drawn early
constexpr int FrameTextBytes = 65536;    // bytes of printed text recorded per frame
constexpr int MaxDirtyRegions = 48;      // rectangles redrawn separately; more are merged

// Picture pixels, origin bottom-left, x0 <= x < x1 and y0 <= y < y1; empty
// when x0 >= x1 or y0 >= y1.
struct PixelBox {
    int32_t x0, y0, x1, y1;
};

enum : uint32_t {
    CommandMesh = 1,
    CommandText = 2,
};

// Everything a command's pixels depend on, compared byte for byte between
// frames (only 4-byte fields, so there is no padding).
struct CommandState {
    uint32_t kind;         // CommandMesh or CommandText
    uint32_t resource;     // serial of the mesh, or of the font
    uint32_t texture;      // serial of the texture of a textured mesh draw; 0 = colour only
    int32_t mode;          // mesh: 1 lines, 3 triangles; text: the font id
    int32_t blended;       // 1 when blended over the picture
    float matrix[9];       // mesh: the transform, row by row; text: x, y, scale
    float camera[2];       // mesh: world pixels the camera looks at
    float multiply[4];     // mesh: multiply colour; text: the tint
    float add[4];          // mesh: add colour
    float opacity;         // 1 unless blended
    float uvOffset[2];     // textured mesh: texture offsets
};

struct FrameCommand {
    CommandState state;
    PixelBox box;          // the pixels it can touch (with a margin)
    OBMesh mesh;           // mesh draw: alive until the command is drawn
    OBTexture texture;
    uint32_t textOffset;   // text: its bytes in the frame's text store
    uint32_t textLength;
    int32_t cacheSlot;     // text: the string cache entry found when recorded, -1 none
    uint32_t cacheSerial;  // that entry's serial then
};

// ------------------------------------------------------------- gfx (gfx.cpp)

// Creates the shader, the text quad and the default state once a GL context
// is current. False (with one console line) when the context cannot draw.
bool GfxStartGl();
// Releases every GL object (meshes keep their vertices); safe without GL.
void GfxStopGl();
// True while a GL context exists and the drawing objects were made.
bool GfxReady();
// Sets the viewport for the picture inside a drawable of the given size:
// 16:9 letterboxed and centred. Remembers it for the cursor mapping.
void GfxSetDrawableSize(int width, int height);
// Maps a point of the drawable (pixels, y down) to picture pixels.
void GfxDrawableToPicture(int dx, int dy, int* px, int* py);
// Back to the default render state: colour only, blended, opaque, white
// multiply, no add, black background, camera at the origin, identity transform.
void GfxResetRenderState();
// The background colour set now (r, g, b in 0..1).
void GfxBackgroundColour(float out[3]);
// Clears the whole picture to the colour and the letterbox bars black.
void GfxClearPicture(const float colour[3]);
// Limits drawing to the picture pixels of box and clears them to the
// colour; GfxEndRegion lifts the limit. Returns the picture pixels whose
// drawing must be redone: box itself, or more where the view is scaled.
PixelBox GfxBeginRegion(const PixelBox& box, const float colour[3]);
void GfxEndRegion();
// Drawable pixels (GL origin bottom-left) that show a box of picture pixels,
// rounded outward and kept inside the view.
PixelBox GfxPictureToDrawable(const PixelBox& box);
// Draws one recorded mesh command (text commands go to TextExecute). With a
// region, a large mesh may leave out runs of its triangles that cannot reach
// the region's pixels.
void GfxExecute(const FrameCommand& command, const PixelBox* region);
// Draws a textured quad in world pixels with the given GL texture, tinted;
// used by text. Always blended; opacity is multiplied into the tint's alpha.
void GfxDrawTextQuad(unsigned glTexture, float left, float bottom, float width, float height, float r,
                     float g, float b, float a, float opacity);
// The render state's current opacity (blend mode 1 only; 1 otherwise).
float GfxTextOpacity();

// ------------------------------------------------------------ frames (frame.cpp)

// A new serial for a mesh, texture or font: never 0, never repeated.
uint32_t NextResourceSerial();
// Around each frame (OBSysFrameStart, OBSysFrameEnd). FrameEnd draws what the
// frame needs and returns whether the picture changed and must be presented.
// pictureNeeded: the full picture must be in the drawing buffer afterwards
// (a screenshot is due).
void FrameStart();
bool FrameEnd(bool pictureNeeded);
// A zeroed command slot of this frame with room for textBytes of text
// (textOffset set); null without a GL context or for a text longer than
// FrameTextBytes. The caller fills it (the text, with its terminating zero,
// at FrameTextAt(textOffset)) and then calls FrameCommit. Outside a frame the
// command is drawn at once.
FrameCommand* FrameNewCommand(uint32_t textBytes);
char* FrameTextAt(uint32_t offset);
void FrameCommit();
// Draws everything recorded so far in this frame; the frame is then drawn
// in full when it ends.
void FrameFlush();
// A resource is about to be freed: commands that may still need it are drawn.
void FrameResourceGone();
// What is on screen is no longer known (new surface size, window exposed):
// the next frame is drawn in full.
void FrameInvalidate();
// The regions the last FrameEnd redrew, in picture pixels: their number (at
// most max), or 0 when it drew the whole picture.
int FrameDrawnRegions(PixelBox* out, int max);
// Forgets both frames (GL context made or ended).
void FrameReset();
// The surface keeps its picture between frames (checked once per context).
void FrameSetKeepsPicture(bool keeps);
// Reuse of the shown picture (skipping and partial redraws); on by default.
void FrameSetReuse(bool reuse);

// Statistics of the frames ended so far, for tests and benchmarks.
struct FrameStats {
    long long skipped;     // equal to the shown picture: not drawn
    long long partial;     // only changed regions redrawn
    long long full;        // drawn in full
    long long regions;     // regions redrawn by the partial frames
    long long regionArea;  // square pixels of those regions
};
FrameStats FrameGetStats();

// ------------------------------------------------------------ text (text.cpp)

bool TextStart();   // opens SDL_ttf; false with one console line
// Draws one recorded text command.
void TextExecute(const FrameCommand& command, const char* text);
void TextStopGl();  // drops the cached string textures
// Texture memory the cached strings may hold (4 bytes a pixel): room for
// every string of the busiest screen (the lobby's 128 px title alone takes
// 0.9 MB), so a screen never re-renders its own text each frame. A string
// bigger than all of it is still drawn, alone in the cache.
constexpr size_t TextCacheBudget = 4 << 20;
size_t TextCacheBytes();  // what they hold now
void TextStop();    // closes every font and SDL_ttf

// ----------------------------------------------------------- audio (audio.cpp)

// Opens the audio device (or none when headless); never fails the program.
void AudioStart(bool headless);
void AudioStop();

// ----------------------------------------------------------- input (input.cpp)

// Input script: events replayed at given frames. Loading replaces the script;
// returns false with one console line naming the file and line.
bool InputScriptLoad(const char* path);
// Parses script text; fileName names the source in the error line.
bool InputScriptParse(const char* text, const char* fileName);
void InputScriptClear();
// Injects the script events of the given frame, in file order.
void InputScriptInjectFrame(long long frame);
// Number of parsed events (tests).
int InputScriptEventCount();

// ------------------------------------------------------- gamepads (gamepad.cpp)

// Applies the pad events since the last call (OBInputNewFrame calls it).
void PadNewFrame();
// Forgets every pad button, axis and edge (OBInputReset calls it).
void PadReset();
// Opens SDL's game controller interface; controllers then arrive as events.
// Never fails the program: without it there are just no gamepads. Headless,
// controllers are read although no window has the focus.
void PadStartDevices(bool headless);
void PadStopDevices();
// Handles a controller event (plugged, unplugged, button, axis); false for
// any other event.
bool PadHandleEvent(const SDL_Event& event);
