#include "server/relay_core.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server/moderators.h"
#include "server/relay_log.h"
#include "server/win_store.h"

namespace {

// ---------------------------------------------------------------------------
// Keys, hashes and the outbox

uint64_t EndpointKey(RelayEndpoint endpoint) {
    return (static_cast<uint64_t>(endpoint.address) << 16) | endpoint.port;
}

RelayEndpoint KeyEndpoint(uint64_t key) {
    return RelayEndpoint{static_cast<uint32_t>(key >> 16), static_cast<uint16_t>(key & 0xFFFFu)};
}

uint32_t HashKey(uint64_t key) {
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32);
}

uint32_t HashName(const char* text, int32_t length) {
    uint32_t hash = 2166136261u;
    for (int32_t i = 0; i < length; ++i) {
        hash = (hash ^ static_cast<uint8_t>(text[i])) * 16777619u;
    }
    return hash;
}

// "Alice@203.0.113.7:5000" for the log.
struct MemberText {
    char text[MaxNameBytes + 1 + MaxAddressTextBytes + 8];
};

MemberText DescribeMember(const RelayClient& client) {
    MemberText out = {};
    char address[MaxAddressTextBytes] = {};
    const RelayEndpoint endpoint = KeyEndpoint(client.key);
    FormatAddress(endpoint.address, address);
    std::snprintf(out.text, sizeof out.text, "%s@%s:%u", client.name, address, static_cast<unsigned>(endpoint.port));
    return out;
}

RelayPacket* NextPacket(RelayState* state, RelayOutbox* outbox) {
    if (outbox->count >= OutboxCapacity && outbox->flush) {
        outbox->flush(outbox, outbox->flushContext);
    }
    if (outbox->count >= OutboxCapacity) {
        ++state->counters.droppedOutbox;
        return nullptr;
    }
    return &outbox->packets[outbox->count++];
}

void QueueText(RelayState* state, RelayOutbox* outbox, RelayEndpoint to, const char* text, int32_t length) {
    RelayPacket* packet = NextPacket(state, outbox);
    if (!packet) {
        return;
    }
    length = std::min(length, MaxReplyBytes);
    std::memcpy(packet->text, text, static_cast<size_t>(length));
    packet->to = to;
    packet->data = packet->text;
    packet->length = length;
    ++state->counters.replies;
}

void QueueWord(RelayState* state, RelayOutbox* outbox, RelayEndpoint to, const char* word) {
    QueueText(state, outbox, to, word, static_cast<int32_t>(std::strlen(word)));
}

void QueueForward(RelayState* state, RelayOutbox* outbox, RelayEndpoint to, const char* data, int32_t length) {
    RelayPacket* packet = NextPacket(state, outbox);
    if (!packet) {
        return;
    }
    packet->to = to;
    packet->data = data;
    packet->length = length;
    ++state->counters.forwarded;
}

// ---------------------------------------------------------------------------
// Flood limit: a token bucket per address and port, in a set-associative
// table; an address not seen recently gives its slot to a newcomer.

bool AllowDatagram(RelayState* state, uint64_t key, int64_t nowMs) {
    RateSlot* set = &state->rateSlots[static_cast<size_t>(HashKey(key) & (RateSetCount - 1)) * RateWays];
    RateSlot* victim = &set[0];
    for (int32_t way = 0; way < RateWays; ++way) {
        RateSlot& slot = set[way];
        if (slot.key == key) {
            const int64_t elapsedMs = std::max<int64_t>(0, nowMs - slot.lastMs);
            const double refilled =
                slot.tokens + static_cast<double>(elapsedMs) * state->settings.ratePerSecond / 1000.0;
            slot.tokens = static_cast<float>(std::min(refilled, state->settings.burst));
            slot.lastMs = std::max(slot.lastMs, nowMs);
            if (slot.tokens < 1.0f) {
                return false;
            }
            slot.tokens -= 1.0f;
            return true;
        }
        if (victim->key != 0 && (slot.key == 0 || slot.lastMs < victim->lastMs)) {
            victim = &slot;
        }
    }
    victim->key = key;
    victim->lastMs = nowMs;
    victim->tokens = static_cast<float>(state->settings.burst - 1.0);
    return true;
}

