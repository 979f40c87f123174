#include "sim/random.h"

void RandomSeed(RandomStream& stream, unsigned seed) {
    stream.state = seed;
}

// 15 bits of output taken from bits 16..30 of the state.
int RandomNext(RandomStream& stream) {
    stream.state = stream.state * 1103515245u + 12345u;
    return static_cast<int>((stream.state / 65536u) % 32768u);
}
