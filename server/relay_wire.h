// What the relay speaks: one text message per UDP datagram, no terminator,
// at most MaxDatagramBytes bytes. Words are separated by single spaces.
//
//   client -> relay                          relay -> client
//   HOST ROOM4821 Alice 5f3a9c1e0b2d 17 2    WAITING ROOM4821 17 8c1d0e5f3a9b2c47 | TOKEN 5f3a9c1e0b2d
//   JOIN ANY Bob 000000000000 18 2           TOKEN 9d41c07a3e55 (the token was wrong)
//   JOIN ANY Bob 9d41c07a3e55 18 2           ROOM_JOINED ROOM4821 203.0.113.7 18 e04a77c3915d2b06
//   JOIN ROOM4821 Bob 9d41c07a3e55 18 2        (to both members, each naming the other, its
//                                              own request number and its own secret)
//                                            | NO_ROOM 18 | VERSION 2 | TOO_MANY 18
//                                            | REDIRECT 203.0.113.9:7778 18 (the room
//                                              waits on that relay: ask there)
//                                            | ROOM_TAKEN ROOM4821 17 (HOST only)
//   @e04a77c3915d2b06 LEAVE ROOM4821         HOST_LEFT (to the joiner) | PLAYER_LEFT (to the host)
//   @e04a77c3915d2b06 HEARTBEAT ROOM4821 18  ALIVE | GONE e04a77c3915d2b06 ROOM4821 18 (secret unknown) |
//                                            MODERATOR (instead of ALIVE, to a member
//                                              whose name and address a moderator grant
//                                              covers: its game may use the cheats)
//   HEARTBEAT ROOM4821 18 (no prefix)        GONE ROOM4821 18
//   @e04a77c3915d2b06 LEADERBOARD_REQUEST    LEADERBOARD_DATA Alice:12|Bob:7
//   @e04a77c3915d2b06 WIN (the sender's game WIN_ACK once the result is settled
//     saw the other tank destroyed;             (and, when it counts, stored): the other
//     repeated until WIN_ACK)                   member confirmed, or both claimed, or
//                                               nobody had fired
//   @8c1d0e5f3a9b2c47 LOSE (the other        WIN_ACK to both members once settled;
//     member's game agrees it lost;             LOSE is never forwarded
//     repeated until WIN_ACK)
//   @e04a77c3915d2b06 MOVED 77ab01c4d9e2     (nothing: the member now lives at the new address)
//   anything else, e.g.                      forwarded to the other member without the prefix:
//   @e04a77c3915d2b06 POS 1.0 4.0 0.0 1        POS 1.0 4.0 0.0 1
//
// Version. The last word of HOST and JOIN is the protocol version
// (ProtocolVersion in net/protocol.h). A request of any other version, or
// of the earlier forms without one ("room name token number", "room name"),
// is answered "VERSION n" with the relay's own version, and nothing else
// happens; the game shows the player that its version does not match.
//
// Proof of address. HOST and JOIN carry a token and the client's request
// number. The token is the relay's keyed hash of the sender's address and
// port, so only a client that receives the relay's datagrams can know it. A
// HOST or JOIN whose token is missing or wrong is answered with the right one
// ("TOKEN " + TokenChars hex digits), and only when that answer is no longer
// than the request; nothing else happens. A client therefore sends its first
// request with a token of TokenChars zeros, learns the token and repeats the
// request with it. Nothing is ever sent to an address outside every room
// that is longer than the datagram it answers.
//
// Sessions. WAITING and ROOM_JOINED end in the member's session secret
// (SessionSecretChars hex digits, 64 bits from the system's random source).
// From then on every datagram the member sends starts with the session
// prefix: SessionMarker, the secret, a space (SessionPrefixBytes = 18 bytes).
// The relay knows a member by this secret and strips the prefix before it
// forwards; a datagram without it, or with a secret the relay does not know,
// changes nothing for any member. HOST and JOIN are read with or without a
// prefix (their token proves the address); a heartbeat with an unknown
// secret is answered GONE naming that secret, so a GONE provoked by a
// stranger never matches the secret a game holds.
//
// Moving. When a member's secret arrives from another address (a home
// router or a mobile network gave the game a new port), the relay answers
// that address "MOVE " + the address's token, 17 bytes, shorter than any
// prefixed datagram, and drops the datagram. The game answers
// "@secret MOVED token" from the new address, and the relay moves the member
// there: its room, its pairing and its result stay as they were.
//
// Bounds. An address holds at most MaxMembersPerAddress members; a HOST or
// JOIN that would make one more is answered TOO_MANY. Room names are unique
// among the rooms in use; a HOST naming one is answered ROOM_TAKEN, and the
// game picks another name for a room it named itself.
//
// Repeated requests. A client repeats HOST and JOIN until answered and
// numbers each search (the request number, an unsigned 32-bit decimal, grows
// with every new search). A request with the number of the one that made the
// sender a member is answered again the same way (WAITING, or ROOM_JOINED
// for the joiner) and changes nothing; an older number is ignored; a newer
// one is a new search and leaves the old room first. The answers carry the
// number, so a game ignores answers to a search it has given up.
//
// Several relays. Relays that share one database list their waiting rooms
// in it. A JOIN that finds no open room here, while the directory lists one
// on another relay, is answered "REDIRECT address:port number" with that
// relay's public address; the game repeats the same search there, starting
// with the zero token since tokens differ between relays. Nothing is
// forwarded between relays. The room may be taken by the time the game
// asks: that relay then answers NO_ROOM as usual. WIN_ACK comes only once
// the relay has committed the result to its database.
//
// A host whose ROOM_JOINED was lost learns of the pairing from the answer to
// its next HEARTBEAT (ROOM_JOINED again, until it sends something to the
// other member); a host whose joiner left is answered PLAYER_LEFT instead of
// ALIVE. A client whose room the relay does not know (it restarted, or
// removed the client) is answered GONE with the heartbeat's words.
//
// The client sorts the relay's datagrams by their first word, so ALIVE
// matches none of its cases: it only resets the client's silence timer.
// The room word of LEAVE and HEARTBEAT is informational.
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
