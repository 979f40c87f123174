#include "app/crand.h"

namespace {
// The generator state; 1 before the first seeding, as the C library has it.
CRandStream shared;
}  // namespace

void CRandSeed(unsigned seed) {
    shared.state = seed;
}

int CRand() {
    return CRandFrom(shared);
}

// The linear congruential generator of the C standard's reference rand:
// 32-bit state, 15 bits of output taken from bits 16..30.
int CRandFrom(CRandStream& stream) {
    stream.state = stream.state * 1103515245u + 12345u;
    return static_cast<int>((stream.state / 65536u) % 32768u);
}
