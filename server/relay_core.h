// The relay's message handler: rooms, pairing, forwarding, liveness, wins and
// flood limits, with no socket and no clock of its own. The server loop feeds
// it every received datagram with the time, and sends what it puts in the
// outbox. Tests drive it the same way with a fixed clock.
//
// Rooms: "HOST room name token number version" opens a room (reply WAITING
// with the member's session secret); "JOIN ANY ..." pairs with the oldest
// open room whose host is alive, "JOIN room ..." with the room of that name
// when it is open, else NO_ROOM. Room names are unique among the rooms in
// use: a HOST naming one is answered ROOM_TAKEN. A wrong or missing token
// only earns the right one, another version only VERSION, a request that
// would give one address more than MaxMembersPerAddress members only
// TOO_MANY (relay_wire.h). Once paired, both members get ROOM_JOINED with
// the room and the other member's address, and every other datagram of one
// member goes to the other without its session prefix. A client is in at
// most one room: HOST or JOIN with a new request number first leaves the room
// it is in. When the host leaves, the room closes and the joiner gets
// HOST_LEFT; when the joiner leaves, the host gets PLAYER_LEFT and the room is
// open again.
//
// Sessions: a member is known by its secret, not by its address. A datagram
// without the right session prefix changes nothing (only HOST, JOIN and a
// stranger's HEARTBEAT are read without one). A member's secret from another
// address is answered "MOVE token" (shorter than what came in) and nothing
// else; the member moves to the new address once "MOVED token" comes back
// from there with its secret.
//
// What is never forwarded: datagrams from addresses in no paired room; CHEAT_
// from a member without a moderator grant; text the client would take for the
// relay's own replies (ROOM_JOINED, WAITING, NO_ROOM, HOST_LEFT, PLAYER_LEFT,
// LEADERBOARD_DATA, TOKEN, GONE, WIN_ACK, ALIVE, MODERATOR as the first word),
// so a peer cannot pose as the relay;
// control bytes; more than MaxDatagramBytes; LOSE. No reply to an address
// outside every room is longer than the request that caused it, and such an
// address gets at most one reply per datagram unless its HOST or JOIN carried
// its token.
//
// Wins: a WIN from a member is forwarded to the other member, whose game
// answers LOSE when it agrees. The win is counted for the claimant then, once
// per pairing, and only when both members fired (MISSILE_SPAWN) in the
// pairing, the pairing is at least MinCountedMatchMs old, and the two names
// have fewer than MaxCountedWinsPerPair counted wins in the last hour. Two
// claimants, or a win that fails these, count nothing and are logged. A WIN
// in a pairing where nobody fired is not even forwarded. A win that counts
// goes to the settled queue and is answered only once the store reports it
// committed (ResultStored): then both members hear WIN_ACK. Until then further
// WIN and LOSE of the pairing are dropped, so both games keep repeating
// theirs. A result that counts nothing is answered WIN_ACK at once, and every
// WIN or LOSE after the answer is answered WIN_ACK again, so both games stop
// repeating theirs.
//
// Several relays: every opening and closing of a waiting room goes to the
// room-change queue for the shared directory, and the server keeps the
// rooms waiting on other relays in remoteRooms. A JOIN that finds no room
// here but one there is answered REDIRECT with that relay's address
// (relay_wire.h); the game repeats its request there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "net/protocol.h"
#include "server/relay_wire.h"
#include "server/win_store.h"

struct ModeratorList;

constexpr int32_t MaxRooms = 32768;                // rooms open or paired at once
constexpr int32_t MaxClients = 2 * MaxRooms;       // members of all rooms
constexpr int32_t ClientBucketCount = 131072;      // power of two, at least 2 x MaxClients
constexpr int32_t RateSetCount = 16384;            // power of two; sets of the flood limiter
constexpr int32_t RateWays = 4;                    // addresses remembered per set
constexpr int32_t OutboxCapacity = 256;            // packets queued before a flush
constexpr int32_t MaxPacketsPerDatagram = 3;       // a JOIN that leaves a paired room: 1 + 2
constexpr int32_t MaxSettledResults = MaxRooms;    // at most one waiting result per room
constexpr int32_t MaxRoomChanges = 2 * MaxRooms;   // room changes queued between two hand-overs
// Members one IPv4 address may have at once (hosts and joiners alike): enough
// for a household or a small party behind one router, far below MaxClients.
constexpr int32_t MaxMembersPerAddress = 8;
// A waiting room whose host has been silent this long is passed over by JOIN
// ANY (its game sends a heartbeat every second); it still expires only after
// waitingTimeoutMs. The default of RelaySettings::hostAliveMs.
constexpr int64_t HostAliveMs = 3000;
// A win counts only for a match in which both members fired and that lasted
// at least this long from the pairing to the loser's confirmation (the
// lobby's countdown and the battle's start alone take about 5 s); the
// relay's default for RelaySettings::minCountedMatchMs.
constexpr int64_t MinCountedMatchMs = 15000;
// Counted wins per pair of player names in any hour, whoever won them; more
// are settled and logged but not counted.
constexpr int32_t MaxCountedWinsPerPair = 3;
constexpr int64_t CountedWinsWindowMs = 3600000;

