// Randomised loop: arbitrary datagrams from arbitrary addresses at arbitrary
// times into the message handler, checking after every step that the room
// tables stay consistent and that nothing is sent where it must not go.
// Seeded, bounded, meant to run under the sanitizers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "server/moderators.h"
#include "server/relay_core.h"
#include "server/win_store.h"
#include "tests/unit/server/store_now.h"

namespace {

uint64_t KeyOf(RelayEndpoint endpoint) {
    return (static_cast<uint64_t>(endpoint.address) << 16) | endpoint.port;
}

// Walks every table and returns what is wrong, or "" when all is consistent.
std::string CheckTables(const RelayState& state) {
    // Counts are rebuilt from the slots themselves and then compared with the totals the state
    // keeps, so any missed increment or decrement in the handler shows up here.
    int32_t clients = 0;
    std::map<uint32_t, int32_t> perAddress;
    for (int32_t i = 0; i < state.clientHighWater; ++i) {
        const RelayClient& client = state.clients[i];
        // A key of zero marks a free client slot; every other slot below the high-water mark must
        // pass all the checks that follow.
        if (client.key == 0) {
            continue;
        }
        ++clients;
        if (client.room < 0 || client.room >= state.roomHighWater || !state.rooms[client.room].inUse) {
            return "client " + std::to_string(i) + " points at a free room";
        }
        const RelayRoom& room = state.rooms[client.room];
        if (room.host != i && room.joiner != i) {
            return "client " + std::to_string(i) + " is not a member of its room";
        }
        // Round trip: the address decoded from the stored key must lead back to this same slot, so
        // a stale or duplicate lookup entry fails here.
        if (FindRelayClient(&state, RelayEndpoint{static_cast<uint32_t>(client.key >> 16),
                                                  static_cast<uint16_t>(client.key & 0xFFFF)}) != i) {
            return "client " + std::to_string(i) + " cannot be found by its address";
        }
        if (!IsValidPlayerName(client.name, client.nameLength)) {
            return "client " + std::to_string(i) + " has an invalid name";
        }
        if (client.secret == 0) {
            return "client " + std::to_string(i) + " has no session secret";
        }
        ++perAddress[static_cast<uint32_t>(client.key >> 16)];
    }
    if (clients != state.clientCount) {
        return "client count " + std::to_string(state.clientCount) + " but " + std::to_string(clients) + " in use";
    }
    // The state's per-address table is copied into an ordered map so the comparison ignores
    // ordering. An entry left behind with a zero count has no match in perAddress, so it also
    // counts as a disagreement.
    if (perAddress != std::map<uint32_t, int32_t>(state.membersByAddress.begin(), state.membersByAddress.end())) {
        return "members per address disagree with the members";
    }
    for (const auto& [address, count] : perAddress) {
        if (count > MaxMembersPerAddress) {
            return "an address holds more members than its bound";
        }
    }
    int32_t rooms = 0;
    int32_t open = 0;
    for (int32_t i = 0; i < state.roomHighWater; ++i) {
        const RelayRoom& room = state.rooms[i];
        if (!room.inUse) {
            continue;
        }
        ++rooms;
        // The host link has to point both ways: a live client whose room field names this room.
        if (room.host < 0 || state.clients[room.host].key == 0 || state.clients[room.host].room != i) {
            return "room " + std::to_string(i) + " has no valid host";
        }
        if (room.joiner >= 0 && (state.clients[room.joiner].key == 0 || state.clients[room.joiner].room != i ||
                                 room.joiner == room.host)) {
            return "room " + std::to_string(i) + " has an invalid joiner";
        }
        // A room is open exactly when it has no joiner, and the open rooms are counted for the
        // queue check below.
        if (room.open != (room.joiner < 0)) {
            return "room " + std::to_string(i) + " open flag disagrees with its joiner";
        }
        open += room.open ? 1 : 0;
        if (!IsValidRoomName(room.name, room.nameLength)) {
            return "room " + std::to_string(i) + " has an invalid name";
        }
        // The name index must map this room's name back to this room's slot; a room with a
        // duplicate name would fail either here or in the size comparison below.
        const auto named = state.roomsByName.find(std::string_view(room.name, static_cast<size_t>(room.nameLength)));
        if (named == state.roomsByName.end() || named->second != i) {
            return "room " + std::to_string(i) + " cannot be found by its name";
        }
    }
    if (rooms != state.roomCount || static_cast<int32_t>(state.roomsByName.size()) != rooms) {
        return "room count disagrees";
    }
    int32_t queued = 0;
    int32_t previous = -1;
    // Walks the doubly linked open queue from its head, checking each back link. Counting with
    // ++queued > open stops a cyclic queue after more steps than there are open rooms.
    for (int32_t i = state.openHead; i >= 0; i = state.rooms[i].nextOpen) {
        if (!state.rooms[i].inUse || !state.rooms[i].open || state.rooms[i].prevOpen != previous ||
            ++queued > open) {
            return "open queue is broken";
        }
        previous = i;
    }
    // With no open rooms, openHead and previous are both -1, so openTail must also be -1.
    if (queued != open || state.openTail != previous) {
        return "open queue does not hold exactly the open rooms";
    }
    return "";
}

class Generator {
  public:
    explicit Generator(uint32_t seed) : random_(seed) {}

