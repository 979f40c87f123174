// The real kraterra-relay binary on loopback, driven by real UDP sockets.
// Where a message must NOT arrive, the sender follows it with a probe the
// relay does pass on: the relay handles one sender's datagrams in order, so
// the next datagram at the receiver must be the probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <csignal>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/server/relay_harness.h"

namespace {

using relaytest::RelayProcess;
using relaytest::TempDir;
using relaytest::UdpPeer;

class RelayProcessTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (relay.pid >= 0) {
            EXPECT_EQ(relaytest::StopRelay(&relay, SIGTERM), 0) << relaytest::ReadWholeFile(relay.logPath);
        }
    }
    void Launch(std::vector<std::string> args = {}, const std::string& log = "relay.log") {
        if (std::find(args.begin(), args.end(), "--db") == args.end()) {
            args.push_back("--db");
            args.push_back(dir.File("wins.db"));
        }
        if (std::find(args.begin(), args.end(), "--min-match") == args.end()) {
            args.push_back("--min-match");  // the scripted matches here take milliseconds
            args.push_back("0");
        }
        std::string error;
        ASSERT_TRUE(relaytest::StartRelay(&relay, args, dir.File(log), &error)) << error;
    }
    void OpenPeer(UdpPeer* peer) { ASSERT_TRUE(peer->Open(relay.port)); }
    // host hosts room, joiner joins it; both hear ROOM_JOINED naming the other's address.
    void Pair(UdpPeer* host, UdpPeer* joiner, const std::string& room, const std::string& hostName,
              const std::string& joinerName) {
        host->Send("HOST " + room + " " + hostName);
        ASSERT_EQ(host->Receive(), "WAITING");
        joiner->Send("JOIN " + room + " " + joinerName);
        ASSERT_EQ(joiner->Receive(), "ROOM_JOINED " + room + " 127.0.0.1");
        ASSERT_EQ(host->Receive(), "ROOM_JOINED " + room + " 127.0.0.1");
    }
    std::string Log() const { return relaytest::ReadWholeFile(relay.logPath); }

    TempDir dir;
    RelayProcess relay;
};

TEST_F(RelayProcessTest, HostJoinForwardLeave) {
    Launch();
    UdpPeer host, joiner, stranger;
    OpenPeer(&host);
    OpenPeer(&joiner);
    OpenPeer(&stranger);

    stranger.Send("JOIN ANY early");
    EXPECT_EQ(stranger.Receive(), "NO_ROOM");

    host.Send("HOST ROOM4821 alice");
    EXPECT_EQ(host.Receive(), "WAITING");
    joiner.Send("JOIN ANY bob");
    EXPECT_EQ(joiner.Receive(), "ROOM_JOINED ROOM4821 127.0.0.1");
    EXPECT_EQ(host.Receive(), "ROOM_JOINED ROOM4821 127.0.0.1");

    // The launch handshake and match messages go through unchanged, in order.
    const std::vector<std::string> fromHost = {"READY", "LAUNCH_READY", "SEED 3735928559 ACK_ID:SEED_0",
                                               "POS 100.000000 400.000000 0.000000 1"};
    for (const std::string& line : fromHost) {
        host.Send(line);
    }
    for (const std::string& line : fromHost) {
        EXPECT_EQ(joiner.Receive(), line);
    }
    joiner.Send("ACK_READY");
    EXPECT_EQ(host.Receive(), "ACK_READY");

    // Nobody else hears the room: the stranger gets only its own keepalive.
    stranger.Send("CHAT let me in");
    stranger.Send("HEARTBEAT ");
    EXPECT_EQ(stranger.Receive(), "GONE");
    host.Send("CHAT probe");
    EXPECT_EQ(joiner.Receive(), "CHAT probe");

    joiner.Send("LEAVE ROOM4821");
    EXPECT_EQ(host.Receive(), "PLAYER_LEFT");
    // The room is open again for the next player, who then sees the host leave.
    stranger.Send("JOIN ROOM4821 carol");
    EXPECT_EQ(stranger.Receive(), "ROOM_JOINED ROOM4821 127.0.0.1");
    EXPECT_EQ(host.Receive(), "ROOM_JOINED ROOM4821 127.0.0.1");
    host.Send("LEAVE ROOM4821");
    EXPECT_EQ(stranger.Receive(), "HOST_LEFT");
    stranger.Send("JOIN ANY carol");
    EXPECT_EQ(stranger.Receive(), "NO_ROOM");

    const std::string log = Log();
    EXPECT_NE(log.find("room ROOM4821 created by alice@127.0.0.1:"), std::string::npos) << log;
    EXPECT_NE(log.find("room ROOM4821 paired: host alice@127.0.0.1:"), std::string::npos) << log;
    EXPECT_NE(log.find("room ROOM4821 closed: host alice@127.0.0.1:"), std::string::npos) << log;
}