// ---------------------------------------------------------------------------
// Clients

int32_t FindClientByKey(const RelayState* state, uint64_t key) {
    for (int32_t i = state->clientBuckets[HashKey(key) & (ClientBucketCount - 1)]; i >= 0;
         i = state->clients[i].nextInBucket) {
        if (state->clients[i].key == key) {
            return i;
        }
    }
    return -1;
}

int32_t AddClient(RelayState* state, uint64_t key, const char* name, int32_t nameLength, int32_t room, int64_t nowMs) {
    int32_t index = -1;
    if (state->freeClient >= 0) {
        index = state->freeClient;
        state->freeClient = state->clients[index].nextFree;
    } else if (state->clientHighWater < MaxClients) {
        index = state->clientHighWater++;
    } else {
        return -1;
    }
    RelayClient& client = state->clients[index];
    client = RelayClient{};
    client.key = key;
    client.lastHeardMs = nowMs;
    client.room = room;
    client.nextFree = -1;
    client.nameLength = CutPlayerName(name, nameLength, client.name);
    client.moderator = IsModerator(state->moderators, client.name, client.nameLength, KeyEndpoint(key).address);
    int32_t& head = state->clientBuckets[HashKey(key) & (ClientBucketCount - 1)];
    client.nextInBucket = head;
    head = index;
    ++state->clientCount;
    return index;
}

void RemoveClient(RelayState* state, int32_t index) {
    RelayClient& client = state->clients[index];
    int32_t* link = &state->clientBuckets[HashKey(client.key) & (ClientBucketCount - 1)];
    while (*link != index) {
        link = &state->clients[*link].nextInBucket;
    }
    *link = client.nextInBucket;
    client = RelayClient{};
    client.nextInBucket = -1;
    client.nextFree = state->freeClient;
    state->freeClient = index;
    --state->clientCount;
}

// ---------------------------------------------------------------------------
// Rooms

void LinkOpen(RelayState* state, int32_t index) {
    RelayRoom& room = state->rooms[index];
    room.open = true;
    room.openSerial = state->nextOpenSerial++;
    room.nextOpen = -1;
    room.prevOpen = state->openTail;
    if (state->openTail >= 0) {
        state->rooms[state->openTail].nextOpen = index;
    } else {
        state->openHead = index;
    }
    state->openTail = index;
}

void UnlinkOpen(RelayState* state, int32_t index) {
    RelayRoom& room = state->rooms[index];
    if (!room.open) {
        return;
    }
    if (room.prevOpen >= 0) {
        state->rooms[room.prevOpen].nextOpen = room.nextOpen;
    } else {
        state->openHead = room.nextOpen;
    }
    if (room.nextOpen >= 0) {
        state->rooms[room.nextOpen].prevOpen = room.prevOpen;
    } else {
        state->openTail = room.prevOpen;
    }
    room.open = false;
    room.prevOpen = room.nextOpen = -1;
}

int32_t AddRoom(RelayState* state, const char* name, int32_t nameLength) {
    int32_t index = -1;
    if (state->freeRoom >= 0) {
        index = state->freeRoom;
        state->freeRoom = state->rooms[index].nextFree;
    } else if (state->roomHighWater < MaxRooms) {
        index = state->roomHighWater++;
    } else {
        return -1;
    }
    RelayRoom& room = state->rooms[index];
    room = RelayRoom{};
    room.host = room.joiner = -1;
    room.prevOpen = room.nextOpen = room.nextFree = -1;
    room.inUse = true;
    room.nameLength = nameLength;
    std::memcpy(room.name, name, static_cast<size_t>(nameLength));
    room.name[nameLength] = '\0';
    room.nameHash = HashName(name, nameLength);
    int32_t& head = state->roomBuckets[room.nameHash & (RoomBucketCount - 1)];
    room.prevByName = -1;
    room.nextByName = head;
    if (head >= 0) {
        state->rooms[head].prevByName = index;
    }
    head = index;
    ++state->roomCount;
    return index;
}

