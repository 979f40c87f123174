// The receive thread against a real UDP socket on loopback playing the relay
// server: classification of each datagram, the answers it sends itself, the
// source check, the datagram size limit, and the room operations.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "app/options.h"
#include "net/leaderboard.h"
#include "net/net_client.h"
#include "net_test_support.h"

namespace {

using Flag = std::atomic<bool> NetClient::*;

// Joiner and Host are paired; Searching has sent JOIN, Hosting has sent HOST;
// Idle is in no room at all. "{n}" in a datagram stands for the current
// search's request number, "{old}" for an earlier one.
enum class Role { Joiner, Host, Searching, Hosting, Idle };

// One row of the classification table: the role the client is put in before the datagram arrives,
// the datagram itself with "{n}" or "{old}" still unreplaced, the flags to check afterwards,
// whether the line is forwarded to the inbox, and the exact datagrams the receive thread answers
// with on its own.
struct ClassifyCase {
    Role role;
    std::string datagram;
    std::vector<std::pair<Flag, bool>> flags;  // expected afterwards (every flag starts clear)
    bool toInbox;                              // the line reaches PopInbox unchanged
    std::vector<std::string> replies;          // sent by the receive thread itself
};

using ReceiveThread = NetClientFixture;

// Every row runs against the one fixture client in turn, so each pass first brings the client back
// to a blank state and then builds the row's role from there.
TEST_F(ReceiveThread, ClassifiesByFirstWord) {
    const std::vector<ClassifyCase> cases = {
        // "ACK_READY" is neither an acknowledgement nor "READY".
        {Role::Host, "ACK_READY", {{&NetClient::readyAcked, true}, {&NetClient::readyReceived, false}}, false, {}},
        {Role::Joiner, "READY", {{&NetClient::readyReceived, true}}, false, {"ACK_READY"}},
        {Role::Host, "READY", {{&NetClient::readyReceived, false}}, false, {}},
        {Role::Joiner, "LAUNCH_READY", {{&NetClient::launchConfirmed, true}, {&NetClient::readyReceived, false}},
         false, {"LAUNCH_ACK"}},
        {Role::Host, "LAUNCH_ACK", {{&NetClient::launchConfirmed, true}}, false, {}},
        {Role::Hosting, "WAITING ROOM1234 {n}", {{&NetClient::roomConfirmed, true}, {&NetClient::inRoom, true}}, false,
         {}},
        {Role::Searching, "NO_ROOM {n}", {{&NetClient::noRoomFound, true}}, false, {}},
        {Role::Host, "NO_ROOM {n}", {{&NetClient::noRoomFound, false}}, false, {}},
        {Role::Joiner, "HOST_LEFT", {{&NetClient::opponentLeft, true}, {&NetClient::inRoom, false}}, false, {}},
        {Role::Host, "HOST_LEFT", {{&NetClient::opponentLeft, false}, {&NetClient::inRoom, true}}, false, {}},
        {Role::Host, "PLAYER_LEFT", {{&NetClient::opponentLeft, true}, {&NetClient::inRoom, false}}, false, {}},
        {Role::Joiner, "PLAYER_LEFT", {{&NetClient::opponentLeft, false}}, false, {}},
        {Role::Host, "SEED_ACK", {{&NetClient::seedAcked, true}, {&NetClient::worldSynced, true}}, false, {}},
        {Role::Host, "SEED_ACK ROOM1234 3735928559", {{&NetClient::seedAcked, true}}, false, {}},
        {Role::Joiner, "SEED_ACK", {{&NetClient::seedAcked, false}, {&NetClient::worldSynced, false}}, false, {}},
        {Role::Hosting, "ROOM_JOINED ROOM1234 10.0.0.5 {n}", {{&NetClient::opponentJoined, true}}, false, {}},
        {Role::Joiner, "ACK SPAWN_3", {}, false, {}},
        {Role::Joiner, "LEADERBOARD_DATA", {}, false, {}},
        // The relay's keepalive answer never piles up in the inbox.
        {Role::Joiner, "ALIVE", {}, false, {}},
        {Role::Joiner, "WIN_ACK", {}, false, {}},
        {Role::Searching, "TOKEN 0123456789ab", {{&NetClient::resendRequestNow, true}}, false, {}},
        {Role::Joiner, "GONE ROOM1234 {n}",
         {{&NetClient::serverLost, true}, {&NetClient::opponentLeft, true}, {&NetClient::inRoom, false}}, false, {}},
        // Answers to a search that is over, or to another one, change nothing.
        {Role::Idle, "WAITING ROOM1234 {old}", {{&NetClient::inRoom, false}, {&NetClient::roomConfirmed, false}},
         false, {}},
        {Role::Idle, "WAITING", {{&NetClient::inRoom, false}}, false, {}},
        {Role::Idle, "NO_ROOM", {{&NetClient::noRoomFound, false}}, false, {}},
        {Role::Idle, "ROOM_JOINED ROOM1234 10.0.0.5", {{&NetClient::inRoom, false}}, false, {}},
        {Role::Searching, "NO_ROOM {old}", {{&NetClient::noRoomFound, false}}, false, {}},
        {Role::Searching, "ROOM_JOINED ROOM1234 10.0.0.5 {old}", {{&NetClient::inRoom, false}}, false, {}},
        {Role::Hosting, "WAITING ROOM1234 {old}", {{&NetClient::roomConfirmed, false}}, false, {}},
        // The peer's signals and the relay's departures count only while paired.
        {Role::Idle, "READY", {{&NetClient::readyReceived, false}}, false, {}},
        {Role::Searching, "READY", {{&NetClient::readyReceived, false}}, false, {}},
        {Role::Idle, "LAUNCH_READY", {{&NetClient::launchConfirmed, false}}, false, {}},
        {Role::Hosting, "PLAYER_LEFT", {{&NetClient::opponentLeft, false}}, false, {}},
        {Role::Idle, "GONE ROOM1234 {old}", {{&NetClient::serverLost, false}}, false, {}},
        {Role::Joiner, "GONE ROOM9999 {n}", {{&NetClient::serverLost, false}, {&NetClient::inRoom, true}}, false, {}},
        // Peer text that merely contains a keyword is a forwarded line, never a signal.
        {Role::Joiner, "CHAT are you READY", {{&NetClient::readyReceived, false}}, true, {}},
        {Role::Joiner, "CHAT READY", {{&NetClient::readyReceived, false}}, true, {}},
        {Role::Joiner, "CHAT HOST_LEFT WAITING", {{&NetClient::opponentLeft, false}, {&NetClient::inRoom, true}},
         true, {}},
        {Role::Host, "CHAT PLAYER_LEFT", {{&NetClient::opponentLeft, false}, {&NetClient::inRoom, true}}, true, {}},
        {Role::Joiner, "CHAT ready", {{&NetClient::readyReceived, false}}, true, {}},
        {Role::Joiner, "READYX", {{&NetClient::readyReceived, false}}, true, {}},
        {Role::Joiner, "ACK_SOMETHING", {}, true, {}},
        {Role::Joiner, "POS 1.000000 2.000000 3.000000 0", {}, true, {}},
        {Role::Joiner, "TURN_CHANGE 0 1.000000 2.000000 ACK_ID:TURN_4", {}, true, {}},
    };
    // Each pass resets the room and the match first; serverLost is cleared by hand because the
    // GONE row sets it, and every later row expects its flags to start clear.
    for (const ClassifyCase& c : cases) {
        SCOPED_TRACE(c.datagram);
        LeaveRoom();
        ResetMatchState();
        netClient->serverLost = false;
        // A search is started and left at once, only to get a request number that was real but is
        // no longer current; the "{old}" rows send it back and expect it to change nothing.
        JoinRoom("ANY");
        const std::string old = Serial();
        LeaveRoom();
        // Searching and Hosting leave a request outstanding; Joiner and Host go through the full
        // pairing and drain its traffic; Idle stays with no room at all.
        switch (c.role) {
            case Role::Joiner: PairAsJoiner(); break;
            case Role::Host: PairAsHost(); break;
            case Role::Searching: JoinRoom("ANY"); break;
            case Role::Hosting: HostRoom("ROOM1234"); break;
            case Role::Idle: break;
        }
        // Set-up traffic is drained here, so the ClientSent call at the end of the pass sees only
        // the replies this datagram caused.
        ClientSent();  // set-up traffic is not part of the case

        // Only the first occurrence of each placeholder is replaced. For example, if Serial()
        // returned "7", then "NO_ROOM {n}" would become "NO_ROOM 7" and "GONE ROOM1234 {old}"
        // would take the number saved above.
        std::string datagram = c.datagram;
        for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{n}", Serial()}, {"{old}", old}}) {
            if (const size_t at = datagram.find(mark); at != std::string::npos) {
                datagram.replace(at, mark.size(), value);
            }
        }
        ServerSends(datagram);
        // SyncInbox returns only the lines that arrived before its marker, so this vector holds
        // exactly what this one datagram put into the inbox, or nothing at all.
        const std::vector<std::string> inbox = SyncInbox();
        for (const auto& [flag, expected] : c.flags) {
            // Each entry is a pointer to an atomic flag member, read through netClient here; flags
            // that a row does not list are not checked.
            EXPECT_EQ((netClient->*flag).load(), expected);
        }
        // A forwarded line must arrive byte for byte as it was sent, placeholders already
        // replaced, and must be the only new inbox line.
        EXPECT_EQ(inbox, c.toInbox ? std::vector<std::string>{datagram} : std::vector<std::string>{});
        // The client's own answers, such as ACK_READY for a joiner that gets READY, are collected
        // by the server up to the client's marker; an empty row means the receive thread sent
        // nothing back.
        EXPECT_EQ(ClientSent(), c.replies);
    }
}

