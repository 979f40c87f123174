/*
 * Runs the relay's matchmaking and forwarding, one datagram at a time. HandleRelayDatagram limits
 * each sender's rate, reads an optional session prefix and sends HOST, JOIN, HEARTBEAT, LEAVE and
 * LEADERBOARD_REQUEST to their handlers; every other word from a paired member goes to the other
 * member. Clients and rooms live in calloc'd arrays reused through free lists, found through
 * index-linked hash chains by endpoint and by secret, while rooms waiting for a joiner form an
 * oldest-first open list whose changes are queued for a shared directory. Replies are queued in a
 * RelayOutbox rather than sent. A win counts only once one member's WIN is met by the other's LOSE
 * and WinRefusal allows it; it is acknowledged after ResultStored, and SweepRelay, called
 * regularly, expires silent members.
 */
#include "server/relay_core.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sodium.h>

#include "server/moderators.h"
#include "server/relay_log.h"
#include "server/win_store.h"

namespace {

// ---------------------------------------------------------------------------
// Keys, hashes and the outbox

uint64_t EndpointKey(RelayEndpoint endpoint) {
    // The address takes bits 16..47 and the port the low 16 bits. The key is 0 only for address 0
    // with port 0, which HandleRelayDatagram refuses, so 0 can mark an empty rate slot.
    return (static_cast<uint64_t>(endpoint.address) << 16) | endpoint.port;
}

RelayEndpoint KeyEndpoint(uint64_t key) {
    return RelayEndpoint{static_cast<uint32_t>(key >> 16), static_cast<uint16_t>(key & 0xFFFFu)};
}

// Keeps the upper half of a 64-bit product. Callers mask the result with a count minus one, so
// RateSetCount and ClientBucketCount must be powers of two.
uint32_t HashKey(uint64_t key) {
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32);
}

// The keyed short hash (SipHash-2-4) of one 64-bit word: the address tokens
// must not be guessable from the tokens of other addresses.
uint64_t KeyedHashWord(const uint64_t key[2], uint64_t word) {
    // The two key words are copied byte for byte into libsodium's key buffer, and the word is
    // hashed in native byte order. The first eight output bytes are read back as the hash.
    unsigned char keyBytes[crypto_shorthash_KEYBYTES] = {};
    unsigned char input[8] = {};
    unsigned char output[crypto_shorthash_BYTES] = {};
    std::memcpy(keyBytes, key, sizeof keyBytes);
    std::memcpy(input, &word, sizeof input);
    crypto_shorthash(output, input, sizeof input, keyBytes);
    uint64_t hash = 0;
    std::memcpy(&hash, output, sizeof hash);
    return hash;
}

// Writes TokenChars lower-case hex digits, most significant first, taken from the low bits of the
// hash, then a terminator, so out needs TokenChars + 1 bytes.
void TokenText(const uint64_t key[2], uint64_t endpointKey, char out[TokenChars + 1]) {
    static const char digits[] = "0123456789abcdef";
    uint64_t hash = KeyedHashWord(key, endpointKey);
    for (int32_t i = TokenChars - 1; i >= 0; --i) {
        out[i] = digits[hash & 0xF];
        hash >>= 4;
    }
    out[TokenChars] = '\0';
}

// "Alice@203.0.113.7:5000" for the log.
struct MemberText {
    // The 8 spare bytes hold the ':', up to five port digits and the terminator. The '@' has its
    // own byte.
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

// When the outbox is full, the flush callback gets one chance to empty it. If no callback is set,
// or the outbox stays full, the drop is counted and null is returned, and every caller then drops
// its reply without a word.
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
    // The reply is cut to MaxReplyBytes and copied into the packet's own buffer, so text may be a
    // caller's stack buffer.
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
    // Unlike QueueText, only the pointer is kept. The incoming datagram's buffer must stay
    // untouched until the outbox has been sent.
    packet->data = data;
    packet->length = length;
    ++state->counters.forwarded;
}

// ---------------------------------------------------------------------------
// Flood limit: a token bucket per address and port, in a set-associative
// table; an address not seen recently gives its slot to a newcomer.

bool AllowDatagram(RelayState* state, uint64_t key, int64_t nowMs) {
    // HashKey picks one set of RateWays slots. On a hit the bucket refills at ratePerSecond for
    // the time passed, capped at burst. With 20 per second, 100 ms adds 2 tokens. A clock that
    // steps back adds nothing, and lastMs never decreases.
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
        // The slot to replace is the first empty slot of the set, otherwise the one heard from
        // least recently. Once an empty slot has been chosen it is kept.
        if (victim->key != 0 && (slot.key == 0 || slot.lastMs < victim->lastMs)) {
            victim = &slot;
        }
    }
    // A newcomer starts with a full bucket less the token this datagram costs. An evicted sender
    // that comes back also starts full again.
    victim->key = key;
    victim->lastMs = nowMs;
    victim->tokens = static_cast<float>(state->settings.burst - 1.0);
    return true;
}

// ---------------------------------------------------------------------------
// Clients

int32_t FindClientByKey(const RelayState* state, uint64_t key) {
    // Walks the endpoint chain through nextInBucket until -1. At most one client holds a given
    // key.
    for (int32_t i = state->clientBuckets[HashKey(key) & (ClientBucketCount - 1)]; i >= 0;
         i = state->clients[i].nextInBucket) {
        if (state->clients[i].key == key) {
            return i;
        }
    }
    return -1;
}

int32_t FindClientBySecret(const RelayState* state, uint64_t secret) {
    for (int32_t i = state->secretBuckets[HashKey(secret) & (ClientBucketCount - 1)]; i >= 0;
         i = state->clients[i].nextBySecret) {
        if (state->clients[i].secret == secret) {
            return i;
        }
    }
    return -1;
}

// A secret from the system's generator that no member holds and that is not 0.
uint64_t DrawSecret(const RelayState* state) {
    // Draws again until the secret is not zero and no member holds it, so FindClientBySecret has
    // at most one answer.
    uint64_t secret = 0;
    while (secret == 0 || FindClientBySecret(state, secret) >= 0) {
        randombytes_buf(&secret, sizeof secret);
    }
    return secret;
}

int32_t MembersAt(const RelayState* state, uint64_t key) {
    // Counted per address only: the port is ignored. An address with no entry counts 0.
    const auto found = state->membersByAddress.find(KeyEndpoint(key).address);
    return found == state->membersByAddress.end() ? 0 : found->second;
}