void RemoveRoom(RelayState* state, int32_t index) {
    UnlinkOpen(state, index);
    RelayRoom& room = state->rooms[index];
    if (room.prevByName >= 0) {
        state->rooms[room.prevByName].nextByName = room.nextByName;
    } else {
        state->roomBuckets[room.nameHash & (RoomBucketCount - 1)] = room.nextByName;
    }
    if (room.nextByName >= 0) {
        state->rooms[room.nextByName].prevByName = room.prevByName;
    }
    room = RelayRoom{};
    room.host = room.joiner = -1;
    room.prevOpen = room.nextOpen = room.prevByName = room.nextByName = -1;
    room.nextFree = state->freeRoom;
    state->freeRoom = index;
    --state->roomCount;
}

// The open room of this name that has waited longest; -1 when none.
int32_t FindOpenRoom(const RelayState* state, const char* name, int32_t nameLength) {
    const uint32_t hash = HashName(name, nameLength);
    int32_t best = -1;
    for (int32_t i = state->roomBuckets[hash & (RoomBucketCount - 1)]; i >= 0; i = state->rooms[i].nextByName) {
        const RelayRoom& room = state->rooms[i];
        if (room.open && room.nameHash == hash && room.nameLength == nameLength &&
            std::memcmp(room.name, name, static_cast<size_t>(nameLength)) == 0 &&
            (best < 0 || room.openSerial < state->rooms[best].openSerial)) {
            best = i;
        }
    }
    return best;
}

// Takes a member out of its room and tells the other member: the host's
// leaving closes the room, the joiner's leaving opens it again.
void RemoveMember(RelayState* state, int32_t clientIndex, const char* why, RelayOutbox* outbox) {
    const int32_t roomIndex = state->clients[clientIndex].room;
    RelayRoom& room = state->rooms[roomIndex];
    const MemberText member = DescribeMember(state->clients[clientIndex]);
    if (room.host == clientIndex) {
        if (room.joiner >= 0) {
            const int32_t joiner = room.joiner;
            QueueWord(state, outbox, KeyEndpoint(state->clients[joiner].key), "HOST_LEFT");
            RelayLog(state->log, "room %s closed: host %s %s; %s released", room.name, member.text, why,
                     DescribeMember(state->clients[joiner]).text);
            RemoveClient(state, joiner);
        } else {
            RelayLog(state->log, "room %s closed: host %s %s", room.name, member.text, why);
        }
        RemoveRoom(state, roomIndex);
    } else {
        QueueWord(state, outbox, KeyEndpoint(state->clients[room.host].key), "PLAYER_LEFT");
        RelayLog(state->log, "room %s: %s %s; waiting for a new player", room.name, member.text, why);
        room.joiner = -1;
        room.winCounted = false;
        LinkOpen(state, roomIndex);
    }
    RemoveClient(state, clientIndex);
}

// ---------------------------------------------------------------------------
// Messages

bool WordIs(const char* word, int32_t wordLength, const char* expected) {
    const size_t length = std::strlen(expected);
    return static_cast<size_t>(wordLength) == length && std::memcmp(word, expected, length) == 0;
}

