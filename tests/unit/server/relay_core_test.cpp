// The relay's message handler in-process, with a fixed clock: rooms, pairing,
// forwarding, leaving, liveness, wins, moderators and flood limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/moderators.h"
#include "server/relay_core.h"
#include "server/win_store.h"
#include "tests/unit/server/store_now.h"

namespace {

struct Sent {
    RelayEndpoint to;
    std::string text;    // the reply without its request number and secret, and WAITING without its room
    std::string raw;     // the reply as sent, but for the secret that ends WAITING and ROOM_JOINED
    std::string secret;  // that secret; "" for other replies
};

bool GivesSecret(const std::string& text) {
    return text.rfind("WAITING ", 0) == 0 || text.rfind("ROOM_JOINED ", 0) == 0;
}

std::string WithoutLastWord(const std::string& text) {
    return text.substr(0, text.rfind(' '));
}

// Answers to HOST and JOIN end in the request number (and the session
// secret, when they make the receiver a member); most cases here only look at
// what comes before them.
std::string WithoutRequestNumber(const std::string& text) {
    const bool numbered = GivesSecret(text) || text.rfind("NO_ROOM ", 0) == 0 ||
                          text.rfind("TOO_MANY ", 0) == 0 || text.rfind("ROOM_TAKEN ", 0) == 0;
    if (!numbered) {
        return text;
    }
    std::string cut = WithoutLastWord(text);
    return cut.rfind("WAITING ", 0) == 0 ? std::string("WAITING") : cut;
}

RelayEndpoint Peer(uint32_t n) {
    return RelayEndpoint{0x0A000000u + n, static_cast<uint16_t>(5000 + n)};  // 10.0.0.n:500n
}

std::string AddressOf(RelayEndpoint endpoint) {
    char text[MaxAddressTextBytes] = {};
    FormatAddress(endpoint.address, text);
    return text;
}

bool SameEndpoint(RelayEndpoint a, RelayEndpoint b) {
    return a.address == b.address && a.port == b.port;
}

class RelayCoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(OpenWinStore(":memory:", &store, &error)) << error;
        moderators = std::make_unique<ModeratorList>();
        outbox = std::make_unique<RelayOutbox>();
        Start(RelaySettings{});
    }
    void TearDown() override {
        FreeRelayState(&state);
        CloseWinStore(&store);
    }
    void Start(const RelaySettings& settings) {
        FreeRelayState(&state);
        ASSERT_TRUE(InitRelayState(&state, settings, moderators.get(), nullptr));
    }

    // The replies queued so far; the secrets they give are remembered for
    // their receivers.
    std::vector<Sent> Collect() {
        std::vector<Sent> sent;
        for (int32_t i = 0; i < outbox->count; ++i) {
            const RelayPacket& packet = outbox->packets[i];
            std::string raw(packet.data, static_cast<size_t>(packet.length));
            std::string secret;
            if (GivesSecret(raw)) {
                secret = raw.substr(raw.rfind(' ') + 1);
                raw = WithoutLastWord(raw);
                secrets[Key(packet.to)] = secret;
            }
            sent.push_back({packet.to, WithoutRequestNumber(raw), raw, secret});
        }
        outbox->count = 0;
        return sent;
    }
    static uint64_t Key(RelayEndpoint endpoint) { return (uint64_t{endpoint.address} << 16) | endpoint.port; }
    // HOST and JOIN of the form "HOST room name" go out as a new search with
    // the sender's token and the protocol version; a member's other
    // datagrams with its session prefix, as its game sends them; anything
    // else as it is.
    std::vector<Sent> Send(RelayEndpoint from, const std::string& text) {
        const std::string proved = WithProof(from, text, ++serial);
        if (proved != text || !IsMember(from)) {
            return SendRaw(from, proved);
        }
        return SendRaw(from, Prefix(from) + text);
    }
    // The session prefix of the member at endpoint as the relay gave it to it.
    std::string Prefix(RelayEndpoint endpoint) {
        return "@" + secrets[Key(endpoint)] + " ";
    }
    std::vector<Sent> SendRaw(RelayEndpoint from, const std::string& text) {
        HandleRelayDatagram(&state, from, text.data(), static_cast<int32_t>(text.size()), nowMs, outbox.get());
        StoreIfAutomatic();
        return Collect();
    }
    // Unless a case holds results back, they are committed as soon as they settle.
    void StoreIfAutomatic() {
        if (storeAtOnce) {
            std::string error;
            ASSERT_TRUE(relaytest::StoreSettledNow(&state, &store, outbox.get(), &error)) << error;
        }
    }
    std::string Token(RelayEndpoint endpoint) const {
        char token[TokenChars + 1] = {};
        FormatRelayToken(&state, endpoint, token);
        return token;
    }
    std::string WithProof(RelayEndpoint from, const std::string& text, uint32_t number) const {
        const bool request = text.rfind("HOST ", 0) == 0 || text.rfind("JOIN ", 0) == 0;
        if (!request || std::count(text.begin(), text.end(), ' ') != 2) {
            return text;
        }
        return text + " " + Token(from) + " " + std::to_string(number) + " " + std::to_string(ProtocolVersion);
    }
    std::vector<Sent> SweepAt(int64_t at) {
        nowMs = at;
        SweepRelay(&state, nowMs, outbox.get());
        StoreIfAutomatic();
        return Collect();
    }
    // Host and joiner paired in room; the replies are checked by PairingTellsBothMembers.
    void Pair(RelayEndpoint host, RelayEndpoint joiner, const std::string& room = "ROOM1234",
              const std::string& hostName = "alice", const std::string& joinerName = "bob") {
        ASSERT_EQ(Send(host, "HOST " + room + " " + hostName).size(), 1u);
        ASSERT_EQ(Send(joiner, "JOIN " + room + " " + joinerName).size(), 2u);
    }
    std::string Board() {
        const std::vector<Sent> sent = Send(Peer(250), "LEADERBOARD_REQUEST");
        return sent.size() == 1 ? sent[0].text : "<no reply>";
    }
    bool IsMember(RelayEndpoint endpoint) const { return FindRelayClient(&state, endpoint) >= 0; }

    WinStore store = {};
    std::unique_ptr<ModeratorList> moderators;
    std::unique_ptr<RelayOutbox> outbox;
    RelayState state = {};
    int64_t nowMs = 1000;
    uint32_t serial = 100;  // request number of the last HOST or JOIN sent with Send
    std::map<uint64_t, std::string> secrets;  // the last secret each endpoint was given
    bool storeAtOnce = true;
};

