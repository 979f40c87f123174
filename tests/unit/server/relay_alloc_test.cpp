// The relay's hot path allocates nothing: every C++ allocation of this test
// program is counted, and forwarding, keepalives and leaderboard replies must
// leave the count unchanged.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "server/relay_core.h"

namespace {
std::atomic<long> allocationCount{0};
}  // namespace

// Kept out of line, so the compiler does not see free() meet a pointer from new.
__attribute__((noinline)) void* operator new(std::size_t size) {
    ++allocationCount;
    if (void* block = std::malloc(size ? size : 1)) {
        return block;
    }
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* block) noexcept {
    std::free(block);
}
__attribute__((noinline)) void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

TEST(RelayAllocation, ForwardingAndRepliesAllocateNothing) {
    RelaySettings settings;
    settings.ratePerSecond = settings.burst = 1e9;
    RelayState state = {};
    ASSERT_TRUE(InitRelayState(&state, settings, nullptr, nullptr));
    SetLeaderboardReply(&state, "LEADERBOARD_DATA alice:1", 24);
    auto outbox = std::make_unique<RelayOutbox>();
    // Each member on an address of its own (port p at 127.0.x.y with x.y = p).
    auto at = [](uint16_t port) { return RelayEndpoint{0x7F000000u + port, port}; };
    auto send = [&](uint16_t port, const char* text) {
        HandleRelayDatagram(&state, at(port), text, static_cast<int32_t>(std::strlen(text)), 0, outbox.get());
        outbox->count = 0;
    };
    const std::string version = " " + std::to_string(ProtocolVersion);
    auto request = [&](uint16_t port, const std::string& words) {
        char token[TokenChars + 1] = {};
        FormatRelayToken(&state, at(port), token);
        send(port, (words + " " + token + " 1" + version).c_str());
    };
    for (uint16_t room = 0; room < 100; ++room) {
        const std::string name = "R" + std::to_string(room);
        request(static_cast<uint16_t>(1000 + 2 * room), "HOST " + name + " h");
        request(static_cast<uint16_t>(1001 + 2 * room), "JOIN " + name + " j");
    }
    ASSERT_EQ(state.roomCount, 100);
    // What each member sends, with its session prefix, made before counting starts.
    std::string positions[200];
    std::string heartbeat, board, cheat;
    for (uint16_t port = 1000; port < 1200; ++port) {
        char prefix[SessionPrefixBytes] = {};
        FormatSessionPrefix(state.clients[FindRelayClient(&state, at(port))].secret, prefix);
        positions[port - 1000] = std::string(prefix) + " POS 100.000000 400.000000 0.000000 1";
        if (port == 1000) {
            heartbeat = std::string(prefix) + " HEARTBEAT R0 1";
        } else if (port == 1001) {
            board = std::string(prefix) + " LEADERBOARD_REQUEST";
        } else if (port == 1002) {
            cheat = std::string(prefix) + " CHEAT_HEAL 0 100.000000";
        }
    }
    const std::string zeroToken = "JOIN R0 j 000000000000 1" + version;

    const long before = allocationCount.load();
    for (int round = 0; round < 100; ++round) {
        for (uint16_t port = 1000; port < 1200; ++port) {
            send(port, positions[port - 1000].c_str());
        }
        send(1000, heartbeat.c_str());
        send(1001, board.c_str());
        send(1001, zeroToken.c_str());           // answered with the token
        send(999, "HEARTBEAT R 7");              // answered GONE
        send(1002, cheat.c_str());
        send(1003, positions[0].c_str());        // another member's secret: answered MOVE
    }
    EXPECT_EQ(allocationCount.load() - before, 0);
    EXPECT_EQ(state.counters.forwarded, 20000u);
    EXPECT_EQ(state.counters.challengesSent, 100u);
    FreeRelayState(&state);
}

}  // namespace