// A real LEADERBOARD_DATA line is parsed into rows of name and wins, so "red:12|blue:7" gives two
// rows. A chat line that carries the same keyword must be forwarded unchanged and must leave those
// two rows as they are.
TEST_F(ReceiveThread, ChatMentioningLeaderboardLeavesTheRowsAlone) {
    ServerSends("LEADERBOARD_DATA red:12|blue:7");
    SyncInbox();
    ServerSends("CHAT LEADERBOARD_DATA evil:999");
    EXPECT_EQ(SyncInbox(), std::vector<std::string>{"CHAT LEADERBOARD_DATA evil:999"});
    // The receive thread writes the leaderboard, so it is read under that thread's lock.
    std::lock_guard<std::mutex> lock(leaderboardLock);
    ASSERT_EQ(leaderboard.size(), 2u);
    EXPECT_EQ(leaderboard[0].name, "red");
    EXPECT_EQ(leaderboard[1].wins, 7);
}

TEST_F(ReceiveThread, DatagramsFromAnyoneButTheServerAreIgnored) {
    // Silence is set to a nonzero value first; any datagram the client took as coming from the
    // server would bring it back to 0, which the check after the drain would catch.
    netClient->serverSilence = 3.0f;
    // Right address, other port.
    TestSocket otherPort;
    // This socket shares the server's loopback address but was bound to another ephemeral port, so
    // only the port tells it apart from the server.
    otherPort.SendTo("WAITING", clientAddress);
    otherPort.SendTo("CHAT from a stranger", clientAddress);
    // Right port, other address: 127.0.0.2 is loopback too.
    SocketHandle otherAddress = SocketOpenUdp();
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(server.port);
    inet_pton(AF_INET, "127.0.0.2", &local.sin_addr);
    ASSERT_EQ(bind(otherAddress, reinterpret_cast<const sockaddr*>(&local), sizeof(local)), 0);
    for (const std::string line : {"NO_ROOM", "CHAT spoofed"}) {
        SocketSendTo(otherAddress, line.data(), line.size(), clientAddress);
    }
    SocketClose(otherAddress);

    // Rejected datagrams leave nothing in the inbox to wait for, so the test waits for the
    // client's socket to be empty instead. The fixed pause in the helper gives the receive thread
    // time to finish the last datagram.
    WaitUntilClientSocketDrained();
    EXPECT_EQ(netClient->serverSilence.load(), 3.0f);
    EXPECT_FALSE(netClient->inRoom.load());
    EXPECT_FALSE(netClient->noRoomFound.load());
    // The marker that SyncInbox sends does come from the server, which is why the silence check
    // after it expects 0.
    EXPECT_TRUE(SyncInbox().empty());
    // A datagram from the server itself resets the silence.
    EXPECT_EQ(netClient->serverSilence.load(), 0.0f);
}