TEST_F(RelayCoreTest, PairingTellsBothMembersTheRoomAndTheOtherAddress) {
    const RelayEndpoint host = Peer(1);
    const RelayEndpoint joiner = Peer(2);
    std::vector<Sent> sent = Send(host, "HOST ROOM1234 alice");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(SameEndpoint(sent[0].to, host));
    EXPECT_EQ(sent[0].text, "WAITING");

    sent = Send(joiner, "JOIN ANY bob");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(SameEndpoint(sent[0].to, joiner));
    EXPECT_EQ(sent[0].text, "ROOM_JOINED ROOM1234 " + AddressOf(host));
    EXPECT_TRUE(SameEndpoint(sent[1].to, host));
    EXPECT_EQ(sent[1].text, "ROOM_JOINED ROOM1234 " + AddressOf(joiner));
    EXPECT_EQ(state.roomCount, 1);
    EXPECT_EQ(state.clientCount, 2);
}

TEST_F(RelayCoreTest, JoinFindsOnlyOpenRooms) {
    // Nothing open at all.
    std::vector<Sent> sent = Send(Peer(1), "JOIN ANY bob");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "NO_ROOM");
    EXPECT_FALSE(IsMember(Peer(1)));

    // A room name is in use once: a second HOST of it is told so and makes
    // nothing, whether the room waits or is paired; JOIN by name finds it
    // only while it waits.
    Send(Peer(10), "HOST DUP h1");
    sent = Send(Peer(11), "HOST DUP h2");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "ROOM_TAKEN DUP");
    EXPECT_FALSE(IsMember(Peer(11)));
    sent = Send(Peer(12), "JOIN DUP j1");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(SameEndpoint(sent[1].to, Peer(10)));
    EXPECT_EQ(Send(Peer(11), "HOST DUP h2")[0].text, "ROOM_TAKEN DUP");
    EXPECT_EQ(Send(Peer(13), "JOIN DUP j2")[0].text, "NO_ROOM");
    // Once the room is gone its name is free again.
    Send(Peer(10), "LEAVE DUP");
    EXPECT_EQ(Send(Peer(11), "HOST DUP h2")[0].text, "WAITING");
    EXPECT_EQ(state.counters.refusedTaken, 2u);
    Send(Peer(11), "LEAVE DUP");

    // Names are exact; ANY takes the oldest open room of any name.
    Send(Peer(20), "HOST first h");
    Send(Peer(21), "HOST second h");
    EXPECT_EQ(Send(Peer(22), "JOIN FIRST j")[0].text, "NO_ROOM");
    sent = Send(Peer(23), "JOIN ANY j");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].text, "ROOM_JOINED first " + AddressOf(Peer(20)));
    sent = Send(Peer(24), "JOIN ANY j");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].text, "ROOM_JOINED second " + AddressOf(Peer(21)));
    EXPECT_EQ(Send(Peer(25), "JOIN ANY j")[0].text, "NO_ROOM");
}

TEST_F(RelayCoreTest, ForwardsUnchangedToTheOtherMemberOnly) {
    Pair(Peer(1), Peer(2), "A");
    Pair(Peer(3), Peer(4), "B");
    Send(Peer(5), "HOST C lonely");

    const std::string line = "MISSILE_SPAWN 120.000000 600.000000 0.000000 -500.000000 4 ACK_ID:SPAWN_7";
    std::vector<Sent> sent = Send(Peer(1), line);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(SameEndpoint(sent[0].to, Peer(2)));
    EXPECT_EQ(sent[0].text, line);

    sent = Send(Peer(4), "POS 1.000000 2.000000 3.000000 1");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(SameEndpoint(sent[0].to, Peer(3)));

    EXPECT_TRUE(Send(Peer(5), "CHAT nobody to talk to").empty()) << "a waiting host has nobody to reach";
    EXPECT_TRUE(Send(Peer(9), "CHAT hello").empty()) << "an address in no room is not forwarded";
    EXPECT_EQ(state.counters.droppedStranger, 1u);
    EXPECT_EQ(state.counters.droppedSession, 1u);
}

TEST_F(RelayCoreTest, LeavingTellsTheOtherMember) {
    // The joiner leaves: the host hears PLAYER_LEFT and its room is open again.
    Pair(Peer(1), Peer(2));
    std::vector<Sent> sent = Send(Peer(2), "LEAVE ROOM1234");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(SameEndpoint(sent[0].to, Peer(1)));
    EXPECT_EQ(sent[0].text, "PLAYER_LEFT");
    EXPECT_FALSE(IsMember(Peer(2)));
    EXPECT_TRUE(Send(Peer(2), "CHAT still there?").empty());
    sent = Send(Peer(3), "JOIN ANY carol");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(SameEndpoint(sent[1].to, Peer(1)));

    // The host leaves: the joiner hears HOST_LEFT, the room is gone and the
    // joiner is in no room any more.
    sent = Send(Peer(1), "LEAVE ROOM1234");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(SameEndpoint(sent[0].to, Peer(3)));
    EXPECT_EQ(sent[0].text, "HOST_LEFT");
    EXPECT_FALSE(IsMember(Peer(1)));
    EXPECT_FALSE(IsMember(Peer(3)));
    EXPECT_TRUE(Send(Peer(3), "LEAVE ROOM1234").empty());
    EXPECT_EQ(state.roomCount, 0);
    EXPECT_EQ(state.clientCount, 0);
    EXPECT_EQ(Send(Peer(4), "JOIN ROOM1234 dave")[0].text, "NO_ROOM");
}

TEST_F(RelayCoreTest, TheRoomWordOfLeaveIsOnlyInformational) {
    Pair(Peer(1), Peer(2), "A");
    Pair(Peer(3), Peer(4), "B");
    // A stranger naming room A, and a member of B naming room A, touch only themselves.
    EXPECT_TRUE(Send(Peer(9), "LEAVE A").empty());
    std::vector<Sent> sent = Send(Peer(4), "LEAVE A");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(SameEndpoint(sent[0].to, Peer(3)));
    EXPECT_TRUE(IsMember(Peer(1)));
    EXPECT_TRUE(IsMember(Peer(2)));
    EXPECT_EQ(Send(Peer(1), "CHAT still paired").size(), 1u);
}

