// What the relay speaks: one text message per UDP datagram, no terminator,
// at most MaxDatagramBytes bytes. Words are separated by single spaces.
//
//   client -> relay                          relay -> client
//   HOST ROOM4821 Alice 5f3a9c1e0b2d 17      WAITING ROOM4821 17 | TOKEN 5f3a9c1e0b2d
//   JOIN ANY Bob 000000000000 18             TOKEN 9d41c07a3e55 (the token was wrong)
//   JOIN ANY Bob 9d41c07a3e55 18             ROOM_JOINED ROOM4821 203.0.113.7 18 (to both
//   JOIN ROOM4821 Bob 9d41c07a3e55 18          members, each naming the other and its own
//                                            request number) | NO_ROOM 18
//   LEAVE ROOM4821                           HOST_LEFT (to the joiner) | PLAYER_LEFT (to the host)
//   HEARTBEAT ROOM4821 17 | "HEARTBEAT "     ALIVE | GONE ROOM4821 17 (sender in no room) |
//                                            MODERATOR (instead of ALIVE, to a member
//                                              whose name and address a moderator grant
//                                              covers: its game may use the cheats)
//   LEADERBOARD_REQUEST                      LEADERBOARD_DATA Alice:12|Bob:7
//   WIN (the sender's game saw the other     WIN_ACK once the result is settled:
//     tank destroyed; repeated until            the other member confirmed (counted
//     WIN_ACK)                                  when the claimant fired), or both
//                                               claimed, or nobody had fired
//   LOSE (the other member's game agrees     WIN_ACK to both members once settled;
//     it lost; repeated until WIN_ACK)          LOSE is never forwarded
//   anything else, e.g.                      forwarded unchanged to the other member
//   POS 100.000000 400.000000 0.000000 1
//
// Proof of address. HOST and JOIN carry a token and the client's request
// number. The token is the relay's keyed hash of the sender's address and
// port, so only a client that receives the relay's datagrams can know it. A
// HOST or JOIN whose token is missing or wrong is answered with the right one
// ("TOKEN " + TokenChars hex digits), and only when that answer is no longer
// than the request; nothing else happens. A client therefore sends its first
// request with a token of TokenChars zeros, learns the token and repeats the
// request with it. Nothing else is ever sent to an address outside every
// room except ALIVE and GONE, both shorter than the HEARTBEAT they answer.
//
// Repeated requests. A client repeats HOST and JOIN until answered and
// numbers each search (the request number, an unsigned 32-bit decimal, grows
// with every new search). A request with the number of the one that made the
// sender a member is answered again the same way (WAITING, or ROOM_JOINED
// for the joiner) and changes nothing; an older number is ignored; a newer
// one is a new search and leaves the old room first. The answers carry the
// number, so a game ignores answers to a search it has given up.
//
// A host whose ROOM_JOINED was lost learns of the pairing from the answer to
// its next HEARTBEAT (ROOM_JOINED again, until it sends something to the
// other member); a host whose joiner left is answered PLAYER_LEFT instead of
// ALIVE. A client whose room the relay does not know (it restarted, or
// removed the client) is answered GONE with the heartbeat's words.
//
// The client sorts the relay's datagrams by their first word, so ALIVE
// matches none of its cases: it only resets the client's silence timer.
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
constexpr int32_t TokenChars = 12;             // hex digits of the address token (48 bits)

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
