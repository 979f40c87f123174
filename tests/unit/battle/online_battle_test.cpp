// Whole online battle frames on one game, its relay played by a loopback
// socket: the messages a lost datagram would otherwise leave unanswered are
// repeated until answered (the host's seed, the leaderboard request), and a
// match starts from the normal blast radius whatever was typed offline.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/options.h"
#include "app/state_manager.h"
#include "battle_fixture.h"
#include "fake_relay.h"
#include "net/leaderboard.h"

using namespace battletest;

namespace {

class OnlineBattleTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureCountingSounds();
        OBInputReset();
        OBSysConfig config;
        config.fixedFrameTime = battletest::Frame;
        ASSERT_TRUE(OBSysConfigure(config));
        netKeepAliveThread = false;  // heartbeats and silence follow PumpNetwork, as the tests step it
        netServerAddress = "127.0.0.1";
        netServerPort = relay_.Port();
        netClient = StartNetClient();
        ASSERT_NE(netClient->socket, InvalidSocket);
        nextState = Battle;
    }
    void TearDown() override {
        if (entered_) {
            testing::internal::CaptureStdout();
            BattleFree();
            BattleUnload();
            testing::internal::GetCapturedStdout();
        }
        StopNetClient(netClient);
        netServerAddress.clear();
        netKeepAliveThread = true;
        netServerPort = RelayServerPort;
        blastRadius = DefaultBlastRadius;
        OBSysConfig config;
        config.fixedFrameTime = 0.0;
        OBSysConfigure(config);
        OBInputReset();
    }

    // Load and Init of a battle; online in a room as host or joiner, or
    // single-player with the client outside any room.
    void Enter(bool online, bool host) {
        netClient->inRoom.store(online);
        netClient->roomPaired.store(online);
        netClient->isHost.store(online && host);
        {
            std::lock_guard<std::mutex> lock(netClient->roomLock);
            netClient->roomName = online ? "ROOM4242" : "";
        }
        netClient->localName = host ? "Hosty" : "Joiner";
        testing::internal::CaptureStdout();
        BattleLoad();
        BattleInit();
        testing::internal::GetCapturedStdout();
        entered_ = true;
    }
    // Battle frames for the given seconds of frame time. What the client
    // sends is collected every simulated second, before the socket's buffer
    // could overflow.
    void FramesFor(float seconds) {
        testing::internal::CaptureStdout();
        for (int i = 0; i * battletest::Frame < seconds; ++i) {
            OBSysFrameStart();
            BattleUpdate();
            if (i % 60 == 59) {
                Collect();
            }
        }
        testing::internal::GetCapturedStdout();
        Collect();
    }
    void Collect() {
        for (std::string& line : relay_.Sent()) {
            sent_.push_back(std::move(line));
        }
    }
    // The datagrams the client sent since the last call.
    std::vector<std::string> TakeSent() {
        Collect();
        std::vector<std::string> lines;
        lines.swap(sent_);
        return lines;
    }
    // How many of the datagrams the client sent since the last call equal text.
    int SentCount(const std::string& text) {
        int count = 0;
        for (const std::string& line : TakeSent()) {
            count += line == text ? 1 : 0;
        }
        return count;
    }
    template <typename Condition>
    static bool WaitFor(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(RelayTimeoutMs);
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }

    ScratchDirectory scratch_{"Terrain.png"};
    FakeRelay relay_;
    std::vector<std::string> sent_;
    bool entered_ = false;
};

// Every SEED_ACK the joiner sends may be lost, and the reliable SEED stops
// at its acknowledgement: the host repeats its seed until a SEED_ACK comes,
// and only then is the match synchronised and its name sent.
TEST_F(OnlineBattleTest, HostRepeatsItsSeedUntilASeedAckArrives) {
    Enter(true, true);
    const std::string seed = "SEED " + std::to_string(static_cast<uint32_t>(masterSeed));
    FramesFor(3.2f);
    std::vector<std::string> sent = TakeSent();
    int reliable = 0, repeats = 0, names = 0;
    for (const std::string& line : sent) {
        reliable += line.rfind(seed + " ACK_ID:SEED_", 0) == 0 ? 1 : 0;
        repeats += line == seed ? 1 : 0;
        names += line.rfind("PLAYER_NAME ", 0) == 0 ? 1 : 0;
    }
    EXPECT_GE(reliable, 1);
    EXPECT_EQ(repeats, 3) << "one plain repeat a second";
    EXPECT_EQ(names, 0) << "the name went out before the match was synchronised";

    relay_.SendToClient("SEED_ACK ROOM4242 " + std::to_string(static_cast<uint32_t>(masterSeed)));
    ASSERT_TRUE(WaitFor([] { return netClient->worldSynced.load(); }));
    TakeSent();
    FramesFor(2.5f);
    sent = TakeSent();
    repeats = names = 0;
    for (const std::string& line : sent) {
        repeats += line == seed ? 1 : 0;
        names += line.rfind("PLAYER_NAME Hosty ACK_ID:NAME_", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(repeats, 0) << "the seed was repeated after its SEED_ACK";
    EXPECT_GE(names, 1) << "the host's name did not go out reliably";
}

// The leaderboard request goes again every second until a reply arrives, at
// most ten times more; a reply ends the repeats.
TEST_F(OnlineBattleTest, LeaderboardRequestIsRepeatedUntilAReplyArrives) {
    Enter(true, false);
    FramesFor(13.0f);
    EXPECT_EQ(SentCount("LEADERBOARD_REQUEST"), 1 + LeaderboardRequestRepeats) << "no reply: the repeats stop";

    testing::internal::CaptureStdout();
    RequestLeaderboard();
    testing::internal::GetCapturedStdout();
    FramesFor(1.5f);
    EXPECT_EQ(SentCount("LEADERBOARD_REQUEST"), 2);
    relay_.SendToClient("LEADERBOARD_DATA ann:3|bob:1");
    ASSERT_TRUE(WaitFor([] {
        std::lock_guard<std::mutex> lock(leaderboardLock);
        return leaderboard.size() == 2;
    }));
    FramesFor(3.0f);
    EXPECT_EQ(SentCount("LEADERBOARD_REQUEST"), 0) << "repeated after the reply";
}

// "/bigbang" typed offline stays with the offline battles: an online battle
// starts from the normal radius (a moderator may widen it again there).
TEST_F(OnlineBattleTest, OnlineBattleStartsFromTheNormalBlastRadius) {
    const struct {
        const char* what;
        bool online;
        bool host;
        float radius;
    } cases[] = {
        {"online host", true, true, DefaultBlastRadius},
        {"online joiner", true, false, DefaultBlastRadius},
        {"single-player keeps the toggle", false, false, BigBlastRadius},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (entered_) {
            testing::internal::CaptureStdout();
            BattleFree();
            BattleUnload();
            testing::internal::GetCapturedStdout();
        }
        blastRadius = BigBlastRadius;
        Enter(c.online, c.host);
        EXPECT_FLOAT_EQ(blastRadius, c.radius);
    }
}

}  // namespace
