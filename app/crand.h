// The shared random generator: the C library's srand/rand interface with a
// maximum of 32767, identical on every platform and compiler, so two peers
// seeded with the same master seed draw the same world. The platform's rand
// is never used.
#pragma once

constexpr int CRandMax = 32767;

// Seeds the process-wide generator (the interface of srand).
void CRandSeed(unsigned seed);
// Next value in 0..CRandMax (the interface of rand).
int CRand();