    // Uniform draw in [0, n-1]; with n = 10, Below(10) == 0 happens one time in ten.
    uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random_); }

    RelayEndpoint Endpoint() {
        // Mostly a small crowd that meets in rooms, sometimes anybody at all.
        if (Below(10) == 0) {
            return RelayEndpoint{static_cast<uint32_t>(random_()), static_cast<uint16_t>(random_())};
        }
        const uint32_t n = Below(24);
        return RelayEndpoint{0x7F000001u + (n % 3), static_cast<uint16_t>(40000 + n)};
    }

    // token is the sender's own token; most requests carry it, some a wrong
    // one, a zero one or none, with a few request numbers so that repeats,
    // stale requests and new searches all occur.
    std::string Message(const std::string& token, uint32_t* serial) {
        // Proof reads and bumps the caller's request number through this pointer. It points into
        // the serials map, whose elements keep their addresses as other keys are added.
        serial_ = serial;
        static const char* const rooms[] = {"A", "B", "ROOM1234", "ANY", "0123456789abcdef0123456789abcdef", ""};
        static const char* const names[] = {"alice", "bob", "@wpkf", "abcdefghijklmnop", "bad:name", "x|y", ""};
        // Half the room names come from the fixed list, which includes an empty name and a
        // 32-character one. The other half are R0 to R7, so hosts and joiners often collide on the
        // same room.
        const std::string room = Below(2) ? rooms[Below(6)] : "R" + std::to_string(Below(8));
        const std::string name = names[Below(7)];
        // There are 22 outcomes: cases 0 to 17 are fixed forms, with WIN and LOSE listed twice so
        // they come up more often. The remaining four fall to the default, which mutates a fresh
        // message.
        switch (Below(22)) {
            case 0: return "HOST " + room + " " + name + Proof(token);
            case 1: return "JOIN ANY " + name + Proof(token);
            case 2: return "JOIN " + room + " " + name + Proof(token);
            case 3: return "LEAVE " + room;
            case 4: return "HEARTBEAT " + room + (Below(2) ? " 3" : "");
            case 5: return "LEADERBOARD_REQUEST";
            case 6: return "WIN";
            case 7: return "CHEAT_BIGBANG 0 120.000000";
            case 8: return "POS 100.000000 400.000000 0.000000 1";
            case 9: return "CHAT HOST_LEFT";
            case 10: return RandomBytes(Below(1100));
            case 11: return RandomText(Below(60));
            case 12: return "LOSE";
            case 13:
                return "MISSILE_SPAWN 1.000000 2.000000 3.000000 4.000000 0 ACK_ID:SPAWN_" + std::to_string(Below(9));
            case 14: return "WIN";
            case 15: return Below(2) ? "TOKEN " + token : "MOVED " + token;
            case 16: return "LOSE";
            case 17: return "MISSILE_SPAWN 1.000000 2.000000 3.000000 4.000000 0";
            // Recursion: the inner call can again reach the default, so one message may be mutated
            // several times over. Each level continues with probability 4/22.
            default: return Mutate(Message(token, serial));
        }
    }

  private:
    // Mostly the sender's current search, sometimes a new one or an old one.
    std::string Proof(const std::string& token) {
        // Four draws in ten advance the request number before it is used, which starts a new
        // search. A pick of 4 sends the number one behind, a stale request. At zero that stale
        // number wraps to 4294967295, because the arithmetic is unsigned.
        const uint32_t pick = Below(10);
        *serial_ += pick < 4 ? 1 : 0;
        const std::string number = " " + std::to_string(pick == 4 ? *serial_ - 1 : *serial_);
        // Of the eight forms, one sends no proof and one sends an all-zero token. One alters the
        // token's last character, one omits the version, and the other four are well formed.
        switch (Below(8)) {
            case 0: return "";
            case 1: return " 000000000000" + number + version_;
            case 2: return " " + token.substr(0, token.size() - 1) + "x" + number + version_;
            case 3: return " " + token + number;  // the previous protocol
            default: return " " + token + number + version_;
        }
    }
    // Any byte value can appear, NUL included, with lengths from 0 to 1099.
    std::string RandomBytes(uint32_t length) {
        std::string text(length, '\0');
        for (char& c : text) {
            c = static_cast<char>(random_());
        }
        return text;
    }
    // Printable ASCII only, from 0x20 to 0x7E, so the text reaches the word parser instead of
    // failing on odd bytes.
    std::string RandomText(uint32_t length) {
        std::string text(length, ' ');
        for (char& c : text) {
            c = static_cast<char>(' ' + Below(95));
        }
        return text;
    }
    // Applies one to three edits. Below(size) never picks the end position, so an insert never
    // appends; on an empty string the insert goes at 0, while erase and overwrite are skipped.
    std::string Mutate(std::string text) {
        const uint32_t edits = 1 + Below(3);
        for (uint32_t i = 0; i < edits; ++i) {
            const uint32_t at = text.empty() ? 0 : Below(static_cast<uint32_t>(text.size()));
            switch (Below(3)) {
                case 0:
                    text.insert(text.begin() + at, static_cast<char>(random_()));
                    break;
                case 1:
                    if (!text.empty()) {
                        text.erase(text.begin() + at);
                    }
                    break;
                default:
                    if (!text.empty()) {
                        text[at] = static_cast<char>(random_());
                    }
                    break;
            }
        }
        return text;
    }

    std::mt19937 random_;
    uint32_t* serial_ = nullptr;
    // Appended as the trailing field of well-formed HOST and JOIN requests.
    const std::string version_ = " " + std::to_string(ProtocolVersion);
};