TEST_F(RelayProcessTest, SilentMembersAndWaitingRoomsTimeOut) {
    Launch({"--member-timeout", "1", "--waiting-timeout", "2"});
    UdpPeer silentHost, busyHost, host, joiner, late;
    OpenPeer(&silentHost);
    OpenPeer(&busyHost);
    OpenPeer(&host);
    OpenPeer(&joiner);
    OpenPeer(&late);

    silentHost.Send("HOST QUIET q");  // the oldest open room, until it expires
    EXPECT_EQ(silentHost.Receive(), "WAITING");
    busyHost.Send("HOST BUSY b");
    EXPECT_EQ(busyHost.Receive(), "WAITING");
    Pair(&host, &joiner, "MATCH", "h", "j");

    // The busy host and the match host heartbeat; the joiner falls silent.
    bool playerLeft = false;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(4000)) {
        busyHost.Send("HEARTBEAT BUSY");
        host.Send("HEARTBEAT MATCH");
        for (std::string text = host.Receive(150); !text.empty(); text = host.Receive(1)) {
            playerLeft = playerLeft || text == "PLAYER_LEFT";
        }
    }
    EXPECT_TRUE(playerLeft) << "the silent joiner was not removed";

    // The silent host's room expired, so JOIN ANY finds the busy host's room,
    // then the match host's (open again), then nothing.
    late.Send("JOIN ANY late");
    EXPECT_EQ(late.Receive(), "ROOM_JOINED BUSY 127.0.0.1");
    joiner.Send("JOIN ANY back");
    EXPECT_EQ(joiner.Receive(), "ROOM_JOINED MATCH 127.0.0.1");
    UdpPeer third;
    OpenPeer(&third);
    third.Send("JOIN ANY third");
    EXPECT_EQ(third.Receive(), "NO_ROOM");

    const std::string log = Log();
    EXPECT_NE(log.find("room QUIET expired"), std::string::npos) << log;
    EXPECT_NE(log.find("room MATCH: j@127.0.0.1:"), std::string::npos) << log;
    EXPECT_NE(log.find("timed out"), std::string::npos) << log;
}

// Plays one pairing in which joinerName reports its win, then leaves.
void PlayWin(UdpPeer* host, UdpPeer* joiner, const std::string& joinerName) {
    joiner->Send("JOIN ANY " + joinerName);
    ASSERT_EQ(joiner->Receive(), "ROOM_JOINED BOARD 127.0.0.1");
    ASSERT_EQ(host->Receive(), "ROOM_JOINED BOARD 127.0.0.1");
    host->Send("MISSILE_SPAWN 1.000000 2.000000 3.000000 4.000000 0 ACK_ID:SPAWN_1");
    ASSERT_EQ(joiner->Receive().rfind("MISSILE_SPAWN", 0), 0u);
    joiner->Send("MISSILE_SPAWN 1.000000 2.000000 3.000000 4.000000 0 ACK_ID:SPAWN_1");
    ASSERT_EQ(host->Receive().rfind("MISSILE_SPAWN", 0), 0u);
    joiner->Send("WIN");
    ASSERT_EQ(host->Receive(), "WIN");
    host->Send("LOSE");
    ASSERT_EQ(joiner->Receive(), "WIN_ACK");
    ASSERT_EQ(host->Receive(), "WIN_ACK");
    joiner->Send("LEAVE BOARD");
    ASSERT_EQ(host->Receive(), "PLAYER_LEFT");
}

