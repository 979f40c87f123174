// The battle's random stream: the C library's reference rand (a 32-bit
// linear congruential state, values 0..RandomMax), identical on every
// platform and compiler, so two games seeded alike draw alike. A stream is a
// plain value: copying a battle copies where its stream stands.
#pragma once

#include <cstdint>

constexpr int RandomMax = 32767;

struct RandomStream {
    uint32_t state = 1;  // 1 before the first seeding, as the C library has it
};

// Seeds the stream (the interface of srand).
void RandomSeed(RandomStream& stream, unsigned seed);
// Next value in 0..RandomMax (the interface of rand).
int RandomNext(RandomStream& stream);
