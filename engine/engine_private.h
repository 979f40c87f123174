// Private to engine/: the records the engine's source files share. Nothing
// outside engine/ includes this header.
#pragma once

#include <cstdint>

#include "engine/engine.h"

// The game's picture, whatever the window or screen size.
constexpr int PictureWidth = 1600;   // pixels
constexpr int PictureHeight = 900;   // pixels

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
// Starts a frame's picture: it is cleared to the background colour (and the
// letterbox bars black) before the first drawing, or by GfxFinishClear.
void GfxClearFrame();
void GfxFinishClear();
// Draws a textured quad in world pixels with the given GL texture, tinted;
// used by text. Always blended; opacity is multiplied into the tint's alpha.
void GfxDrawTextQuad(unsigned glTexture, float left, float bottom, float width, float height, float r,
                     float g, float b, float a);
// The render state's current opacity (blend mode 1 only; 1 otherwise).
float GfxTextOpacity();

// ------------------------------------------------------------ text (text.cpp)

bool TextStart();   // opens SDL_ttf; false with one console line
void TextStopGl();  // drops the cached string textures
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
