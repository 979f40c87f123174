// Shared by the engine tests: the headless engine started once per program,
// picture access and temporary files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"

// Fixed frame time the test engine runs with (seconds).
constexpr double TestFrameTime = 0.02;

// True when the headless GL context was made (checked by every drawing test).
bool TestEngineDrawing();

struct Rgb {
    int r, g, b;
};

Rgb PixelAt(const std::vector<uint8_t>& picture, int x, int y);

// A file path in a fresh temporary directory, removed at program end.
std::string TempPath(const std::string& name);

// Writes a PNG of width x height RGBA pixels (top row first).
bool WriteTestPng(const std::string& path, int width, int height, const std::vector<uint32_t>& rgba);

// A font the tests can render with; empty when none is installed.
std::string TestFontPath();

// An ARGB solid quad mesh from (x0, y0) to (x1, y1) in mesh units with
// texture coordinates u0..u1 (left to right) and v0..v1 (top to bottom).
OBMesh MakeQuad(float x0, float y0, float x1, float y1, uint32_t colour, float u0 = 0.0f, float u1 = 1.0f,
                float v0 = 0.0f, float v1 = 1.0f);

// Runs the engine's frames until the given frame has started.
void RunUntilFrame(long long frame);

// Starts a frame with the default render state and the given background.
void StartCleanFrame(float r = 0.0f, float g = 0.0f, float b = 0.0f);
