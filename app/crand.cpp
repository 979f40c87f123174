#include "app/crand.h"

#include <cstdint>

namespace {
// The generator state; 1 before the first seeding, as the C library has it.
uint32_t randState = 1;
}  // namespace

void CRandSeed(unsigned seed) {
    randState = seed;
}

// The linear congruential generator of the C standard's reference rand:
// 32-bit state, 15 bits of output taken from bits 16..30.
int CRand() {
    randState = randState * 1103515245u + 12345u;
    return static_cast<int>((randState / 65536u) % 32768u);
}