void CountMemberAt(RelayState* state, uint64_t key, int32_t change) {
    const uint32_t address = KeyEndpoint(key).address;
    // operator[] adds a zero entry for a new address. The entry is erased when the count falls to
    // zero or below, so the map holds only addresses that have members.
    const int32_t count = (state->membersByAddress[address] += change);
    if (count <= 0) {
        state->membersByAddress.erase(address);
    }
}

void LinkClientKey(RelayState* state, int32_t index) {
    // Pushes the client at the head of its endpoint chain and counts it at its address. The key
    // must not change between LinkClientKey and UnlinkClientKey, or the unlink would search the
    // wrong chain and the wrong address count.
    int32_t& head = state->clientBuckets[HashKey(state->clients[index].key) & (ClientBucketCount - 1)];
    state->clients[index].nextInBucket = head;
    head = index;
    CountMemberAt(state, state->clients[index].key, 1);
}

void UnlinkClientKey(RelayState* state, int32_t index) {
    RelayClient& client = state->clients[index];
    int32_t* link = &state->clientBuckets[HashKey(client.key) & (ClientBucketCount - 1)];
    // The walk relies on index being in this chain. The pointer that holds index is found and then
    // made to skip it.
    while (*link != index) {
        link = &state->clients[*link].nextInBucket;
    }
    *link = client.nextInBucket;
    client.nextInBucket = -1;
    CountMemberAt(state, client.key, -1);
}

int32_t AddClient(RelayState* state, uint64_t key, const char* name, int32_t nameLength, int32_t room, int64_t nowMs) {
    int32_t index = -1;
    // Reuses a freed slot first, then the next slot never used. It returns -1 once all MaxClients
    // slots are taken.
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
    client.secret = DrawSecret(state);
    client.lastHeardMs = nowMs;
    client.room = room;
    client.nextFree = -1;
    // The name is cut before the moderator check, so the grant is matched against the name as
    // stored. Moderator status is decided here, from the address at creation; MoveMember does not
    // look at it again.
    client.nameLength = CutPlayerName(name, nameLength, client.name);
    client.moderator = IsModerator(state->moderators, client.name, client.nameLength, KeyEndpoint(key).address);
    LinkClientKey(state, index);
    // The secret chain is linked by hand, after DrawSecret, so the new secret is used for the
    // hash.
    int32_t& head = state->secretBuckets[HashKey(client.secret) & (ClientBucketCount - 1)];
    client.nextBySecret = head;
    head = index;
    ++state->clientCount;
    return index;
}

void RemoveClient(RelayState* state, int32_t index) {
    // Both chains are left before the reset, because each chain is found from the key and secret
    // the reset clears. The slot then goes to the head of the free list.
    UnlinkClientKey(state, index);
    RelayClient& client = state->clients[index];
    int32_t* link = &state->secretBuckets[HashKey(client.secret) & (ClientBucketCount - 1)];
    while (*link != index) {
        link = &state->clients[*link].nextBySecret;
    }
    *link = client.nextBySecret;
    client = RelayClient{};
    client.nextInBucket = -1;
    client.nextBySecret = -1;
    client.nextFree = state->freeClient;
    state->freeClient = index;
    --state->clientCount;
}

// ---------------------------------------------------------------------------
// Rooms

// Tells the shared directory that a room waits here, or no longer does.
void QueueRoomChange(RelayState* state, const RelayRoom& room, bool open) {
    // The queue is bounded; a change that does not fit is counted in roomChangesLost and dropped.
    // The copy takes nameLength + 1 bytes so the terminator comes along.
    if (state->roomChangeCount >= MaxRoomChanges) {
        ++state->counters.roomChangesLost;
        return;
    }
    DirectoryChange& change = state->roomChanges[state->roomChangeCount++];
    change.roomKey = room.directoryKey;
    change.open = open;
    change.nameLength = room.nameLength;
    std::memcpy(change.name, room.name, static_cast<size_t>(room.nameLength) + 1);
}

void LinkOpen(RelayState* state, int32_t index) {
    RelayRoom& room = state->rooms[index];
    room.open = true;
    // Each opening takes a new directory key, so a room that opens again after its joiner left is
    // announced under a key different from the closed one.
    room.directoryKey = ++state->nextDirectoryKey;
    QueueRoomChange(state, room, true);
    room.nextOpen = -1;
    // Appending at the tail keeps the open list in order of opening, which FindLiveOpenRoom
    // depends on to pick the oldest.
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
    // Closing a room that is not open does nothing and queues nothing. Otherwise the close goes
    // out under the directory key that was announced.
    if (!room.open) {
        return;
    }
    QueueRoomChange(state, room, false);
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

std::string_view RoomName(const RelayRoom& room) {
    return std::string_view(room.name, static_cast<size_t>(room.nameLength));
}

// The room in use with this name; -1 when none.
int32_t FindRoomByName(const RelayState* state, const char* name, int32_t nameLength) {
    // The map only holds rooms in use: AddRoom inserts and RemoveRoom erases.
    const auto found = state->roomsByName.find(std::string_view(name, static_cast<size_t>(nameLength)));
    return found == state->roomsByName.end() ? -1 : found->second;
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
    // The room name must already be valid and must fit the name array. The room is not opened
    // here; HandleHost links it once its host is set.
    std::memcpy(room.name, name, static_cast<size_t>(nameLength));
    room.name[nameLength] = '\0';
    state->roomsByName[RoomName(room)] = index;
    ++state->roomCount;
    return index;
}

void RemoveRoom(RelayState* state, int32_t index) {
    // UnlinkOpen comes first so a waiting room's close reaches the directory. The name-map entry
    // is erased before the reset wipes the name it is found by. The members are left to the
    // callers to remove.
    UnlinkOpen(state, index);
    RelayRoom& room = state->rooms[index];
    state->roomsByName.erase(RoomName(room));
    room = RelayRoom{};
    room.host = room.joiner = -1;
    room.winClaimant = -1;
    room.prevOpen = room.nextOpen = -1;
    room.nextFree = state->freeRoom;
    state->freeRoom = index;
    --state->roomCount;
}

// The oldest open room whose host has been heard within HostAliveMs; -1 when none.
int32_t FindLiveOpenRoom(const RelayState* state, int64_t nowMs) {
    for (int32_t i = state->openHead; i >= 0; i = state->rooms[i].nextOpen) {
        // Rooms whose host has been silent for hostAliveMs or longer are skipped but stay open
        // until SweepRelay expires them. Every open room has a host, because HandleHost sets it
        // before LinkOpen.
        if (nowMs - state->clients[state->rooms[i].host].lastHeardMs < state->settings.hostAliveMs) {
            return i;
        }
    }
    return -1;
}

// A new pairing, or none: nothing of the previous one's result survives.
void ResetPairing(RelayRoom* room) {
    // joinerLeft and the pairing number are left as they are; the callers set those.
    room->winCounted = false;
    room->hostConfirmed = false;
    room->hostFired = false;
    room->joinerFired = false;
    room->resultSettled = false;
    room->resultStored = false;
    room->winClaimant = -1;
}

// Takes a member out of its room and tells the other member: the host's
// leaving closes the room, the joiner's leaving opens it again.
void RemoveMember(RelayState* state, int32_t clientIndex, const char* why, RelayOutbox* outbox) {
    // Every client belongs to a room, so the room index is always valid. The member text is built
    // first, while the client still holds its name and key.
    const int32_t roomIndex = state->clients[clientIndex].room;
    RelayRoom& room = state->rooms[roomIndex];
    const MemberText member = DescribeMember(state->clients[clientIndex]);
    // A host leaving also releases its joiner, who hears HOST_LEFT. The room is removed before the
    // host's own slot.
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
        // The room opens again under a new directory key. joinerLeft makes the host's heartbeats
        // answer PLAYER_LEFT until a new joiner arrives.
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
    // The whole word must match, so "HOSTX" is not "HOST".
    return static_cast<size_t>(wordLength) == length && std::memcmp(word, expected, length) == 0;
}

bool HasControlBytes(const char* data, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t c = static_cast<uint8_t>(data[i]);
        // Bytes below the space and DEL are refused, including newlines and tabs. Bytes of 0x80
        // and above pass.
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
                                           "LEADERBOARD_DATA", "TOKEN", "GONE", "WIN_ACK", "ALIVE", "REDIRECT",
                                           "MOVE", "VERSION", "TOO_MANY", "ROOM_TAKEN", "MODERATOR"};
    // Only the first word is checked: "ALIVE now" is refused, while "hi ALIVE" travels on.
    const char* space = static_cast<const char*>(std::memchr(data, ' ', static_cast<size_t>(length)));
    const int32_t wordLength = space ? static_cast<int32_t>(space - data) : length;
    for (const char* keyword : keywords) {
        if (WordIs(data, wordLength, keyword)) {
            return true;
        }
    }
    return false;
}