TEST_F(RelayCoreTest, HostingOrJoiningAgainLeavesTheOldRoomFirst) {
    Pair(Peer(1), Peer(2), "OLD");
    std::vector<Sent> sent = Send(Peer(1), "HOST NEW alice");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(SameEndpoint(sent[0].to, Peer(2)));
    EXPECT_EQ(sent[0].text, "HOST_LEFT");
    EXPECT_EQ(sent[1].text, "WAITING");
    EXPECT_FALSE(IsMember(Peer(2)));
    EXPECT_EQ(state.roomCount, 1);

    // A paired joiner that joins elsewhere reopens its old room.
    Send(Peer(3), "JOIN NEW bob");
    Send(Peer(4), "HOST OTHER carol");
    sent = Send(Peer(3), "JOIN OTHER bob");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(SameEndpoint(sent[0].to, Peer(1)));
    EXPECT_EQ(sent[0].text, "PLAYER_LEFT");
    EXPECT_EQ(sent[1].text, "ROOM_JOINED OTHER " + AddressOf(Peer(4)));
    EXPECT_EQ(Send(Peer(5), "JOIN ANY dave")[0].text, "ROOM_JOINED NEW " + AddressOf(Peer(1)));
    EXPECT_EQ(state.roomCount, 2);
    EXPECT_EQ(state.clientCount, 4);
}

TEST_F(RelayCoreTest, MalformedHostAndJoinAreIgnored) {
    const char* const cases[] = {
        "HOST",
        "HOST ",
        "HOST ROOM1",
        "HOST ROOM1 ",
        "HOST  ROOM1 alice",
        "HOST ROOM1 ::||",               // nothing a name may hold
        "HOST 0123456789abcdef0123456789abcdefX alice",  // 33-byte room
        "JOIN ANY",
        "JOIN ANY \xc3\xa9\x01\x7f",
    };
    for (const char* text : cases) {
        EXPECT_TRUE(Send(Peer(1), text).empty()) << text;
    }
    EXPECT_EQ(state.roomCount, 0);
    EXPECT_EQ(state.clientCount, 0);
    // The longest valid words are accepted.
    EXPECT_EQ(Send(Peer(1), "HOST 0123456789abcdef0123456789abcdef abcdefghijklmnop")[0].text, "WAITING");
}

// A long or odd name is stored cut, as the game cuts the names it shows: at
// most 16 printable bytes without space, ':' or '|'.
TEST_F(RelayCoreTest, NamesAreStoredCut) {
    const struct {
        const char* request;
        const char* stored;
    } cases[] = {
        {"HOST ROOM1 abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnop"},
        {"HOST ROOM2 al:ce|x", "alcex"},
        {"HOST ROOM3 0123456789abcde:fghij", "0123456789abcdef"},
        {"HOST ROOM4 caf\xc3\xa9~ok", "caf~ok"},  // control bytes never get this far
    };
    int peer = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const std::vector<Sent> sent = Send(Peer(static_cast<uint32_t>(peer)), c.request);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].text, "WAITING");
        bool found = false;
        for (int32_t i = 0; i < state.clientHighWater; ++i) {
            const RelayClient& client = state.clients[i];
            if (client.key != 0 && std::strcmp(client.name, c.stored) == 0) {
                found = true;
                EXPECT_EQ(client.nameLength, static_cast<int32_t>(std::strlen(c.stored)));
                EXPECT_TRUE(IsValidPlayerName(client.name, client.nameLength));
            }
        }
        EXPECT_TRUE(found) << "no member stored as " << c.stored;
        ++peer;
    }
}

TEST_F(RelayCoreTest, HeartbeatIsAnsweredAndKeepsMembersAlive) {
    std::vector<Sent> sent = Send(Peer(9), "HEARTBEAT ");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "GONE") << "an address in no room hears that the relay does not know it";

    RelaySettings settings;
    settings.memberTimeoutMs = 10000;
    settings.waitingTimeoutMs = 60000;
    Start(settings);
    nowMs = 0;
    Pair(Peer(1), Peer(2), "PAIRED");
    Send(Peer(1), "READY");  // the host has heard of its joiner
    Send(Peer(3), "HOST WAIT carol");

    // Everyone heartbeats for a long while: nobody is removed.
    for (nowMs = 500; nowMs <= 120000; nowMs += 1000) {
        for (uint32_t n = 1; n <= 3; ++n) {
            ASSERT_EQ(Send(Peer(n), "HEARTBEAT PAIRED")[0].text, "ALIVE");
        }
        ASSERT_TRUE(SweepAt(nowMs + 400).empty());
    }
    EXPECT_EQ(state.roomCount, 2);
    EXPECT_EQ(state.clientCount, 3);
}

TEST_F(RelayCoreTest, SilentMembersAreRemovedAsIfTheyLeft) {
    RelaySettings settings;
    settings.memberTimeoutMs = 10000;
    settings.waitingTimeoutMs = 60000;
    Start(settings);
    nowMs = 0;
    Pair(Peer(1), Peer(2), "J");  // the joiner will fall silent
    Pair(Peer(3), Peer(4), "H");  // the host will fall silent
    nowMs = 5000;
    Send(Peer(1), "HEARTBEAT J");
    Send(Peer(4), "HEARTBEAT H");

    EXPECT_TRUE(SweepAt(9999).empty());
    std::vector<Sent> sent = SweepAt(10000);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(SameEndpoint(sent[0].to, Peer(1)));
    EXPECT_EQ(sent[0].text, "PLAYER_LEFT");
    EXPECT_TRUE(SameEndpoint(sent[1].to, Peer(4)));
    EXPECT_EQ(sent[1].text, "HOST_LEFT");
    EXPECT_TRUE(IsMember(Peer(1)));
    EXPECT_FALSE(IsMember(Peer(2)));
    EXPECT_FALSE(IsMember(Peer(3)));
    EXPECT_FALSE(IsMember(Peer(4)));
    EXPECT_EQ(state.roomCount, 1);

    // Room J now waits; its host's last word was at 5 s, so it expires at 65 s, silently.
    EXPECT_TRUE(SweepAt(64999).empty());
    EXPECT_EQ(state.roomCount, 1);
    EXPECT_TRUE(SweepAt(65000).empty());
    EXPECT_EQ(state.roomCount, 0);
    EXPECT_EQ(state.clientCount, 0);
    EXPECT_EQ(Send(Peer(5), "JOIN ANY late")[0].text, "NO_ROOM");
}

