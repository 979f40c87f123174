/*
 * Continues an FNV-1a sum byte by byte (xor, then multiply), so digests can be chained across
 * calls.
 */
#include "sim/digest.h"

uint32_t DigestBytes(uint32_t sum, const void* data, size_t size) {
    constexpr uint32_t Prime = 16777619u;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        sum = (sum ^ bytes[i]) * Prime;
    }
    return sum;
}