// The words of a HOST or JOIN after its keyword: "room name token number
// version"; the previous protocol's "room name token number" and the first
// one's "room name" have no version word and are of versions 1.
struct RoomRequest {
    const char* room;
    int32_t roomLength;
    const char* name;
    int32_t nameLength;
    const char* token;      // null when absent
    int32_t tokenLength;
    uint32_t serial;        // 0 when absent
    uint32_t version;
};

// Splits args at single spaces into at most count words; false when there are more.
int32_t SplitWords(const char* text, int32_t length, const char** words, int32_t* lengths, int32_t count) {
    // Returns the number of words, or -1 when there are more than count. A double space yields an
    // empty word, and empty text yields one empty word. For example, "lobby Bob" gives 2.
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

// An unsigned 32-bit decimal.
bool ParseNumber(const char* text, int32_t length, uint32_t* number) {
    // At most ten digits, added up in 64 bits so that 9999999999 is caught by the range check
    // instead of wrapping. Leading zeros are allowed.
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
    *number = static_cast<uint32_t>(value);
    return true;
}

bool ParseRoomRequest(const char* args, int32_t argsLength, RoomRequest* request) {
    const char* words[5] = {};
    int32_t lengths[5] = {};
    const int32_t count = SplitWords(args, argsLength, words, lengths, 5);
    // Two, four or five words. Three words, or more than five, are refused. For example, "lobby
    // Bob <token> 7 3" gives serial 7 and version 3, while "lobby Bob" keeps version 1 and no
    // token.
    if (count != 2 && count != 4 && count != 5) {
        return false;
    }
    *request = RoomRequest{words[0], lengths[0], words[1], lengths[1], nullptr, 0, 0, 1};
    if (count >= 4) {
        request->token = words[2];
        request->tokenLength = lengths[2];
        if (!ParseNumber(words[3], lengths[3], &request->serial)) {
            return false;
        }
    }
    if (count == 5 && !ParseNumber(words[4], lengths[4], &request->version)) {
        return false;
    }
    return IsValidRoomName(request->room, request->roomLength) &&
           IsCuttablePlayerName(request->name, request->nameLength);
}

bool TokenIs(const RelayState* state, uint64_t key, const char* token, int32_t tokenLength) {
    // A token of any other length, or none, fails without comparing. The expected token is the one
    // of this sender's own endpoint.
    if (token == nullptr || tokenLength != TokenChars) {
        return false;
    }
    char expected[TokenChars + 1] = {};
    TokenText(state->tokenKey, key, expected);
    return std::memcmp(expected, token, TokenChars) == 0;
}

// A reply to an address that has not shown it receives: only when it is no
// longer than the datagram that asked for it.
void QueueToUnproven(RelayState* state, RelayOutbox* outbox, RelayEndpoint to, const char* text, int32_t length,
                     int32_t requestLength) {
    // Until an address has shown it receives, the relay never sends it more bytes than the
    // datagram it received from there. A longer reply is dropped and counted.
    if (length > requestLength) {
        ++state->counters.droppedUnproven;
        return;
    }
    QueueText(state, outbox, to, text, length);
    state->counters.bytesToUnproven += static_cast<uint64_t>(length);
}

// "WORD token" with the token of key's address, when no longer than the request.
bool QueueTokenWord(RelayState* state, RelayOutbox* outbox, const char* word, uint64_t key, int32_t requestLength) {
    // The buffer fits a word of up to 14 characters, then the space, the token and TokenText's
    // terminator; the callers pass "TOKEN" and "MOVE". The counter comparison reports false only
    // when the length rule refused the reply. A reply lost to a full outbox still returns true.
    char text[16 + TokenChars] = {};
    const int32_t wordLength = static_cast<int32_t>(std::strlen(word));
    std::memcpy(text, word, static_cast<size_t>(wordLength));
    text[wordLength] = ' ';
    TokenText(state->tokenKey, key, text + wordLength + 1);
    const int32_t length = wordLength + 1 + TokenChars;
    const uint64_t before = state->counters.droppedUnproven;
    QueueToUnproven(state, outbox, KeyEndpoint(key), text, length, requestLength);
    return state->counters.droppedUnproven == before;
}

// "WORD number" to a requester whose HOST or JOIN carried its token.
void QueueNumbered(RelayState* state, RelayOutbox* outbox, uint64_t key, const char* word, uint32_t number) {
    // No length limit here: this is only used after the request passed the token check, so the
    // address is known to receive.
    char text[40] = {};
    const int written = std::snprintf(text, sizeof text, "%s %u", word, static_cast<unsigned>(number));
    QueueText(state, outbox, KeyEndpoint(key), text, written);
}

void QueueWaiting(RelayState* state, RelayOutbox* outbox, int32_t hostIndex) {
    const RelayClient& host = state->clients[hostIndex];
    char text[MaxReplyBytes] = {};
    // The host learns its session secret from this reply, as 16 hex digits, together with the
    // request number it answers.
    const int written = std::snprintf(text, sizeof text, "WAITING %s %u %016llx", state->rooms[host.room].name,
                                      static_cast<unsigned>(host.serial),
                                      static_cast<unsigned long long>(host.secret));
    QueueText(state, outbox, KeyEndpoint(host.key), text, written);
}

void QueueRoomJoined(RelayState* state, RelayOutbox* outbox, const RelayRoom& room, int32_t to, int32_t other) {
    char address[MaxAddressTextBytes] = {};
    FormatAddress(KeyEndpoint(state->clients[other].key).address, address);
    char text[MaxReplyBytes] = {};
    const RelayClient& client = state->clients[to];
    // Tells to the address of other, together with to's own request number and session secret.
    const int written = std::snprintf(text, sizeof text, "ROOM_JOINED %s %s %u %016llx", room.name, address,
                                      static_cast<unsigned>(client.serial),
                                      static_cast<unsigned long long>(client.secret));
    QueueText(state, outbox, KeyEndpoint(client.key), text, written);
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
    // The request number difference is taken as a signed 32-bit value, so it works across
    // wrap-around. A member holding 0xFFFFFFFF that sends 1 gets age 2, a new request.
    const int32_t age = static_cast<int32_t>(request.serial - client.serial);
    if (age > 0) {
        return false;
    }
    const RelayRoom& room = state->rooms[client.room];
    // Only an exact repeat in the same role is answered again. Older requests, and repeats in the
    // other role, are swallowed.
    if (age == 0 && host && room.host == existing) {
        QueueWaiting(state, outbox, existing);
    } else if (age == 0 && !host && room.joiner == existing) {
        QueueRoomJoined(state, outbox, room, existing, room.host);
    }
    return true;
}

// The checks every HOST and JOIN passes before it changes anything: its
// words, its protocol version, the token of its address, and whether it
// repeats the request that made its sender a member. Returns the member
// already at the sender's address (-1 when none) or -2 when the request is
// done with.
int32_t ScreenRoomRequest(RelayState* state, uint64_t key, const char* args, int32_t argsLength,
                          int32_t requestLength, bool host, RoomRequest* request, RelayOutbox* outbox) {
    // The checks run in a set order: words, version, token, repeat. The VERSION and TOKEN replies
    // go through the length rule because the sender has not yet shown it receives. -2 tells the
    // caller the request is done with.
    if (!ParseRoomRequest(args, argsLength, request)) {
        ++state->counters.droppedMalformed;
        return -2;
    }
    if (request->version != ProtocolVersion) {
        char text[24] = {};
        const int written = std::snprintf(text, sizeof text, "VERSION %u", static_cast<unsigned>(ProtocolVersion));
        ++state->counters.refusedVersion;
        QueueToUnproven(state, outbox, KeyEndpoint(key), text, written, requestLength);
        return -2;
    }
    if (!TokenIs(state, key, request->token, request->tokenLength)) {
        if (QueueTokenWord(state, outbox, "TOKEN", key, requestLength)) {
            ++state->counters.tokensSent;
        }
        return -2;
    }
    const int32_t existing = FindClientByKey(state, key);
    if (AnswerRepeatedRequest(state, existing, *request, host, outbox)) {
        return -2;
    }
    return existing;
}

// False (and TOO_MANY sent) when one more member would put the address over its bound.
bool RoomForAnotherMember(RelayState* state, uint64_t key, const RoomRequest& request, RelayOutbox* outbox) {
    // Counts members at the address across all rooms and ports. The refusal carries the request
    // number so the game can match it.
    if (MembersAt(state, key) < MaxMembersPerAddress) {
        return true;
    }
    ++state->counters.refusedBusy;
    QueueNumbered(state, outbox, key, "TOO_MANY", request.serial);
    return false;
}

void HandleHost(RelayState* state, uint64_t key, const char* args, int32_t argsLength, int32_t requestLength,
                int64_t nowMs, RelayOutbox* outbox) {
    RoomRequest request = {};
    const int32_t existing = ScreenRoomRequest(state, key, args, argsLength, requestLength, true, &request, outbox);
    if (existing == -2) {
        return;
    }
    // The sender's current membership ends before any later check, so a host whose new name is
    // taken or refused is left in no room.
    if (existing >= 0) {
        RemoveMember(state, existing, "moved to a new room", outbox);
    }
    if (FindRoomByName(state, request.room, request.roomLength) >= 0) {
        char text[MaxReplyBytes] = {};
        const int written = std::snprintf(text, sizeof text, "ROOM_TAKEN %.*s %u", request.roomLength, request.room,
                                          static_cast<unsigned>(request.serial));
        ++state->counters.refusedTaken;
        // Sent without the length rule, because the token check has already passed.
        QueueText(state, outbox, KeyEndpoint(key), text, written);
        return;
    }
    if (!RoomForAnotherMember(state, key, request, outbox)) {
        return;
    }
    const int32_t roomIndex = AddRoom(state, request.room, request.roomLength);
    if (roomIndex < 0) {
        ++state->counters.droppedFull;
        return;
    }
    const int32_t clientIndex = AddClient(state, key, request.name, request.nameLength, roomIndex, nowMs);
    if (clientIndex < 0) {
        // A failed AddClient undoes the room, so no room is ever left without a host.
        RemoveRoom(state, roomIndex);
        ++state->counters.droppedFull;
        return;
    }
    // The request number is kept so that a repeat of this HOST gets the same WAITING.
    state->clients[clientIndex].serial = request.serial;
    state->rooms[roomIndex].host = clientIndex;
    LinkOpen(state, roomIndex);
    QueueWaiting(state, outbox, clientIndex);
    RelayLog(state->log, "room %s created by %s%s", state->rooms[roomIndex].name,
             DescribeMember(state->clients[clientIndex]).text,
             state->clients[clientIndex].moderator ? " (moderator)" : "");
}

// A room waiting on another relay for this JOIN: by name, the one of that
// name; for ANY, the oldest no joiner was sent to since the list was read,
// else the oldest (a joiner whose REDIRECT was lost asks again).
RemoteRoom* FindRemoteRoom(RelayState* state, const RoomRequest& request) {
    // ANY matches every listed remote room. Among the matches, the first not yet offered wins,
    // otherwise the first match.
    const bool any = WordIs(request.room, request.roomLength, "ANY");
    RemoteRoom* first = nullptr;
    for (int32_t i = 0; i < state->remoteRoomCount; ++i) {
        RemoteRoom& room = state->remoteRooms[i];
        if (!any && (room.nameLength != request.roomLength ||
                     std::memcmp(room.name, request.room, static_cast<size_t>(room.nameLength)) != 0)) {
            continue;
        }
        if (!room.offered) {
            return &room;
        }
        first = first ? first : &room;
    }
    return first;
}

void HandleJoin(RelayState* state, uint64_t key, const char* args, int32_t argsLength, int32_t requestLength,
                int64_t nowMs, RelayOutbox* outbox) {
    RoomRequest request = {};
    const int32_t existing = ScreenRoomRequest(state, key, args, argsLength, requestLength, false, &request, outbox);
    if (existing == -2) {
        return;
    }
    // As in HandleHost, the sender leaves its old room before anything can refuse the join.
    if (existing >= 0) {
        RemoveMember(state, existing, "moved to another room", outbox);
    }
    if (!RoomForAnotherMember(state, key, request, outbox)) {
        return;
    }
    int32_t roomIndex = -1;
    if (WordIs(request.room, request.roomLength, "ANY")) {
        roomIndex = FindLiveOpenRoom(state, nowMs);
    } else {
        roomIndex = FindRoomByName(state, request.room, request.roomLength);
        // A named room that is already paired counts as not found, so the join falls through to
        // remote rooms or NO_ROOM.
        if (roomIndex >= 0 && !state->rooms[roomIndex].open) {
            roomIndex = -1;
        }
    }
    if (roomIndex < 0) {
        RemoteRoom* remote = FindRemoteRoom(state, request);
        if (remote) {
            char address[MaxAddressTextBytes] = {};
            FormatAddress(remote->address, address);
            char text[64] = {};
            const int written = std::snprintf(text, sizeof text, "REDIRECT %s:%u %u", address,
                                              static_cast<unsigned>(remote->port), static_cast<unsigned>(request.serial));
            // The room is marked as offered, so the next ANY join goes to a remote room not yet
            // offered, when one exists.
            remote->offered = true;
            ++state->counters.redirects;
            QueueText(state, outbox, KeyEndpoint(key), text, written);
            return;
        }
        QueueNumbered(state, outbox, key, "NO_ROOM", request.serial);
        return;
    }
    const int32_t clientIndex = AddClient(state, key, request.name, request.nameLength, roomIndex, nowMs);
    // On failure the room stays open and keeps its place in the list.
    if (clientIndex < 0) {
        ++state->counters.droppedFull;
        return;
    }
    state->clients[clientIndex].serial = request.serial;
    // Closing the room here also tells the directory it no longer waits.
    UnlinkOpen(state, roomIndex);
    RelayRoom& room = state->rooms[roomIndex];
    room.joiner = clientIndex;
    room.joinerLeft = false;
    ResetPairing(&room);
    room.pairedMs = nowMs;
    // A fresh pairing number lets ResultStored tell this match's stored win apart from a later one
    // in the same room slot.
    room.pairing = ++state->nextPairing;
    // Each side hears the other's address. The host's copy is sent again on its heartbeats until
    // it shows, by sending a match message, that it has it.
    QueueRoomJoined(state, outbox, room, clientIndex, room.host);
    QueueRoomJoined(state, outbox, room, room.host, clientIndex);
    RelayLog(state->log, "room %s paired: host %s with %s%s", room.name, DescribeMember(state->clients[room.host]).text,
             DescribeMember(state->clients[clientIndex]).text,
             state->clients[clientIndex].moderator ? " (moderator)" : "");
}

// ---------------------------------------------------------------------------
// Wins

// The key of a pair of names in either order.
uint64_t PairKey(const RelayClient& a, const RelayClient& b) {
    const std::string_view first(a.name, static_cast<size_t>(a.nameLength));
    const std::string_view second(b.name, static_cast<size_t>(b.nameLength));
    // The two names are put in order first, so the same pair gives the same key whichever of them
    // hosts. Only the names count, so the hourly limit follows a pair of names across rooms and
    // addresses.
    const std::string_view low = std::min(first, second);
    const std::string_view high = std::max(first, second);
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](std::string_view text) {
        for (char c : text) {
            hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
        }
        hash = (hash ^ 0xFFu) * 1099511628211ull;  // no name holds this byte: "ab"+"c" differs from "a"+"bc"
    };
    mix(low);
    mix(high);
    return hash;
}

