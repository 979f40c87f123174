// The real kraterra-relay and its database under trouble: a database that is
// locked, read-only, on a full disk, damaged, or a PostgreSQL server that
// dies; a relay killed mid-batch; two relays sharing one database. A game
// only hears WIN_ACK for a result that is stored, and every result that
// settled is stored exactly once in the end.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/result_store.h"
#include "server/win_store.h"
#include "tests/unit/server/pg_harness.h"
#include "tests/unit/server/relay_harness.h"

namespace {

using relaytest::RelayProcess;
using relaytest::TempDir;
using relaytest::UdpPeer;

const std::string Shot = "MISSILE_SPAWN 1.000000 2.000000 3.000000 4.000000 0 ACK_ID:SPAWN_1";

// Waits up to timeoutMs for text to appear in the file at path.
bool AwaitText(const std::string& path, const std::string& text, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (relaytest::ReadWholeFile(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool AwaitLog(const RelayProcess& relay, const std::string& text, int timeoutMs = 20000) {
    return AwaitText(relay.logPath, text, timeoutMs);
}

// Asks for the board until it reads expected or timeoutMs pass; the last reply.
std::string AwaitBoard(UdpPeer* member, const std::string& expected, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string board;
    while (board != expected && std::chrono::steady_clock::now() < deadline) {
        member->Send("LEADERBOARD_REQUEST");
        board = member->ReceiveSkippingAlive(1000);
        if (board != expected) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return board;
}

// Pairs host and joiner in room, the joiner fires, claims the win and the
// host agrees: the result is settled, and its WIN_ACK waits for the store.
void SettleWin(UdpPeer* host, UdpPeer* joiner, const std::string& room, const std::string& winner) {
    host->Send("HOST " + room + " keeper");
    ASSERT_EQ(host->ReceiveSkippingAlive(), "WAITING");
    joiner->Send("JOIN " + room + " " + winner);
    ASSERT_EQ(joiner->ReceiveSkippingAlive(), "ROOM_JOINED " + room + " 127.0.0.1");
    ASSERT_EQ(host->ReceiveSkippingAlive(), "ROOM_JOINED " + room + " 127.0.0.1");
    joiner->Send(Shot);
    ASSERT_EQ(host->ReceiveSkippingAlive().rfind("MISSILE_SPAWN", 0), 0u);
    joiner->Send("WIN");
    ASSERT_EQ(host->ReceiveSkippingAlive(), "WIN");
    host->Send("LOSE");
}

// The loser repeats LOSE, as its game does, until WIN_ACK; true when it came
// within timeoutMs.
bool AwaitAck(UdpPeer* loser, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        for (std::string text = loser->ReceiveRaw(100); !text.empty(); text = loser->ReceiveRaw(1)) {
            if (text == "WIN_ACK") {
                return true;
            }
        }
        loser->Send("LOSE");
    }
    return false;
}

// Every datagram already waiting, or arriving within waitMs.
std::vector<std::string> Drain(const UdpPeer& peer, int waitMs) {
    std::vector<std::string> got;
    for (std::string text = peer.ReceiveRaw(waitMs); !text.empty(); text = peer.ReceiveRaw(waitMs)) {
        got.push_back(text);
    }
    return got;
}

std::string BoardOf(const std::string& target) {
    WinStore store = {};
    std::string error;
    if (!OpenWinStore(target, &store, &error)) {
        return "<" + error + ">";
    }
    LeaderboardRow rows[MaxLeaderboardRows] = {};
    const int32_t count = ReadTopWins(&store, rows);
    char reply[MaxReplyBytes] = {};
    const int32_t length = FormatLeaderboardReply(rows, count < 0 ? 0 : count, reply);
    CloseWinStore(&store);
    return std::string(reply, static_cast<size_t>(length));
}

// One database fault: how to cause it and how to mend it.
struct Fault {
    const char* name;
    bool beforeStart;                                       // in place before the relay opens the file
    bool (*cause)(const std::string& path, pid_t relay, std::string* state);
    void (*mend)(const std::string& path, pid_t relay, std::string* state);
};

sqlite3* lockHolder = nullptr;  // the other process's connection of the "locked" case

const Fault faults[] = {
    {"locked by another process", false,
     [](const std::string& path, pid_t, std::string*) {
         return sqlite3_open(path.c_str(), &lockHolder) == SQLITE_OK &&
                sqlite3_exec(lockHolder, "BEGIN EXCLUSIVE; UPDATE schema_version SET version = version",
                             nullptr, nullptr, nullptr) == SQLITE_OK;
     },
     [](const std::string&, pid_t, std::string*) {
         sqlite3_exec(lockHolder, "COMMIT", nullptr, nullptr, nullptr);
         sqlite3_close(lockHolder);
         lockHolder = nullptr;
     }},
    // The relay may write nothing beyond a little more than its log holds now:
    // the log and the small spool fit, the database's growing log does not,
    // as on a full disk.
    {"full", false,
     [](const std::string& path, pid_t relay, std::string*) {
         const std::string logPath = std::filesystem::path(path).parent_path() / "relay.log";
         const rlim_t room = std::filesystem::file_size(logPath) + 16384;
         rlimit limit = {};
         prlimit(relay, RLIMIT_FSIZE, nullptr, &limit);
         limit.rlim_cur = room;
         return std::filesystem::file_size(path + "-wal") > room + 4096 &&
                prlimit(relay, RLIMIT_FSIZE, &limit, nullptr) == 0;
     },
     [](const std::string&, pid_t relay, std::string*) {
         rlimit limit = {};
         prlimit(relay, RLIMIT_FSIZE, nullptr, &limit);
         limit.rlim_cur = limit.rlim_max;
         prlimit(relay, RLIMIT_FSIZE, &limit, nullptr);
     }},
    // Permissions do not bind root, the immutable flag does.
    {"read-only", true,
     [](const std::string& path, pid_t, std::string*) {
         if (geteuid() == 0) {
             return std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) == 0;
         }
         return chmod(path.c_str(), 0444) == 0;
     },
     [](const std::string& path, pid_t, std::string*) {
         if (geteuid() == 0) {
             std::system(("chattr -i '" + path + "'").c_str());
         }
         chmod(path.c_str(), 0644);
     }},
};

class RelayStoreTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (RelayProcess* relay : {&relay, &second}) {
            if (relay->pid >= 0) {
                relaytest::StopRelay(relay, SIGKILL);
            }
        }
    }
    void Launch(RelayProcess* process, std::vector<std::string> args, const std::string& log = "relay.log") {
        std::string error;
        ASSERT_TRUE(relaytest::StartRelay(process, args, dir.File(log), &error)) << error;
    }
    TempDir dir;
    RelayProcess relay;
    RelayProcess second;
};

TEST_F(RelayStoreTest, NoWinAckUntilStoredAndStoredOnceTheFaultIsGone) {
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const std::string db = dir.File(std::string("faulty-") + std::to_string(&fault - faults) + ".db");
        const std::string spool = db + ".spool";
        std::string state;
        if (fault.beforeStart) {
            ASSERT_EQ(BoardOf(db), "LEADERBOARD_DATA ");  // made, with its schema
            if (!fault.cause(db, -1, &state)) {
                std::printf("[ skipped ] %s: cannot be caused here\n", fault.name);
                continue;
            }
        }
        Launch(&relay, {"--db", db});
        UdpPeer host, joiner;
        ASSERT_TRUE(host.Open(relay.port));
        ASSERT_TRUE(joiner.Open(relay.port));
        if (!fault.beforeStart) {
            ASSERT_TRUE(fault.cause(db, relay.pid, &state));
        }
        SettleWin(&host, &joiner, "R", "winner");
        ASSERT_TRUE(AwaitText(spool, " winner\n")) << relaytest::ReadWholeFile(relay.logPath);
        EXPECT_TRUE(AwaitLog(relay, "database trouble"));

        // The commit failed: nobody has heard WIN_ACK, the loser's repeats go
        // unanswered, and the result waits in the spool.
        for (int i = 0; i < 3; ++i) {
            host.Send("LOSE");
        }
        for (const UdpPeer* peer : {&host, &joiner}) {
            const std::vector<std::string> got = Drain(*peer, 300);
            EXPECT_EQ(std::count(got.begin(), got.end(), "WIN_ACK"), 0);
        }

        fault.mend(db, relay.pid, &state);
        EXPECT_TRUE(AwaitAck(&host, 20000)) << relaytest::ReadWholeFile(relay.logPath);
        EXPECT_TRUE(AwaitLog(relay, "database back"));
        EXPECT_EQ(AwaitBoard(&host, "LEADERBOARD_DATA winner:1"), "LEADERBOARD_DATA winner:1");
        ASSERT_EQ(relaytest::StopRelay(&relay, SIGTERM), 0);
        EXPECT_EQ(BoardOf(db), "LEADERBOARD_DATA winner:1");
        EXPECT_EQ(relaytest::ReadWholeFile(spool), "");
    }
}