TEST_F(RelayCoreTest, AWinCountsOnlyWhenTheLoserConfirmsAShooterOncePerPairing) {
    Send(Peer(250), "HOST BOARD viewer");  // a member, so that it may ask for the board
    Send(Peer(9), "WIN");                  // in no room
    Send(Peer(5), "HOST LONE loner");
    EXPECT_TRUE(Send(Peer(5), "WIN").empty());  // waiting, not paired
    EXPECT_TRUE(Send(Peer(5), "LOSE").empty());

    const std::string shot = "MISSILE_SPAWN 1.000000 2.000000 3.000000 4.000000 0 ACK_ID:SPAWN_1";
    Pair(Peer(1), Peer(2), "R", "alice", "bob");
    ASSERT_EQ(Send(Peer(1), shot).size(), 1u);
    ASSERT_EQ(Send(Peer(2), shot).size(), 1u);
    nowMs += MinCountedMatchMs;
    std::vector<Sent> sent = Send(Peer(2), "WIN");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(SameEndpoint(sent[0].to, Peer(1)));
    EXPECT_EQ(sent[0].text, "WIN");
    EXPECT_EQ(Board(), "LEADERBOARD_DATA ") << "nothing counts before the loser confirms";
    // Repeats go on to the loser until it confirms.
    EXPECT_EQ(Send(Peer(2), "WIN")[0].text, "WIN");

    sent = Send(Peer(1), "LOSE");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(SameEndpoint(sent[0].to, Peer(2)));
    EXPECT_EQ(sent[0].text, "WIN_ACK");
    EXPECT_TRUE(SameEndpoint(sent[1].to, Peer(1))) << "the loser stops repeating LOSE too";
    EXPECT_EQ(sent[1].text, "WIN_ACK");
    EXPECT_EQ(Board(), "LEADERBOARD_DATA bob:1");

    // Once settled, every WIN of the pairing hears WIN_ACK and goes nowhere;
    // further LOSE and the other side's WIN count nothing.
    sent = Send(Peer(2), "WIN");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(SameEndpoint(sent[0].to, Peer(2)));
    EXPECT_EQ(sent[0].text, "WIN_ACK");
    EXPECT_EQ(Send(Peer(1), "LOSE")[0].text, "WIN_ACK");
    EXPECT_EQ(Send(Peer(1), "WIN")[0].text, "WIN_ACK");
    // Only the exact text is a claim.
    EXPECT_EQ(Send(Peer(1), "WIN ")[0].text, "WIN ");
    EXPECT_EQ(Board(), "LEADERBOARD_DATA bob:1");

    // A new pairing (the joiner left and came back) counts again.
    Send(Peer(2), "LEAVE R");
    Send(Peer(2), "JOIN R bob");
    Send(Peer(1), shot);
    Send(Peer(2), shot);
    nowMs += MinCountedMatchMs;
    Send(Peer(1), "WIN");
    Send(Peer(2), "LOSE");
    EXPECT_EQ(Board(), "LEADERBOARD_DATA alice:1|bob:1");
    EXPECT_EQ(state.counters.winsCounted, 2u);
    EXPECT_EQ(state.counters.winsRefused, 0u);
}

TEST_F(RelayCoreTest, WinsOfAMatchNotPlayedToItsEndCountNothingAndAreLogged) {
    char* logText = nullptr;
    size_t logSize = 0;
    FILE* log = open_memstream(&logText, &logSize);
    ASSERT_NE(log, nullptr);
    FreeRelayState(&state);
    ASSERT_TRUE(InitRelayState(&state, RelaySettings{}, moderators.get(), log));
    Send(Peer(250), "HOST BOARD viewer");
    const std::string shot = "MISSILE_SPAWN 1.000000 2.000000 3.000000 4.000000 0 ACK_ID:SPAWN_1";

    // Nobody fired: the claim is not even forwarded, and settled at once.
    Pair(Peer(1), Peer(2), "A", "alice", "mallory");
    std::vector<Sent> sent = Send(Peer(2), "WIN");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(SameEndpoint(sent[0].to, Peer(2)));
    EXPECT_EQ(sent[0].text, "WIN_ACK");
    EXPECT_EQ(Send(Peer(1), "LOSE")[0].text, "WIN_ACK");

    // The claimant never fired (its opponent did): forwarded so the loser
    // learns it, but the confirmation counts nothing.
    Pair(Peer(3), Peer(4), "B", "carol", "dave");
    Send(Peer(3), shot);
    ASSERT_EQ(Send(Peer(4), "WIN")[0].text, "WIN");
    sent = Send(Peer(3), "LOSE");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].text, "WIN_ACK");

    // Both claim the win: nothing counts, both hear WIN_ACK.
    Pair(Peer(5), Peer(6), "C", "erin", "frank");
    Send(Peer(5), shot);
    Send(Peer(6), shot);
    ASSERT_EQ(Send(Peer(5), "WIN")[0].text, "WIN");
    sent = Send(Peer(6), "WIN");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(SameEndpoint(sent[0].to, Peer(5)));
    EXPECT_TRUE(SameEndpoint(sent[1].to, Peer(6)));
    EXPECT_EQ(sent[0].text, "WIN_ACK");
    EXPECT_EQ(sent[1].text, "WIN_ACK");
    EXPECT_EQ(Send(Peer(5), "LOSE")[0].text, "WIN_ACK") << "a late confirmation changes nothing";

    EXPECT_EQ(Board(), "LEADERBOARD_DATA ");
    EXPECT_EQ(state.counters.winsCounted, 0u);
    EXPECT_EQ(state.counters.winsRefused, 3u);
    std::fflush(log);
    const std::string text(logText, logSize);
    EXPECT_NE(text.find("room A: WIN from mallory@10.0.0.2:5002 refused: nobody has fired"), std::string::npos)
        << text;
    EXPECT_NE(text.find("room B: win of dave@10.0.0.4:5004 not counted: it fired no shot"), std::string::npos)
        << text;
    EXPECT_NE(text.find("room C: results disagree: both erin@10.0.0.5:5005 and frank@10.0.0.6:5006 report a win"),
              std::string::npos)
        << text;
    FreeRelayState(&state);
    std::fclose(log);
    std::free(logText);
    ASSERT_TRUE(InitRelayState(&state, RelaySettings{}, moderators.get(), nullptr));
}