// Drops the times older than the window; true when none is left.
bool ForgetOldWins(PairWins* wins, int64_t nowMs) {
    int32_t kept = 0;
    for (int32_t i = 0; i < wins->count; ++i) {
        // Compacts in place, keeping order. A time exactly CountedWinsWindowMs old is dropped.
        if (nowMs - wins->timesMs[i] < CountedWinsWindowMs) {
            wins->timesMs[kept++] = wins->timesMs[i];
        }
    }
    wins->count = kept;
    return kept == 0;
}

// Why a confirmed win may not count; null when it counts.
const char* WinRefusal(RelayState* state, const RelayRoom& room, int32_t claimant, int64_t nowMs) {
    // The rules are checked in order: the claimant fired, the opponent fired, the match has lasted
    // minCountedMatchMs since pairing, and the pair has room in its hourly allowance.
    const bool fired = claimant == room.host ? room.hostFired : room.joinerFired;
    if (!fired) {
        return "it fired no shot in this match";
    }
    if (!room.hostFired || !room.joinerFired) {
        return "its opponent fired no shot in this match";
    }
    if (nowMs - room.pairedMs < state->settings.minCountedMatchMs) {
        return "the match was shorter than the minimum";
    }
    // operator[] creates an empty record for a new pair. SweepRelay erases the records whose times
    // have all aged out.
    PairWins& wins = state->pairWins[PairKey(state->clients[room.host], state->clients[room.joiner])];
    ForgetOldWins(&wins, nowMs);
    if (wins.count >= MaxCountedWinsPerPair) {
        ++state->counters.winsCapped;
        return "these two players have had their counted wins for this hour";
    }
    return nullptr;
}

