#include "server/relay_core.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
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

// SipHash-2-4 of one 64-bit word under a 128-bit key: the address tokens must
// not be guessable from the tokens of other addresses.
uint64_t RotateLeft(uint64_t x, int bits) {
    return (x << bits) | (x >> (64 - bits));
}

void SipRounds(uint64_t v[4], int rounds) {
    for (int i = 0; i < rounds; ++i) {
        v[0] += v[1];
        v[1] = RotateLeft(v[1], 13);
        v[1] ^= v[0];
        v[0] = RotateLeft(v[0], 32);
        v[2] += v[3];
        v[3] = RotateLeft(v[3], 16);
        v[3] ^= v[2];
        v[0] += v[3];
        v[3] = RotateLeft(v[3], 21);
        v[3] ^= v[0];
        v[2] += v[1];
        v[1] = RotateLeft(v[1], 17);
        v[1] ^= v[2];
        v[2] = RotateLeft(v[2], 32);
    }
}

uint64_t SipHashWord(const uint64_t key[2], uint64_t word) {
    uint64_t v[4] = {key[0] ^ 0x736f6d6570736575ull, key[1] ^ 0x646f72616e646f6dull,
                     key[0] ^ 0x6c7967656e657261ull, key[1] ^ 0x7465646279746573ull};
    const uint64_t lengthBlock = 8ull << 56;
    v[3] ^= word;
    SipRounds(v, 2);
    v[0] ^= word;
    v[3] ^= lengthBlock;
    SipRounds(v, 2);
    v[0] ^= lengthBlock;
    v[2] ^= 0xFF;
    SipRounds(v, 4);
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

void TokenText(const uint64_t key[2], uint64_t endpointKey, char out[TokenChars + 1]) {
    static const char digits[] = "0123456789abcdef";
    uint64_t hash = SipHashWord(key, endpointKey);
    for (int32_t i = TokenChars - 1; i >= 0; --i) {
        out[i] = digits[hash & 0xF];
        hash >>= 4;
    }
    out[TokenChars] = '\0';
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
    room.winClaimant = -1;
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

// A new pairing, or none: nothing of the previous one's result survives.
void ResetPairing(RelayRoom* room) {
    room->winCounted = false;
    room->hostConfirmed = false;
    room->hostFired = false;
    room->joinerFired = false;
    room->resultSettled = false;
    room->winClaimant = -1;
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
        ResetPairing(&room);
        room.joinerLeft = true;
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
    static const char* const keywords[] = {"ROOM_JOINED", "WAITING", "NO_ROOM",  "HOST_LEFT", "PLAYER_LEFT",
                                           "LEADERBOARD_DATA", "TOKEN", "GONE", "WIN_ACK", "ALIVE",
                                           "MODERATOR"};
    const char* space = static_cast<const char*>(std::memchr(data, ' ', static_cast<size_t>(length)));
    const int32_t wordLength = space ? static_cast<int32_t>(space - data) : length;
    for (const char* keyword : keywords) {
        if (WordIs(data, wordLength, keyword)) {
            return true;
        }
    }
    return false;
}

// The words of a HOST or JOIN after its keyword: "room name token number",
// or the old "room name" without the last two.
struct RoomRequest {
    const char* room;
    int32_t roomLength;
    const char* name;
    int32_t nameLength;
    const char* token;      // null when absent
    int32_t tokenLength;
    uint32_t serial;        // 0 when absent
};

// Splits args at single spaces into at most count words; false when there are more.
int32_t SplitWords(const char* text, int32_t length, const char** words, int32_t* lengths, int32_t count) {
    int32_t found = 0;
    int32_t start = 0;
    for (int32_t i = 0; i <= length; ++i) {
        if (i == length || text[i] == ' ') {
            if (found == count) {
                return -1;
            }
            words[found] = text + start;
            lengths[found] = i - start;
            ++found;
            start = i + 1;
        }
    }
    return found;
}

bool ParseSerial(const char* text, int32_t length, uint32_t* serial) {
    if (length < 1 || length > 10) {
        return false;
    }
    uint64_t value = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    if (value > 0xFFFFFFFFull) {
        return false;
    }
    *serial = static_cast<uint32_t>(value);
    return true;
}

bool ParseRoomRequest(const char* args, int32_t argsLength, RoomRequest* request) {
    const char* words[4] = {};
    int32_t lengths[4] = {};
    const int32_t count = SplitWords(args, argsLength, words, lengths, 4);
    if (count != 2 && count != 4) {
        return false;
    }
    *request = RoomRequest{words[0], lengths[0], words[1], lengths[1], nullptr, 0, 0};
    if (count == 4) {
        request->token = words[2];
        request->tokenLength = lengths[2];
        if (!ParseSerial(words[3], lengths[3], &request->serial)) {
            return false;
        }
    }
    return IsValidRoomName(request->room, request->roomLength) &&
           IsCuttablePlayerName(request->name, request->nameLength);
}

bool TokenMatches(const RelayState* state, uint64_t key, const RoomRequest& request) {
    if (request.token == nullptr || request.tokenLength != TokenChars) {
        return false;
    }
    char expected[TokenChars + 1] = {};
    TokenText(state->tokenKey, key, expected);
    return std::memcmp(expected, request.token, TokenChars) == 0;
}

// A reply to an address that has not shown it receives: only when it is no
// longer than the datagram that asked for it.
void QueueToUnproven(RelayState* state, RelayOutbox* outbox, RelayEndpoint to, const char* text, int32_t length,
                     int32_t requestLength) {
    if (length > requestLength) {
        ++state->counters.droppedUnproven;
        return;
    }
    QueueText(state, outbox, to, text, length);
    state->counters.bytesToUnproven += static_cast<uint64_t>(length);
}

void QueueTokenChallenge(RelayState* state, RelayOutbox* outbox, uint64_t key, int32_t requestLength) {
    char text[8 + TokenChars] = "TOKEN ";
    TokenText(state->tokenKey, key, text + 6);
    const int32_t length = 6 + TokenChars;
    const uint64_t before = state->counters.droppedUnproven;
    QueueToUnproven(state, outbox, KeyEndpoint(key), text, length, requestLength);
    if (state->counters.droppedUnproven == before) {
        ++state->counters.tokensSent;
    }
}

void QueueWaiting(RelayState* state, RelayOutbox* outbox, int32_t hostIndex) {
    const RelayClient& host = state->clients[hostIndex];
    char text[MaxReplyBytes] = {};
    const int written = std::snprintf(text, sizeof text, "WAITING %s %u", state->rooms[host.room].name,
                                      static_cast<unsigned>(host.serial));
    QueueText(state, outbox, KeyEndpoint(host.key), text, written);
}

void QueueRoomJoined(RelayState* state, RelayOutbox* outbox, const RelayRoom& room, int32_t to, int32_t other) {
    char address[MaxAddressTextBytes] = {};
    FormatAddress(KeyEndpoint(state->clients[other].key).address, address);
    char text[MaxReplyBytes] = {};
    const int written = std::snprintf(text, sizeof text, "ROOM_JOINED %s %s %u", room.name, address,
                                      static_cast<unsigned>(state->clients[to].serial));
    QueueText(state, outbox, KeyEndpoint(state->clients[to].key), text, written);
}

// A HOST or JOIN from a member with the number of the request that made it
// one is a repeat: the same answer again, nothing changed. True when the
// request was a repeat or a stale one (an older number), and is done.
bool AnswerRepeatedRequest(RelayState* state, int32_t existing, const RoomRequest& request, bool host,
                           RelayOutbox* outbox) {
    if (existing < 0) {
        return false;
    }
    const RelayClient& client = state->clients[existing];
    const int32_t age = static_cast<int32_t>(request.serial - client.serial);
    if (age > 0) {
        return false;
    }
    const RelayRoom& room = state->rooms[client.room];
    if (age == 0 && host && room.host == existing) {
        QueueWaiting(state, outbox, existing);
    } else if (age == 0 && !host && room.joiner == existing) {
        QueueRoomJoined(state, outbox, room, existing, room.host);
    }
    return true;
}

void HandleHost(RelayState* state, uint64_t key, const char* args, int32_t argsLength, int32_t requestLength,
                int64_t nowMs, RelayOutbox* outbox) {
    RoomRequest request = {};
    if (!ParseRoomRequest(args, argsLength, &request)) {
        ++state->counters.droppedMalformed;
        return;
    }
    if (!TokenMatches(state, key, request)) {
        QueueTokenChallenge(state, outbox, key, requestLength);
        return;
    }
    const int32_t existing = FindClientByKey(state, key);
    if (AnswerRepeatedRequest(state, existing, request, true, outbox)) {
        return;
    }
    if (existing >= 0) {
        RemoveMember(state, existing, "moved to a new room", outbox);
    }
    const int32_t roomIndex = AddRoom(state, request.room, request.roomLength);
    if (roomIndex < 0) {
        ++state->counters.droppedFull;
        return;
    }
    const int32_t clientIndex = AddClient(state, key, request.name, request.nameLength, roomIndex, nowMs);
    if (clientIndex < 0) {
        RemoveRoom(state, roomIndex);
        ++state->counters.droppedFull;
        return;
    }
    state->clients[clientIndex].serial = request.serial;
    state->rooms[roomIndex].host = clientIndex;
    LinkOpen(state, roomIndex);
    QueueWaiting(state, outbox, clientIndex);
    RelayLog(state->log, "room %s created by %s%s", state->rooms[roomIndex].name,
             DescribeMember(state->clients[clientIndex]).text,
             state->clients[clientIndex].moderator ? " (moderator)" : "");
}

void HandleJoin(RelayState* state, uint64_t key, const char* args, int32_t argsLength, int32_t requestLength,
                int64_t nowMs, RelayOutbox* outbox) {
    RoomRequest request = {};
    if (!ParseRoomRequest(args, argsLength, &request)) {
        ++state->counters.droppedMalformed;
        return;
    }
    if (!TokenMatches(state, key, request)) {
        QueueTokenChallenge(state, outbox, key, requestLength);
        return;
    }
    const int32_t existing = FindClientByKey(state, key);
    if (AnswerRepeatedRequest(state, existing, request, false, outbox)) {
        return;
    }
    if (existing >= 0) {
        RemoveMember(state, existing, "moved to another room", outbox);
    }
    const int32_t roomIndex = WordIs(request.room, request.roomLength, "ANY")
                                  ? state->openHead
                                  : FindOpenRoom(state, request.room, request.roomLength);
    if (roomIndex < 0) {
        char text[32] = {};
        const int written = std::snprintf(text, sizeof text, "NO_ROOM %u", static_cast<unsigned>(request.serial));
        QueueText(state, outbox, KeyEndpoint(key), text, written);
        return;
    }
    const int32_t clientIndex = AddClient(state, key, request.name, request.nameLength, roomIndex, nowMs);
    if (clientIndex < 0) {
        ++state->counters.droppedFull;
        return;
    }
    state->clients[clientIndex].serial = request.serial;
    UnlinkOpen(state, roomIndex);
    RelayRoom& room = state->rooms[roomIndex];
    room.joiner = clientIndex;
    room.joinerLeft = false;
    ResetPairing(&room);
    QueueRoomJoined(state, outbox, room, clientIndex, room.host);
    QueueRoomJoined(state, outbox, room, room.host, clientIndex);
    RelayLog(state->log, "room %s paired: host %s with %s%s", room.name, DescribeMember(state->clients[room.host]).text,
             DescribeMember(state->clients[clientIndex]).text,
             state->clients[clientIndex].moderator ? " (moderator)" : "");
}

// Stores one win for the member's name, committed before the next datagram
// is handled.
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

void QueueWinAck(RelayState* state, RelayOutbox* outbox, int32_t clientIndex) {
    QueueWord(state, outbox, KeyEndpoint(state->clients[clientIndex].key), "WIN_ACK");
}

// True when the message was a WIN and has been dealt with; a first claim is
// forwarded by the caller.
bool HandleWinClaim(RelayState* state, int32_t clientIndex, int32_t other, RelayOutbox* outbox) {
    RelayRoom& room = state->rooms[state->clients[clientIndex].room];
    if (room.resultSettled) {
        QueueWinAck(state, outbox, clientIndex);
        return true;
    }
    if (!room.hostFired && !room.joinerFired) {
        room.resultSettled = true;
        ++state->counters.winsRefused;
        RelayLog(state->log, "room %s: WIN from %s refused: nobody has fired in this match", room.name,
                 DescribeMember(state->clients[clientIndex]).text);
        QueueWinAck(state, outbox, clientIndex);
        return true;
    }
    if (room.winClaimant == other) {
        room.resultSettled = true;
        ++state->counters.winsRefused;
        RelayLog(state->log, "room %s: results disagree: both %s and %s report a win; nothing counted", room.name,
                 DescribeMember(state->clients[other]).text, DescribeMember(state->clients[clientIndex]).text);
        QueueWinAck(state, outbox, other);
        QueueWinAck(state, outbox, clientIndex);
        return true;
    }
    room.winClaimant = clientIndex;
    return false;
}

// The other member's game agrees it lost: the claim is settled, and both
// hear WIN_ACK (the loser repeats LOSE until it does).
void HandleLoss(RelayState* state, int32_t clientIndex, RelayOutbox* outbox) {
    RelayRoom& room = state->rooms[state->clients[clientIndex].room];
    const int32_t claimant = room.winClaimant;
    if (room.resultSettled) {
        QueueWinAck(state, outbox, clientIndex);
        return;
    }
    if (claimant < 0 || claimant == clientIndex) {
        return;
    }
    room.resultSettled = true;
    const bool fired = claimant == room.host ? room.hostFired : room.joinerFired;
    if (fired) {
        CountWin(state, claimant);
    } else {
        ++state->counters.winsRefused;
        RelayLog(state->log, "room %s: win of %s not counted: it fired no shot in this match", room.name,
                 DescribeMember(state->clients[claimant]).text);
    }
    QueueWinAck(state, outbox, claimant);
    QueueWinAck(state, outbox, clientIndex);
}

bool IsExactly(const char* data, int32_t length, const char* word) {
    return WordIs(data, length, word);
}

bool StartsWith(const char* data, int32_t length, const char* prefix) {
    const size_t prefixLength = std::strlen(prefix);
    return static_cast<size_t>(length) >= prefixLength && std::memcmp(data, prefix, prefixLength) == 0;
}

// Everything that is not a relay command: goes to the other member of a paired room.
void HandleMatchMessage(RelayState* state, int32_t clientIndex, const char* data, int32_t length,
                        RelayOutbox* outbox) {
    if (clientIndex < 0) {
        ++state->counters.droppedStranger;
        return;
    }
    const RelayClient& client = state->clients[clientIndex];
    RelayRoom& room = state->rooms[client.room];
    if (room.joiner < 0) {
        ++state->counters.droppedStranger;
        return;
    }
    if (StartsWith(data, length, "CHEAT_") && !client.moderator) {
        ++state->counters.droppedCheat;
        return;
    }
    if (PosesAsRelay(data, length)) {
        ++state->counters.droppedMalformed;
        return;
    }
    const bool fromHost = room.host == clientIndex;
    const int32_t other = fromHost ? room.joiner : room.host;
    if (fromHost) {
        room.hostConfirmed = true;
    }
    if (StartsWith(data, length, "MISSILE_SPAWN")) {
        (fromHost ? room.hostFired : room.joinerFired) = true;
    } else if (IsExactly(data, length, "WIN")) {
        if (HandleWinClaim(state, clientIndex, other, outbox)) {
            return;
        }
    } else if (IsExactly(data, length, "LOSE")) {
        HandleLoss(state, clientIndex, outbox);
        return;
    }
    QueueForward(state, outbox, KeyEndpoint(state->clients[other].key), data, length);
}

// A heartbeat: members hear ALIVE, or what they may have missed; an address
// in no room hears GONE with the heartbeat's words, so its game learns that
// the relay does not know its room.
void HandleHeartbeat(RelayState* state, RelayEndpoint from, int32_t clientIndex, const char* args,
                     int32_t argsLength, int32_t length, RelayOutbox* outbox) {
    if (clientIndex < 0) {
        char text[MaxDatagramBytes] = "GONE";
        int32_t replyLength = 4;
        if (argsLength > 0) {
            text[4] = ' ';
            std::memcpy(text + 5, args, static_cast<size_t>(argsLength));
            replyLength = 5 + argsLength;
        }
        QueueToUnproven(state, outbox, from, text, std::min(replyLength, MaxReplyBytes), length);
        return;
    }
    const RelayRoom& room = state->rooms[state->clients[clientIndex].room];
    if (room.host == clientIndex && room.joiner >= 0 && !room.hostConfirmed) {
        QueueRoomJoined(state, outbox, room, clientIndex, room.joiner);
    } else if (room.host == clientIndex && room.joiner < 0 && room.joinerLeft) {
        QueueWord(state, outbox, from, "PLAYER_LEFT");
    } else {
        // A member with a moderator grant hears MODERATOR in its place, on
        // every heartbeat, so one lost answer costs its game a second.
        QueueWord(state, outbox, from, state->clients[clientIndex].moderator ? "MODERATOR" : "ALIVE");
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Public operations

bool InitRelayState(RelayState* state, const RelaySettings& settings, WinStore* winStore,
                    const ModeratorList* moderators, FILE* log) {
    *state = RelayState{};
    state->settings = settings;
    state->tokenKey[0] = settings.tokenKey[0];
    state->tokenKey[1] = settings.tokenKey[1];
    if (state->tokenKey[0] == 0 && state->tokenKey[1] == 0) {
        std::random_device entropy;
        for (uint64_t& word : state->tokenKey) {
            word = (static_cast<uint64_t>(entropy()) << 32) ^ entropy();
        }
    }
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

void FormatRelayToken(const RelayState* state, RelayEndpoint endpoint, char out[TokenChars + 1]) {
    TokenText(state->tokenKey, EndpointKey(endpoint), out);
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
        HandleHost(state, key, args, argsLength, length, nowMs, outbox);
    } else if (WordIs(data, wordLength, "JOIN")) {
        HandleJoin(state, key, args, argsLength, length, nowMs, outbox);
    } else if (WordIs(data, wordLength, "LEAVE")) {
        if (clientIndex >= 0) {
            RemoveMember(state, clientIndex, "left", outbox);
        } else {
            ++state->counters.droppedStranger;
        }
    } else if (WordIs(data, wordLength, "HEARTBEAT")) {
        HandleHeartbeat(state, from, clientIndex, args, argsLength, length, outbox);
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