TEST_F(RelayCoreTest, OnlyAnAddressThatEchoesItsTokenIsAnsweredMoreThanOneSmallReply) {
    const RelayEndpoint host = Peer(1);
    const RelayEndpoint forger = Peer(66);
    Send(host, "HOST ROOM1234 alice");
    const std::string token = Token(forger);
    ASSERT_EQ(token.size(), static_cast<size_t>(TokenChars));
    EXPECT_NE(token, Token(host));
    // The right token with its last digit changed: always wrong, whatever that digit was.
    std::string nearMiss = token;
    nearMiss.back() = nearMiss.back() == '0' ? '1' : '0';
    const std::string version = " " + std::to_string(ProtocolVersion);

    struct Case {
        std::string request;
        std::string reply;  // "" for none
    };
    const std::string refusal = "VERSION " + std::to_string(ProtocolVersion);
    const Case cases[] = {
        {"JOIN ANY mallory 000000000000 7" + version, "TOKEN " + token},
        {"JOIN ANY mallory " + Token(host) + " 7" + version, "TOKEN " + token},  // another address's token
        {"HOST EVIL mallory 000000000000 7" + version, "TOKEN " + token},
        {"JOIN ANY mallory " + nearMiss + " 7" + version, "TOKEN " + token},
        {"JOIN A b 0 1" + version, ""},                    // shorter than the TOKEN answer: nothing
        {"JOIN ANY mallory " + token + " 7", refusal},    // the previous protocol, right token
        {"JOIN ANY z", refusal},                           // the first protocol
        {"JOIN A b", ""},                                  // shorter than the refusal: nothing
    };
    uint64_t answered = 0;
    for (const Case& c : cases) {
        const std::vector<Sent> sent = SendRaw(forger, c.request);
        if (c.reply.empty()) {
            EXPECT_TRUE(sent.empty()) << c.request;
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << c.request;
        EXPECT_TRUE(SameEndpoint(sent[0].to, forger));
        EXPECT_EQ(sent[0].raw, c.reply);
        EXPECT_LE(sent[0].raw.size(), c.request.size());
        answered += sent[0].raw.size();
    }
    EXPECT_FALSE(IsMember(forger));
    EXPECT_EQ(state.roomCount, 1);
    EXPECT_EQ(state.counters.bytesToUnproven, answered);

    // With its own token the same address pairs with the waiting room.
    const std::vector<Sent> sent = SendRaw(forger, "JOIN ANY mallory " + token + " 7" + version);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].raw, "ROOM_JOINED ROOM1234 " + AddressOf(host) + " 7");
    EXPECT_TRUE(SameEndpoint(sent[1].to, host));
}

TEST_F(RelayCoreTest, ARepeatedRequestGetsTheSameAnswerAndChangesNothing) {
    const RelayEndpoint host = Peer(1);
    const RelayEndpoint joiner = Peer(2);
    const std::string version = " " + std::to_string(ProtocolVersion);
    const std::string hostRequest = "HOST ROOM1234 alice " + Token(host) + " 40" + version;
    std::vector<Sent> sent = SendRaw(host, hostRequest);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].raw, "WAITING ROOM1234 40");
    EXPECT_EQ(SendRaw(host, hostRequest)[0].raw, "WAITING ROOM1234 40");
    EXPECT_EQ(state.roomCount, 1);

    // The joiner's JOIN that found nothing is answered NO_ROOM each time.
    const RelayEndpoint early = Peer(3);
    Send(Peer(9), "JOIN ANY filler");  // takes the open room, so early finds none
    const std::string earlyJoin = "JOIN ANY carol " + Token(early) + " 9" + version;
    EXPECT_EQ(SendRaw(early, earlyJoin)[0].raw, "NO_ROOM 9");
    EXPECT_EQ(SendRaw(early, earlyJoin)[0].raw, "NO_ROOM 9");
    // ... then it hosts under the same number; a late copy of its JOIN finds
    // an open room now but leaves its own room alone.
    EXPECT_EQ(SendRaw(early, "HOST ROOM5555 carol " + Token(early) + " 9" + version)[0].raw, "WAITING ROOM5555 9");
    Send(Peer(10), "HOST OTHER dave");
    EXPECT_TRUE(SendRaw(early, earlyJoin).empty());
    EXPECT_EQ(state.rooms[state.clients[FindRelayClient(&state, early)].room].joiner, -1);
    EXPECT_EQ(std::string(state.rooms[state.clients[FindRelayClient(&state, early)].room].name), "ROOM5555");

    // A paired joiner's repeated JOIN hears its ROOM_JOINED again, the host nothing.
    Send(Peer(1), "LEAVE ROOM1234");
    SendRaw(host, "HOST ROOM7777 alice " + Token(host) + " 41" + version);
    Send(Peer(10), "LEAVE OTHER");
    Send(Peer(3), "LEAVE ROOM5555");
    const std::string join = "JOIN ANY bob " + Token(joiner) + " 12" + version;
    sent = SendRaw(joiner, join);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].raw, "ROOM_JOINED ROOM7777 " + AddressOf(host) + " 12");
    EXPECT_EQ(sent[1].raw, "ROOM_JOINED ROOM7777 " + AddressOf(joiner) + " 41");
    sent = SendRaw(joiner, join);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(SameEndpoint(sent[0].to, joiner));
    EXPECT_EQ(sent[0].raw, "ROOM_JOINED ROOM7777 " + AddressOf(host) + " 12");
    // The host's repeated HOST is answered WAITING and does not break the pairing.
    EXPECT_EQ(SendRaw(host, "HOST ROOM7777 alice " + Token(host) + " 41" + version)[0].raw, "WAITING ROOM7777 41");
    // An older request number is ignored; a newer one is a new search.
    EXPECT_TRUE(SendRaw(joiner, "JOIN ANY bob " + Token(joiner) + " 11" + version).empty());
    EXPECT_EQ(Send(host, "CHAT still paired").size(), 1u);
    sent = SendRaw(joiner, "JOIN ANY bob " + Token(joiner) + " 13" + version);
    ASSERT_GE(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "PLAYER_LEFT");
}

TEST_F(RelayCoreTest, HeartbeatsTellWhatAMemberMayHaveMissed) {
    const RelayEndpoint host = Peer(1);
    const RelayEndpoint joiner = Peer(2);
    Pair(host, joiner, "R");
    // The host's ROOM_JOINED may have been lost: its heartbeats hear it again
    // until it sends anything to the joiner.
    std::vector<Sent> sent = Send(host, "HEARTBEAT R 101");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "ROOM_JOINED R " + AddressOf(joiner));
    EXPECT_EQ(Send(joiner, "HEARTBEAT R 102")[0].text, "ALIVE");
    Send(host, "READY");
    EXPECT_EQ(Send(host, "HEARTBEAT R 101")[0].text, "ALIVE");

    // The joiner left (and its PLAYER_LEFT may have been lost): the host's
    // heartbeats hear PLAYER_LEFT until a new joiner comes.
    Send(joiner, "LEAVE R");
    EXPECT_EQ(Send(host, "HEARTBEAT R 101")[0].text, "PLAYER_LEFT");
    Send(Peer(3), "JOIN R carol");
    EXPECT_EQ(Send(host, "HEARTBEAT R 101")[0].text, "ROOM_JOINED R " + AddressOf(Peer(3)));

    // An address the relay does not know hears GONE with its heartbeat's words, never more.
    sent = Send(joiner, "HEARTBEAT R 102");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].raw, "GONE R 102");
    EXPECT_EQ(Send(Peer(40), "HEARTBEAT")[0].raw, "GONE");
}