// Hands the claimant's win to the store and takes one of the pair's hourly
// allowance; false when the queue is full, and the result stays unsettled so
// both games repeat their claim.
bool QueueResult(RelayState* state, int32_t clientIndex, int64_t nowMs) {
    const RelayClient& client = state->clients[clientIndex];
    RelayRoom& room = state->rooms[client.room];
    if (state->settledCount >= MaxSettledResults) {
        ++state->counters.winsHeld;
        return false;
    }
    // The record carries the pairing number so ResultStored can check that the room has not moved
    // on. The allowance is taken now, when the result is queued, not when the store confirms it.
    SettledResult& result = state->settled[state->settledCount++];
    result.serial = room.pairing;
    result.room = client.room;
    result.nameLength = client.nameLength;
    std::memcpy(result.name, client.name, static_cast<size_t>(client.nameLength) + 1);
    PairWins& wins = state->pairWins[PairKey(state->clients[room.host], state->clients[room.joiner])];
    wins.timesMs[wins.count++] = nowMs;
    room.winCounted = true;
    return true;
}

void QueueWinAck(RelayState* state, RelayOutbox* outbox, int32_t clientIndex) {
    QueueWord(state, outbox, KeyEndpoint(state->clients[clientIndex].key), "WIN_ACK");
}

