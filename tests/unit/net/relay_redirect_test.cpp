// Several relays of one service: the setting lists them, and a JOIN that
// a relay answers with REDIRECT goes on at the relay it names, from the
// zero token, until the next search starts at home again.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/net_client.h"
#include "net_test_support.h"

namespace {

TEST(RelayList, SettingsListSeveralRelays) {
    struct Case {
        const char* setting;
        bool ok;
        std::vector<std::string> hosts;
        std::vector<uint16_t> ports;
    };
    const Case cases[] = {
        {"relay.example", true, {"relay.example"}, {7777}},
        {"a.example,b.example:7778", true, {"a.example", "b.example"}, {7777, 7778}},
        {"10.0.0.1:7001,10.0.0.2:7002,10.0.0.3", true, {"10.0.0.1", "10.0.0.2", "10.0.0.3"}, {7001, 7002, 7777}},
        {"[::1]:7778,[2001:db8::5]", true, {"::1", "2001:db8::5"}, {7778, 7777}},
        {"a.example,,b.example", false, {}, {}},
        {"a.example,", false, {}, {}},
        {",a.example", false, {}, {}},
        {"a.example,b.example:0", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        std::vector<std::string> hosts;
        std::vector<uint16_t> ports;
        std::string error;
        EXPECT_EQ(SplitServerList(c.setting, &hosts, &ports, &error), c.ok);
        if (c.ok) {
            EXPECT_EQ(hosts, c.hosts);
            EXPECT_EQ(ports, c.ports);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

class RelayRedirect : public NetClientFixture {
  protected:
    // Waits until the client talks to the relay at slot index.
    bool AwaitActiveRelay(int32_t index) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LoopbackTimeoutMs);
        while (netClient->activeRelay.load() != index) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    std::string Redirect(const std::string& serial) const {
        return "REDIRECT 127.0.0.1:" + std::to_string(other.port) + " " + serial;
    }

    TestSocket other;  // the relay where the open room waits
};

TEST_F(RelayRedirect, TheSearchGoesOnAtTheNamedRelayFromTheZeroToken) {
    netClient->localName = "Alice";
    // A host's request, and answers to older searches, are never redirected.
    HostRoom("ROOM5");
    ServerSends(Redirect(Serial()));
    LeaveRoom();
    JoinRoom("ANY");
    const std::string serial = Serial();
    ServerSends("TOKEN 0123456789ab");
    ServerSends(Redirect(std::to_string(netClient->searchSerial.load() - 1)));
    ServerSends("REDIRECT 127.0.0.1:0 " + serial);
    ServerSends("REDIRECT relay.example:7777 " + serial);
    SyncInbox();
    EXPECT_EQ(netClient->activeRelay.load(), 0);
    ClientSent();

    ServerSends(Redirect(serial));
    ASSERT_TRUE(AwaitActiveRelay(1));
    PumpNetwork();
    std::string text;
    SocketAddress client;
    ASSERT_TRUE(other.Receive(&text, &client));
    EXPECT_EQ(text, "JOIN ANY Alice 000000000000 " + serial + Version()) << "the other relay's token is not known yet";
    other.SendTo("TOKEN 9d41c07a3e55", client);
    const auto tokenDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LoopbackTimeoutMs);
    while (!netClient->resendRequestNow.load() && std::chrono::steady_clock::now() < tokenDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    PumpNetwork();
    ASSERT_TRUE(other.Receive(&text));
    EXPECT_EQ(text, "JOIN ANY Alice 9d41c07a3e55 " + serial + Version());

    // The first relay is not heard any more; the other one pairs the search.
    ServerSends("ROOM_JOINED ROOM1 10.0.0.1 " + serial);
    other.SendTo("ROOM_JOINED FAR 10.0.0.2 " + serial + " e04a77c3915d2b06", client);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LoopbackTimeoutMs);
    while (!netClient->roomPaired.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(netClient->inRoom.load());
    EXPECT_EQ(netClient->roomName, "FAR");
    EXPECT_EQ(netClient->opponentIp, "10.0.0.2");
    SendPlain("CHAT hello");
    ASSERT_TRUE(other.Receive(&text));
    EXPECT_EQ(text, "@e04a77c3915d2b06 CHAT hello") << "with the secret the other relay gave";

    // A new search starts at home again.
    LeaveRoom();
    ASSERT_TRUE(other.Receive(&text));
    EXPECT_EQ(text.rfind("@e04a77c3915d2b06 LEAVE", 0), 0u) << "the room's relay hears the leave";
    JoinRoom("ANY");
    EXPECT_EQ(netClient->activeRelay.load(), 0);
    EXPECT_EQ(ClientSent(), std::vector<std::string>{"JOIN ANY Alice 000000000000 " + Serial() + Version()});
}

}  // namespace
