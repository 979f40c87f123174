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
#include <map>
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
using relaytest::PostgresCluster;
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

// Pairs host and joiner in room, both fire, the joiner claims the win and
// the host agrees: the result is settled, and its WIN_ACK waits for the store.
void SettleWin(UdpPeer* host, UdpPeer* joiner, const std::string& room, const std::string& winner) {
    host->Send("HOST " + room + " keeper");
    ASSERT_EQ(host->ReceiveSkippingAlive(), "WAITING");
    joiner->Send("JOIN " + room + " " + winner);
    ASSERT_EQ(joiner->ReceiveSkippingAlive().rfind("ROOM_JOINED " + room + " ", 0), 0u);
    ASSERT_EQ(host->ReceiveSkippingAlive().rfind("ROOM_JOINED " + room + " ", 0), 0u);
    host->Send(Shot);
    ASSERT_EQ(joiner->ReceiveSkippingAlive().rfind("MISSILE_SPAWN", 0), 0u);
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
    // A relay on args; a match of any length counts, so the cases need not wait.
    void Launch(RelayProcess* process, std::vector<std::string> args, const std::string& log = "relay.log") {
        args.insert(args.end(), {"--min-match", "0"});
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

namespace {

// name -> wins, read straight from the SQLite file.
std::map<std::string, int> WinsIn(const std::string& path) {
    std::map<std::string, int> wins;
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
        sqlite3_exec(
            db, "SELECT name, wins FROM wins",
            [](void* out, int, char** values, char**) {
                (*static_cast<std::map<std::string, int>*>(out))[values[0]] = std::atoi(values[1]);
                return 0;
            },
            &wins, nullptr);
    }
    sqlite3_close(db);
    return wins;
}

// Rooms whose results settle at once: one host and one joiner each, every
// player on a loopback address of its own, as players on their own machines.
struct Table {
    std::vector<std::unique_ptr<UdpPeer>> hosts, joiners;
    void Open(int rooms, uint16_t port) {
        for (int i = 0; i < rooms; ++i) {
            hosts.push_back(std::make_unique<UdpPeer>());
            joiners.push_back(std::make_unique<UdpPeer>());
            ASSERT_TRUE(hosts.back()->Open(port, ("127.3.0." + std::to_string(i + 1)).c_str()));
            ASSERT_TRUE(joiners.back()->Open(port, ("127.4.0." + std::to_string(i + 1)).c_str()));
        }
    }
    static std::string Winner(int i) { return "w" + std::to_string(i); }
    void Settle(int first, int last) {
        for (int i = first; i < last; ++i) {
            SettleWin(hosts[i].get(), joiners[i].get(), "T" + std::to_string(i), Winner(i));
        }
    }
};

// The relay is killed while results wait for their batch and while others
// wait in the spool behind a lock; after a restart every acknowledged result
// is there, and no pairing counts twice.
TEST_F(RelayStoreTest, AKilledRelayLosesNothingAcknowledgedAndCountsNothingTwice) {
    const std::string db = dir.File("board.db");
    Launch(&relay, {"--db", db});
    Table table;
    table.Open(30, relay.port);
    // Ten results stored and acknowledged.
    table.Settle(0, 10);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(AwaitAck(table.hosts[i].get(), 20000)) << i;
    }
    // Ten more while another process holds the lock: they go to the spool.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; UPDATE schema_version SET version = version", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    table.Settle(10, 20);
    ASSERT_TRUE(AwaitText(db + ".spool", " " + Table::Winner(19) + "\n"));
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // Ten more, and the kill while they wait for their batch or its commit.
    table.Settle(20, 30);
    std::set<int> acknowledged;
    for (int i = 0; i < 30; ++i) {
        for (const std::string& text : Drain(*table.hosts[i], 1)) {
            if (text == "WIN_ACK") {
                acknowledged.insert(i);
            }
        }
    }
    ASSERT_EQ(relaytest::StopRelay(&relay, SIGKILL), 128 + SIGKILL);
    for (int i = 0; i < 10; ++i) {
        acknowledged.insert(i);
    }

    // The restart replays the spool; a result stored before the kill and
    // still in the spool counts once.
    Launch(&relay, {"--db", db}, "second.log");
    UdpPeer viewer;
    ASSERT_TRUE(viewer.Open(relay.port));
    viewer.Send("HOST VIEW viewer");
    ASSERT_EQ(viewer.ReceiveSkippingAlive(), "WAITING");
    for (int attempt = 0; attempt < 400 && !relaytest::ReadWholeFile(db + ".spool").empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(relaytest::ReadWholeFile(db + ".spool"), "");
    ASSERT_EQ(relaytest::StopRelay(&relay, SIGTERM), 0);
    const std::map<std::string, int> wins = WinsIn(db);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(wins.count(Table::Winner(i)) ? wins.at(Table::Winner(i)) : 0, 1) << Table::Winner(i);
    }
    for (int i : acknowledged) {
        EXPECT_EQ(wins.count(Table::Winner(i)), 1u) << "acknowledged and lost: " << Table::Winner(i);
    }
    for (const auto& [name, count] : wins) {
        EXPECT_EQ(count, 1) << name;
    }
    std::printf("killed mid-batch: %zu of the last 10 acknowledged, %zu of 30 stored\n", acknowledged.size() - 10,
                wins.size());
}

}  // namespace

