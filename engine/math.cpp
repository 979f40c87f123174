// 3 x 3 matrices, the clamp and the engine's own random floats.
#include <cmath>

#include "engine/engine.h"

void OBMtx33Identity(OBMtx33* out) {
    *out = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
}

void OBMtx33Scale(OBMtx33* out, float sx, float sy) {
    *out = {{{sx, 0.0f, 0.0f}, {0.0f, sy, 0.0f}, {0.0f, 0.0f, 1.0f}}};
}

void OBMtx33Rot(OBMtx33* out, float radians) {
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    *out = {{{c, -s, 0.0f}, {s, c, 0.0f}, {0.0f, 0.0f, 1.0f}}};
}

void OBMtx33Trans(OBMtx33* out, float x, float y) {
    *out = {{{1.0f, 0.0f, x}, {0.0f, 1.0f, y}, {0.0f, 0.0f, 1.0f}}};
}

// Computed into a temporary, so out may be a or b.
void OBMtx33Concat(OBMtx33* out, const OBMtx33* a, const OBMtx33* b) {
    OBMtx33 result = {};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k) {
                sum += a->m[row][k] * b->m[k][col];
            }
            result.m[row][col] = sum;
        }
    }
    *out = result;
}

void OBMtx33TransApply(OBMtx33* out, const OBMtx33* in, float x, float y) {
    OBMtx33 translation;
    OBMtx33Trans(&translation, x, y);
    OBMtx33Concat(out, &translation, in);
}

float OBClamp(float value, float low, float high) {
    if (value < low) {
        return low;
    }
    if (value > high) {
        return high;
    }
    return value;
}

// xorshift32; cosmetic randomness only (particles), never shared with a peer.
namespace {
uint32_t randomState = 0x9E3779B9u;
}

float OBRandFloat() {
    uint32_t x = randomState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    randomState = x;
    // The top 24 bits give every float in [0, 1) a step of 2^-24; never 1.
    return static_cast<float>(x >> 8) * (1.0f / 16777216.0f);
}