TEST_F(RelayProcessTest, LeaderboardBestFirstAtMostTenRows) {
    Launch();
    UdpPeer host, joiner, stranger;
    OpenPeer(&host);
    OpenPeer(&joiner);
    OpenPeer(&stranger);

    host.Send("HOST BOARD keeper");
    ASSERT_EQ(host.Receive(), "WAITING");
    host.Send("LEADERBOARD_REQUEST");
    EXPECT_EQ(host.Receive(), "LEADERBOARD_DATA ");

    const struct {
        const char* name;
        int wins;
    } players[] = {{"zoe", 1}, {"amy", 3}, {"bo", 2}, {"cy", 2}, {"dan", 1}, {"eve", 1},
                   {"fay", 1}, {"gil", 1}, {"hu", 1},  {"ian", 1}, {"jay", 1}, {"kai", 2}};
    for (const auto& player : players) {
        for (int i = 0; i < player.wins; ++i) {
            PlayWin(&host, &joiner, player.name);
        }
    }
    host.Send("LEADERBOARD_REQUEST");
    EXPECT_EQ(host.Receive(), "LEADERBOARD_DATA amy:3|bo:2|cy:2|kai:2|dan:1|eve:1|fay:1|gil:1|hu:1|ian:1");

    // Only members get an answer: the stranger's request goes unanswered.
    stranger.Send("LEADERBOARD_REQUEST");
    stranger.Send("HEARTBEAT ");
    EXPECT_EQ(stranger.Receive(), "GONE");
}

TEST_F(RelayProcessTest, WinsCountOncePerPairingAndSurviveAKill) {
    Launch({}, "first.log");
    UdpPeer host, joiner, outsider;
    OpenPeer(&host);
    OpenPeer(&joiner);
    OpenPeer(&outsider);
    Pair(&host, &joiner, "R1", "alice", "bob");

    outsider.Send("WIN");  // in no room: counts nothing
    host.Send("MISSILE_SPAWN 1.000000 2.000000 3.000000 4.000000 0 ACK_ID:SPAWN_1");
    EXPECT_EQ(joiner.Receive().rfind("MISSILE_SPAWN", 0), 0u);
    joiner.Send("MISSILE_SPAWN 1.000000 2.000000 3.000000 4.000000 0 ACK_ID:SPAWN_1");
    EXPECT_EQ(host.Receive().rfind("MISSILE_SPAWN", 0), 0u);
    joiner.Send("WIN");
    EXPECT_EQ(host.Receive(), "WIN");
    host.Send("LOSE");
    EXPECT_EQ(joiner.Receive(), "WIN_ACK");
    EXPECT_EQ(host.Receive(), "WIN_ACK");
    joiner.Send("WIN");  // the same pairing again
    EXPECT_EQ(joiner.Receive(), "WIN_ACK");
    host.Send("WIN");  // the other side of the same pairing
    EXPECT_EQ(host.Receive(), "WIN_ACK");
    // Once WIN_ACK has arrived, the win before it has been committed.
    ASSERT_EQ(relaytest::StopRelay(&relay, SIGKILL), 128 + SIGKILL);

    Launch({}, "second.log");
    for (UdpPeer* peer : {&host, &joiner, &outsider}) {
        peer->RetargetRelay(relay.port);
    }
    host.Send("HOST R2 carol");
    ASSERT_EQ(host.Receive(), "WAITING");
    host.Send("LEADERBOARD_REQUEST");
    EXPECT_EQ(host.Receive(), "LEADERBOARD_DATA bob:1");
    EXPECT_EQ(relaytest::ReadWholeFile(dir.File("first.log")).find("win counted for alice"), std::string::npos);
}

