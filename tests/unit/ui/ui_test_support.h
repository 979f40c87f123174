// Shared by the battle-presentation tests: one headless engine per program
// (fixed frame time, working directory = the build with its generated
// Assets), the battle resources the drawing needs, input frames and picture
// access in world coordinates.
#pragma once

#include <cstdint>
#include <vector>

constexpr double TestFrameTime = 0.016;  // seconds reported per frame

// True when the headless GL context exists (every pixel test asserts it).
bool TestEngineDrawing();

// Battle globals, tanks, missiles, plane, HUD flags and shake back to a
// quiet single-player state: both tanks alive at rest, full fuel and hp.
void ResetBattleForTest();

// Starts a frame (clears the picture) with the given background colour.
void StartFrame(float r, float g, float b);

// Starts an input frame: cursor at window pixels (x, y), left button
// pressed (down) or released; keys stay as they were.
void InputFrame(int x, int y, bool leftDown);
// Same with world coordinates (x - 800 and 450 - y converted back).
void InputFrameAtWorld(float x, float y, bool leftDown);

struct Rgb {
    int r, g, b;
};

// Pixel of the picture at a world point (origin at the centre, y up).
Rgb WorldPixel(const std::vector<uint8_t>& picture, float x, float y);
// Pixel at window column and row (y down).
Rgb WindowPixel(const std::vector<uint8_t>& picture, int column, int row);
