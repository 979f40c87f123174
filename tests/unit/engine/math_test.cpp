// Matrices, clamp and the engine's random floats.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine.h"

namespace {

// Treats the matrix as a 2D affine transform: rows 0 and 1 multiply the column (x, y, 1), so
// column 2 is the translation and row 2 is never read.
void Apply(const OBMtx33& m, float x, float y, float* outX, float* outY) {
    *outX = m.m[0][0] * x + m.m[0][1] * y + m.m[0][2];
    *outY = m.m[1][0] * x + m.m[1][1] * y + m.m[1][2];
}

TEST(MatrixTest, ConcatAppliesTheRightHandMatrixFirst) {
    OBMtx33 move;
    OBMtx33Trans(&move, 10.0f, 0.0f);
    OBMtx33 scale;
    OBMtx33Scale(&scale, 2.0f, 3.0f);
    OBMtx33 moveAfterScale;
    // Concat(out, a, b) applies b first: (1,1) is scaled to (2,3) and then moved to (12,3), while
    // the reverse order moves it to (11,1) and then scales it to (22,3).
    OBMtx33Concat(&moveAfterScale, &move, &scale);
    OBMtx33 scaleAfterMove;
    OBMtx33Concat(&scaleAfterMove, &scale, &move);

    float x = 0.0f;
    float y = 0.0f;
    Apply(moveAfterScale, 1.0f, 1.0f, &x, &y);
    EXPECT_FLOAT_EQ(x, 12.0f);
    EXPECT_FLOAT_EQ(y, 3.0f);
    Apply(scaleAfterMove, 1.0f, 1.0f, &x, &y);
    EXPECT_FLOAT_EQ(x, 22.0f);
    EXPECT_FLOAT_EQ(y, 3.0f);

    // out may be one of the inputs.
    OBMtx33 inPlace = move;
    // All nine entries are compared, so a result built from inputs that were partly overwritten
    // during the concatenation would fail here.
    OBMtx33Concat(&inPlace, &inPlace, &scale);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_FLOAT_EQ(inPlace.m[r][c], moveAfterScale.m[r][c]);
        }
    }
}

TEST(MatrixTest, RotationAndTransApplyKnownAnswers) {
    OBMtx33 rot;
    // The quarter turn is anticlockwise, taking (1,0) to (0,1); the tolerance absorbs the
    // float-rounded pi, whose cosine is not exactly zero.
    OBMtx33Rot(&rot, 3.14159265f / 2.0f);
    float x = 0.0f;
    float y = 0.0f;
    Apply(rot, 1.0f, 0.0f, &x, &y);
    EXPECT_NEAR(x, 0.0f, 1e-6f);
    EXPECT_NEAR(y, 1.0f, 1e-6f);

    // Scale, then rotate, then move: the game's order for every sprite.
    OBMtx33 scale;
    OBMtx33Scale(&scale, 4.0f, 2.0f);
    OBMtx33 turned;
    OBMtx33Concat(&turned, &rot, &scale);
    OBMtx33 placed;
    // (1,1) is scaled to (4,2) and rotated to (-2,4), and TransApply then adds (100,-50), giving
    // (98,-46).
    OBMtx33TransApply(&placed, &turned, 100.0f, -50.0f);
    Apply(placed, 1.0f, 1.0f, &x, &y);
    EXPECT_NEAR(x, 100.0f - 2.0f, 1e-4f);
    EXPECT_NEAR(y, -50.0f + 4.0f, 1e-4f);

    OBMtx33 identity;
    OBMtx33Identity(&identity);
    // Applying a translation to the identity must give exactly the pure translation matrix.
    OBMtx33TransApply(&placed, &identity, 7.0f, 8.0f);
    OBMtx33 expected;
    OBMtx33Trans(&expected, 7.0f, 8.0f);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_FLOAT_EQ(placed.m[r][c], expected.m[r][c]);
        }
    }
}

TEST(HelperTest, ClampKnownAnswers) {
    struct Case {
        float value, low, high, expected;
    };
    // The cases cover inside, below, above, both ends (which are inclusive) and a wholly negative
    // range; EXPECT_EQ is exact because the clamped result is one of its inputs.
    const Case cases[] = {
        {5.0f, 0.0f, 10.0f, 5.0f}, {-1.0f, 0.0f, 10.0f, 0.0f}, {11.0f, 0.0f, 10.0f, 10.0f},
        {0.0f, 0.0f, 10.0f, 0.0f}, {10.0f, 0.0f, 10.0f, 10.0f}, {-0.5f, -1.0f, -0.25f, -0.5f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OBClamp(c.value, c.low, c.high), c.expected) << c.value;
    }
}

TEST(HelperTest, RandFloatIsUniformInZeroToOne) {
    constexpr int Draws = 100000;
    constexpr int Bins = 10;
    int counts[Bins] = {};
    double sum = 0.0;
    for (int i = 0; i < Draws; ++i) {
        const float value = OBRandFloat();
        ASSERT_GE(value, 0.0f);
        ASSERT_LT(value, 1.0f);
        sum += value;
        // The asserts above guarantee value*Bins lies in [0,10), so the index is 0 to 9.
        ++counts[static_cast<int>(value * Bins)];
    }
    // The mean of 100000 uniform draws has a standard deviation near 0.0009, so 0.01 allows about
    // eleven of them.
    EXPECT_NEAR(sum / Draws, 0.5, 0.01);
    for (int count : counts) {
        // Each bin expects 10000 draws with a binomial spread near 95, so the margin of 1000 is
        // about ten spreads.
        EXPECT_NEAR(count, Draws / Bins, Draws / Bins / 10);
    }
}

}  // namespace
