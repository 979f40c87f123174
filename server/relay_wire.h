// What the relay speaks: one text message per UDP datagram, no terminator,
// at most MaxDatagramBytes bytes. Words are separated by single spaces.
//
//   client -> relay                      relay -> client
//   HOST ROOM4821 Alice                  WAITING
//   JOIN ANY Bob | JOIN ROOM4821 Bob     ROOM_JOINED ROOM4821 203.0.113.7  (to both members,
//                                        each naming the other) | NO_ROOM
//   LEAVE ROOM4821                       HOST_LEFT (to the joiner) | PLAYER_LEFT (to the host)
//   HEARTBEAT ROOM4821 | "HEARTBEAT "    ALIVE
//   LEADERBOARD_REQUEST                  LEADERBOARD_DATA Alice:12|Bob:7
//   anything else, e.g.                  forwarded unchanged to the other member
//   POS 100.000000 400.000000 0.000000 1
//
// The client sorts the relay's datagrams by the keywords they contain, so
// ALIVE matches none of them: it only resets the client's silence timer.
// The room word of LEAVE and HEARTBEAT is informational; the relay knows a
// client by its address and port.
#pragma once

#include <cstdint>

constexpr int32_t MaxDatagramBytes = 1024;     // larger datagrams are dropped whole
constexpr int32_t MaxNameBytes = 16;           // player name in HOST/JOIN
constexpr int32_t MaxRoomNameBytes = 32;       // room word in HOST/JOIN
constexpr int32_t MaxLeaderboardRows = 10;     // rows in one LEADERBOARD_DATA
constexpr int32_t MaxAddressTextBytes = 16;    // "255.255.255.255" and its terminator
// The longest text the relay itself composes (LEADERBOARD_DATA with ten full
// rows is about 300 bytes).
constexpr int32_t MaxReplyBytes = 384;

constexpr uint16_t DefaultRelayPort = 7777;

// 1 to MaxNameBytes bytes of printable ASCII without space, ':' or '|'
// (a colon or a bar would break the leaderboard rows).
bool IsValidPlayerName(const char* text, int32_t length);
// A player name from HOST/JOIN is stored cut, as the game cuts the names it
// shows: its bytes that a valid name may hold, at most MaxNameBytes of them.
// Usable when at least one byte is kept.
bool IsCuttablePlayerName(const char* text, int32_t length);
// Writes the cut name (always valid when the text is usable) and its
// terminator to out; returns its length.
int32_t CutPlayerName(const char* text, int32_t length, char out[MaxNameBytes + 1]);
// 1 to MaxRoomNameBytes bytes of printable ASCII without space.
bool IsValidRoomName(const char* text, int32_t length);
// Dotted form of an IPv4 address given in host byte order; returns the length.
int32_t FormatAddress(uint32_t address, char out[MaxAddressTextBytes]);
// Strict dotted quad ("10.0.0.1"); false for anything else.
bool ParseAddress(const char* text, uint32_t* address);
