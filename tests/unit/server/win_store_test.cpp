// The relay's database on both backends: an SQLite file and a real
// PostgreSQL server (pg_harness.h). Results, the leaderboard, the schema and
// its migration, damage found at open, the room directory, and the spool.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "server/result_store.h"
#include "server/win_store.h"
#include "tests/unit/server/pg_harness.h"
#include "tests/unit/server/relay_harness.h"

namespace {

using relaytest::TempDir;

PairingResult Result(const char* relay, int64_t started, uint64_t serial, const char* name) {
    PairingResult result = {};
    std::snprintf(result.relay, sizeof result.relay, "%s", relay);
    result.started = started;
    result.serial = serial;
    std::snprintf(result.name, sizeof result.name, "%s", name);
    result.nameLength = static_cast<int32_t>(std::strlen(result.name));
    return result;
}

DirectoryChange Change(uint64_t key, bool open, const char* name) {
    DirectoryChange change = {};
    change.roomKey = key;
    change.open = open;
    std::snprintf(change.name, sizeof change.name, "%s", name);
    change.nameLength = static_cast<int32_t>(std::strlen(change.name));
    return change;
}

std::string Board(WinStore* store) {
    LeaderboardRow rows[MaxLeaderboardRows] = {};
    const int32_t count = ReadTopWins(store, rows);
    if (count < 0) {
        return "<read error>";
    }
    char reply[MaxReplyBytes] = {};
    return std::string(reply, static_cast<size_t>(FormatLeaderboardReply(rows, count, reply)));
}

// Runs SQL the way an operator's tool would, beside the relay's own connection.
bool RawSql(WinStore* store, const char* sql, std::string* error) {
    if (store->kind == StoreKind::Sqlite) {
        char* message = nullptr;
        const bool ok = sqlite3_exec(store->db, sql, nullptr, nullptr, &message) == SQLITE_OK;
        *error = message ? message : "";
        sqlite3_free(message);
        return ok;
    }
    PGresult* result = PQexec(store->pg, sql);
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
    *error = PQerrorMessage(store->pg);
    PQclear(result);
    return ok;
}

class WinStoreTest : public ::testing::TestWithParam<StoreKind> {
  protected:
    // A new, empty database of the case's backend.
    std::string NewTarget() {
        if (GetParam() == StoreKind::Sqlite) {
            return dir.File("wins" + std::to_string(++files) + ".db");
        }
        std::string error;
        const std::string uri = relaytest::FreshDatabase(&error);
        EXPECT_NE(uri, "") << error;
        return uri;
    }
    void Open(const std::string& target, WinStore* store) {
        std::string error;
        ASSERT_TRUE(OpenWinStore(target, store, &error)) << error;
        ASSERT_EQ(store->kind, GetParam());
    }

