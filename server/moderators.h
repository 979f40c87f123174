// Moderator grants: the operator's list of player names allowed to send the
// match-changing CHEAT_ messages, each tied to the addresses it may connect
// from. A name alone never grants anything.
//
// File format, one grant per line:
//   @wpkf 127.0.0.1        one address
//   @cufnz 192.168.1.      whole leading octets ("10." is 10.0.0.0/8)
//   @ogjjez 10.0.0.0/8     CIDR
//   # a comment line; a trailing "# ..." after a grant is a comment too
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "server/relay_wire.h"

constexpr int32_t MaxModeratorGrants = 256;
constexpr int32_t MaxModeratorLineBytes = 256;

struct ModeratorGrant {
    char name[MaxNameBytes + 1];  // a valid player name, terminated
    int32_t nameLength;
    uint32_t network;  // host byte order, bits outside mask are zero
    uint32_t mask;     // host byte order; 0 matches every address
};

// Loaded once at start-up; empty grants nobody.
struct ModeratorList {
    ModeratorGrant grants[MaxModeratorGrants];
    int32_t count;
};

enum class ModeratorLineKind { Blank, Grant, Invalid };

// "127.0.0.1", "192.168.1." or "10.0.0.0/8" into a network and mask.
bool ParseAddressPattern(const char* text, uint32_t* network, uint32_t* mask);
// One line of the file (without its newline).
ModeratorLineKind ParseModeratorLine(const char* line, ModeratorGrant* grant);
// Reads the file into list. Invalid lines, and grants beyond MaxModeratorGrants,
// are reported on log (when not null) and skipped. False, with *error set,
// only when the file cannot be read.
bool LoadModerators(const char* path, ModeratorList* list, FILE* log, std::string* error);
// True when a grant has exactly this name (case-sensitive) and covers the address.
bool IsModerator(const ModeratorList* list, const char* name, int32_t nameLength, uint32_t address);