TEST_F(RelayCoreTest, LeaderboardGoesOnlyToMembersBestFirstTenRows) {
    std::string error;
    const struct {
        const char* name;
        int wins;
    } rows[] = {{"kim", 1}, {"zed", 5}, {"amy", 5}, {"bo", 3}, {"cy", 2}, {"di", 2}, {"ed", 2},
                {"flo", 1}, {"gus", 1}, {"hal", 1}, {"ivy", 1}, {"jo", 4}};
    std::vector<PairingResult> results;
    for (const auto& row : rows) {
        for (int i = 0; i < row.wins; ++i) {
            PairingResult result = {};
            std::strcpy(result.relay, "elsewhere");
            result.serial = results.size();
            std::strcpy(result.name, row.name);
            result.nameLength = static_cast<int32_t>(std::strlen(row.name));
            results.push_back(result);
        }
    }
    ASSERT_TRUE(StoreResults(&store, results.data(), static_cast<int32_t>(results.size()), &error)) << error;
    ASSERT_TRUE(relaytest::StoreSettledNow(&state, &store, outbox.get(), &error)) << error;

    EXPECT_TRUE(Send(Peer(1), "LEADERBOARD_REQUEST").empty()) << "not in a room: no reply";
    Send(Peer(1), "HOST R alice");
    const std::vector<Sent> sent = Send(Peer(1), "LEADERBOARD_REQUEST");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "LEADERBOARD_DATA amy:5|zed:5|jo:4|bo:3|cy:2|di:2|ed:2|flo:1|gus:1|hal:1");
}

TEST_F(RelayCoreTest, CheatsPassOnlyForGrantedNameAndAddress) {
    ModeratorGrant grant = {};
    ASSERT_EQ(ParseModeratorLine("@wpkf 10.0.0.", &grant), ModeratorLineKind::Grant);
    moderators->grants[moderators->count++] = grant;
    ASSERT_EQ(ParseModeratorLine("@cufnz 192.168.1.7", &grant), ModeratorLineKind::Grant);
    moderators->grants[moderators->count++] = grant;

    const std::string cheat = "CHEAT_BIGBANG 0 120.000000";
    Pair(Peer(1), Peer(2), "A", "@wpkf", "@cufnz");  // granted; granted name from the wrong address
    Pair(Peer(3), Peer(4), "B", "@WPKF", "bob");     // name differs in case; plain player

    std::vector<Sent> sent = Send(Peer(1), cheat);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, cheat);
    EXPECT_TRUE(Send(Peer(2), cheat).empty());
    EXPECT_TRUE(Send(Peer(3), "CHEAT_HEAL 0 100.000000").empty());
    EXPECT_TRUE(Send(Peer(4), "CHEAT_").empty());
    EXPECT_EQ(state.counters.droppedCheat, 3u);
    // Chat about cheats is no cheat.
    EXPECT_EQ(Send(Peer(4), "CHAT CHEAT_HEAL please").size(), 1u);

    // The relay tells each member's game whether its cheats will pass: the
    // granted member hears MODERATOR in answer to its heartbeat, every other
    // member ALIVE (each host has spoken to its joiner, so none hears
    // ROOM_JOINED again).
    ASSERT_EQ(Send(Peer(3), "CHAT hi").size(), 1u);
    struct Case {
        RelayEndpoint member;
        const char* answer;
    };
    const Case cases[] = {
        {Peer(1), "MODERATOR"}, {Peer(2), "ALIVE"}, {Peer(3), "ALIVE"}, {Peer(4), "ALIVE"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member.port);
        const std::vector<Sent> answer = Send(c.member, "HEARTBEAT X 1");
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_EQ(answer[0].text, c.answer);
    }
}

TEST_F(RelayCoreTest, APeerCannotPoseAsTheRelay) {
    Pair(Peer(1), Peer(2));
    const char* const dropped[] = {"HOST_LEFT", "HOST_LEFT now", "PLAYER_LEFT", "LEADERBOARD_DATA me:999",
                                   "ROOM_JOINED x 6.6.6.6", "NO_ROOM", "WAITING", "MODERATOR",
                                   "ALIVE", "WIN_ACK"};
    for (const char* text : dropped) {
        EXPECT_TRUE(Send(Peer(1), text).empty()) << text;
    }
    // The handshake words the clients exchange travel as usual.
    const char* const forwarded[] = {"READY", "ACK_READY", "LAUNCH_READY", "LAUNCH_ACK", "SEED_ACK",
                                     "SEED_ACK ROOM1234 42", "ACK TURN_1", "CHAT waiting room",
                                     "CHAT the HOST_LEFT", "CHAT WAITING for you"};
    for (const char* text : forwarded) {
        const std::vector<Sent> sent = Send(Peer(1), text);
        ASSERT_EQ(sent.size(), 1u) << text;
        EXPECT_EQ(sent[0].text, text);
    }
}

TEST_F(RelayCoreTest, SizeAndByteLimits) {
    Pair(Peer(1), Peer(2));
    // The longest datagram with its session prefix; it is forwarded without the prefix.
    std::string full = "CHAT " + std::string(MaxDatagramBytes - SessionPrefixBytes - 5, 'x');
    std::vector<Sent> sent = Send(Peer(1), full);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, full);

    EXPECT_TRUE(Send(Peer(1), full + "x").empty());
    EXPECT_TRUE(Send(Peer(1), "").empty());
    EXPECT_TRUE(Send(Peer(1), std::string("CHAT a\0b", 8)).empty());
    EXPECT_TRUE(Send(Peer(1), "CHAT line\n").empty());
    EXPECT_TRUE(Send(Peer(1), "CHAT \x7f").empty());
    EXPECT_EQ(Send(Peer(1), "CHAT caf\xc3\xa9").size(), 1u) << "bytes above ASCII are text";
}

TEST_F(RelayCoreTest, FloodsFromOneAddressAreCut) {
    RelaySettings settings;
    settings.ratePerSecond = 200.0;
    settings.burst = 400.0;
    Start(settings);
    int answered = 0;
    for (int i = 0; i < 1000; ++i) {
        answered += static_cast<int>(Send(Peer(1), "HEARTBEAT ").size());
    }
    EXPECT_EQ(answered, 400);
    EXPECT_EQ(Send(Peer(2), "HEARTBEAT ").size(), 1u) << "other addresses are not affected";

    nowMs += 1000;  // 200 more tokens
    answered = 0;
    for (int i = 0; i < 1000; ++i) {
        answered += static_cast<int>(Send(Peer(1), "HEARTBEAT ").size());
    }
    EXPECT_EQ(answered, 200);
    EXPECT_EQ(state.counters.droppedRate, 1400u);
}

