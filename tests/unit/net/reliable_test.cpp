// Reliable delivery and PumpNetwork, driven by the controllable clock: repeats,
// give-up, acknowledgement removal, the receiver's duty, the handshake
// repeats, the heartbeat and the server-silence check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/messages.h"
#include "net/net_client.h"
#include "net_test_support.h"

namespace {

using Reliable = NetClientFixture;
using Lines = std::vector<std::string>;

void Frame(double seconds) {
    AdvanceClock(seconds);
    PumpNetwork();
}

// What the client sent, without its heartbeats (which run beside every repeat in a room).
Lines WithoutHeartbeats(const Lines& sent) {
    Lines kept;
    for (const std::string& line : sent) {
        if (line.rfind("HEARTBEAT ", 0) != 0) {
            kept.push_back(line);
        }
    }
    return kept;
}

std::vector<std::string> PendingIds() {
    std::lock_guard<std::mutex> lock(netClient->pendingLock);
    std::vector<std::string> ids;
    for (const PendingReliable& entry : netClient->pendingReliable) {
        ids.push_back(entry.ackId);
    }
    return ids;
}

TEST_F(Reliable, UnacknowledgedGoesOutElevenTimesThenIsForgotten) {
    SendTurnChange(1, 50, 60);
    const std::string wire = "TURN_CHANGE 1 50.000000 60.000000 ACK_ID:TURN_0";
    EXPECT_EQ(ClientSent(), Lines{wire});
    for (int repeat = 1; repeat <= ReliableMaxResends; ++repeat) {
        SCOPED_TRACE(repeat);
        // Two frames adding up to exactly 0.5 s do not repeat: it takes more.
        Frame(0.25);
        Frame(0.25);
        EXPECT_TRUE(ClientSent().empty());
        Frame(0.25);
        EXPECT_EQ(ClientSent(), Lines{wire});
        EXPECT_EQ(PendingIds().size(), repeat < ReliableMaxResends ? 1u : 0u);
    }
    for (int frame = 0; frame < 40; ++frame) {
        Frame(0.25);
    }
    EXPECT_TRUE(ClientSent().empty());
}

TEST_F(Reliable, LongFrameRepeatsOnce) {
    SendReliable("SEED 5", "SEED_0");
    ClientSent();
    Frame(3.0);
    EXPECT_EQ(ClientSent(), Lines{"SEED 5 ACK_ID:SEED_0"});
    std::lock_guard<std::mutex> lock(netClient->pendingLock);
    EXPECT_EQ(netClient->pendingReliable[0].resendCount, 1);
    EXPECT_EQ(netClient->pendingReliable[0].sinceSend, 0.0f);
}

TEST_F(Reliable, AcknowledgedIsNeverRepeated) {
    SendTerrain(1, 2, 40, 80, 100, 100);
    SendMissileSpawn(1, 2, 3, 4, 2);
    ClientSent();
    Frame(0.25);
    ServerSends("ACK TERRAIN_0");
    SyncInbox();
    EXPECT_EQ(PendingIds(), Lines{"SPAWN_1"});
    for (int frame = 0; frame < 40; ++frame) {
        Frame(0.25);
    }
    for (const std::string& sent : ClientSent()) {
        EXPECT_EQ(sent.find("TERRAIN"), std::string::npos) << sent;
    }
}

TEST_F(Reliable, AcknowledgementMatchesTheWholeIdentifier) {
    SendReliable("TURN_CHANGE 0 1.000000 1.000000", "TURN_1");
    SendReliable("TURN_CHANGE 1 1.000000 1.000000", "TURN_12");
    SendReliable("TURN_CHANGE 0 2.000000 2.000000", "TURN_2");
    for (const char* ack : {"ACK TURN_1", "ACK TURN_", "ACK TURN_123", "ACK turn_12", "ACK ", "ACK_TURN_2"}) {
        ServerSends(ack);
    }
    SyncInbox();
    EXPECT_EQ(PendingIds(), (Lines{"TURN_12", "TURN_2"}));
}

TEST_F(Reliable, SameLineThreeTimesIsProcessedOnceAndAcknowledgedThrice) {
    const std::string line = "TERRAIN 1.000000 2.000000 40.000000 80.000000 100.000000 100.000000 ACK_ID:TERRAIN_5";
    int processed = 0;
    for (int copy = 0; copy < 3; ++copy) {
        std::string body;
        if (AcceptReliableLine(line, &body)) {
            ++processed;
            EXPECT_EQ(body, "TERRAIN 1.000000 2.000000 40.000000 80.000000 100.000000 100.000000");
        }
    }
    EXPECT_EQ(processed, 1);
    EXPECT_EQ(ClientSent(), (Lines{"ACK TERRAIN_5", "ACK TERRAIN_5", "ACK TERRAIN_5"}));

    // A new match starts with a fresh set of received identifiers.
    ResetMatchState();
    std::string body;
    EXPECT_TRUE(AcceptReliableLine(line, &body));
}

// A peer sending a new identifier with every datagram for a whole match: the
// record keeps the most recent AckIdWindowSize, still spots a repeat of any
// of them, and forgets the oldest instead of growing.
TEST_F(Reliable, ReceivedIdentifiersAreABoundedWindow) {
    const size_t flood = 3 * AckIdWindowSize + 7;
    for (size_t n = 0; n < flood; ++n) {
        std::string body;
        ASSERT_TRUE(AcceptReliableLine("CHAT x ACK_ID:FLOOD_" + std::to_string(n), &body)) << n;
        ASSERT_LE(netClient->receivedAckIds.ids.size(), AckIdWindowSize);
        ASSERT_EQ(netClient->receivedAckIds.order.size(), netClient->receivedAckIds.ids.size());
        if (n % 200 == 0) {
            ClientSent();  // the acknowledgements read as they come, before the socket's buffer fills
        }
    }
    ClientSent();
    struct Case {
        size_t id;
        bool repeat;  // still in the window: dropped as a repeat
    };
    const Case cases[] = {
        {flood - 1, true},
        {flood - AckIdWindowSize, true},      // the oldest kept
        {flood - AckIdWindowSize - 1, false},  // the newest forgotten
        {0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::string body;
        const std::string id = "FLOOD_" + std::to_string(c.id);
        EXPECT_EQ(AcceptReliableLine("CHAT x ACK_ID:" + id, &body), !c.repeat);
        EXPECT_EQ(ClientSent(), Lines{"ACK " + id}) << "every copy is acknowledged";
    }
}

TEST_F(Reliable, ReceiverDutyEdgeCases) {
    struct Case {
        std::string line;
        bool seedAcked;
        bool processed;
        std::string body;
        Lines sent;
    };
    const std::vector<Case> cases = {
        {"SEED 42 ACK_ID:SEED_0", false, true, "SEED 42", {"ACK SEED_0"}},
        // A duplicate seed while the seed is unconfirmed is answered with SEED_ACK too.
        {"SEED 42 ACK_ID:SEED_0", false, false, "SEED 42", {"ACK SEED_0", "SEED_ACK"}},
        {"SEED 42 ACK_ID:SEED_0", true, false, "SEED 42", {"ACK SEED_0"}},
        // Only the first marker splits; the identifier runs to the end.
        {"CHAT a ACK_ID:b ACK_ID:c", false, true, "CHAT a", {"ACK b ACK_ID:c"}},
        // An empty body is acknowledged and recorded, and matches no message.
        {" ACK_ID:X", false, true, "", {"ACK X"}},
        {" ACK_ID:X", false, false, "", {"ACK X"}},
        // Without the marker the line is handled whole and nothing is sent.
        {"CHAT no marker ACK_ID", false, true, "CHAT no marker ACK_ID", {}},
        {"ACK_ID:", false, true, "ACK_ID:", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        netClient->seedAcked = c.seedAcked;
        std::string body = "unchanged";
        EXPECT_EQ(AcceptReliableLine(c.line, &body), c.processed);
        EXPECT_EQ(body, c.body);
        EXPECT_EQ(ClientSent(), c.sent);
    }
}

TEST_F(Reliable, HandshakeRepeats) {
    PairAsHost();
    // READY every 0.5 s (at or above) until ACK_READY.
    netClient->readyRetrying = true;
    Frame(0.25);
    EXPECT_TRUE(WithoutHeartbeats(ClientSent()).empty());
    Frame(0.25);
    EXPECT_EQ(WithoutHeartbeats(ClientSent()), Lines{"READY"});
    Frame(0.5);
    EXPECT_EQ(WithoutHeartbeats(ClientSent()), Lines{"READY"});
    ServerSends("ACK_READY");
    SyncInbox();
    EXPECT_FALSE(netClient->readyRetrying.load());
    Frame(0.5);
    Frame(0.4);
    EXPECT_TRUE(WithoutHeartbeats(ClientSent()).empty());

    // LAUNCH_READY every 0.2 s (at or above) until LAUNCH_ACK.
    netClient->launchRetrying = true;
    Frame(0.1);
    EXPECT_TRUE(WithoutHeartbeats(ClientSent()).empty());
    Frame(0.1);
    EXPECT_EQ(WithoutHeartbeats(ClientSent()), Lines{"LAUNCH_READY"});
    ServerSends("LAUNCH_ACK");
    SyncInbox();
    Frame(0.2);
    Frame(0.2);
    EXPECT_TRUE(WithoutHeartbeats(ClientSent()).empty());
    EXPECT_TRUE(netClient->launchConfirmed.load());
}

TEST_F(Reliable, LobbyRequestsRepeatUntilAnsweredAndTakeTheRelaysToken) {
    netClient->localName = "Bob";
    JoinRoom("ANY");
    const std::string serial = Serial();
    EXPECT_EQ(ClientSent(), Lines{"JOIN ANY Bob 000000000000 " + serial + Version()});
    Frame(0.4);
    EXPECT_TRUE(ClientSent().empty());
    Frame(0.1);
    EXPECT_EQ(ClientSent(), Lines{"JOIN ANY Bob 000000000000 " + serial + Version()});

    // The relay's token: the request goes out again at the next frame with it.
    ServerSends("TOKEN 00112233aabb");
    SyncInbox();
    Frame(0.01);
    EXPECT_EQ(ClientSent(), Lines{"JOIN ANY Bob 00112233aabb " + serial + Version()});
    Frame(0.5);
    EXPECT_EQ(ClientSent(), Lines{"JOIN ANY Bob 00112233aabb " + serial + Version()});

    // An answer to another search does not stop the repeats; this one's does.
    ServerSends("NO_ROOM " + std::to_string(std::stoul(serial) - 1));
    SyncInbox();
    Frame(0.5);
    EXPECT_EQ(ClientSent().size(), 1u);
    ServerSends("NO_ROOM " + serial);
    SyncInbox();
    Frame(0.5);
    Frame(0.5);
    EXPECT_TRUE(ClientSent().empty());

    // The same search hosts, repeating HOST until WAITING.
    HostRandomRoom();
    const std::string host = "HOST " + netClient->roomName + " Bob 00112233aabb " + serial + Version();
    EXPECT_EQ(ClientSent(), Lines{host});
    Frame(0.5);
    EXPECT_EQ(ClientSent(), Lines{host});
    ServerSends("WAITING " + netClient->roomName + " " + serial);
    SyncInbox();
    Frame(0.5);
    EXPECT_TRUE(ClientSent().empty());
    EXPECT_TRUE(netClient->roomConfirmed.load());

    // Leaving ends every repeat; a new search takes a new number.
    LeaveRoom();
    ClientSent();
    Frame(0.5);
    EXPECT_TRUE(ClientSent().empty());
    JoinRoom("ANY");
    EXPECT_EQ(ClientSent(), Lines{"JOIN ANY Bob 00112233aabb " + std::to_string(std::stoul(serial) + 1) + Version()});
}

TEST_F(Reliable, WinRepeatsUntilTheRelayConfirmsIt) {
    PairAsJoiner();
    ClaimWin();
    EXPECT_EQ(WithoutHeartbeats(ClientSent()), Lines{"WIN"});
    Frame(0.5);
    EXPECT_EQ(WithoutHeartbeats(ClientSent()), Lines{"WIN"});
    Frame(0.5);
    EXPECT_EQ(WithoutHeartbeats(ClientSent()), Lines{"WIN"});
    ServerSends("WIN_ACK");
    SyncInbox();
    Frame(0.5);
    Frame(0.5);
    EXPECT_TRUE(WithoutHeartbeats(ClientSent()).empty());

    EXPECT_TRUE(netClient->resultConfirmed.exchange(false)) << "the battle hears of it";

    // The loser's LOSE repeats the same way.
    ConfirmLoss();
    EXPECT_EQ(WithoutHeartbeats(ClientSent()), Lines{"LOSE"});
    Frame(0.5);
    EXPECT_EQ(WithoutHeartbeats(ClientSent()), Lines{"LOSE"});
    ServerSends("WIN_ACK");
    SyncInbox();
    Frame(0.5);
    EXPECT_TRUE(WithoutHeartbeats(ClientSent()).empty());
    EXPECT_TRUE(netClient->resultConfirmed.load());

    // Leaving the room also ends the repeats, and a late WIN_ACK confirms nothing.
    ClaimWin();
    LeaveRoom();
    ClientSent();
    Frame(0.5);
    EXPECT_TRUE(WithoutHeartbeats(ClientSent()).empty());
    ServerSends("WIN_ACK");
    SyncInbox();
    EXPECT_FALSE(netClient->resultConfirmed.load());
}

TEST_F(Reliable, HeartbeatOnlyInARoomTheRelayConfirmed) {
    Frame(1.0);
    EXPECT_TRUE(ClientSent().empty());
    EXPECT_EQ(netClient->lastHeartbeatTime, fakeNow);  // still advances

    // Hosting, but the relay has not answered yet: the HOST repeats are the only traffic.
    HostRoom("ROOM77");
    ClientSent();
    Frame(1.0);
    EXPECT_EQ(ClientSent(), Lines{"HOST ROOM77 Player 000000000000 " + Serial() + Version()});
    ServerSends("WAITING ROOM77 " + Serial());
    SyncInbox();
    Frame(0.5);
    EXPECT_TRUE(ClientSent().empty());
    Frame(0.5);
    EXPECT_EQ(ClientSent(), Lines{"HEARTBEAT ROOM77 " + Serial()});

    // While the relay is quiet the heartbeats come faster.
    Frame(1.0);
    EXPECT_EQ(ClientSent().size(), 1u);
    Frame(1.0);  // 2 s of silence now
    Frame(0.25);
    EXPECT_EQ(ClientSent().size(), 2u);
    Frame(0.25);
    EXPECT_EQ(ClientSent().size(), 1u);

    // A host whose opponent has left keeps beating with its room name.
    ServerSends("ROOM_JOINED ROOM77 10.0.0.9 " + Serial());
    ServerSends("PLAYER_LEFT");
    SyncInbox();
    EXPECT_FALSE(netClient->inRoom.load());
    Frame(1.0);
    EXPECT_EQ(ClientSent(), Lines{"HEARTBEAT ROOM77 " + Serial()});
}

TEST_F(Reliable, SilenceEndsTheSessionWheneverTheRelayShouldAnswer) {
    // Idle: nobody to hear from, silence does not count.
    for (int frame = 0; frame < 20; ++frame) {
        Frame(0.5);
    }
    EXPECT_FALSE(netClient->opponentLeft.load());

    const char* const cases[] = {"a JOIN nobody answers", "a waiting host", "a synchronised match"};
    for (const char* what : cases) {
        SCOPED_TRACE(what);
        LeaveRoom();
        netClient->serverLost = false;
        if (what == cases[0]) {
            JoinRoom("ANY");
        } else if (what == cases[1]) {
            HostRoom("ROOM5");
            ServerSends("WAITING ROOM5 " + Serial());
        } else {
            JoinRoom("ANY");
            ServerSends("ROOM_JOINED ROOM3 10.0.0.3 " + Serial());
            netClient->worldSynced = true;
        }
        SyncInbox();
        for (int frame = 0; frame < 12; ++frame) {
            Frame(0.5);
        }
        EXPECT_EQ(netClient->serverSilence.load(), 6.0f);
        // Any datagram from the server starts the count again.
        SyncInbox();
        EXPECT_EQ(netClient->serverSilence.load(), 0.0f);
        for (int frame = 0; frame < 13; ++frame) {
            Frame(0.5);
        }
        EXPECT_FALSE(netClient->opponentLeft.load());
        testing::internal::CaptureStdout();
        Frame(0.5);  // 7 s
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(netClient->opponentLeft.load());
        EXPECT_TRUE(netClient->serverLost.load());
        EXPECT_FALSE(netClient->inRoom.load());
        EXPECT_EQ(netClient->lobbyRequest.load(), NoRequest);
        EXPECT_NE(output.find("[Network] Server unreachable.\n"), std::string::npos);
        ClientSent();
    }
}

// Once the relay's answer gives a session secret, everything the client
// sends carries it; the relay's challenge from a new address is answered
// from there; a GONE counts only when it names our secret; LEAVE goes out
// with the secret and the client forgets it.
TEST_F(Reliable, TheSessionSecretPrefixesEverythingUntilLeaving) {
    const std::string secret = "0123456789abcdef";
    const std::string prefix = "@" + secret + " ";
    HostRoom("ROOM42");
    ClientSent();
    ServerSends("WAITING ROOM42 " + Serial() + " " + secret);
    SyncInbox();
    EXPECT_EQ(netClient->sessionSecret.load(), 0x0123456789abcdefull);
    SendPlain("CHAT hi");
    SendReliable("TURN_CHANGE 1", "TURN_1");
    Frame(1.0);
    EXPECT_EQ(ClientSent(), (Lines{prefix + "CHAT hi", prefix + "TURN_CHANGE 1 ACK_ID:TURN_1",
                                   prefix + "TURN_CHANGE 1 ACK_ID:TURN_1", prefix + "HEARTBEAT ROOM42 " + Serial()}));

    ServerSends("MOVE 77ab01c4d9e2");
    SyncInbox();
    EXPECT_EQ(ClientSent(), Lines{prefix + "MOVED 77ab01c4d9e2"});
    EXPECT_EQ(netClient->relayToken, "77ab01c4d9e2") << "the token of the new address";

    // GONE with the heartbeat's words but without our secret is someone else's doing.
    ServerSends("GONE ROOM42 " + Serial());
    ServerSends("GONE fedcba9876543210 ROOM42 " + Serial());
    SyncInbox();
    EXPECT_FALSE(netClient->serverLost.load());
    ServerSends("GONE " + secret + " ROOM42 " + Serial());
    SyncInbox();
    EXPECT_TRUE(netClient->serverLost.load());

    LeaveRoom();
    SendPlain("CHAT after");
    EXPECT_EQ(ClientSent(), (Lines{prefix + "LEAVE ROOM42", "CHAT after"}));
    EXPECT_EQ(netClient->sessionSecret.load(), 0u);
}

// The relay's refusals stop the search and give the lobby its line; a room
// name picked at random that is in use is picked again in the same search.
TEST_F(Reliable, RefusalsStopTheSearchAndTellTheLobby) {
    const struct {
        bool hostNamed;       // HOST of a room the player named; else JOIN ANY
        std::string answer;   // {n} is the search's number
        const char* shown;
    } cases[] = {
        {false, "VERSION 3", "The server runs another version of the game: please update"},
        {false, "TOO_MANY {n}", "Too many games from your address"},
        {true, "TOO_MANY {n}", "Too many games from your address"},
        {true, "ROOM_TAKEN MINE {n}", "That room name is in use"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        if (c.hostNamed) {
            HostRoom("MINE");
        } else {
            JoinRoom("ANY");
        }
        ClientSent();
        std::string answer = c.answer;
        if (answer.find("{n}") != std::string::npos) {
            // An answer to an older search changes nothing.
            ServerSends(answer.substr(0, answer.find("{n}")) + std::to_string(std::stoul(Serial()) - 1));
            SyncInbox();
            EXPECT_EQ(LobbyProblem(), "");
            answer.replace(answer.find("{n}"), 3, Serial());
        }
        ServerSends(answer);
        SyncInbox();
        EXPECT_EQ(LobbyProblem(), c.shown);
        EXPECT_EQ(netClient->lobbyRequest.load(), NoRequest);
        Frame(1.0);
        EXPECT_TRUE(WithoutHeartbeats(ClientSent()).empty()) << "no more repeats";
        LeaveRoom();
        EXPECT_EQ(LobbyProblem(), "");
        ClientSent();
    }

    JoinRoom("ANY");
    ServerSends("NO_ROOM " + Serial());
    SyncInbox();
    HostRandomRoom();
    const std::string first = netClient->roomName;
    ClientSent();
    ServerSends("ROOM_TAKEN " + first + " " + Serial());
    SyncInbox();
    Frame(0.01);
    const Lines sent = ClientSent();
    ASSERT_EQ(sent.size(), 1u);
    const std::string second = netClient->roomName;
    EXPECT_EQ(sent[0], "HOST " + second + " Player 000000000000 " + Serial() + Version());
    EXPECT_EQ(LobbyProblem(), "");
    EXPECT_EQ(netClient->lobbyRequest.load(), HostRequest);
}

}  // namespace