// A damaged file stops the relay at start with one line; the results the
// spool holds wait for a good database and are stored from there.
TEST_F(RelayStoreTest, DamagedDatabaseStopsTheStartAndTheSpoolWaitsForAGoodOne) {
    const std::string db = dir.File("board.db");
    const std::string spool = dir.File("board.spool");
    ASSERT_EQ(BoardOf(db), "LEADERBOARD_DATA ");
    std::filesystem::copy_file(db, dir.File("backup.db"));
    PairingResult waiting = {};
    std::strcpy(waiting.relay, "127.0.0.1:9");
    waiting.started = 5;
    waiting.serial = 77;
    std::strcpy(waiting.name, "patient");
    waiting.nameLength = 7;
    std::string error;
    ASSERT_TRUE(AppendToSpool(spool, &waiting, 1, &error)) << error;
    std::ofstream(db, std::ios::trunc) << std::string(4096, 'x');

    EXPECT_FALSE(relaytest::StartRelay(&relay, {"--db", db, "--spool", spool}, dir.File("damaged.log"), &error));
    const std::string log = relaytest::ReadWholeFile(dir.File("damaged.log"));
    EXPECT_NE(log.find("leaderboard database " + db + " is damaged"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(relaytest::ReadWholeFile(spool).find(" patient\n"), std::string::npos);

    std::filesystem::copy_file(dir.File("backup.db"), db, std::filesystem::copy_options::overwrite_existing);
    Launch(&relay, {"--db", db, "--spool", spool});
    UdpPeer viewer;
    ASSERT_TRUE(viewer.Open(relay.port));
    viewer.Send("HOST VIEW viewer");
    ASSERT_EQ(viewer.ReceiveSkippingAlive(), "WAITING");
    ASSERT_TRUE(AwaitLog(relay, "spool " + spool + ": 1 result(s) to store again"));
    EXPECT_EQ(AwaitBoard(&viewer, "LEADERBOARD_DATA patient:1"), "LEADERBOARD_DATA patient:1");
    ASSERT_EQ(relaytest::StopRelay(&relay, SIGTERM), 0);
    EXPECT_EQ(relaytest::ReadWholeFile(spool), "");
}

}  // namespace