// True when the message was a WIN and has been dealt with; a first claim is
// forwarded by the caller.
bool HandleWinClaim(RelayState* state, int32_t clientIndex, int32_t other, RelayOutbox* outbox) {
    RelayRoom& room = state->rooms[state->clients[clientIndex].room];
    // Once settled, a repeated WIN is acknowledged only when the result is already stored. Until
    // then the claimant keeps repeating.
    if (room.resultSettled) {
        if (room.resultStored) {
            QueueWinAck(state, outbox, clientIndex);
        }
        return true;
    }
    // With no shot fired by either side, the claim is closed at once and nothing is counted.
    if (!room.hostFired && !room.joinerFired) {
        room.resultSettled = room.resultStored = true;
        ++state->counters.winsRefused;
        RelayLog(state->log, "room %s: WIN from %s refused: nobody has fired in this match", room.name,
                 DescribeMember(state->clients[clientIndex]).text);
        QueueWinAck(state, outbox, clientIndex);
        return true;
    }
    // When both members have claimed the win, neither counts, and both are told the matter is
    // closed.
    if (room.winClaimant == other) {
        room.resultSettled = room.resultStored = true;
        ++state->counters.winsRefused;
        RelayLog(state->log, "room %s: results disagree: both %s and %s report a win; nothing counted", room.name,
                 DescribeMember(state->clients[other]).text, DescribeMember(state->clients[clientIndex]).text);
        QueueWinAck(state, outbox, other);
        QueueWinAck(state, outbox, clientIndex);
        return true;
    }
    // The claim is recorded and false is returned, so the caller forwards the WIN to the opponent.
    // A repeated WIN from the same claimant is forwarded again.
    room.winClaimant = clientIndex;
    return false;
}

// The other member's game agrees it lost: the claim is settled, and both
// hear WIN_ACK once it is stored (the loser repeats LOSE until then).
void HandleLoss(RelayState* state, int32_t clientIndex, int64_t nowMs, RelayOutbox* outbox) {
    RelayRoom& room = state->rooms[state->clients[clientIndex].room];
    const int32_t claimant = room.winClaimant;
    if (room.resultSettled) {
        if (room.resultStored) {
            QueueWinAck(state, outbox, clientIndex);
        }
        return;
    }
    // A LOSE with no claim pending, or from the claimant itself, is ignored. LOSE is never
    // forwarded.
    if (claimant < 0 || claimant == clientIndex) {
        return;
    }
    const char* refusal = WinRefusal(state, room, claimant, nowMs);
    if (refusal == nullptr) {
        // Answered once the store has committed it (ResultStored).
        if (QueueResult(state, claimant, nowMs)) {
            // An accepted win is settled but not yet stored, so no WIN_ACK goes out yet. If
            // QueueResult fails, nothing is settled and the next LOSE tries again.
            room.resultSettled = true;
        }
        return;
    }
    // A refused win is closed at once, and both members are told, since nothing will be stored.
    room.resultSettled = room.resultStored = true;
    ++state->counters.winsRefused;
    RelayLog(state->log, "room %s: win of %s not counted: %s", room.name, DescribeMember(state->clients[claimant]).text,
             refusal);
    QueueWinAck(state, outbox, claimant);
    QueueWinAck(state, outbox, clientIndex);
}

// ---------------------------------------------------------------------------
// Member messages

bool IsExactly(const char* data, int32_t length, const char* word) {
    return WordIs(data, length, word);
}

bool StartsWith(const char* data, int32_t length, const char* prefix) {
    const size_t prefixLength = std::strlen(prefix);
    // A prefix match: "MISSILE_SPAWN 3 ..." starts with "MISSILE_SPAWN".
    return static_cast<size_t>(length) >= prefixLength && std::memcmp(data, prefix, prefixLength) == 0;
}

// Everything that is not a relay command: goes to the other member of a paired room.
void HandleMatchMessage(RelayState* state, int32_t clientIndex, const char* data, int32_t length, int64_t nowMs,
                        RelayOutbox* outbox) {
    if (clientIndex < 0) {
        ++state->counters.droppedStranger;
        return;
    }
    const RelayClient& client = state->clients[clientIndex];
    RelayRoom& room = state->rooms[client.room];
    // A room still waiting for a joiner has nobody to forward to.
    if (room.joiner < 0) {
        ++state->counters.droppedStranger;
        return;
    }
    // CHEAT_ messages pass only from a member whose grant matched when it was created.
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
        // Any forwardable message from the host, even WIN or LOSE, shows it has its ROOM_JOINED,
        // which stops the resends in HandleHeartbeat.
        room.hostConfirmed = true;
    }
    if (StartsWith(data, length, "MISSILE_SPAWN")) {
        (fromHost ? room.hostFired : room.joinerFired) = true;
    } else if (IsExactly(data, length, "WIN")) {
        if (HandleWinClaim(state, clientIndex, other, outbox)) {
            return;
        }
    } else if (IsExactly(data, length, "LOSE")) {
        HandleLoss(state, clientIndex, nowMs, outbox);
        return;
    }
    QueueForward(state, outbox, KeyEndpoint(state->clients[other].key), data, length);
}