// The word must be followed by a space, so "JOIN ANY bob" matches "JOIN" while a bare "JOIN" or
// "JOINX" does not.
bool StartsWithWord(const std::string& text, const char* word) {
    const size_t length = std::strlen(word);
    return text.size() > length && text.compare(0, length, word) == 0 && text[length] == ' ';
}

TEST(RelayFuzz, ArbitraryDatagramsKeepTheTablesSoundAndRepliesSmall) {
    WinStore store = {};
    std::string error;
    ASSERT_TRUE(OpenWinStore(":memory:", &store, &error)) << error;
    auto moderators = std::make_unique<ModeratorList>();
    ASSERT_EQ(ParseModeratorLine("@wpkf 127.0.0.2", &moderators->grants[0]), ModeratorLineKind::Grant);
    moderators->count = 1;
    // The time jumps in the loop reach 2999 ms, beyond memberTimeoutMs, so sweeps regularly expire
    // members in the middle of games.
    RelaySettings settings;
    settings.memberTimeoutMs = 2000;
    settings.waitingTimeoutMs = 5000;
    settings.ratePerSecond = 50.0;
    settings.burst = 20.0;
    settings.minCountedMatchMs = 0;
    settings.hostAliveMs = settings.waitingTimeoutMs;
    RelayState state = {};
    ASSERT_TRUE(InitRelayState(&state, settings, moderators.get(), nullptr));
    // One outbox is reused throughout, with its count reset to 0 after every inspection. That way
    // each check sees only the packets of a single call.
    auto outbox = std::make_unique<RelayOutbox>();

    // operator[] starts an unseen address at 0. The map, the state and the byte totals all carry
    // over between seeds, while nowMs restarts at zero for each seed.
    std::map<uint64_t, uint32_t> serials;  // each address's current request number
    uint64_t unprovenBytesIn = 0;
    uint64_t unprovenBytesOut = 0;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        Generator generate(seed);
        int64_t nowMs = 0;
        for (int step = 0; step < 50000; ++step) {
            // One step in four jumps ahead by up to 2999 ms, and the others advance by only 0 to 4
            // ms, which drives the rate limits.
            nowMs += generate.Below(4) == 0 ? generate.Below(3000) : generate.Below(5);
            // On one step in fifty the sweep runs first, and it may only emit departure notices.
            if (generate.Below(50) == 0) {
                SweepRelay(&state, nowMs, outbox.get());
                for (int32_t i = 0; i < outbox->count; ++i) {
                    const std::string text(outbox->packets[i].data, static_cast<size_t>(outbox->packets[i].length));
                    ASSERT_TRUE(text == "HOST_LEFT" || text == "PLAYER_LEFT") << text;
                }
                outbox->count = 0;
            }
            const RelayEndpoint from = generate.Endpoint();
            char token[TokenChars + 1] = {};
            // The token is formatted for the sender's own address before the message is built, so
            // Proof can include or spoil it.
            FormatRelayToken(&state, from, token);
            std::string message = generate.Message(token, &serials[KeyOf(from)]);
            // Membership and secrets are captured before handling, because the handler may add or
            // remove members in this same step.
            std::set<uint64_t> membersBefore;
            std::vector<uint64_t> secrets;
            for (int32_t i = 0; i < state.clientHighWater; ++i) {
                if (state.clients[i].key != 0) {
                    membersBefore.insert(state.clients[i].key);
                    secrets.push_back(state.clients[i].secret);
                }
            }
            // A member mostly sends with its own session prefix; anyone may
            // send another member's (from the wrong address), a made-up one or none.
            const int32_t own = FindRelayClient(&state, from);
            if (own >= 0 && generate.Below(3) == 0) {  // members play more than they talk
                static const char* const play[] = {"MISSILE_SPAWN 1.0 2.0 3.0 4.0 0 ACK_ID:SPAWN_1", "WIN", "LOSE"};
                message = play[generate.Below(3)];
            }
            // An existing member uses its own secret for picks 0 to 16. Pick 18 borrows a random
            // existing secret, which may belong to another member, and pick 19 invents one.
            // Everything else, including every pick from 0 to 17 for a non-member, sends no
            // prefix.
            const uint32_t prefixPick = generate.Below(20);
            uint64_t secret = 0;
            if (own >= 0 && prefixPick < 17) {
                secret = state.clients[own].secret;
            } else if (prefixPick == 18 && !secrets.empty()) {
                secret = secrets[generate.Below(static_cast<uint32_t>(secrets.size()))];
            } else if (prefixPick == 19) {
                // A random secret may come out as zero, in which case no prefix is added.
                secret = (uint64_t{generate.Below(0xFFFFFFFFu)} << 32) | generate.Below(0xFFFFFFFFu);
            }
            bool prefixed = false;
            if (secret != 0) {
                char prefix[SessionPrefixBytes] = {};
                FormatSessionPrefix(secret, prefix);
                message = std::string(prefix) + " " + message;
                prefixed = true;
            }
            const bool senderWasMember = membersBefore.count(KeyOf(from)) > 0;
            // Removes exactly SessionPrefixBytes bytes, which equals the prefix text plus its
            // space only when the formatted prefix fills the buffer minus its NUL.
            const std::string body = prefixed ? message.substr(SessionPrefixBytes) : message;
            const bool hostOrJoin = StartsWithWord(body, "HOST") || StartsWithWord(body, "JOIN");
            // The sender showed it receives: its HOST or JOIN carried its token.
            const bool proven = hostOrJoin && message.find(std::string(" ") + token + " ") != std::string::npos;

            HandleRelayDatagram(&state, from, message.data(), static_cast<int32_t>(message.size()), nowMs,
                                outbox.get());

            ASSERT_LE(outbox->count, MaxPacketsPerDatagram);
            // Limits amplification: an address that is neither a member nor proven gets at most
            // one packet.
            if (!senderWasMember && !proven) {
                ASSERT_LE(outbox->count, 1) << "more than one reply to an unproven address: " << message;
            }
            for (int32_t i = 0; i < outbox->count; ++i) {
                const RelayPacket& packet = outbox->packets[i];
                ASSERT_GE(packet.length, 1);
                ASSERT_LE(packet.length, MaxDatagramBytes);
                const uint64_t to = KeyOf(packet.to);
                // Packets to anyone but the sender must go to addresses that were already members
                // before this datagram.
                if (to != KeyOf(from)) {
                    ASSERT_TRUE(membersBefore.count(to) > 0) << "sent to a third party outside every room: " << message;
                } else if (!senderWasMember && !proven) {
                    // A reply to an unproven sender may be no larger than its request, and its
                    // bytes are summed for the total checked at the end.
                    ASSERT_LE(packet.length, static_cast<int32_t>(message.size()))
                        << "reply to an unproven address larger than its request: " << message;
                    unprovenBytesOut += static_cast<uint64_t>(packet.length);
                }
                // A packet whose data does not point at its own text buffer is treated as
                // forwarded. It must carry the body with the session prefix removed, and it must
                // come from a prior member.
                if (packet.data != packet.text) {
                    ASSERT_TRUE(prefixed) << "forwarded without a session prefix: " << message;
                    ASSERT_EQ(std::string(packet.data, static_cast<size_t>(packet.length)),
                              message.substr(SessionPrefixBytes));
                    ASSERT_TRUE(senderWasMember) << "forwarded for a stranger: " << message;
                }
            }
            if (!senderWasMember && !proven) {
                unprovenBytesIn += message.size();
            }
            outbox->count = 0;
            // A settled result, once committed, is answered WIN_ACK to members only.
            if (state.settledCount > 0) {
                std::string storeError;
                // Commits the settled results through the test helper. Every reply must be
                // WIN_ACK, and its address must still find a client.
                ASSERT_TRUE(relaytest::StoreSettledNow(&state, &store, outbox.get(), &storeError)) << storeError;
                for (int32_t i = 0; i < outbox->count; ++i) {
                    ASSERT_EQ(std::string(outbox->packets[i].data, static_cast<size_t>(outbox->packets[i].length)),
                              "WIN_ACK");
                    ASSERT_GE(FindRelayClient(&state, outbox->packets[i].to), 0);
                }
                outbox->count = 0;
            }
            // Cleared every step so it never builds up over the 400000 steps.
            state.roomChangeCount = 0;
            // Full consistency check after every datagram; a failure reports the seed, the step
            // and the message that caused it.
            const std::string problem = CheckTables(state);
            ASSERT_EQ(problem, "") << "seed " << seed << " step " << step << " after " << message;
        }
    }
    // The loop must have reached the interesting states, not only the drops.
    EXPECT_GT(state.counters.forwarded, 300u);
    // These totals span all eight seeds and confirm that wins, rate and cheat drops, tokens,
    // refusals, challenges and moves were all reached.
    EXPECT_GT(state.counters.winsCounted, 0u);
    EXPECT_GT(state.counters.droppedRate, 0u);
    EXPECT_GT(state.counters.droppedCheat, 0u);
    EXPECT_GT(state.counters.tokensSent, 100u);
    EXPECT_GT(state.counters.winsRefused, 10u);
    EXPECT_GT(state.counters.refusedVersion, 100u);
    EXPECT_GT(state.counters.challengesSent, 10u);
    EXPECT_GT(state.counters.membersMoved, 0u);
    EXPECT_GT(state.counters.refusedTaken, 10u);
    // The per-packet checks bound each reply, while this bounds the running sum of bytes returned
    // to unproven senders against the bytes they sent.
    EXPECT_LE(unprovenBytesOut, unprovenBytesIn);
    // The ratio is printed for inspection, and the division is guarded against zero input.
    std::printf("unproven addresses: %llu bytes in, %llu bytes back (%.3f per byte)\n",
                static_cast<unsigned long long>(unprovenBytesIn), static_cast<unsigned long long>(unprovenBytesOut),
                unprovenBytesIn ? static_cast<double>(unprovenBytesOut) / static_cast<double>(unprovenBytesIn) : 0.0);
    // Releases the relay state and closes the in-memory store.
    FreeRelayState(&state);
    CloseWinStore(&store);
}

}  // namespace
