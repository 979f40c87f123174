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
    auto send = [&](uint16_t port, const char* text) {
        HandleRelayDatagram(&state, RelayEndpoint{0x7F000001u, port}, text, static_cast<int32_t>(std::strlen(text)),
                            0, outbox.get());
        outbox->count = 0;
    };
    auto request = [&](uint16_t port, const std::string& words) {
        char token[TokenChars + 1] = {};
        FormatRelayToken(&state, RelayEndpoint{0x7F000001u, port}, token);
        send(port, (words + " " + token + " 1").c_str());
    };
    for (uint16_t room = 0; room < 100; ++room) {
        request(static_cast<uint16_t>(1000 + 2 * room), "HOST R h");
        request(static_cast<uint16_t>(1001 + 2 * room), "JOIN R j");
    }
    ASSERT_EQ(state.roomCount, 100);

    const long before = allocationCount.load();
    for (int round = 0; round < 100; ++round) {
        for (uint16_t port = 1000; port < 1200; ++port) {
            send(port, "POS 100.000000 400.000000 0.000000 1");
        }
        send(1000, "HEARTBEAT R");
        send(1001, "LEADERBOARD_REQUEST");
        send(1001, "JOIN R j 000000000000 1");  // answered with the token
        send(999, "HEARTBEAT R 7");              // answered GONE
        send(1002, "CHEAT_HEAL 0 100.000000");
    }
    EXPECT_EQ(allocationCount.load() - before, 0);
    EXPECT_EQ(state.counters.forwarded, 20000u);
    FreeRelayState(&state);
}

}  // namespace