// A heartbeat: members hear ALIVE, or what they may have missed; an address
// in no room hears GONE with the heartbeat's words (after the secret it
// named, when it named one), so its game learns that the relay does not know
// its room, and a GONE provoked by someone else names no secret it holds.
void HandleHeartbeat(RelayState* state, RelayEndpoint from, int32_t clientIndex, const char* secretText,
                     const char* args, int32_t argsLength, int32_t length, RelayOutbox* outbox) {
    if (clientIndex < 0) {
        // The buffer is large enough: the reply keeps the datagram's secret and words but swaps
        // "HEARTBEAT" for the shorter "GONE", so it is never longer than the request. For example,
        // "HEARTBEAT x" (11 bytes) gets "GONE x" (6 bytes).
        char text[MaxDatagramBytes] = "GONE";
        int32_t replyLength = 4;
        if (secretText != nullptr) {
            text[replyLength++] = ' ';
            std::memcpy(text + replyLength, secretText, SessionSecretChars);
            replyLength += SessionSecretChars;
        }
        if (argsLength > 0) {
            text[replyLength++] = ' ';
            std::memcpy(text + replyLength, args, static_cast<size_t>(argsLength));
            replyLength += argsLength;
        }
        QueueToUnproven(state, outbox, from, text, std::min(replyLength, MaxReplyBytes), length);
        return;
    }
    const RelayRoom& room = state->rooms[state->clients[clientIndex].room];
    // A paired host that has not confirmed hears ROOM_JOINED again. A host whose joiner left hears
    // PLAYER_LEFT on each heartbeat until a new joiner clears joinerLeft.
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

// ---------------------------------------------------------------------------
// Sessions

// Reads a session prefix ("@" and SessionSecretChars lower-case hex digits
// and a space) at the start of data; false when there is none.
bool ParseSessionPrefix(const char* data, int32_t length, uint64_t* secret) {
    // The marker sits at index 0, the hex digits at 1..SessionSecretChars, and the space at
    // SessionPrefixBytes - 1. Upper-case digits are refused.
    if (length < SessionPrefixBytes || data[0] != SessionMarker || data[SessionPrefixBytes - 1] != ' ') {
        return false;
    }
    uint64_t value = 0;
    for (int32_t i = 1; i <= SessionSecretChars; ++i) {
        const char c = data[i];
        const int32_t digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) {
            return false;
        }
        value = (value << 4) | static_cast<uint64_t>(digit);
    }
    *secret = value;
    return true;
}

// Moves a member to the address it has just proved it receives at. A member
// already there is a stale one (its address now belongs to the mover) and
// leaves, unless it shares the mover's room.
void MoveMember(RelayState* state, int32_t clientIndex, uint64_t key, RelayOutbox* outbox) {
    const int32_t occupant = FindClientByKey(state, key);
    if (occupant >= 0) {
        // An occupant in the mover's own room, such as the other member behind the same address,
        // stops the move and nothing changes.
        if (state->clients[occupant].room == state->clients[clientIndex].room) {
            return;
        }
        RemoveMember(state, occupant, "replaced by a member that moved to its address", outbox);
    }
    const MemberText before = DescribeMember(state->clients[clientIndex]);
    // The chain unlink and relink bracket the key change, so the endpoint chains and the
    // per-address counts follow the new address. The per-address bound is not checked for the new
    // address.
    UnlinkClientKey(state, clientIndex);
    state->clients[clientIndex].key = key;
    LinkClientKey(state, clientIndex);
    ++state->counters.membersMoved;
    RelayLog(state->log, "room %s: %s moved to %s", state->rooms[state->clients[clientIndex].room].name, before.text,
             DescribeMember(state->clients[clientIndex]).text);
}

