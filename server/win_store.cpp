#include "server/win_store.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t BusyTimeoutMs = 2000;  // another reader (an operator's query) may hold a lock briefly

std::string Describe(sqlite3* db, const char* what) {
    return std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
}

bool Execute(sqlite3* db, const char* sql, std::string* error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        *error = std::string(sql) + ": " + (message ? message : "failed");
        sqlite3_free(message);
        return false;
    }
    return true;
}

// Switches the journal to WAL; a database in memory, or on a file system
// without shared memory, keeps its own mode and wal stays false.
bool SetWalMode(WinStore* store, std::string* error) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(store->db, "PRAGMA journal_mode=WAL", -1, &statement, nullptr) != SQLITE_OK) {
        *error = Describe(store->db, "cannot set the journal mode");
        return false;
    }
    const int result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
        const unsigned char* mode = sqlite3_column_text(statement, 0);
        store->wal = mode && std::strcmp(reinterpret_cast<const char*>(mode), "wal") == 0;
    }
    sqlite3_finalize(statement);
    if (result != SQLITE_ROW) {
        *error = Describe(store->db, "cannot set the journal mode");
        return false;
    }
    return true;
}

}  // namespace

bool OpenWinStore(const char* path, WinStore* store, std::string* error) {
    *store = WinStore{};
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        *error = Describe(db, (std::string("cannot open the leaderboard database ") + path).c_str());
        sqlite3_close(db);
        return false;
    }
    store->db = db;
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    // WAL keeps readers out of the writer's way; FULL syncs the log at every
    // commit, so a counted win also survives a power cut.
    const bool ready = SetWalMode(store, error) && Execute(db, "PRAGMA synchronous=FULL", error) &&
                       Execute(db,
                               "CREATE TABLE IF NOT EXISTS wins("
                               "name TEXT PRIMARY KEY NOT NULL, wins INTEGER NOT NULL)",
                               error) &&
                       Execute(db, "CREATE INDEX IF NOT EXISTS wins_by_count ON wins(wins DESC, name)", error);
    if (!ready) {
        CloseWinStore(store);
        return false;
    }
    const char* addWin =
        "INSERT INTO wins(name, wins) VALUES(?1, 1) "
        "ON CONFLICT(name) DO UPDATE SET wins = MIN(wins + 1, 2147483647)";
    const char* topWins = "SELECT name, wins FROM wins ORDER BY wins DESC, name ASC LIMIT ?1";
    if (sqlite3_prepare_v2(db, addWin, -1, &store->addWin, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, topWins, -1, &store->topWins, nullptr) != SQLITE_OK) {
        *error = Describe(db, "cannot prepare the leaderboard statements");
        CloseWinStore(store);
        return false;
    }
    return true;
}

void CloseWinStore(WinStore* store) {
    sqlite3_finalize(store->addWin);
    sqlite3_finalize(store->topWins);
    if (store->db) {
        sqlite3_close(store->db);
    }
    *store = WinStore{};
}

bool StoreWin(WinStore* store, const char* name, int32_t nameLength, std::string* error) {
    if (!store || !store->db) {
        *error = "no leaderboard database";
        return false;
    }
    sqlite3_stmt* statement = store->addWin;
    sqlite3_reset(statement);
    sqlite3_bind_text(statement, 1, name, nameLength, SQLITE_TRANSIENT);
    const int result = sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (result != SQLITE_DONE) {
        *error = Describe(store->db, "cannot store the win");
        return false;
    }
    return true;
}

int32_t ReadTopWins(WinStore* store, LeaderboardRow rows[MaxLeaderboardRows]) {
    if (!store || !store->db) {
        return -1;
    }
    sqlite3_stmt* statement = store->topWins;
    sqlite3_reset(statement);
    // Read a few spare rows so that skipped ones do not shorten the board.
    sqlite3_bind_int(statement, 1, MaxLeaderboardRows * 4);
    int32_t count = 0;
    int result = SQLITE_ROW;
    while (count < MaxLeaderboardRows && (result = sqlite3_step(statement)) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(statement, 0);
        const int nameLength = sqlite3_column_bytes(statement, 0);
        const sqlite3_int64 wins = sqlite3_column_int64(statement, 1);
        if (!name || !IsValidPlayerName(reinterpret_cast<const char*>(name), nameLength) || wins < 0 ||
            wins > 2147483647) {
            continue;
        }
        LeaderboardRow& row = rows[count++];
        std::memcpy(row.name, name, static_cast<size_t>(nameLength));
        row.name[nameLength] = '\0';
        row.wins = static_cast<int32_t>(wins);
    }
    const bool failed = result != SQLITE_ROW && result != SQLITE_DONE;
    sqlite3_reset(statement);
    return failed ? -1 : count;
}

int32_t FormatLeaderboardReply(const LeaderboardRow* rows, int32_t count, char out[MaxReplyBytes]) {
    static const char prefix[] = "LEADERBOARD_DATA ";
    int32_t length = static_cast<int32_t>(sizeof prefix - 1);
    std::memcpy(out, prefix, static_cast<size_t>(length));
    for (int32_t i = 0; i < count && i < MaxLeaderboardRows; ++i) {
        const int written = std::snprintf(out + length, static_cast<size_t>(MaxReplyBytes - length), "%s%s:%d",
                                          i > 0 ? "|" : "", rows[i].name, rows[i].wins);
        if (written < 0 || written >= MaxReplyBytes - length) {
            break;  // cannot happen with valid names; the rows written so far stay whole
        }
        length += written;
    }
    out[length] = '\0';
    return length;
}