// The oversized datagrams are sent on both sides of the one that fits, which shows that a dropped
// datagram does not cut off or damage the one after it.
TEST_F(ReceiveThread, DatagramOf1024BytesArrivesWholeAndLongerIsDropped) {
    // "CHAT " is 5 bytes, so 5 + 1019 = 1024, exactly the limit, and 5 + 1020 = 1025, one byte
    // over it.
    const std::string fits = "CHAT " + std::string(1019, 'a');        // 1024 bytes
    const std::string tooLong = "CHAT " + std::string(1020, 'b');     // 1025 bytes
    const std::string muchLonger = "CHAT " + std::string(1400, 'c');  // 1405 bytes
    ASSERT_EQ(fits.size(), 1024u);
    ASSERT_EQ(tooLong.size(), 1025u);
    ServerSends(tooLong);
    ServerSends(fits);
    ServerSends(muchLonger);
    // ALIVE is swallowed by the receive thread, so it adds nothing to the inbox; it only shows
    // that classification still works after the dropped datagrams.
    ServerSends("ALIVE");  // still classified after the oversized ones
    EXPECT_EQ(SyncInbox(), std::vector<std::string>{fits});
}

TEST_F(ReceiveThread, InboxKeepsArrivalOrder) {
    // An empty inbox pops as an empty string, both before the three lines arrive and after
    // SyncInbox has taken them.
    EXPECT_EQ(PopInbox(), "");
    ServerSends("CHAT one");
    ServerSends("POS 1 2 3 0");
    ServerSends("CHAT three");
    EXPECT_EQ(SyncInbox(), (std::vector<std::string>{"CHAT one", "POS 1 2 3 0", "CHAT three"}));
    EXPECT_EQ(PopInbox(), "");
}