TEST_F(RelayCoreTest, RoomsAreBoundedAndFreedWhenEmpty) {
    RelaySettings settings;
    settings.ratePerSecond = settings.burst = 1e9;
    Start(settings);
    // Slots are reused, not appended: churn does not grow the tables.
    for (int i = 0; i < 1000; ++i) {
        Pair(Peer(1), Peer(2));
        Send(Peer(1), "LEAVE ROOM1234");
    }
    EXPECT_EQ(state.roomHighWater, 1);
    EXPECT_EQ(state.clientHighWater, 2);
    EXPECT_EQ(state.roomCount, 0);

    for (uint32_t n = 0; n < static_cast<uint32_t>(MaxRooms); ++n) {
        ASSERT_EQ(Send(RelayEndpoint{0x0B000000u + n, 7000}, "HOST R" + std::to_string(n) + " h").size(), 1u);
    }
    EXPECT_EQ(state.roomCount, MaxRooms);
    EXPECT_TRUE(Send(Peer(1), "HOST R h").empty()) << "no room slot left";
    EXPECT_EQ(state.counters.droppedFull, 1u);

    for (uint32_t n = 0; n < static_cast<uint32_t>(MaxRooms); ++n) {
        Send(RelayEndpoint{0x0B000000u + n, 7000}, "LEAVE R" + std::to_string(n));
    }
    EXPECT_EQ(state.roomCount, 0);
    EXPECT_EQ(state.clientCount, 0);
    EXPECT_EQ(Send(Peer(1), "HOST R h")[0].text, "WAITING");
}

// Anyone can put a member's address on a datagram; only the member knows its
// secret. Without the right prefix nothing a member could do happens: no
// leaving, no win or loss, nothing forwarded, no moving.
TEST_F(RelayCoreTest, DatagramsWithoutTheMembersSecretChangeNothing) {
    Send(Peer(250), "HOST BOARD viewer");
    const RelayEndpoint host = Peer(1);
    const RelayEndpoint joiner = Peer(2);
    Pair(host, joiner, "R", "alice", "bob");
    const std::string shot = "MISSILE_SPAWN 1.000000 2.000000 3.000000 4.000000 0 ACK_ID:SPAWN_1";
    Send(host, shot);
    Send(joiner, shot);
    nowMs += MinCountedMatchMs;
    ASSERT_EQ(Send(joiner, "WIN")[0].text, "WIN");  // the joiner's real claim waits for the host's LOSE

    std::string wrong = Prefix(host);
    wrong[1] = wrong[1] == '0' ? '1' : '0';
    const std::string prefixes[] = {"", wrong, Prefix(joiner), "@0000000000000000 "};
    const char* const bodies[] = {"LOSE", "WIN", "LEAVE R", "CHAT hello", "POS 1.0 2.0 0.0 1", shot.c_str(),
                                  "LEADERBOARD_REQUEST", "HOST R alice", "MOVED 000000000000"};
    for (const std::string& prefix : prefixes) {
        for (const char* body : bodies) {
            SCOPED_TRACE(prefix + body);
            const std::string text = prefix + body;
            const std::vector<Sent> sent = SendRaw(host, text);
            for (const Sent& reply : sent) {
                EXPECT_TRUE(SameEndpoint(reply.to, host)) << "reached " << AddressOf(reply.to) << ": " << reply.raw;
                EXPECT_LE(reply.raw.size(), text.size());
                EXPECT_TRUE(reply.raw.rfind("MOVE ", 0) == 0 || reply.raw.rfind("TOKEN ", 0) == 0 ||
                            reply.raw.rfind("VERSION ", 0) == 0)
                    << reply.raw;
            }
        }
    }
    // The spoofed HEARTBEAT is answered GONE without the member's secret, so
    // its game, which checks the secret, is not fooled.
    const std::vector<Sent> gone = SendRaw(host, wrong + "HEARTBEAT R 7");
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].raw, "GONE " + wrong.substr(1, SessionSecretChars) + " R 7");

    EXPECT_TRUE(IsMember(host));
    EXPECT_TRUE(IsMember(joiner));
    EXPECT_EQ(state.rooms[state.clients[FindRelayClient(&state, host)].room].joiner,
              FindRelayClient(&state, joiner));
    EXPECT_FALSE(state.rooms[state.clients[FindRelayClient(&state, host)].room].resultSettled);
    EXPECT_EQ(state.counters.membersMoved, 0u);
    EXPECT_EQ(Board(), "LEADERBOARD_DATA ");

    // The real loser's LOSE, with its secret, settles the real claim.
    const std::vector<Sent> sent = Send(host, "LOSE");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].text, "WIN_ACK");
    EXPECT_EQ(Board(), "LEADERBOARD_DATA bob:1");
}

// A router gives the joiner a new port mid-match: its secret from the new
// address earns a challenge no larger than what came in, and only the answer
// from there moves it; its room, pairing and shots stay.
TEST_F(RelayCoreTest, AMemberThatProvesItsNewAddressKeepsItsRoom) {
    const RelayEndpoint host = Peer(1);
    const RelayEndpoint joiner = Peer(2);
    const RelayEndpoint moved = RelayEndpoint{joiner.address, 40123};
    Pair(host, joiner, "R", "alice", "bob");
    const std::string prefix = Prefix(joiner);
    const std::string shot = "MISSILE_SPAWN 1.000000 2.000000 3.000000 4.000000 0 ACK_ID:SPAWN_1";
    Send(joiner, shot);

    // The shortest datagram a member can send, and longer ones: each is
    // answered MOVE with the new address's token and goes nowhere.
    for (const std::string& body : {std::string("W"), std::string("POS 1.0 2.0 0.0 1"), shot}) {
        const std::string text = prefix + body;
        const std::vector<Sent> sent = SendRaw(moved, text);
        ASSERT_EQ(sent.size(), 1u) << body;
        EXPECT_TRUE(SameEndpoint(sent[0].to, moved));
        EXPECT_EQ(sent[0].raw, "MOVE " + Token(moved));
        EXPECT_LE(sent[0].raw.size(), text.size());
    }
    // A wrong answer, or the answer from a third address, moves nobody.
    EXPECT_EQ(SendRaw(moved, prefix + "MOVED " + Token(joiner))[0].raw, "MOVE " + Token(moved));
    EXPECT_EQ(SendRaw(Peer(3), prefix + "MOVED " + Token(moved))[0].raw, "MOVE " + Token(Peer(3)));
    EXPECT_TRUE(IsMember(joiner));
    EXPECT_FALSE(IsMember(moved));

    EXPECT_TRUE(SendRaw(moved, prefix + "MOVED " + Token(moved)).empty());
    EXPECT_TRUE(IsMember(moved));
    EXPECT_FALSE(IsMember(joiner));
    EXPECT_EQ(state.counters.membersMoved, 1u);
    // The pairing goes on at the new address, both ways.
    std::vector<Sent> sent = SendRaw(moved, prefix + "POS 5.0 6.0 0.0 1");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(SameEndpoint(sent[0].to, host));
    EXPECT_EQ(sent[0].raw, "POS 5.0 6.0 0.0 1");
    sent = Send(host, shot);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(SameEndpoint(sent[0].to, moved));
    EXPECT_EQ(SendRaw(moved, prefix + "HEARTBEAT R 1")[0].raw, "ALIVE");
    // Its old address is nobody now.
    EXPECT_TRUE(SendRaw(joiner, "CHAT from the old port").empty());
    // Its shot from before the move still counts for its win.
    nowMs += MinCountedMatchMs;
    Send(Peer(250), "HOST BOARD viewer");
    ASSERT_EQ(SendRaw(moved, prefix + "WIN")[0].raw, "WIN");
    Send(host, "LOSE");
    EXPECT_EQ(Board(), "LEADERBOARD_DATA bob:1");
}

