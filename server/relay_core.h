// The relay's message handler: rooms, pairing, forwarding, liveness, wins and
// flood limits, with no socket and no clock of its own. The server loop feeds
// it every received datagram with the time, and sends what it puts in the
// outbox. Tests drive it the same way with a fixed clock.
//
// Rooms: "HOST room name" opens a room (reply WAITING); "JOIN ANY name" pairs
// with the oldest open room, "JOIN room name" with the oldest open room of that
// name, else NO_ROOM. Once paired, both members get ROOM_JOINED with the room
// and the other member's address, and every other datagram of one member goes
// unchanged to the other. A client is in at most one room: HOST or JOIN first
// leaves the room it is in. When the host leaves, the room closes and the
// joiner gets HOST_LEFT; when the joiner leaves, the host gets PLAYER_LEFT and
// the room is open again.
//
// What is never forwarded: datagrams from addresses in no paired room; CHEAT_
// from a member without a moderator grant; text the client would take for the
// relay's own replies (ROOM_JOINED, WAITING, NO_ROOM, HOST_LEFT, PLAYER_LEFT,
// LEADERBOARD_DATA anywhere in it), so a peer cannot pose as the relay;
// control bytes; more than MaxDatagramBytes. No reply to an address outside
// every room is longer than the request that caused it.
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
};

// One member of a room; the slot is free while key is 0.
struct RelayClient {
    uint64_t key;                   // address << 16 | port
    int64_t lastHeardMs;            // last datagram accepted from it
    int32_t room;                   // its room
    int32_t nextInBucket;           // next client of the same hash bucket; -1 ends
    int32_t nextFree;               // free-slot chain while the slot is free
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

// Index of the client at this endpoint, -1 when it is in no room.
int32_t FindRelayClient(const RelayState* state, RelayEndpoint endpoint);