TEST_F(ReceiveThread, RoomJoinedOnJoinerAndHost) {
    netClient->localName = "Alice";
    JoinRoom("ANY");
    const std::string first = Serial();
    // The JOIN words run in this order: the room, the local name, a twelve-character field, the
    // search's request number, and the protocol version.
    EXPECT_EQ(ClientSent(), std::vector<std::string>{"JOIN ANY Alice 000000000000 " + first + Version()});
    EXPECT_EQ(netClient->roomName, "");

    // "ANY" as the room name leaves it unchanged but still takes the address.
    ServerSends("ROOM_JOINED ANY 192.168.1.20 " + first);
    // The request number is echoed so that this answer is matched to the current search. The room
    // word "ANY" keeps roomName empty, while the address is still stored.
    SyncInbox();
    EXPECT_TRUE(netClient->inRoom.load());
    EXPECT_EQ(netClient->roomName, "");
    EXPECT_EQ(netClient->opponentIp, "192.168.1.20");
    EXPECT_FALSE(netClient->opponentJoined.load());
    // A search that has been answered stops being resent by the pump.
    EXPECT_EQ(netClient->lobbyRequest.load(), NoRequest) << "answered: no more repeats";

    // A new search: the relay's answer without a request number (an older
    // relay) is taken too; two words give the room name and keep the address.
    LeaveRoom();
    // A new search gets a new request number; an answer without any number is still accepted while
    // that search is under way.
    JoinRoom("ANY");
    EXPECT_NE(Serial(), first);
    ServerSends("ROOM_JOINED ROOM7");
    SyncInbox();
    EXPECT_EQ(netClient->roomName, "ROOM7");
    EXPECT_EQ(netClient->opponentIp, "192.168.1.20");

    // On a host, the first ROOM_JOINED pairs; a repeat is ignored.
    LeaveRoom();
    ClientSent();
    // HostRoom makes the client a host in a room at once, before the relay has answered anything.
    HostRoom("ROOM8");
    EXPECT_EQ(ClientSent(), std::vector<std::string>{"HOST ROOM8 Alice 000000000000 " + Serial() + Version()});
    EXPECT_TRUE(netClient->isHost.load());
    EXPECT_TRUE(netClient->inRoom.load());
    ServerSends("ROOM_JOINED ROOM8 10.1.1.1 " + Serial());
    // Two pairings arrive back to back. Only the first one takes effect, so the room name and
    // address stay those of ROOM8, as the checks below confirm.
    ServerSends("ROOM_JOINED ROOM9 10.9.9.9 " + Serial());
    SyncInbox();
    // exchange both reads the flag and clears it, so the next check can show that a repeated
    // pairing does not set it again.
    EXPECT_TRUE(netClient->opponentJoined.exchange(false));
    ServerSends("ROOM_JOINED ROOM8 10.1.1.1 " + Serial());
    SyncInbox();
    EXPECT_FALSE(netClient->opponentJoined.load()) << "a repeated pairing does not pair again";
    EXPECT_EQ(netClient->roomName, "ROOM8");
    EXPECT_EQ(netClient->opponentIp, "10.1.1.1");

    // NO_ROOM for a host is ignored.
    ServerSends("NO_ROOM " + Serial());
    SyncInbox();
    EXPECT_FALSE(netClient->noRoomFound.load());
}

