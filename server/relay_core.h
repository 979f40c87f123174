// The relay's message handler: rooms, pairing, forwarding, liveness, wins and
// flood limits, with no socket and no clock of its own. The server loop feeds
// it every received datagram with the time, and sends what it puts in the
// outbox. Tests drive it the same way with a fixed clock.
//
// Rooms: "HOST room name token number" opens a room (reply WAITING);
// "JOIN ANY name token number" pairs with the oldest open room, "JOIN room
// name token number" with the oldest open room of that name, else NO_ROOM. A
// wrong or missing token only earns the right one (relay_wire.h). Once
// paired, both members get ROOM_JOINED with the room and the other member's
// address, and every other datagram of one member goes unchanged to the
// other. A client is in at most one room: HOST or JOIN with a new request
// number first leaves the room it is in. When the host leaves, the room closes and the
// joiner gets HOST_LEFT; when the joiner leaves, the host gets PLAYER_LEFT and
// the room is open again.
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
// per pairing, and only when the claimant fired at least one shot
// (MISSILE_SPAWN) in the pairing. Two claimants, or a claimant who never
// fired, count nothing and are logged. A WIN in a pairing where nobody fired
// is not even forwarded. Settling sends WIN_ACK to both members, and every WIN
// or LOSE after it is answered WIN_ACK, so both games stop repeating theirs.
#pragma once

#include <cstdint>
#include <cstdio>

#include "server/relay_wire.h"

struct WinStore;
struct ModeratorList;

constexpr int32_t MaxRooms = 32768;                // rooms open or paired at once
constexpr int32_t MaxClients = 2 * MaxRooms;       // members of all rooms
constexpr int32_t ClientBucketCount = 131072;      // power of two, at least 2 x MaxClients
constexpr int32_t RoomBucketCount = 65536;         // power of two, at least 2 x MaxRooms
constexpr int32_t RateSetCount = 16384;            // power of two; sets of the flood limiter
constexpr int32_t RateWays = 4;                    // addresses remembered per set
constexpr int32_t OutboxCapacity = 256;            // packets queued before a flush
constexpr int32_t MaxPacketsPerDatagram = 3;       // a JOIN that leaves a paired room: 1 + 2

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
};

// One member of a room; the slot is free while key is 0.
struct RelayClient {
    uint64_t key;                   // address << 16 | port
    int64_t lastHeardMs;            // last datagram accepted from it
    int32_t room;                   // its room
    int32_t nextInBucket;           // next client of the same hash bucket; -1 ends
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
    int32_t prevByName, nextByName; // chain of the room-name bucket; -1 ends
    int32_t nextFree;               // free-slot chain while the slot is free
    uint32_t nameHash;
    uint64_t openSerial;            // order in which rooms became open; JOIN by name takes the lowest
    int32_t nameLength;
    char name[MaxRoomNameBytes + 1];  // room word from HOST, terminated
    bool inUse;
    bool open;                      // waiting and in the open queue
    bool winCounted;                // a WIN was counted in the current pairing
    bool hostConfirmed;             // the host has sent something to its joiner since the pairing
    bool joinerLeft;                // open again after a joiner left; the host's heartbeat hears PLAYER_LEFT
    bool hostFired;                 // MISSILE_SPAWN from the host in the current pairing
    bool joinerFired;               // the same from the joiner
    bool resultSettled;             // the current pairing's result is decided; WIN is answered WIN_ACK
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
    uint64_t winsLost;         // counted but the database refused them
    uint64_t winsRefused;      // claims settled without a count (no shot, two claimants)
    uint64_t tokensSent;       // TOKEN answers to HOST/JOIN without the right token
    uint64_t droppedUnproven;  // HOST/JOIN without the right token, too short for a TOKEN answer
    uint64_t bytesToUnproven;  // bytes sent to addresses outside every room without a valid token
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

// The whole relay; lives from InitRelayState to FreeRelayState. Large tables
// are allocated once at start and only the slots in use are ever touched.
struct RelayState {
    RelaySettings settings;
    WinStore* winStore;               // null: wins are forwarded but not kept
    const ModeratorList* moderators;  // null: nobody may send CHEAT_
    FILE* log;                        // room events; null keeps quiet

    RelayClient* clients;             // MaxClients slots
    int32_t* clientBuckets;           // ClientBucketCount chain heads; -1 empty
    int32_t clientHighWater;          // slots below this have been used at least once
    int32_t freeClient;               // head of the free chain; -1 none
    int32_t clientCount;

    RelayRoom* rooms;                 // MaxRooms slots
    int32_t* roomBuckets;             // RoomBucketCount chain heads; -1 empty
    int32_t roomHighWater;
    int32_t freeRoom;
    int32_t roomCount;
    int32_t openHead, openTail;       // queue of waiting rooms
    uint64_t nextOpenSerial;

    RateSlot* rateSlots;              // RateSetCount x RateWays

    uint64_t tokenKey[2];             // SipHash key of the address tokens

    RelayCounters counters;
    char leaderboardReply[MaxReplyBytes];  // "LEADERBOARD_DATA ..." as of the last counted win
    int32_t leaderboardReplyLength;
};

// Allocates the tables and reads the board once. False when memory runs out.
bool InitRelayState(RelayState* state, const RelaySettings& settings, WinStore* winStore,
                    const ModeratorList* moderators, FILE* log);
void FreeRelayState(RelayState* state);

// Handles one datagram of length bytes (more than MaxDatagramBytes means it
// arrived truncated) from from at nowMs (a monotonic clock in milliseconds).
// Appends at most MaxPacketsPerDatagram packets to outbox.
void HandleRelayDatagram(RelayState* state, RelayEndpoint from, const char* data, int32_t length, int64_t nowMs,
                         RelayOutbox* outbox);
// Removes silent members and expired waiting rooms, telling the other member.
void SweepRelay(RelayState* state, int64_t nowMs, RelayOutbox* outbox);
// Re-reads the best rows into leaderboardReply.
void RefreshLeaderboardReply(RelayState* state);

// The token of an endpoint: TokenChars lower-case hex digits and a terminator.
void FormatRelayToken(const RelayState* state, RelayEndpoint endpoint, char out[TokenChars + 1]);

// Index of the client at this endpoint, -1 when it is in no room.
int32_t FindRelayClient(const RelayState* state, RelayEndpoint endpoint);
