// Operator log of the relay: one line per event, each beginning with a UTC
// timestamp and the tag "[Relay]".
#pragma once

#include <cstdio>

// Writes "2025-01-31T12:00:00Z [Relay] " + the formatted text + "\n" to out and
// flushes it; nothing when out is null.
void RelayLog(FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