// One address holds at most MaxMembersPerAddress members however it mixes
// hosting and joining; other addresses are not affected, and a member that
// leaves makes room again.
TEST_F(RelayCoreTest, MembersPerAddressAreBounded) {
    const uint32_t crowded = 0x0C000001u;
    auto port = [crowded](int32_t n) { return RelayEndpoint{crowded, static_cast<uint16_t>(6000 + n)}; };
    for (int32_t n = 0; n < MaxMembersPerAddress; ++n) {
        const std::string text = n % 2 == 0 ? "HOST ROOM" + std::to_string(n) + " h" : "JOIN ANY j";
        ASSERT_FALSE(Send(port(n), text).empty()) << n;
        ASSERT_TRUE(IsMember(port(n))) << n;
    }
    for (const char* text : {"HOST EXTRA h", "JOIN ROOM0 j", "JOIN ANY j"}) {
        const std::vector<Sent> sent = Send(port(MaxMembersPerAddress), text);
        ASSERT_EQ(sent.size(), 1u) << text;
        EXPECT_EQ(sent[0].text, "TOO_MANY") << text;
        EXPECT_FALSE(IsMember(port(MaxMembersPerAddress)));
    }
    EXPECT_EQ(Send(Peer(1), "HOST ELSEWHERE h")[0].text, "WAITING");
    // A member moving to another room of its own is no new member.
    EXPECT_EQ(Send(port(0), "HOST ROOM0B h").back().text, "WAITING");
    Send(port(2), "LEAVE ROOM2");
    EXPECT_EQ(Send(port(MaxMembersPerAddress), "HOST EXTRA h")[0].text, "WAITING");
    EXPECT_EQ(state.counters.refusedBusy, 3u);
}

// JOIN ANY takes the oldest open room whose host was heard lately; a room
// whose host fell silent waits for its expiry and is passed over meanwhile.
TEST_F(RelayCoreTest, JoinAnyPassesOverRoomsWhoseHostIsSilent) {
    nowMs = 0;
    Send(Peer(1), "HOST OLD h1");
    nowMs = 1000;
    Send(Peer(2), "HOST NEWER h2");
    nowMs = HostAliveMs;  // h1 silent for HostAliveMs, h2 for less
    std::vector<Sent> sent = Send(Peer(3), "JOIN ANY j");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].text, "ROOM_JOINED NEWER " + AddressOf(Peer(2)));
    EXPECT_EQ(Send(Peer(4), "JOIN ANY j")[0].text, "NO_ROOM");
    // A heartbeat brings the old host back to the front of the queue.
    Send(Peer(1), "HEARTBEAT OLD");
    sent = Send(Peer(4), "JOIN ANY j");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].text, "ROOM_JOINED OLD " + AddressOf(Peer(1)));
}

// A farming pair (two colluding games that pair, each fire once and have
// one report a win) against the rules for counting: a match shorter than the
// minimum counts nothing, and a pair of names counts MaxCountedWinsPerPair
// wins in any hour, whoever wins them and in whichever room.
TEST_F(RelayCoreTest, FarmedWinsAreCountedAtMostThePairsHourlyAllowance) {
    Send(Peer(250), "HOST BOARD viewer");
    const std::string shot = "MISSILE_SPAWN 1.000000 2.000000 3.000000 4.000000 0 ACK_ID:SPAWN_1";
    int32_t match = 0;
    // One farmed match in a fresh room; lengthMs from pairing to the loser's LOSE.
    auto farm = [&](const std::string& winner, const std::string& loser, int64_t lengthMs) {
        const std::string room = "FARM" + std::to_string(match++);
        Pair(Peer(1), Peer(2), room, winner, loser);
        Send(Peer(1), shot);
        Send(Peer(2), shot);
        nowMs += lengthMs;
        Send(Peer(1), "WIN");
        Send(Peer(2), "LOSE");
        Send(Peer(1), "LEAVE " + room);
    };
    farm("alice", "bob", MinCountedMatchMs - 1);
    EXPECT_EQ(state.counters.winsCounted, 0u) << "shorter than the minimum";
    for (int i = 0; i < 10; ++i) {
        farm(i % 2 ? "alice" : "bob", i % 2 ? "bob" : "alice", MinCountedMatchMs);
    }
    EXPECT_EQ(state.counters.winsCounted, static_cast<uint64_t>(MaxCountedWinsPerPair));
    EXPECT_EQ(state.counters.winsCapped, 10u - MaxCountedWinsPerPair);
    // Another pair has its own allowance.
    farm("alice", "carol", MinCountedMatchMs);
    EXPECT_EQ(state.counters.winsCounted, static_cast<uint64_t>(MaxCountedWinsPerPair) + 1);
    // An hour after the first counted win, that one's place is free again.
    nowMs += CountedWinsWindowMs - 10 * MinCountedMatchMs;
    SweepAt(nowMs);
    farm("bob", "alice", MinCountedMatchMs);
    EXPECT_EQ(state.counters.winsCounted, static_cast<uint64_t>(MaxCountedWinsPerPair) + 2);
}

}  // namespace
