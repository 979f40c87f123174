/*
 * Forwards the process-wide calls to one shared stream; caller-owned streams advance only
 * themselves.
 */
#include "app/crand.h"

namespace {
CRandStream shared;
}  // namespace

void CRandSeed(unsigned seed) {
    RandomSeed(shared, seed);
}

int CRand() {
    return RandomNext(shared);
}

int CRandFrom(CRandStream& stream) {
    return RandomNext(stream);
}