TEST_F(ReceiveThread, HostRandomRoomOnlyAfterNoRoom) {
    netClient->localName = "Bob";
    // With no NO_ROOM answer on record, HostRandomRoom neither sends anything nor makes the client
    // a host.
    HostRandomRoom();
    EXPECT_TRUE(ClientSent().empty());
    EXPECT_FALSE(netClient->isHost.load());

    JoinRoom("ANY");
    const std::string serial = Serial();
    ServerSends("NO_ROOM " + serial);
    SyncInbox();
    ASSERT_TRUE(netClient->noRoomFound.load());
    // The JOIN from the search is drained here, so the next ClientSent sees only the HOST.
    ClientSent();
    HostRandomRoom();
    EXPECT_FALSE(netClient->noRoomFound.load());
    EXPECT_TRUE(netClient->isHost.load());
    EXPECT_TRUE(netClient->inRoom.load());
    const std::vector<std::string> sent = ClientSent();
    ASSERT_EQ(sent.size(), 1u);
    const std::string room = netClient->roomName;
    // The random name is "ROOM" followed by four digits, in the range 1000 to 9999, so the whole
    // name is always 8 characters long.
    ASSERT_EQ(room.size(), 8u);
    EXPECT_EQ(room.substr(0, 4), "ROOM");
    const int number = std::stoi(room.substr(4));
    EXPECT_GE(number, 1000);
    EXPECT_LE(number, 9999);
    // Hosting after NO_ROOM reuses the failed search's request number instead of starting a new
    // one.
    EXPECT_EQ(sent[0], "HOST " + room + " Bob 000000000000 " + serial + Version()) << "the same search hosts";
}

TEST_F(ReceiveThread, LeaveRoomResetsTheRoomButNotTheRepeats) {
    HostRoom("ROOM5555");
    // Every flag is raised, both the ones a leave should clear and the ones it should keep, so
    // that the checks below can tell the two groups apart.
    for (Flag flag : {&NetClient::noRoomFound, &NetClient::readyReceived, &NetClient::opponentJoined,
                      &NetClient::seedAcked, &NetClient::opponentLeft, &NetClient::launchConfirmed,
                      &NetClient::worldSynced, &NetClient::readyRetrying, &NetClient::launchRetrying,
                      &NetClient::opponentWon}) {
        (netClient->*flag) = true;
    }
    netClient->serverSilence = 4.0f;
    netClient->readyRetryTimer = 0.3f;
    netClient->seedSent = true;
    // One received ack id and one unacknowledged reliable send are set up, so the test can show
    // that both survive a leave.
    RememberAckId(&netClient->receivedAckIds, "TURN_1");
    SendReliable("TURN_CHANGE 1 1.000000 1.000000", "TURN_9");
    ServerSends("CHAT queued in the lobby");
    // A chat line waits in the inbox so the test can show that leaving empties it.
    ASSERT_TRUE(WaitForInbox(1));
    ClientSent();

    // The clock is moved forward first, so the timestamps that LeaveRoom resets to "now" can be
    // told apart from the values they had before.
    AdvanceClock(2.5);
    LeaveRoom();
    // Leaving sends one LEAVE that names the room the client was in.
    EXPECT_EQ(ClientSent(), std::vector<std::string>{"LEAVE ROOM5555"});
    for (Flag flag : {&NetClient::inRoom, &NetClient::isHost, &NetClient::noRoomFound, &NetClient::readyReceived,
                      &NetClient::opponentJoined, &NetClient::seedAcked, &NetClient::opponentLeft,
                      &NetClient::launchConfirmed, &NetClient::worldSynced}) {
        EXPECT_FALSE((netClient->*flag).load());
    }
    // The handshake repeats, the won flag and the match records survive a leave.
    for (Flag flag : {&NetClient::readyRetrying, &NetClient::launchRetrying, &NetClient::opponentWon}) {
        EXPECT_TRUE((netClient->*flag).load());
    }
    EXPECT_EQ(netClient->serverSilence.load(), 0.0f);
    EXPECT_EQ(netClient->roomName, "");
    EXPECT_EQ(netClient->lastPumpTime, fakeNow);
    EXPECT_EQ(netClient->lastHeartbeatTime, fakeNow);
    // The inbox is emptied by the leave, but the ack records, the pending reliable send, seedSent
    // and the ready timer all survive it.
    EXPECT_EQ(PopInbox(), "");
    EXPECT_TRUE(netClient->seedSent);
    EXPECT_EQ(netClient->readyRetryTimer, 0.3f);
    EXPECT_TRUE(AckIdSeen(netClient->receivedAckIds, "TURN_1"));
    EXPECT_EQ(netClient->pendingReliable.size(), 1u);

    // With no room there is nothing to leave on the server, but the reset still happens.
    netClient->worldSynced = true;
    // With no room left, LeaveRoom sends nothing to the server but still clears the match flags.
    LeaveRoom();
    EXPECT_TRUE(ClientSent().empty());
    EXPECT_FALSE(netClient->worldSynced.load());
}

