// The process-wide random generator for draws outside a battle's rules (the
// cosmetic clouds and screen shake, room numbers, a fresh single-player
// seed): the same generator as the battle's stream (sim/random.h), so a seed
// drawn here reads the same everywhere. The platform's rand is never used.
#pragma once

#include <cstdint>

#include "sim/random.h"

constexpr int CRandMax = RandomMax;

// Seeds the process-wide generator (the interface of srand).
void CRandSeed(unsigned seed);
// Next value in 0..CRandMax (the interface of rand).
int CRand();

// A private sequence of the same generator, for draws that must repeat with
// a seed but must not shift any other sequence (the computer player's aim).
using CRandStream = RandomStream;

// Next value in 0..CRandMax of the stream.
int CRandFrom(CRandStream& stream);
