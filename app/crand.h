// The shared random generator: the C library's srand/rand interface with a
// maximum of 32767, identical on every platform and compiler, so two peers
// seeded with the same master seed draw the same world. The platform's rand
// is never used.
#pragma once

#include <cstdint>

constexpr int CRandMax = 32767;

// Seeds the process-wide generator (the interface of srand).
void CRandSeed(unsigned seed);
// Next value in 0..CRandMax (the interface of rand).
int CRand();

// A private sequence of the same generator, for draws that must repeat with
// a seed but must not shift the shared sequence (the computer player's aim).
struct CRandStream {
    uint32_t state = 1;
};

// Next value in 0..CRandMax of the stream.
int CRandFrom(CRandStream& stream);