// Every datagram from the relay within waitMs, as sent.
std::vector<std::string> Drain(const UdpPeer& peer, int waitMs) {
    std::vector<std::string> got;
    for (std::string text = peer.ReceiveRaw(waitMs); !text.empty(); text = peer.ReceiveRaw(waitMs)) {
        got.push_back(text);
    }
    return got;
}

// An address that never receives the relay's datagrams (its source is forged)
// cannot echo its token: it gets back at most one reply per datagram, never
// longer than what it sent, and the waiting host's room stays as it was.
TEST_F(RelayProcessTest, AForgedSourceGetsOneSmallReplyAndTakesNoRoom) {
    Launch();
    UdpPeer host, forger, joiner;
    OpenPeer(&host);
    OpenPeer(&forger);
    OpenPeer(&joiner);
    host.Send("HOST ROOM4821 alice");
    ASSERT_EQ(host.Receive(), "WAITING");

    const std::vector<std::string> requests = {
        "JOIN ANY z", "JOIN ANY mallory", "JOIN ANY mallory 000000000000 1", "JOIN ROOM4821 mallory ffffffffffff 2 2",
        "HOST ROOM4821 mallory 000000000000 3 2", "WIN", "LEADERBOARD_REQUEST", "READY", "HEARTBEAT ROOM4821",
        "@0123456789abcdef LEAVE ROOM4821"};
    size_t sentBytes = 0;
    for (int round = 0; round < 5; ++round) {
        for (const std::string& request : requests) {
            forger.SendRaw(request);
            sentBytes += request.size();
        }
    }
    const std::vector<std::string> replies = Drain(forger, 500);
    size_t repliedBytes = 0;
    for (const std::string& reply : replies) {
        repliedBytes += reply.size();
        EXPECT_TRUE(reply.rfind("TOKEN ", 0) == 0 || reply.rfind("GONE", 0) == 0 || reply.rfind("VERSION ", 0) == 0)
            << reply;
    }
    EXPECT_LE(replies.size(), 5u * requests.size());
    EXPECT_LE(repliedBytes, sentBytes);
    std::printf("forged source: %zu bytes sent, %zu bytes back in %zu replies (%.3f per byte)\n", sentBytes,
                repliedBytes, replies.size(), static_cast<double>(repliedBytes) / static_cast<double>(sentBytes));

    // The host heard nothing, and its room is still open for a real player.
    host.Send("LEADERBOARD_REQUEST");
    EXPECT_EQ(host.Receive(), "LEADERBOARD_DATA ");
    joiner.Send("JOIN ANY bob");
    EXPECT_EQ(joiner.Receive(), "ROOM_JOINED ROOM4821 127.0.0.1");
    EXPECT_EQ(host.Receive(), "ROOM_JOINED ROOM4821 127.0.0.1");
}

TEST_F(RelayProcessTest, WinsOfMatchesNotPlayedToTheirEndCountNothing) {
    Launch();
    UdpPeer host, joiner, other, otherJoiner;
    OpenPeer(&host);
    OpenPeer(&joiner);
    OpenPeer(&other);
    OpenPeer(&otherJoiner);
    const std::string shot = "MISSILE_SPAWN 1.000000 2.000000 3.000000 4.000000 0 ACK_ID:SPAWN_1";

    // A scripted opponent joins and only claims the win: nobody fired, so the
    // claim never reaches the real player and nothing is stored.
    Pair(&host, &joiner, "R1", "alice", "mallory");
    joiner.Send("WIN");
    EXPECT_EQ(joiner.Receive(), "WIN_ACK");
    joiner.Send("CHAT probe");
    EXPECT_EQ(host.Receive(), "CHAT probe") << "the WIN was not forwarded";

    // Both fire and both claim the win: nothing is stored, and the relay says why.
    Pair(&other, &otherJoiner, "R2", "carol", "dave");
    other.Send(shot);
    EXPECT_EQ(otherJoiner.Receive(), shot);
    otherJoiner.Send(shot);
    EXPECT_EQ(other.Receive(), shot);
    other.Send("WIN");
    EXPECT_EQ(otherJoiner.Receive(), "WIN");
    otherJoiner.Send("WIN");
    EXPECT_EQ(other.Receive(), "WIN_ACK");
    EXPECT_EQ(otherJoiner.Receive(), "WIN_ACK");
    other.Send("LOSE");  // too late: settled
    EXPECT_EQ(other.Receive(), "WIN_ACK");

    host.Send("LEADERBOARD_REQUEST");
    EXPECT_EQ(host.Receive(), "LEADERBOARD_DATA ");
    const std::string log = Log();
    EXPECT_NE(log.find("room R1: WIN from mallory@127.0.0.1:"), std::string::npos) << log;
    EXPECT_NE(log.find("refused: nobody has fired in this match"), std::string::npos) << log;
    EXPECT_NE(log.find("room R2: results disagree: both carol@127.0.0.1:"), std::string::npos) << log;
    EXPECT_EQ(log.find("win counted"), std::string::npos) << log;
}