// An IPv4 endpoint, both fields in host byte order.
struct RelayEndpoint {
    uint32_t address;
    uint16_t port;
};

struct RelaySettings {
    int64_t memberTimeoutMs = 10000;   // a paired member silent this long is removed as if it left
    int64_t waitingTimeoutMs = 60000;  // a waiting room expires when its host is silent this long
    double ratePerSecond = 200.0;      // datagrams per second per address, sustained
    double burst = 400.0;              // datagrams an idle address may send at once
    uint64_t tokenKey[2] = {0, 0};     // key of the address tokens; both 0: drawn at random
    int64_t minCountedMatchMs = MinCountedMatchMs;  // pairing to confirmation, for a win to count
    int64_t hostAliveMs = HostAliveMs;              // JOIN ANY passes over hosts silent this long
};

// One member of a room; the slot is free while key is 0. The relay knows a
// member by its secret; key is only where its datagrams go and where a
// HOST or JOIN without the secret finds it.
struct RelayClient {
    uint64_t key;                   // address << 16 | port
    uint64_t secret;                // session secret, never 0; drawn when it became a member
    int64_t lastHeardMs;            // last datagram accepted from it
    int32_t room;                   // its room
    int32_t nextInBucket;           // next client of the same address bucket; -1 ends
    int32_t nextBySecret;           // next client of the same secret bucket; -1 ends
    int32_t nextFree;               // free-slot chain while the slot is free
    uint32_t serial;                // request number of the HOST/JOIN that made it a member
    int32_t nameLength;
    char name[MaxNameBytes + 1];    // from HOST/JOIN, terminated
    bool moderator;                 // name and address match a grant
};

// A room; the slot is free while inUse is false.
struct RelayRoom {
    int32_t host;                   // client index
    int32_t joiner;                 // client index; -1 while waiting for a second player
    int32_t prevOpen, nextOpen;     // queue of waiting rooms, oldest first; -1 ends
    int32_t nextFree;               // free-slot chain while the slot is free
    int64_t pairedMs;               // when the current pairing was made
    int32_t nameLength;
    char name[MaxRoomNameBytes + 1];  // room word from HOST, terminated
    bool inUse;
    bool open;                      // waiting and in the open queue
    bool winCounted;                // a WIN was counted in the current pairing
    bool hostConfirmed;             // the host has sent something to its joiner since the pairing
    bool joinerLeft;                // open again after a joiner left; the host's heartbeat hears PLAYER_LEFT
    bool hostFired;                 // MISSILE_SPAWN from the host in the current pairing
    bool joinerFired;               // the same from the joiner
    bool resultSettled;             // the current pairing's result is decided
    bool resultStored;              // ...and needs no commit or has one: WIN and LOSE are answered WIN_ACK
    uint64_t pairing;               // serial number of the current pairing at this relay
    uint64_t directoryKey;          // this opening's key in the shared directory; unique per opening
    int32_t winClaimant;            // client index of the member whose WIN awaits the LOSE; -1 none
};

// Token bucket of one address; the slot is free while key is 0.
struct RateSlot {
    uint64_t key;
    int64_t lastMs;
    float tokens;
};

// Counters since start; the stats line prints them.
struct RelayCounters {
    uint64_t datagramsIn;
    uint64_t forwarded;        // datagrams queued to the other member
    uint64_t replies;          // texts the relay composed
    uint64_t droppedOversize;  // empty or longer than MaxDatagramBytes
    uint64_t droppedRate;      // over the per-address limit
    uint64_t droppedMalformed; // control bytes, bad HOST/JOIN, posing as the relay
    uint64_t droppedStranger;  // from an address in no paired room
    uint64_t droppedCheat;     // CHEAT_ without a moderator grant
    uint64_t droppedFull;      // no room or client slot left
    uint64_t droppedOutbox;    // outbox full and no flush
    uint64_t winsCounted;
    uint64_t winsHeld;         // results not settled because the settled queue was full
    uint64_t redirects;        // JOINs sent to a room waiting on another relay
    uint64_t roomChangesLost;  // directory changes dropped from a full queue
    uint64_t winsRefused;      // claims settled without a count (no shot, two claimants, too short)
    uint64_t winsCapped;       // confirmed wins over the pair's hourly allowance
    uint64_t tokensSent;       // TOKEN answers to HOST/JOIN without the right token
    uint64_t droppedUnproven;  // HOST/JOIN without the right token, too short for a TOKEN answer
    uint64_t bytesToUnproven;  // bytes sent to addresses outside every room without a valid token
    uint64_t droppedSession;   // a session prefix the relay does not know, or without a member's message
    uint64_t challengesSent;   // MOVE answers to a member's secret from a new address
    uint64_t membersMoved;     // members that proved a new address and were moved to it
    uint64_t refusedVersion;   // HOST/JOIN of another protocol version, answered VERSION
    uint64_t refusedBusy;      // HOST/JOIN over the per-address bound, answered TOO_MANY
    uint64_t refusedTaken;     // HOST naming a room in use, answered ROOM_TAKEN
};