namespace {

// name -> wins and the number of stored pairings, read from PostgreSQL.
struct PostgresCount {
    std::map<std::string, int> wins;
    int results = -1;
};

PostgresCount CountIn(const std::string& uri) {
    PostgresCount count;
    PGconn* connection = PQconnectdb(uri.c_str());
    PGresult* wins = PQexec(connection, "SELECT name, wins FROM wins");
    for (int r = 0; PQresultStatus(wins) == PGRES_TUPLES_OK && r < PQntuples(wins); ++r) {
        count.wins[PQgetvalue(wins, r, 0)] = std::atoi(PQgetvalue(wins, r, 1));
    }
    PQclear(wins);
    PGresult* results = PQexec(connection, "SELECT count(*) FROM results");
    if (PQresultStatus(results) == PGRES_TUPLES_OK) {
        count.results = std::atoi(PQgetvalue(results, 0, 0));
    }
    PQclear(results);
    PQfinish(connection);
    return count;
}

// A game reaching relay A while the only open room waits on relay B is sent
// to B, pairs there, and its win counts once in the shared database; A's
// board shows it too.
TEST_F(RelayStoreTest, TwoRelaysOnOneDatabasePairThroughARedirect) {
    std::string error;
    const std::string uri = relaytest::FreshDatabase(&error);
    ASSERT_NE(uri, "") << error;
    Launch(&relay, {"--db", uri, "--spool", dir.File("a.spool")}, "a.log");
    Launch(&second, {"--db", uri, "--spool", dir.File("b.spool")}, "b.log");
    UdpPeer host, joiner;
    ASSERT_TRUE(host.Open(second.port));
    ASSERT_TRUE(joiner.Open(relay.port));
    host.Send("HOST FAR keeper");
    ASSERT_EQ(host.ReceiveSkippingAlive(), "WAITING");

    // A learns of B's room from the directory within a moment; until then
    // its answer is NO_ROOM and the game asks again.
    const auto start = std::chrono::steady_clock::now();
    std::string answer;
    for (int attempt = 0; attempt < 200 && answer.rfind("REDIRECT ", 0) != 0; ++attempt) {
        joiner.Send("JOIN ANY seeker");
        answer = joiner.ReceiveRaw();
        if (answer.rfind("REDIRECT ", 0) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ASSERT_EQ(answer.rfind("REDIRECT 127.0.0.1:" + std::to_string(second.port) + " ", 0), 0u) << answer;
    joiner.RetargetRelay(second.port);
    joiner.Send("JOIN ANY seeker");
    ASSERT_EQ(joiner.ReceiveSkippingAlive(), "ROOM_JOINED FAR 127.0.0.1");
    ASSERT_EQ(host.ReceiveSkippingAlive(), "ROOM_JOINED FAR 127.0.0.1");
    std::printf("paired through a redirect in %.0f ms\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());

    host.Send(Shot);
    ASSERT_EQ(joiner.ReceiveSkippingAlive().rfind("MISSILE_SPAWN", 0), 0u);
    joiner.Send(Shot);
    ASSERT_EQ(host.ReceiveSkippingAlive().rfind("MISSILE_SPAWN", 0), 0u);
    joiner.Send("WIN");
    ASSERT_EQ(host.ReceiveSkippingAlive(), "WIN");
    EXPECT_TRUE(AwaitAck(&host, 20000));
    joiner.Send("WIN");  // a repeat of the settled claim
    EXPECT_EQ(joiner.ReceiveSkippingAlive(), "WIN_ACK");

    // The paired room has left the directory: A has nothing to offer now.
    UdpPeer late;
    ASSERT_TRUE(late.Open(relay.port));
    late.Send("HOST HERE late");
    ASSERT_EQ(late.ReceiveSkippingAlive(), "WAITING");
    EXPECT_EQ(AwaitBoard(&late, "LEADERBOARD_DATA seeker:1"), "LEADERBOARD_DATA seeker:1");
    const PostgresCount count = CountIn(uri);
    EXPECT_EQ(count.results, 1);
    EXPECT_EQ(count.wins, (std::map<std::string, int>{{"seeker", 1}}));
    for (RelayProcess* process : {&relay, &second}) {
        const std::string log = relaytest::ReadWholeFile(process->logPath);
        EXPECT_NE(log.find("database postgresql://kraterra@127.0.0.1:"), std::string::npos) << log;
        const PostgresCluster* cluster = relaytest::SharedCluster(&error);
        EXPECT_EQ(log.find(cluster->Password()), std::string::npos) << "the password reached the log";
    }
}

// PostgreSQL is killed while results are being committed: matches go on,
// nothing is acknowledged until it is back, and once it is, every settled
// result is stored exactly once without a restart of the relay.
TEST_F(RelayStoreTest, APostgresKilledMidCommitLosesNothingAndCountsNothingTwice) {
    relaytest::PostgresCluster cluster;  // its own server, since this one is killed
    std::string error;
    ASSERT_TRUE(cluster.Start(&error)) << error;
    ASSERT_TRUE(cluster.CreateDatabase("board", &error)) << error;
    const std::string uri = cluster.Uri("board");
    Launch(&relay, {"--db", uri, "--spool", dir.File("relay.spool")});
    Table table;
    table.Open(30, relay.port);
    table.Settle(0, 10);
    ASSERT_TRUE(AwaitAck(table.hosts[0].get(), 20000));
    table.Settle(10, 15);
    cluster.Kill();  // while the last of those are in their batch or its commit
    table.Settle(15, 30);
    ASSERT_TRUE(AwaitLog(relay, "database trouble"));
    ASSERT_TRUE(AwaitText(dir.File("relay.spool"), " " + Table::Winner(29) + "\n"));
    std::set<int> acknowledged = {0};
    for (int i = 0; i < 30; ++i) {
        for (const std::string& text : Drain(*table.hosts[i], 1)) {
            if (text == "WIN_ACK") {
                acknowledged.insert(i);
            }
        }
    }
    // Forwarding goes on while the database is away.
    table.hosts[29]->Send("CHAT still here");
    EXPECT_EQ(table.joiners[29]->ReceiveSkippingAlive(), "CHAT still here");

    ASSERT_TRUE(cluster.Resume(&error)) << error;
    for (int i = 0; i < 30; ++i) {
        if (!acknowledged.count(i)) {
            EXPECT_TRUE(AwaitAck(table.hosts[i].get(), 30000)) << Table::Winner(i);
        }
    }
    EXPECT_TRUE(AwaitLog(relay, "database back"));
    const PostgresCount count = CountIn(uri);
    EXPECT_EQ(count.results, 30);
    EXPECT_EQ(count.wins.size(), 30u);
    for (const auto& [name, wins] : count.wins) {
        EXPECT_EQ(wins, 1) << name;
    }
    const std::string log = relaytest::ReadWholeFile(relay.logPath);
    size_t troubleLines = 0;
    for (size_t at = log.find("database trouble"); at != std::string::npos; at = log.find("database trouble", at + 1)) {
        ++troubleLines;
    }
    EXPECT_EQ(troubleLines, 1u) << "one line a minute while the database is away: " << log;
    std::printf("PostgreSQL killed: %zu of 30 acknowledged before, all 30 stored once after\n", acknowledged.size());
}

// An unreachable server, or a password on the command line, stops the start
// with one clear line.
TEST_F(RelayStoreTest, PostgresStartUpFailuresAreOneLine) {
    std::string error;
    const std::string unreachable = "postgresql://kraterra@127.0.0.1:" + std::to_string(relaytest::FreeTcpPort()) + "/x";
    EXPECT_FALSE(relaytest::StartRelay(&relay, {"--db", unreachable}, dir.File("down.log"), &error));
    const std::string log = relaytest::ReadWholeFile(dir.File("down.log"));
    EXPECT_NE(log.find("cannot reach the PostgreSQL database " + unreachable), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

    const std::string withPassword = "postgresql://kraterra:hunter2@127.0.0.1:1/x";
    const std::string command = relaytest::RelayBinary() + " --port 0 --db " + withPassword + " > " +
                                dir.File("password.log") + " 2>&1";
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 2);
    const std::string refused = relaytest::ReadWholeFile(dir.File("password.log"));
    EXPECT_NE(refused.find("a password on the command line"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("hunter2"), std::string::npos) << refused;
}

}  // namespace
