// What the game and the relay both must agree on, in one place: the version
// of the messages they exchange and the shape of the session prefix. A game
// and a relay of different versions do not play together; the relay answers
// a HOST or JOIN of another version with "VERSION n" (its own number) and
// the game tells the player. Any change to a message either side sends, or
// to one the peers send each other through the relay, takes the next number.
#pragma once

#include <cstdint>

constexpr uint32_t ProtocolVersion = 2;

// Every datagram a member of a room sends starts with its session prefix:
// SessionMarker, SessionSecretChars lower-case hex digits of the secret the
// relay gave it, and a space, e.g. "@5f3a9c1e0b2d4e6f POS 1.0 2.0 0.0 1".
constexpr char SessionMarker = '@';
constexpr int32_t SessionSecretChars = 16;                        // 64 bits
constexpr int32_t SessionPrefixBytes = 1 + SessionSecretChars + 1;  // marker, digits, space