bool HasControlBytes(const char* data, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t c = static_cast<uint8_t>(data[i]);
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

// True when the first word is a keyword the client only accepts from the
// relay. Clients classify a datagram by its first word, so a chat line that
// merely mentions such a word is harmless and travels on.
bool PosesAsRelay(const char* data, int32_t length) {
    static const char* const keywords[] = {"ROOM_JOINED", "WAITING", "NO_ROOM", "HOST_LEFT", "PLAYER_LEFT",
                                           "LEADERBOARD_DATA"};
    const char* space = static_cast<const char*>(std::memchr(data, ' ', static_cast<size_t>(length)));
    const int32_t wordLength = space ? static_cast<int32_t>(space - data) : length;
    for (const char* keyword : keywords) {
        if (WordIs(data, wordLength, keyword)) {
            return true;
        }
    }
    return false;
}

// Splits "room name" (the text after "HOST " or "JOIN ") and checks both words.
bool ParseRoomAndName(const char* text, int32_t length, const char** room, int32_t* roomLength, const char** name,
                      int32_t* nameLength) {
    const char* space = static_cast<const char*>(std::memchr(text, ' ', static_cast<size_t>(length)));
    if (!space) {
        return false;
    }
    *room = text;
    *roomLength = static_cast<int32_t>(space - text);
    *name = space + 1;
    *nameLength = length - *roomLength - 1;
    return IsValidRoomName(*room, *roomLength) && IsCuttablePlayerName(*name, *nameLength);
}

void HandleHost(RelayState* state, uint64_t key, const char* args, int32_t argsLength, int64_t nowMs,
                RelayOutbox* outbox) {
    const char* roomName = nullptr;
    const char* name = nullptr;
    int32_t roomLength = 0;
    int32_t nameLength = 0;
    if (!ParseRoomAndName(args, argsLength, &roomName, &roomLength, &name, &nameLength)) {
        ++state->counters.droppedMalformed;
        return;
    }
    const int32_t existing = FindClientByKey(state, key);
    if (existing >= 0) {
        RemoveMember(state, existing, "moved to a new room", outbox);
    }
    const int32_t roomIndex = AddRoom(state, roomName, roomLength);
    if (roomIndex < 0) {
        ++state->counters.droppedFull;
        return;
    }
    const int32_t clientIndex = AddClient(state, key, name, nameLength, roomIndex, nowMs);
    if (clientIndex < 0) {
        RemoveRoom(state, roomIndex);
        ++state->counters.droppedFull;
        return;
    }
    state->rooms[roomIndex].host = clientIndex;
    LinkOpen(state, roomIndex);
    QueueWord(state, outbox, KeyEndpoint(key), "WAITING");
    RelayLog(state->log, "room %s created by %s%s", state->rooms[roomIndex].name,
             DescribeMember(state->clients[clientIndex]).text,
             state->clients[clientIndex].moderator ? " (moderator)" : "");
}

void QueueRoomJoined(RelayState* state, RelayOutbox* outbox, const RelayRoom& room, int32_t to, int32_t other) {
    char address[MaxAddressTextBytes] = {};
    FormatAddress(KeyEndpoint(state->clients[other].key).address, address);
    char text[MaxReplyBytes] = {};
    const int written = std::snprintf(text, sizeof text, "ROOM_JOINED %s %s", room.name, address);
    QueueText(state, outbox, KeyEndpoint(state->clients[to].key), text, written);
}

void HandleJoin(RelayState* state, uint64_t key, const char* args, int32_t argsLength, int64_t nowMs,
                RelayOutbox* outbox) {
    const char* roomName = nullptr;
    const char* name = nullptr;
    int32_t roomLength = 0;
    int32_t nameLength = 0;
    if (!ParseRoomAndName(args, argsLength, &roomName, &roomLength, &name, &nameLength)) {
        ++state->counters.droppedMalformed;
        return;
    }
    const int32_t existing = FindClientByKey(state, key);
    if (existing >= 0) {
        RemoveMember(state, existing, "moved to another room", outbox);
    }
    const int32_t roomIndex =
        WordIs(roomName, roomLength, "ANY") ? state->openHead : FindOpenRoom(state, roomName, roomLength);
    if (roomIndex < 0) {
        QueueWord(state, outbox, KeyEndpoint(key), "NO_ROOM");
        return;
    }
    const int32_t clientIndex = AddClient(state, key, name, nameLength, roomIndex, nowMs);
    if (clientIndex < 0) {
        ++state->counters.droppedFull;
        return;
    }
    UnlinkOpen(state, roomIndex);
    RelayRoom& room = state->rooms[roomIndex];
    room.joiner = clientIndex;
    room.winCounted = false;
    QueueRoomJoined(state, outbox, room, clientIndex, room.host);
    QueueRoomJoined(state, outbox, room, room.host, clientIndex);
    RelayLog(state->log, "room %s paired: host %s with %s%s", room.name, DescribeMember(state->clients[room.host]).text,
             DescribeMember(state->clients[clientIndex]).text,
             state->clients[clientIndex].moderator ? " (moderator)" : "");
}

// Counts the first WIN of a pairing for the sender's name, committed before
// the next datagram is handled.
void CountWin(RelayState* state, int32_t clientIndex) {
    const RelayClient& client = state->clients[clientIndex];
    RelayRoom& room = state->rooms[client.room];
    if (room.winCounted || !state->winStore) {
        return;
    }
    std::string error;
    if (!StoreWin(state->winStore, client.name, client.nameLength, &error)) {
        ++state->counters.winsLost;
        RelayLog(state->log, "room %s: win of %s NOT stored: %s", room.name, DescribeMember(client).text,
                 error.c_str());
        return;
    }
    room.winCounted = true;
    ++state->counters.winsCounted;
    RelayLog(state->log, "room %s: win counted for %s", room.name, DescribeMember(client).text);
    RefreshLeaderboardReply(state);
}

// Everything that is not a relay command: goes to the other member of a paired room.
void HandleMatchMessage(RelayState* state, int32_t clientIndex, const char* data, int32_t length,
                        RelayOutbox* outbox) {
    if (clientIndex < 0) {
        ++state->counters.droppedStranger;
        return;
    }
    const RelayClient& client = state->clients[clientIndex];
    const RelayRoom& room = state->rooms[client.room];
    if (room.joiner < 0) {
        ++state->counters.droppedStranger;
        return;
    }
    if (length >= 6 && std::memcmp(data, "CHEAT_", 6) == 0 && !client.moderator) {
        ++state->counters.droppedCheat;
        return;
    }
    if (PosesAsRelay(data, length)) {
        ++state->counters.droppedMalformed;
        return;
    }
    if (length == 3 && std::memcmp(data, "WIN", 3) == 0) {
        CountWin(state, clientIndex);
    }
    const int32_t other = room.host == clientIndex ? room.joiner : room.host;
    QueueForward(state, outbox, KeyEndpoint(state->clients[other].key), data, length);
}

}  // namespace