// Times of the counted wins of one pair of names within the last hour, oldest first.
struct PairWins {
    int64_t timesMs[MaxCountedWinsPerPair];
    int32_t count;
};

// One datagram to send. data points either at text or at the received
// datagram being forwarded, which must stay untouched until the flush.
struct RelayPacket {
    RelayEndpoint to;
    const char* data;
    int32_t length;
    char text[MaxReplyBytes];
};

struct RelayOutbox {
    RelayPacket packets[OutboxCapacity];
    int32_t count;
    // Called when the outbox is full; must send and empty it. Null: further packets are dropped.
    void (*flush)(RelayOutbox* outbox, void* context);
    void* flushContext;
};

// A result that counts, waiting for the store.
struct SettledResult {
    uint64_t serial;      // the pairing's serial number at this relay
    int32_t room;         // the room it was played in, for ResultStored
    int32_t nameLength;
    char name[MaxNameBytes + 1];
};

// The whole relay; lives from InitRelayState to FreeRelayState. Large tables
// are allocated once at start and only the slots in use are ever touched.
struct RelayState {
    RelaySettings settings;
    const ModeratorList* moderators;  // null: nobody may send CHEAT_
    FILE* log;                        // room events; null keeps quiet

    RelayClient* clients;             // MaxClients slots
    int32_t* clientBuckets;           // ClientBucketCount chain heads by address; -1 empty
    int32_t* secretBuckets;           // ClientBucketCount chain heads by secret; -1 empty
    int32_t clientHighWater;          // slots below this have been used at least once
    int32_t freeClient;               // head of the free chain; -1 none
    int32_t clientCount;

    RelayRoom* rooms;                 // MaxRooms slots
    // Every room in use by its name, which is unique; the keys point into the rooms' own names.
    std::unordered_map<std::string_view, int32_t> roomsByName;
    std::unordered_map<uint32_t, int32_t> membersByAddress;  // members per IPv4 address, entries above 0
    std::unordered_map<uint64_t, PairWins> pairWins;         // by a hash of the two names in order
    int32_t roomHighWater;
    int32_t freeRoom;
    int32_t roomCount;
    int32_t openHead, openTail;       // queue of waiting rooms
    uint64_t nextOpenSerial;

    RateSlot* rateSlots;              // RateSetCount x RateWays

    uint64_t tokenKey[2];             // key of the address tokens (a keyed short hash)

    uint64_t nextPairing;             // serial number of the next pairing
    uint64_t nextDirectoryKey;        // key of the next opening in the shared directory

    SettledResult* settled;           // MaxSettledResults; the server hands them to the store
    int32_t settledCount;
    DirectoryChange* roomChanges;     // MaxRoomChanges; the server hands them to the store
    int32_t roomChangeCount;
    RemoteRoom* remoteRooms;          // rooms waiting on other relays, oldest first; owned by the server
    int32_t remoteRoomCount;

    RelayCounters counters;
    char leaderboardReply[MaxReplyBytes];  // "LEADERBOARD_DATA ...", as the store last read it
    int32_t leaderboardReplyLength;
};

// Allocates the tables; the board starts empty. False when memory runs out.
bool InitRelayState(RelayState* state, const RelaySettings& settings, const ModeratorList* moderators, FILE* log);
void FreeRelayState(RelayState* state);

// Handles one datagram of length bytes (more than MaxDatagramBytes means it
// arrived truncated) from from at nowMs (a monotonic clock in milliseconds).
// Appends at most MaxPacketsPerDatagram packets to outbox.
void HandleRelayDatagram(RelayState* state, RelayEndpoint from, const char* data, int32_t length, int64_t nowMs,
                         RelayOutbox* outbox);
// Removes silent members and expired waiting rooms, telling the other member.
void SweepRelay(RelayState* state, int64_t nowMs, RelayOutbox* outbox);
// The store committed the result of pairing serial, played in room: both
// members of that pairing, when still there, hear WIN_ACK.
void ResultStored(RelayState* state, int32_t room, uint64_t serial, RelayOutbox* outbox);
// The reply LEADERBOARD_REQUEST gets from now on.
void SetLeaderboardReply(RelayState* state, const char* text, int32_t length);

// The token of an endpoint: TokenChars lower-case hex digits and a terminator.
void FormatRelayToken(const RelayState* state, RelayEndpoint endpoint, char out[TokenChars + 1]);

// Index of the client at this endpoint, -1 when it is in no room.
int32_t FindRelayClient(const RelayState* state, RelayEndpoint endpoint);
// The session prefix of a member: SessionPrefixBytes - 1 characters
// (marker and hex digits, no space) and a terminator.
void FormatSessionPrefix(uint64_t secret, char out[SessionPrefixBytes]);