// A member's secret from an address other than the member's: "MOVED token"
// with the token of that address moves the member there; anything else is
// answered "MOVE token", never longer than what came in, and changes nothing.
void HandleNewAddress(RelayState* state, int32_t clientIndex, uint64_t key, const char* body, int32_t bodyLength,
                      int32_t length, RelayOutbox* outbox) {
    // "MOVED " followed by the new address's token shows that the member receives there.
    if (StartsWith(body, bodyLength, "MOVED ") &&
        TokenIs(state, key, body + 6, bodyLength - 6)) {
        MoveMember(state, clientIndex, key, outbox);
        return;
    }
    // The challenge is held to the length of the whole datagram. lastHeardMs is not refreshed on
    // this path, so only traffic from the member's current address keeps it alive.
    if (QueueTokenWord(state, outbox, "MOVE", key, length)) {
        ++state->counters.challengesSent;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Public operations

bool InitRelayState(RelayState* state, const RelaySettings& settings, const ModeratorList* moderators, FILE* log) {
    *state = RelayState{};
    state->settings = settings;
    state->tokenKey[0] = settings.tokenKey[0];
    state->tokenKey[1] = settings.tokenKey[1];
    // Two 64-bit words make the 16-byte key that crypto_shorthash takes.
    static_assert(crypto_shorthash_KEYBYTES == sizeof state->tokenKey, "the token key is one short-hash key");
    // libsodium must be initialised before randombytes_buf or crypto_shorthash is used.
    if (sodium_init() < 0) {
        return false;
    }
    if (state->tokenKey[0] == 0 && state->tokenKey[1] == 0) {
        randombytes_buf(state->tokenKey, sizeof state->tokenKey);
    }
    state->moderators = moderators;
    state->log = log;
    // calloc leaves untouched pages unmapped: memory grows with the rooms in use.
    state->clients = static_cast<RelayClient*>(std::calloc(MaxClients, sizeof(RelayClient)));
    state->rooms = static_cast<RelayRoom*>(std::calloc(MaxRooms, sizeof(RelayRoom)));
    state->rateSlots =
        static_cast<RateSlot*>(std::calloc(static_cast<size_t>(RateSetCount) * RateWays, sizeof(RateSlot)));
    state->clientBuckets = static_cast<int32_t*>(std::malloc(ClientBucketCount * sizeof(int32_t)));
    state->secretBuckets = static_cast<int32_t*>(std::malloc(ClientBucketCount * sizeof(int32_t)));
    state->settled = static_cast<SettledResult*>(std::calloc(MaxSettledResults, sizeof(SettledResult)));
    state->roomChanges = static_cast<DirectoryChange*>(std::calloc(MaxRoomChanges, sizeof(DirectoryChange)));
    // On any failed allocation, FreeRelayState releases whatever was obtained; std::free of null
    // does nothing.
    if (!state->clients || !state->rooms || !state->rateSlots || !state->clientBuckets || !state->secretBuckets ||
        !state->settled || !state->roomChanges) {
        FreeRelayState(state);
        return false;
    }
    // Chain heads need -1 as their empty mark, which zero-filled memory would not give, so these
    // two are malloc'd and filled.
    std::fill_n(state->clientBuckets, ClientBucketCount, -1);
    std::fill_n(state->secretBuckets, ClientBucketCount, -1);
    state->roomsByName.reserve(1024);
    state->freeClient = state->freeRoom = -1;
    state->openHead = state->openTail = -1;
    // The default reply is just the keyword and a space (17 bytes), until the caller sets a real
    // list.
    SetLeaderboardReply(state, "LEADERBOARD_DATA ", 17);
    return true;
}

void FreeRelayState(RelayState* state) {
    std::free(state->clients);
    std::free(state->rooms);
    std::free(state->rateSlots);
    std::free(state->clientBuckets);
    std::free(state->secretBuckets);
    std::free(state->settled);
    std::free(state->roomChanges);
    *state = RelayState{};
}

void ResultStored(RelayState* state, int32_t roomIndex, uint64_t serial, RelayOutbox* outbox) {
    // The store has committed the win, so it is counted even when its room can no longer be told.
    ++state->counters.winsCounted;
    if (roomIndex < 0 || roomIndex >= state->roomHighWater) {
        return;
    }
    RelayRoom& room = state->rooms[roomIndex];
    // A room that was freed or reused, whose pairing number differs, that is unsettled or already
    // stored, or whose joiner is gone, is left as it is.
    if (!room.inUse || room.pairing != serial || !room.resultSettled || room.resultStored || room.joiner < 0) {
        RelayLog(state->log, "win of pairing %llu stored; its room has moved on", static_cast<unsigned long long>(serial));
        return;
    }
    room.resultStored = true;
    const int32_t claimant = room.winClaimant;
    const int32_t other = claimant == room.host ? room.joiner : room.host;
    RelayLog(state->log, "room %s: win counted for %s", room.name, DescribeMember(state->clients[claimant]).text);
    QueueWinAck(state, outbox, claimant);
    QueueWinAck(state, outbox, other);
}

void SetLeaderboardReply(RelayState* state, const char* text, int32_t length) {
    // Cut to MaxReplyBytes - 1 so a terminator always fits.
    length = std::min(length, MaxReplyBytes - 1);
    std::memcpy(state->leaderboardReply, text, static_cast<size_t>(length));
    state->leaderboardReply[length] = '\0';
    state->leaderboardReplyLength = length;
}

void FormatRelayToken(const RelayState* state, RelayEndpoint endpoint, char out[TokenChars + 1]) {
    TokenText(state->tokenKey, EndpointKey(endpoint), out);
}

int32_t FindRelayClient(const RelayState* state, RelayEndpoint endpoint) {
    return FindClientByKey(state, EndpointKey(endpoint));
}

void FormatSessionPrefix(uint64_t secret, char out[SessionPrefixBytes]) {
    // %016llx always writes 16 digits after the marker, and snprintf cuts the output at
    // SessionPrefixBytes - 1 characters.
    std::snprintf(out, SessionPrefixBytes, "%c%016llx", SessionMarker, static_cast<unsigned long long>(secret));
}

void HandleRelayDatagram(RelayState* state, RelayEndpoint from, const char* data, int32_t length, int64_t nowMs,
                         RelayOutbox* outbox) {
    ++state->counters.datagramsIn;
    // Size comes first, then the rate limit, which runs before any parsing, so every datagram that
    // reaches it costs its sender a token. Key 0 is counted as a rate drop.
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
    // A member speaks with its session prefix; without one only HOST, JOIN
    // and a stranger's HEARTBEAT are read (relay_wire.h).
    uint64_t secret = 0;
    const bool prefixed = ParseSessionPrefix(data, length, &secret);
    const char* secretText = prefixed ? data + 1 : nullptr;
    const char* body = prefixed ? data + SessionPrefixBytes : data;
    const int32_t bodyLength = prefixed ? length - SessionPrefixBytes : length;
    if (bodyLength < 1) {
        ++state->counters.droppedMalformed;
        return;
    }
    int32_t clientIndex = prefixed ? FindClientBySecret(state, secret) : -1;
    // A known secret from an endpoint other than its member's is only ever a request to move. It
    // never runs a command.
    if (clientIndex >= 0 && state->clients[clientIndex].key != key) {
        HandleNewAddress(state, clientIndex, key, body, bodyLength, length, outbox);
        return;
    }
    if (clientIndex >= 0) {
        // Only prefixed datagrams from a member's own endpoint refresh its liveness.
        state->clients[clientIndex].lastHeardMs = nowMs;
    }

    const char* space = static_cast<const char*>(std::memchr(body, ' ', static_cast<size_t>(bodyLength)));
    const int32_t wordLength = space ? static_cast<int32_t>(space - body) : bodyLength;
    // With no space, args points at the end of the body and argsLength is 0.
    const char* args = space ? space + 1 : body + bodyLength;
    const int32_t argsLength = bodyLength - wordLength - (space ? 1 : 0);

    // HOST, JOIN and HEARTBEAT are read with or without a prefix; everything after them needs a
    // known member. Those three are passed the whole datagram's length for the length rule.
    if (WordIs(body, wordLength, "HOST")) {
        HandleHost(state, key, args, argsLength, length, nowMs, outbox);
    } else if (WordIs(body, wordLength, "JOIN")) {
        HandleJoin(state, key, args, argsLength, length, nowMs, outbox);
    } else if (WordIs(body, wordLength, "HEARTBEAT")) {
        HandleHeartbeat(state, from, clientIndex, secretText, args, argsLength, length, outbox);
    } else if (clientIndex < 0) {
        ++state->counters.droppedSession;
    } else if (WordIs(body, wordLength, "LEAVE")) {
        RemoveMember(state, clientIndex, "left", outbox);
    } else if (WordIs(body, wordLength, "LEADERBOARD_REQUEST")) {
        QueueText(state, outbox, from, state->leaderboardReply, state->leaderboardReplyLength);
    } else if (!WordIs(body, wordLength, "MOVED")) {  // a late answer to a challenge already met
        HandleMatchMessage(state, clientIndex, body, bodyLength, nowMs, outbox);
    }
}

void SweepRelay(RelayState* state, int64_t nowMs, RelayOutbox* outbox) {
    // Pair records with no win left in the window are erased while iterating.
    for (auto pair = state->pairWins.begin(); pair != state->pairWins.end();) {
        pair = ForgetOldWins(&pair->second, nowMs) ? state->pairWins.erase(pair) : std::next(pair);
    }
    // Removing a room leaves the other slots in place, so the loop's indices stay valid.
    for (int32_t index = 0; index < state->roomHighWater; ++index) {
        RelayRoom& room = state->rooms[index];
        if (!room.inUse) {
            continue;
        }
        const RelayClient& host = state->clients[room.host];
        if (room.joiner < 0) {
            // A waiting room expires on its host's silence after waitingTimeoutMs. The host's
            // index is saved first because RemoveRoom resets room.host.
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