// ---------------------------------------------------------------------------
// Public operations

bool InitRelayState(RelayState* state, const RelaySettings& settings, WinStore* winStore,
                    const ModeratorList* moderators, FILE* log) {
    *state = RelayState{};
    state->settings = settings;
    state->winStore = winStore;
    state->moderators = moderators;
    state->log = log;
    // calloc leaves untouched pages unmapped: memory grows with the rooms in use.
    state->clients = static_cast<RelayClient*>(std::calloc(MaxClients, sizeof(RelayClient)));
    state->rooms = static_cast<RelayRoom*>(std::calloc(MaxRooms, sizeof(RelayRoom)));
    state->rateSlots =
        static_cast<RateSlot*>(std::calloc(static_cast<size_t>(RateSetCount) * RateWays, sizeof(RateSlot)));
    state->clientBuckets = static_cast<int32_t*>(std::malloc(ClientBucketCount * sizeof(int32_t)));
    state->roomBuckets = static_cast<int32_t*>(std::malloc(RoomBucketCount * sizeof(int32_t)));
    if (!state->clients || !state->rooms || !state->rateSlots || !state->clientBuckets || !state->roomBuckets) {
        FreeRelayState(state);
        return false;
    }
    std::fill_n(state->clientBuckets, ClientBucketCount, -1);
    std::fill_n(state->roomBuckets, RoomBucketCount, -1);
    state->freeClient = state->freeRoom = -1;
    state->openHead = state->openTail = -1;
    RefreshLeaderboardReply(state);
    return true;
}

void FreeRelayState(RelayState* state) {
    std::free(state->clients);
    std::free(state->rooms);
    std::free(state->rateSlots);
    std::free(state->clientBuckets);
    std::free(state->roomBuckets);
    *state = RelayState{};
}

