#include <gtest/gtest.h>

#include "app/crand.h"

// The shared generator must give the same numbers everywhere: two peers build
// their world from it.
TEST(SharedRandom, KnownAnswersAfterSeeding) {
    struct Case {
        unsigned seed;
        int expected[3];
    };
    const Case cases[] = {
        {1u, {16838, 5758, 10113}},
        {4294967295u, {15929, 4409, 9862}},
    };
    for (const Case& c : cases) {
        CRandSeed(c.seed);
        for (int expected : c.expected) {
            EXPECT_EQ(CRand(), expected) << "seed " << c.seed;
        }
    }
}

TEST(SharedRandom, ReseedingRepeatsTheSequenceAndStaysInRange) {
    CRandSeed(123456789u);
    int first[200];
    for (int& value : first) {
        value = CRand();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, CRandMax);
    }
    CRandSeed(123456789u);
    for (int value : first) {
        EXPECT_EQ(CRand(), value);
    }
}
