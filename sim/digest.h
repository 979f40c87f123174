// The one digest of the battle's state (32-bit FNV-1a): the landscape's
// digest printed at the end of every battle, the sums two online games
// compare after a shot, and the whole battle's digest are all made with it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t DigestStart = 2166136261u;

// The digest `sum` continued over `size` bytes.
uint32_t DigestBytes(uint32_t sum, const void* data, size_t size);