void RefreshLeaderboardReply(RelayState* state) {
    LeaderboardRow rows[MaxLeaderboardRows] = {};
    int32_t count = 0;
    if (state->winStore) {
        count = ReadTopWins(state->winStore, rows);
        if (count < 0) {
            RelayLog(state->log, "cannot read the leaderboard; the previous board stays");
            if (state->leaderboardReplyLength > 0) {
                return;
            }
            count = 0;
        }
    }
    state->leaderboardReplyLength = FormatLeaderboardReply(rows, count, state->leaderboardReply);
}

int32_t FindRelayClient(const RelayState* state, RelayEndpoint endpoint) {
    return FindClientByKey(state, EndpointKey(endpoint));
}

void HandleRelayDatagram(RelayState* state, RelayEndpoint from, const char* data, int32_t length, int64_t nowMs,
                         RelayOutbox* outbox) {
    ++state->counters.datagramsIn;
    if (length < 1 || length > MaxDatagramBytes) {
        ++state->counters.droppedOversize;
        return;
    }
    const uint64_t key = EndpointKey(from);
    if (key == 0 || !AllowDatagram(state, key, nowMs)) {
        ++state->counters.droppedRate;
        return;
    }
    if (HasControlBytes(data, length)) {
        ++state->counters.droppedMalformed;
        return;
    }
    const int32_t clientIndex = FindClientByKey(state, key);
    if (clientIndex >= 0) {
        state->clients[clientIndex].lastHeardMs = nowMs;
    }

    const char* space = static_cast<const char*>(std::memchr(data, ' ', static_cast<size_t>(length)));
    const int32_t wordLength = space ? static_cast<int32_t>(space - data) : length;
    const char* args = space ? space + 1 : data + length;
    const int32_t argsLength = length - wordLength - (space ? 1 : 0);

    if (WordIs(data, wordLength, "HOST")) {
        HandleHost(state, key, args, argsLength, nowMs, outbox);
    } else if (WordIs(data, wordLength, "JOIN")) {
        HandleJoin(state, key, args, argsLength, nowMs, outbox);
    } else if (WordIs(data, wordLength, "LEAVE")) {
        if (clientIndex >= 0) {
            RemoveMember(state, clientIndex, "left", outbox);
        } else {
            ++state->counters.droppedStranger;
        }
    } else if (WordIs(data, wordLength, "HEARTBEAT")) {
        // Shorter than any heartbeat, so answering strangers amplifies nothing.
        QueueWord(state, outbox, from, "ALIVE");
    } else if (WordIs(data, wordLength, "LEADERBOARD_REQUEST")) {
        if (clientIndex >= 0) {
            QueueText(state, outbox, from, state->leaderboardReply, state->leaderboardReplyLength);
        } else {
            ++state->counters.droppedStranger;
        }
    } else {
        HandleMatchMessage(state, clientIndex, data, length, outbox);
    }
}

void SweepRelay(RelayState* state, int64_t nowMs, RelayOutbox* outbox) {
    for (int32_t index = 0; index < state->roomHighWater; ++index) {
        RelayRoom& room = state->rooms[index];
        if (!room.inUse) {
            continue;
        }
        const RelayClient& host = state->clients[room.host];
        if (room.joiner < 0) {
            if (nowMs - host.lastHeardMs >= state->settings.waitingTimeoutMs) {
                RelayLog(state->log, "room %s expired: no heartbeat from host %s", room.name,
                         DescribeMember(host).text);
                const int32_t hostIndex = room.host;
                RemoveRoom(state, index);
                RemoveClient(state, hostIndex);
            }
        } else if (nowMs - host.lastHeardMs >= state->settings.memberTimeoutMs) {
            RemoveMember(state, room.host, "timed out", outbox);
        } else if (nowMs - state->clients[room.joiner].lastHeardMs >= state->settings.memberTimeoutMs) {
            RemoveMember(state, room.joiner, "timed out", outbox);
        }
    }
}