TEST_F(RelayProcessTest, CheatsPassOnlyForGrantedModerators) {
    {
        std::ofstream grants(dir.File("moderators.txt"));
        grants << "# name, then the addresses it may use\n@wpkf 127.0.0.1\n@ogjjez 10.0.0.0/8\n";
    }
    Launch({"--moderators", dir.File("moderators.txt")});
    UdpPeer moderator, player, impostor, other;
    OpenPeer(&moderator);
    OpenPeer(&player);
    OpenPeer(&impostor);
    OpenPeer(&other);
    Pair(&moderator, &player, "MOD", "@wpkf", "bob");
    Pair(&impostor, &other, "IMP", "@ogjjez", "@cufnz");  // a granted name from an address it may not use

    moderator.Send("CHEAT_BIGBANG 0 120.000000");
    EXPECT_EQ(player.Receive(), "CHEAT_BIGBANG 0 120.000000");

    player.Send("CHEAT_HEAL 1 100.000000");
    player.Send("CHAT probe 1");
    EXPECT_EQ(moderator.Receive(), "CHAT probe 1");
    impostor.Send("CHEAT_FUEL 0 100.000000");
    impostor.Send("CHAT probe 2");
    EXPECT_EQ(other.Receive(), "CHAT probe 2");
    other.Send("CHEAT_NORMALBANG 0 40.000000");
    other.Send("CHAT probe 3");
    EXPECT_EQ(impostor.Receive(), "CHAT probe 3");

    EXPECT_NE(Log().find("2 moderator grant(s)"), std::string::npos) << Log();
}

TEST_F(RelayProcessTest, OversizedAndGarbageDatagramsAreIgnored) {
    Launch();
    UdpPeer host, joiner;
    OpenPeer(&host);
    OpenPeer(&joiner);
    Pair(&host, &joiner, "G", "alice", "bob");

    // The session prefix counts toward the 1024 bytes.
    host.Send("CHAT " + std::string(1020 - SessionPrefixBytes, 'y'));  // 1025 bytes
    host.Send(std::string(60000, 'z'));
    const std::string exact = "CHAT " + std::string(1019 - SessionPrefixBytes, 'x');  // 1024 bytes
    host.Send(exact);
    EXPECT_EQ(joiner.Receive(), exact) << "a 1024-byte datagram passes whole, larger ones not at all";

    std::mt19937 random(7);
    std::vector<UdpPeer> strangers(8);
    for (UdpPeer& stranger : strangers) {
        OpenPeer(&stranger);
    }
    for (int i = 0; i < 400; ++i) {
        std::string junk(1 + random() % 1500, '\0');
        for (char& c : junk) {
            c = static_cast<char>(random());
        }
        strangers[i % strangers.size()].Send(junk);
        if (i % 4 == 0) {
            host.Send(junk);
        }
    }
    host.Send(std::string("CHAT with\0nul", 13));
    host.Send("HOST");
    host.Send("JOIN ANY");
    host.Send("CHAT probe");
    EXPECT_EQ(joiner.Receive(), "CHAT probe");

    // Still serving newcomers.
    UdpPeer newHost, newJoiner;
    OpenPeer(&newHost);
    OpenPeer(&newJoiner);
    Pair(&newHost, &newJoiner, "AFTER", "carol", "dave");
}