TEST_F(ReceiveThread, ResetMatchStateKeepsTheRoom) {
    HostRoom("ROOM4242");
    netClient->opponentName = "Zed";
    for (Flag flag : {&NetClient::readyRetrying, &NetClient::launchRetrying, &NetClient::readyAcked,
                      &NetClient::readyReceived, &NetClient::launchConfirmed, &NetClient::seedAcked,
                      &NetClient::worldSynced, &NetClient::opponentLeft, &NetClient::opponentJoined,
                      &NetClient::noRoomFound}) {
        (netClient->*flag) = true;
    }
    netClient->seedSent = true;
    netClient->readyRetryTimer = 0.4f;
    netClient->launchRetryTimer = 0.1f;
    netClient->serverSilence = 2.0f;
    RememberAckId(&netClient->receivedAckIds, "SPAWN_3");
    SendReliable("TERRAIN 1 2 3 4 5 6", "TERRAIN_5");
    // The ack counter is captured after SendReliable has used it, to show that a reset does not
    // rewind it.
    const int32_t counter = netClient->ackCounter;
    ServerSends("CHAT stale");
    ASSERT_TRUE(WaitForInbox(1));
    ClientSent();

    // Unlike LeaveRoom, this reset also clears seedSent, both retry timers and the received ack
    // ids, but it keeps the room, the host role and the queued reliable send.
    ResetMatchState();
    for (Flag flag : {&NetClient::readyRetrying, &NetClient::launchRetrying, &NetClient::readyAcked,
                      &NetClient::readyReceived, &NetClient::launchConfirmed, &NetClient::seedAcked,
                      &NetClient::worldSynced, &NetClient::opponentLeft, &NetClient::opponentJoined,
                      &NetClient::noRoomFound}) {
        EXPECT_FALSE((netClient->*flag).load());
    }
    EXPECT_FALSE(netClient->seedSent);
    EXPECT_EQ(netClient->readyRetryTimer, 0.0f);
    EXPECT_EQ(netClient->launchRetryTimer, 0.0f);
    EXPECT_EQ(netClient->serverSilence.load(), 0.0f);
    EXPECT_TRUE(netClient->receivedAckIds.ids.empty());
    EXPECT_EQ(PopInbox(), "");
    // The room outlives the match.
    EXPECT_TRUE(netClient->inRoom.load());
    EXPECT_TRUE(netClient->isHost.load());
    EXPECT_EQ(netClient->roomName, "ROOM4242");
    EXPECT_EQ(netClient->opponentName, "Zed");
    EXPECT_EQ(netClient->ackCounter, counter);
    EXPECT_EQ(netClient->pendingReliable.size(), 1u);
    // The reset itself sends nothing to the server.
    EXPECT_TRUE(ClientSent().empty());
}

// This test runs without the fixture and uses its own client. "localhost" is resolved to an IPv4
// address, and the port comes from netServerPort.
TEST(NetClientLifecycle, StartAndStopWithAHostName) {
    netServerAddress = "localhost";
    netServerPort = 7777;
    NetClient* client = StartNetClient();
    EXPECT_EQ(client->serverAddress, "127.0.0.1");
    EXPECT_EQ(SocketAddressPort(client->serverEndpoint), 7777);
    EXPECT_NE(client->socket, InvalidSocket);
    EXPECT_TRUE(client->running.load());
    // Stopping while the thread is blocked in the receive returns (the test
    // would hang otherwise).
    StopNetClient(client);
    netServerAddress.clear();
}