    TempDir dir;
    int files = 0;
};

TEST_P(WinStoreTest, EachPairingCountsOnceAndWinsPersistBestFirst) {
    const std::string target = NewTarget();
    WinStore store = {};
    Open(target, &store);
    // Names travel as parameters: quotes and SQL are just bytes of a name.
    const std::vector<PairingResult> batch = {
        Result("a:1", 100, 1, "bob"),   Result("a:1", 100, 2, "x');DROP"), Result("a:1", 100, 3, "bob"),
        Result("a:1", 100, 4, "alice"), Result("a:1", 100, 5, "bob"),      Result("a:1", 100, 6, "x');DROP"),
        Result("a:1", 100, 3, "bob"),   // the same pairing twice in one batch
    };
    std::string error;
    ASSERT_TRUE(StoreResults(&store, batch.data(), static_cast<int32_t>(batch.size()), &error)) << error;
    // A replay of stored pairings (a spool read back after a crash) changes
    // nothing; the same serial at another relay or another start is new.
    const std::vector<PairingResult> replay = {Result("a:1", 100, 1, "bob"), Result("a:1", 100, 5, "bob"),
                                               Result("b:2", 100, 1, "alice"), Result("a:1", 101, 1, "alice")};
    ASSERT_TRUE(StoreResults(&store, replay.data(), static_cast<int32_t>(replay.size()), &error)) << error;
    CloseWinStore(&store);

    Open(target, &store);
    EXPECT_EQ(Board(&store), "LEADERBOARD_DATA alice:3|bob:3|x');DROP:2");
    CloseWinStore(&store);
    CloseWinStore(&store);  // closing twice is harmless
}

TEST_P(WinStoreTest, RowsThatWouldBreakTheReplyAreSkipped) {
    WinStore store = {};
    Open(NewTarget(), &store);
    std::string error;
    const PairingResult fine = Result("a:1", 1, 1, "fine");
    ASSERT_TRUE(StoreResults(&store, &fine, 1, &error)) << error;
    // Rows an operator's tool might have put there.
    ASSERT_TRUE(RawSql(&store,
                       "INSERT INTO wins VALUES('evil:9|x', 50), ('has space', 40), ('', 30), ('negative', -5)",
                       &error))
        << error;
    EXPECT_EQ(Board(&store), "LEADERBOARD_DATA fine:1");
    CloseWinStore(&store);
}

TEST_P(WinStoreTest, SchemaIsMigratedAndANewerOneRefused) {
    const std::string target = NewTarget();
    WinStore store = {};
    if (GetParam() == StoreKind::Sqlite) {
        // A leaderboard file of the first version: the wins table and nothing else.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(target.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE wins(name TEXT PRIMARY KEY NOT NULL, wins INTEGER NOT NULL);"
                                   "INSERT INTO wins VALUES('old', 7)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    Open(target, &store);
    std::string error;
    const PairingResult win = Result("a:1", 1, 1, "new");
    ASSERT_TRUE(StoreResults(&store, &win, 1, &error)) << error;
    EXPECT_EQ(Board(&store), GetParam() == StoreKind::Sqlite ? "LEADERBOARD_DATA old:7|new:1"
                                                             : "LEADERBOARD_DATA new:1");
    ASSERT_TRUE(RawSql(&store, "UPDATE schema_version SET version = 99", &error)) << error;
    CloseWinStore(&store);

    EXPECT_FALSE(OpenWinStore(target, &store, &error));
    EXPECT_NE(error.find("schema version 99 is newer than this relay's (2)"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
}

TEST_P(WinStoreTest, DirectoryListsLiveRoomsOfOtherRelaysOldestFirst) {
    const std::string target = NewTarget();
    WinStore a = {}, b = {};
    Open(target, &a);
    Open(target, &b);
    std::string error;
    const std::vector<DirectoryChange> opened = {Change(1, true, "FIRST"), Change(2, true, "SECOND"),
                                                 Change(3, true, "GONE"), Change(3, false, "GONE")};
    ASSERT_TRUE(SyncDirectory(&a, "relay-a", "127.0.0.5:7001", opened.data(), 4, &error)) << error;
    ASSERT_TRUE(SyncDirectory(&b, "relay-b", "127.0.0.6:7002", nullptr, 0, &error)) << error;

    RemoteRoom rooms[8] = {};
    ASSERT_EQ(ReadRemoteRooms(&b, "relay-b", 60000, rooms, 8), 2);
    EXPECT_STREQ(rooms[0].name, "FIRST");
    EXPECT_EQ(rooms[0].address, 0x7F000005u);
    EXPECT_EQ(rooms[0].port, 7001);
    EXPECT_STREQ(rooms[1].name, "SECOND");
    EXPECT_EQ(ReadRemoteRooms(&a, "relay-a", 60000, rooms, 8), 0) << "a relay's own rooms are not remote";
    EXPECT_EQ(ReadRemoteRooms(&b, "relay-b", 60000, rooms, 1), 1) << "capacity is respected";

    // A paired room leaves the directory; a relay that stops refreshing its
    // presence has its rooms ignored.
    const DirectoryChange paired = Change(1, false, "FIRST");
    ASSERT_TRUE(SyncDirectory(&a, "relay-a", "127.0.0.5:7001", &paired, 1, &error)) << error;
    ASSERT_EQ(ReadRemoteRooms(&b, "relay-b", 60000, rooms, 8), 1);
    EXPECT_STREQ(rooms[0].name, "SECOND");
    EXPECT_EQ(ReadRemoteRooms(&b, "relay-b", -1000, rooms, 8), 0) << "presence older than the freshness limit";

    // A relay that starts again under the same id clears what it left.
    ASSERT_TRUE(ClearDirectory(&a, "relay-a", &error)) << error;
    EXPECT_EQ(ReadRemoteRooms(&b, "relay-b", 60000, rooms, 8), 0);
    CloseWinStore(&a);
    CloseWinStore(&b);
}

INSTANTIATE_TEST_SUITE_P(Backends, WinStoreTest, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         [](const ::testing::TestParamInfo<StoreKind>& info) {
                             return info.param == StoreKind::Sqlite ? "Sqlite" : "Postgres";
                         });

TEST(WinStoreOpen, DamageAndUnreachableServersAreOneClearLine) {
    TempDir dir;
    // A file with many rows whose pages in the middle are overwritten.
    const std::string damaged = dir.File("damaged.db");
    {
        WinStore store = {};
        std::string error;
        ASSERT_TRUE(OpenWinStore(damaged, &store, &error)) << error;
        std::vector<PairingResult> results;
        for (uint64_t i = 0; i < 2000; ++i) {
            results.push_back(Result("a:1", 1, i, ("p" + std::to_string(i)).c_str()));
        }
        ASSERT_TRUE(StoreResults(&store, results.data(), static_cast<int32_t>(results.size()), &error)) << error;
        ASSERT_TRUE(RawSql(&store, "PRAGMA wal_checkpoint(TRUNCATE)", &error)) << error;
        CloseWinStore(&store);
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(8 * 4096);
        const std::string junk(3 * 4096, '\x5a');
        file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    const std::string garbage = dir.File("garbage.db");
    std::ofstream(garbage) << std::string(8192, 'g');

    const struct {
        std::string target;
        const char* expected;
    } cases[] = {
        {damaged, "is damaged"},
        {garbage, "is damaged: file is not a database"},
        {"/nonexistent-dir/sub/wins.db", "cannot open the leaderboard database /nonexistent-dir/sub/wins.db"},
        {"postgresql://kraterra:secret@127.0.0.1:" + std::to_string(relaytest::FreeTcpPort()) + "/none",
         "cannot reach the PostgreSQL database postgresql://kraterra:***@127.0.0.1:"},
    };
    for (const auto& c : cases) {
        WinStore store = {};
        std::string error;
        EXPECT_FALSE(OpenWinStore(c.target, &store, &error)) << c.target;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
        EXPECT_EQ(store.db, nullptr);
        const PairingResult result = Result("a:1", 1, 1, "a");
        EXPECT_FALSE(StoreResults(&store, &result, 1, &error));
    }
}

TEST(WinStoreOpen, PasswordsAreRedactedFromTargets) {
    const struct {
        const char* target;
        const char* shown;
    } cases[] = {
        {"postgresql://kr:pw@db.example:5432/board", "postgresql://kr:***@db.example:5432/board"},
        {"postgres://kr@db.example/board", "postgres://kr@db.example/board"},
        {"postgresql://db.example/board?user=kr&password=pw&sslmode=require",
         "postgresql://db.example/board?user=kr&password=***&sslmode=require"},
        {"postgresql://kr:p@ss@db/board", "postgresql://kr:***@ss@db/board"},
        {"relay.db", "relay.db"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RedactTarget(c.target), c.shown) << c.target;
    }
}

TEST(ResultSpool, ResultsSurviveAndATornLastLineIsSkipped) {
    TempDir dir;
    const std::string path = dir.File("relay.spool");
    int32_t skipped = -1;
    EXPECT_TRUE(ReadSpool(path, &skipped).empty()) << "a missing spool is empty";
    EXPECT_EQ(skipped, 0);
    const PairingResult first[] = {Result("127.0.0.1:7777", 1734480000123, 5, "alice"),
                                   Result("127.0.0.1:7777", 1734480000123, 6, "bob")};
    const PairingResult second = Result("relay-b", 42, 18446744073709551615ull, "x');DROP");
    std::string error;
    ASSERT_TRUE(AppendToSpool(path, first, 2, &error)) << error;
    ASSERT_TRUE(AppendToSpool(path, &second, 1, &error)) << error;
    std::ofstream(path, std::ios::app) << "127.0.0.1:7777 17344 9 car";  // a crash mid-line

    const std::vector<PairingResult> read = ReadSpool(path, &skipped);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(skipped, 1);
    EXPECT_STREQ(read[0].relay, "127.0.0.1:7777");
    EXPECT_EQ(read[0].started, 1734480000123);
    EXPECT_EQ(read[1].serial, 6u);
    EXPECT_STREQ(read[1].name, "bob");
    EXPECT_EQ(read[2].serial, 18446744073709551615ull);
    EXPECT_STREQ(read[2].name, "x');DROP");
    EXPECT_EQ(read[2].nameLength, 8);

    ASSERT_TRUE(ClearSpool(path, &error)) << error;
    EXPECT_TRUE(ReadSpool(path, &skipped).empty());
}

}  // namespace