TEST_F(RelayProcessTest, FloodFromOneAddressIsCut) {
    Launch({"--rate", "200", "--burst", "400"});
    UdpPeer flooder;
    OpenPeer(&flooder);
    for (int i = 0; i < 3000; ++i) {
        flooder.Send("HEARTBEAT ");
    }
    int answers = 0;
    while (!flooder.Receive(500).empty()) {
        ++answers;
    }
    EXPECT_GE(answers, 300);
    EXPECT_LT(answers, 2000) << "the flood was not limited";
}

TEST_F(RelayProcessTest, CommandLineAndStartUpFailures) {
    const std::string binary = relaytest::RelayBinary();
    const std::string helpPath = dir.File("help.txt");
    ASSERT_EQ(std::system((binary + " --help > " + helpPath).c_str()), 0);
    const std::string help = relaytest::ReadWholeFile(helpPath);
    for (const char* option : {"--port", "--bind", "--db", "--moderators", "--member-timeout", "--waiting-timeout",
                               "--stats-interval", "--rate", "--burst", "CIDR"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(WEXITSTATUS(std::system((binary + " --port 99999 2>/dev/null").c_str())), 2);

    // A start-up failure ends the program with one line that says why.
    RelayProcess failed;
    std::string error;
    EXPECT_FALSE(relaytest::StartRelay(&failed, {"--db", dir.File("no/such/dir/x.db")}, dir.File("fail.log"),
                                       &error));
    EXPECT_NE(relaytest::ReadWholeFile(dir.File("fail.log")).find("cannot open the leaderboard database"),
              std::string::npos);
    EXPECT_FALSE(relaytest::StartRelay(&failed, {"--moderators", dir.File("none.txt"), "--db", dir.File("w.db")},
                                       dir.File("fail2.log"), &error));
    EXPECT_NE(relaytest::ReadWholeFile(dir.File("fail2.log")).find("cannot read the moderators file"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.File("w.db")));

    // An option whose value is missing does not take the next option as its
    // value: no relay starts on a database named "--help". (The timeout only
    // ends a relay that wrongly started.)
    const std::string inDir = "cd '" + dir.path + "' && timeout 20 ";
    const std::string noValue = inDir + binary + " --bind 127.0.0.1 --port 0 --db --help > /dev/null 2>&1";
    EXPECT_EQ(WEXITSTATUS(std::system(noValue.c_str())), 2);
    EXPECT_FALSE(std::filesystem::exists(dir.File("--help")));
}

// A relay that cannot listen because its port is taken creates nothing on disk.
TEST_F(RelayProcessTest, PortInUseFailsBeforeTheDatabaseIsCreated) {
    Launch();
    RelayProcess second;
    std::string error;
    EXPECT_FALSE(relaytest::StartRelay(&second, {"--port", std::to_string(relay.port), "--db", dir.File("second.db")},
                                       dir.File("second.log"), &error));
    EXPECT_NE(relaytest::ReadWholeFile(dir.File("second.log")).find("cannot listen on 127.0.0.1:"),
              std::string::npos)
        << relaytest::ReadWholeFile(dir.File("second.log"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("second.db")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("wins.db")));
}

TEST_F(RelayProcessTest, StopsCleanlyAndReportsStats) {
    Launch({"--stats-interval", "0.2"});
    UdpPeer host, joiner;
    OpenPeer(&host);
    OpenPeer(&joiner);
    Pair(&host, &joiner, "S", "alice", "bob");
    host.Send("CHAT hi");
    EXPECT_EQ(joiner.Receive(), "CHAT hi");
    for (int i = 0; i < 100 && Log().find("stats: rooms=1 clients=2") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(Log().find("stats: rooms=1 clients=2"), std::string::npos) << Log();
    ASSERT_EQ(relaytest::StopRelay(&relay, SIGINT), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("forwarded=1"), std::string::npos) << log;
    EXPECT_NE(log.find("stopped: 1 room(s) dropped, database closed"), std::string::npos) << log;
}

}  // namespace