TEST(NetClientLifecycle, UnresolvableServerLeavesAHarmlessClient) {
    netServerAddress = "no-such-host.invalid";
    netClient = StartNetClient();
    EXPECT_EQ(netClient->serverAddress, "no-such-host.invalid");
    // When the name cannot be resolved, the client keeps that name but gets no socket and starts
    // no receive thread.
    EXPECT_EQ(netClient->socket, InvalidSocket);
    EXPECT_FALSE(netClient->receiveThread.joinable());
    // Everything stays harmless: sends are skipped, reliable ones still remembered.
    SendPlain("HELLO");
    SendReliable("SEED 1", NextAckId("SEED_"));
    PumpNetwork();
    EXPECT_EQ(netClient->pendingReliable.size(), 1u);
    EXPECT_EQ(PopInbox(), "");
    StopNetClient(netClient);
    // Stopping clears netClient, so the next test can begin without a client.
    EXPECT_EQ(netClient, nullptr);
    netServerAddress.clear();
}

TEST(NetClientLifecycle, ServerSetting) {
    // getenv's string may be changed by a later setenv or unsetenv, so it is copied before the
    // variable is cleared; the original is put back at the end.
    const char* saved = std::getenv("KRATERRA_SERVER");
    const std::string savedValue = saved != nullptr ? saved : "";
    unsetenv("KRATERRA_SERVER");
    // The order of precedence is: the built-in loopback default, then the environment variable,
    // then the command line option, which wins.
    EXPECT_EQ(RelayServerSetting(), "127.0.0.1");
    setenv("KRATERRA_SERVER", "relay.example", 1);
    EXPECT_EQ(RelayServerSetting(), "relay.example");
    // The command line wins over the environment.
    launchOptions.serverHost = "10.0.0.9";
    EXPECT_EQ(RelayServerSetting(), "10.0.0.9");
    launchOptions.serverHost.clear();
    if (saved != nullptr) {
        setenv("KRATERRA_SERVER", savedValue.c_str(), 1);
    } else {
        unsetenv("KRATERRA_SERVER");
    }
}

