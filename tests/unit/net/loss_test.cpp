// Two clients on loopback talking through a small lossy relay that drops 20 %
// and duplicates 10 % of the datagrams in each direction (seeded, so every run
// makes the same decisions for the same sequence of datagrams). One client
// sends 1,000 reliable messages; the other applies the receiver's duty.
// Every message must be applied exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/net_client.h"
#include "net_test_support.h"

namespace {

constexpr int MessageCount = 1000;
constexpr int MessagesPerFrame = 10;
constexpr double FrameSeconds = 1.0 / 60.0;
constexpr double DropChance = 0.2;
constexpr double DuplicateChance = 0.1;

// Forwards every datagram of one client to the other, dropping and
// duplicating at random. The first datagram of each client ("HELLO") only
// registers it.
struct LossyRelay {
    TestSocket socket{200};
    std::thread thread;
    std::atomic<bool> running{true};
    std::atomic<int> registered{0};
    SocketAddress ends[2];
    std::mt19937 random{20240917u};

    // Statistics, read after the relay has stopped.
    int dropped = 0;
    int duplicated = 0;
    std::map<std::string, int> transmissions;   // message identifier -> copies the sender sent
    std::map<std::string, int> acksDelivered;   // identifier -> acknowledgements handed to the sender

    void Start() { thread = std::thread([this] { Run(); }); }

    void Stop() {
        running = false;
        SocketShutdown(socket.handle);
        thread.join();
    }

    void Run() {
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        std::string text;
        SocketAddress from;
        while (running.load()) {
            if (!socket.Receive(&text, &from) || text.empty()) {
                continue;
            }
            if (text == "HELLO") {
                ends[registered.load()] = from;
                registered.fetch_add(1);
                continue;
            }
            const int side = SocketSameEndpoint(from, ends[0]) ? 0 : 1;
            const SocketAddress& to = ends[1 - side];
            const size_t marker = text.find(" ACK_ID:");
            if (side == 0 && marker != std::string::npos) {
                ++transmissions[text.substr(marker + 8)];
            }
            const double roll = chance(random);
            if (roll < DropChance) {
                ++dropped;
                continue;
            }
            const int copies = roll < DropChance + DuplicateChance ? 2 : 1;
            duplicated += copies - 1;
            for (int copy = 0; copy < copies; ++copy) {
                socket.SendTo(text, to);
            }
            if (side == 1 && text.rfind("ACK ", 0) == 0) {
                ++acksDelivered[text.substr(4)];
            }
        }
    }
};

TEST(LossyDelivery, EveryReliableMessageAppliedExactlyOnce) {
    LossyRelay relay;
    relay.Start();
    netClockNow = FakeClockNow;
    netKeepAliveThread = false;  // the fake clock steps the keep-alive through PumpNetwork
    netServerAddress = "127.0.0.1";
    netServerPort = relay.socket.port;

    NetClient* sender = StartNetClient();
    NetClient* receiver = StartNetClient();
    ASSERT_NE(sender->socket, InvalidSocket);
    ASSERT_NE(receiver->socket, InvalidSocket);
    for (NetClient* client : {sender, receiver}) {
        const int before = relay.registered.load();
        netClient = client;
        SendPlain("HELLO");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LoopbackTimeoutMs);
        while (relay.registered.load() == before && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(relay.registered.load(), before + 1);
    }

    std::vector<int> applied(MessageCount, 0);
    int duplicatesDropped = 0;
    int sent = 0;
    int framesAfterLast = 0;
    // After the last message has left the sender's table, a few more seconds
    // let late copies arrive and be filtered.
    const int settleFrames = int(2.0 / FrameSeconds);
    for (int frame = 0; frame < 100000 && framesAfterLast < settleFrames; ++frame) {
        AdvanceClock(FrameSeconds);

        netClient = sender;
        for (int i = 0; i < MessagesPerFrame && sent < MessageCount; ++i, ++sent) {
            SendReliable("TEST " + std::to_string(sent), NextAckId("TEST_"));
        }
        PumpNetwork();

        netClient = receiver;
        PumpNetwork();
        for (std::string line = PopInbox(); !line.empty(); line = PopInbox()) {
            std::string body;
            if (!AcceptReliableLine(line, &body)) {
                ++duplicatesDropped;
                continue;
            }
            const int index = std::stoi(body.substr(5));
            ASSERT_GE(index, 0);
            ASSERT_LT(index, MessageCount);
            ++applied[index];
        }

        bool senderDone = false;
        {
            std::lock_guard<std::mutex> lock(sender->pendingLock);
            senderDone = sent == MessageCount && sender->pendingReliable.empty();
        }
        framesAfterLast = senderDone ? framesAfterLast + 1 : 0;
        // Real time for the datagrams to cross the relay between frames.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    netClient = nullptr;
    StopNetClient(sender);
    StopNetClient(receiver);
    relay.Stop();
    netClockNow = nullptr;
    netKeepAliveThread = true;
    netServerAddress.clear();
    netServerPort = RelayServerPort;

    for (int i = 0; i < MessageCount; ++i) {
        EXPECT_EQ(applied[i], 1) << "message " << i;
    }
    int transmissions = 0;
    int givenUp = 0;
    for (const auto& [ackId, copies] : relay.transmissions) {
        transmissions += copies;
        EXPECT_LE(copies, 1 + ReliableMaxResends) << ackId;
        if (relay.acksDelivered.count(ackId) == 0) {
            ++givenUp;
            EXPECT_EQ(copies, 1 + ReliableMaxResends) << ackId;
        }
    }
    EXPECT_EQ(int(relay.transmissions.size()), MessageCount);
    const double acknowledged = double(relay.acksDelivered.size()) / MessageCount;
    const double resendsPerMessage = double(transmissions - MessageCount) / MessageCount;
    // The filter and the repeats were really exercised.
    EXPECT_GT(relay.dropped, 0);
    EXPECT_GT(relay.duplicated, 0);
    EXPECT_GT(duplicatesDropped, 0);
    EXPECT_GT(resendsPerMessage, 0.0);
    // With 11 tries through 20 % loss each way, an unacknowledged message is a
    // one-in-many-thousands event.
    EXPECT_GE(acknowledged, 0.99);

    std::printf("[loss run] messages %d, applied once %d, acknowledged fraction %.4f, given up %d, "
                "resends per message %.3f, duplicates filtered %d, relay dropped %d duplicated %d\n",
                MessageCount, int(std::count(applied.begin(), applied.end(), 1)), acknowledged, givenUp,
                resendsPerMessage, duplicatesDropped, relay.dropped, relay.duplicated);
    RecordProperty("acknowledged_fraction", std::to_string(acknowledged));
    RecordProperty("resends_per_message", std::to_string(resendsPerMessage));
}

}  // namespace