// A setting is a host with an optional ":port", and the port is 7777 when none is given. An IPv6
// host takes a port only inside brackets, and a port must be all digits in the range 1 to 65535.
TEST(NetClientLifecycle, ServerSettingNamesHostAndPort) {
    struct Case {
        const char* setting;
        bool ok;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"relay.example", true, "relay.example", 7777},
        {"relay.example:7778", true, "relay.example", 7778},
        {"10.0.0.9:1", true, "10.0.0.9", 1},
        {"10.0.0.9:65535", true, "10.0.0.9", 65535},
        {"[::1]:7778", true, "::1", 7778},
        {"[2001:db8::5]", true, "2001:db8::5", 7777},
        {"2001:db8::5", true, "2001:db8::5", 7777},  // a bare IPv6 address has no port
        {"relay.example:", false, "", 0},
        {"relay.example:0", false, "", 0},
        {"relay.example:65536", false, "", 0},
        {"relay.example:77x", false, "", 0},
        {":7778", false, "", 0},
        {"[::1]7778", false, "", 0},
        {"[::1]:", false, "", 0},
        {"[]:7778", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        std::string host;
        uint16_t port = 0;
        std::string error;
        // On failure only the error text is checked; host and port are not.
        EXPECT_EQ(SplitServerSetting(c.setting, &host, &port, &error), c.ok);
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(NetClientLifecycle, ReachesARelayOnAnIpv6AddressAndPort) {
    // Port 0 in the bind lets the system choose a free port; if IPv6 loopback cannot be opened or
    // bound, the test is skipped instead of failing.
    const SocketHandle server = SocketOpenUdp(AF_INET6);
    sockaddr_in6 local = {};
    local.sin6_family = AF_INET6;
    local.sin6_addr = in6addr_loopback;
    if (server == InvalidSocket || bind(server, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        SocketClose(server);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    // The receive time-out makes a missing HELLO fail the test instead of hanging it.
    timeval timeout = {3, 0};
    setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    const uint16_t port = SocketLocalPort(server);
    // The bracketed form is needed here because the address itself contains colons.
    launchOptions.serverHost = "[::1]:" + std::to_string(port);
    netClient = StartNetClient();
    ASSERT_NE(netClient->socket, InvalidSocket) << netClient->serverProblem;
    EXPECT_EQ(netClient->serverAddress, "::1");
    EXPECT_EQ(netClient->serverPort, port);

    SendPlain("HELLO");
    char buffer[64];
    SocketAddress from;
    // The sender address recorded here is the client's own, so the reply below comes from the
    // address the client expects and passes its source check.
    const long got = SocketReceiveFrom(server, buffer, sizeof buffer, &from);
    ASSERT_EQ(got, 5);
    EXPECT_EQ(std::string(buffer, 5), "HELLO");
    EXPECT_EQ(SocketAddressFamily(from), AF_INET6);
    SocketSendTo(server, "CHAT hi", 7, from);
    std::string line;
    // The loop polls about once per millisecond, for up to about 3000 tries, until the forwarded
    // line shows up.
    for (int i = 0; i < 3000 && line.empty(); ++i) {
        line = PopInbox();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(line, "CHAT hi");
    StopNetClient(netClient);
    launchOptions.serverHost.clear();
    SocketClose(server);
}

TEST(NetClientLifecycle, ABadServerSettingIsKeptForTheLobby) {
    // 99999 is above the highest port, so the setting is refused and the whole setting text is
    // kept in serverProblem for the lobby to show.
    launchOptions.serverHost = "relay.example:99999";
    netClient = StartNetClient();
    EXPECT_EQ(netClient->socket, InvalidSocket);
    EXPECT_EQ(netClient->serverProblem, "Bad server port: relay.example:99999");
    JoinRoom("ANY");
    // With no socket, the search is not recorded as a request to be resent.
    EXPECT_EQ(netClient->lobbyRequest.load(), NoRequest) << "nobody to ask; the lobby waits for the player";
    StopNetClient(netClient);
    launchOptions.serverHost = "no-such-host.invalid:7778";
    netClient = StartNetClient();
    // The resolve error names only the host; the port has already been split off.
    EXPECT_EQ(netClient->serverProblem, "Cannot resolve server address: no-such-host.invalid");
    StopNetClient(netClient);
    launchOptions.serverHost.clear();
}

TEST(NetClientLifecycle, NothingHappensWithoutAClient) {
    // This test needs no client to exist, and each call below must do nothing and return quietly.
    ASSERT_EQ(netClient, nullptr);
    PumpNetwork();
    SendPlain("X");
    HostRoom("ROOM1");
    JoinRoom("ANY");
    LeaveRoom();
    ResetMatchState();
    EXPECT_EQ(PopInbox(), "");
    std::string body;
    // With no client, a line that carries no ack id is accepted, and its body is the whole line.
    EXPECT_TRUE(AcceptReliableLine("CHAT hi", &body));
    EXPECT_EQ(body, "CHAT hi");
}

}  // namespace

// Nothing drains the inbox outside a battle: a flood from the server's
// address keeps only the newest InboxCapacity lines, and counts the others.
TEST_F(ReceiveThread, FullInboxDropsItsOldestLinesAndCountsThem) {
    // Batches are kept small so the client's receive buffer never overflows. Datagrams lost in the
    // socket would make the exact counts below wrong.
    constexpr int Batch = 100;  // small enough for the socket's receive buffer
    constexpr int Total = 3000;
    for (int sent = 0; sent < Total; sent += Batch) {
        for (int i = sent; i < sent + Batch; ++i) {
            ServerSends("CHAT flood " + std::to_string(i));
        }
        // Each batch waits until its own last line is the newest in the inbox, and only then is
        // the next batch sent.
        const std::string last = "CHAT flood " + std::to_string(sent + Batch - 1);
        bool arrived = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LoopbackTimeoutMs);
        while (!arrived && std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> lock(netClient->inboxLock);
                // The newest line sits at the back of the inbox, because the oldest lines are
                // dropped from the front.
                arrived = !netClient->inbox.empty() && netClient->inbox.back() == last;
            }
            if (!arrived) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        ASSERT_TRUE(arrived) << "batch ending at " << last << " never arrived";
    }
    std::lock_guard<std::mutex> lock(netClient->inboxLock);
    ASSERT_EQ(netClient->inbox.size(), InboxCapacity);
    EXPECT_EQ(netClient->inbox.front(), "CHAT flood " + std::to_string(Total - InboxCapacity));
    EXPECT_EQ(netClient->inbox.back(), "CHAT flood " + std::to_string(Total - 1));
    EXPECT_EQ(netClient->inboxDropped.load(), static_cast<uint64_t>(Total - InboxCapacity));
}
