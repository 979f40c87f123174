#include "server/win_store.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int32_t BusyTimeoutMs = 500;            // another process's lock: the store thread retries later
constexpr int64_t DeadRelayMs = 10LL * 60 * 1000;  // rooms of a relay silent this long are removed
constexpr int32_t MaxParams = 6;
constexpr int32_t MaxColumns = 3;

// ---------------------------------------------------------------------------
// Statements both backends run. SQL is written with $1..$n placeholders and
// NOW_MS for the database's clock in milliseconds since 1970; each backend
// rewrites those into its own form.

const char* const SqliteNow = "CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER)";
const char* const PostgresNow = "CAST(EXTRACT(EPOCH FROM clock_timestamp()) * 1000 AS BIGINT)";

std::string Rewrite(StoreKind kind, const char* sql) {
    std::string out;
    for (const char* at = sql; *at; ++at) {
        if (std::strncmp(at, "NOW_MS", 6) == 0) {
            out += kind == StoreKind::Sqlite ? SqliteNow : PostgresNow;
            at += 5;
        } else if (*at == '$' && kind == StoreKind::Sqlite) {
            out += '?';
        } else {
            out += *at;
        }
    }
    return out;
}

// One bound value: text (terminated) or a number.
struct Param {
    const char* text;  // null: number
    int64_t number;
};

Param Text(const char* text) {
    return Param{text, 0};
}
Param Number(int64_t number) {
    return Param{nullptr, number};
}

// One row of a query, every column as text.
struct Row {
    const char* columns[MaxColumns];
    int32_t lengths[MaxColumns];
};

using RowHandler = void (*)(const Row& row, void* context);

std::string FirstLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    for (char& c : text) {
        if (c == '\n') {
            c = ' ';
        }
    }
    return text;
}

bool RunSqlite(WinStore* store, const char* sql, const Param* params, int32_t count, RowHandler onRow,
               void* context, int64_t* changes, std::string* error) {
    sqlite3_stmt* statement = nullptr;
    const std::string text = Rewrite(StoreKind::Sqlite, sql);
    if (sqlite3_prepare_v2(store->db, text.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        *error = sqlite3_errmsg(store->db);
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (params[i].text) {
            sqlite3_bind_text(statement, i + 1, params[i].text, -1, SQLITE_STATIC);
        } else {
            sqlite3_bind_int64(statement, i + 1, params[i].number);
        }
    }
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        if (!onRow) {
            continue;
        }
        Row row = {};
        const int columns = std::min(sqlite3_column_count(statement), MaxColumns);
        for (int c = 0; c < columns; ++c) {
            row.columns[c] = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            row.lengths[c] = sqlite3_column_bytes(statement, c);
        }
        onRow(row, context);
    }
    if (result != SQLITE_DONE) {
        *error = sqlite3_errmsg(store->db);
        sqlite3_finalize(statement);
        return false;
    }
    if (changes) {
        *changes = sqlite3_changes(store->db);
    }
    sqlite3_finalize(statement);
    return true;
}

bool RunPostgres(WinStore* store, const char* sql, const Param* params, int32_t count, RowHandler onRow,
                 void* context, int64_t* changes, std::string* error) {
    const std::string text = Rewrite(StoreKind::Postgres, sql);
    char numbers[MaxParams][24] = {};
    const char* values[MaxParams] = {};
    for (int32_t i = 0; i < count; ++i) {
        if (params[i].text) {
            values[i] = params[i].text;
        } else {
            std::snprintf(numbers[i], sizeof numbers[i], "%lld", static_cast<long long>(params[i].number));
            values[i] = numbers[i];
        }
    }
    PGresult* result = PQexecParams(store->pg, text.c_str(), count, nullptr, values, nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        *error = FirstLine(PQerrorMessage(store->pg));
        PQclear(result);
        return false;
    }
    if (onRow) {
        const int columns = std::min(PQnfields(result), MaxColumns);
        for (int r = 0; r < PQntuples(result); ++r) {
            Row row = {};
            for (int c = 0; c < columns; ++c) {
                row.columns[c] = PQgetisnull(result, r, c) ? nullptr : PQgetvalue(result, r, c);
                row.lengths[c] = PQgetlength(result, r, c);
            }
            onRow(row, context);
        }
    }
    if (changes) {
        *changes = std::atoll(PQcmdTuples(result));
    }
    PQclear(result);
    return true;
}

bool IsOpen(const WinStore* store) {
    return store && (store->kind == StoreKind::Sqlite ? store->db != nullptr : store->pg != nullptr);
}

bool Run(WinStore* store, const char* sql, const Param* params = nullptr, int32_t count = 0,
         std::string* error = nullptr, int64_t* changes = nullptr, RowHandler onRow = nullptr,
         void* context = nullptr) {
    std::string ignored;
    std::string* why = error ? error : &ignored;
    if (!IsOpen(store)) {
        *why = "no database";
        return false;
    }
    return store->kind == StoreKind::Sqlite ? RunSqlite(store, sql, params, count, onRow, context, changes, why)
                                            : RunPostgres(store, sql, params, count, onRow, context, changes, why);
}

bool Begin(WinStore* store, std::string* error) {
    // IMMEDIATE takes SQLite's write lock at once, so two writers never
    // deadlock upgrading their read locks.
    return Run(store, store->kind == StoreKind::Sqlite ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, 0, error);
}

bool Commit(WinStore* store, bool ok, std::string* error) {
    if (ok && Run(store, "COMMIT", nullptr, 0, error)) {
        return true;
    }
    Run(store, "ROLLBACK");
    return false;
}

// ---------------------------------------------------------------------------
// Schema

// Each step takes the schema from version (its index) to the next.
struct SchemaStep {
    const char* sqlite;
    const char* postgres;
};

const SchemaStep schemaSteps[SchemaVersion] = {
    {"CREATE TABLE IF NOT EXISTS wins(name TEXT PRIMARY KEY NOT NULL, wins INTEGER NOT NULL);"
     "CREATE INDEX IF NOT EXISTS wins_by_count ON wins(wins DESC, name)",
     "CREATE TABLE IF NOT EXISTS wins(name TEXT COLLATE \"C\" PRIMARY KEY, wins INTEGER NOT NULL);"
     "CREATE INDEX IF NOT EXISTS wins_by_count ON wins(wins DESC, name)"},
    {"CREATE TABLE results(relay TEXT NOT NULL, started INTEGER NOT NULL, serial INTEGER NOT NULL,"
     " name TEXT NOT NULL, stored_ms INTEGER NOT NULL, PRIMARY KEY(relay, started, serial));"
     "CREATE TABLE players(name TEXT PRIMARY KEY NOT NULL, public_key BLOB NOT NULL, bound_ms INTEGER NOT NULL);"
     "CREATE TABLE relays(relay TEXT PRIMARY KEY NOT NULL, address TEXT NOT NULL, seen_ms INTEGER NOT NULL);"
     "CREATE TABLE rooms(relay TEXT NOT NULL, room_key INTEGER NOT NULL, name TEXT NOT NULL,"
     " opened_ms INTEGER NOT NULL, PRIMARY KEY(relay, room_key))",
     "CREATE TABLE results(relay TEXT NOT NULL, started BIGINT NOT NULL, serial BIGINT NOT NULL,"
     " name TEXT NOT NULL, stored_ms BIGINT NOT NULL, PRIMARY KEY(relay, started, serial));"
     "CREATE TABLE players(name TEXT COLLATE \"C\" PRIMARY KEY, public_key BYTEA NOT NULL, bound_ms BIGINT NOT NULL);"
     "CREATE TABLE relays(relay TEXT PRIMARY KEY, address TEXT NOT NULL, seen_ms BIGINT NOT NULL);"
     "CREATE TABLE rooms(relay TEXT NOT NULL, room_key BIGINT NOT NULL, name TEXT NOT NULL,"
     " opened_ms BIGINT NOT NULL, PRIMARY KEY(relay, room_key));"
     "CREATE INDEX rooms_by_age ON rooms(opened_ms)"},
};

bool RunScript(WinStore* store, const char* script, std::string* error) {
    if (store->kind == StoreKind::Sqlite) {
        char* message = nullptr;
        if (sqlite3_exec(store->db, script, nullptr, nullptr, &message) != SQLITE_OK) {
            *error = message ? message : "failed";
            sqlite3_free(message);
            return false;
        }
        return true;
    }
    PGresult* result = PQexec(store->pg, script);
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!ok) {
        *error = FirstLine(PQerrorMessage(store->pg));
    }
    PQclear(result);
    return ok;
}

void TakeNumber(const Row& row, void* context) {
    *static_cast<int64_t*>(context) = row.columns[0] ? std::atoll(row.columns[0]) : 0;
}

// Creates or migrates the tables in one transaction. Several relays starting
// at once on one PostgreSQL database take turns through an advisory lock.
bool MigrateSchema(WinStore* store, std::string* error) {
    if (!Begin(store, error)) {
        return false;
    }
    if (store->kind == StoreKind::Postgres && !Run(store, "SELECT pg_advisory_xact_lock(727274)", nullptr, 0, error)) {
        return Commit(store, false, error);
    }
    int64_t version = -1;
    bool ok = Run(store, "CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)", nullptr, 0, error) &&
              Run(store, "SELECT version FROM schema_version", nullptr, 0, error, nullptr, TakeNumber, &version);
    if (ok && version < 0) {
        version = 0;
        ok = Run(store, "INSERT INTO schema_version(version) VALUES(0)", nullptr, 0, error);
    }
    if (ok && version > SchemaVersion) {
        *error = "its schema version " + std::to_string(version) + " is newer than this relay's (" +
                 std::to_string(SchemaVersion) + ")";
        ok = false;
    }
    for (int64_t step = version; ok && step < SchemaVersion; ++step) {
        const SchemaStep& s = schemaSteps[step];
        ok = RunScript(store, store->kind == StoreKind::Sqlite ? s.sqlite : s.postgres, error);
    }
    if (ok && version < SchemaVersion) {
        const Param to[] = {Number(SchemaVersion)};
        ok = Run(store, "UPDATE schema_version SET version = $1", to, 1, error);
    }
    return Commit(store, ok, error);
}

// A file that was already at this version but cannot be written is still
// opened: reads work, and every store fails until the fault is mended.
bool CheckSchemaReadOnly(WinStore* store, std::string* error) {
    int64_t version = -1;
    if (!Run(store, "SELECT version FROM schema_version", nullptr, 0, error, nullptr, TakeNumber, &version)) {
        return false;
    }
    if (version != SchemaVersion) {
        *error = "it is read-only and its schema version is " + std::to_string(version) + ", not " +
                 std::to_string(SchemaVersion);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Opening

// Switches the journal to WAL; a database in memory, or on a file system
// without shared memory, keeps its own mode and wal stays false.
bool SetWalMode(WinStore* store, std::string* error) {
    std::string mode;
    const bool ok = Run(
        store, "PRAGMA journal_mode=WAL", nullptr, 0, error, nullptr,
        [](const Row& row, void* context) { *static_cast<std::string*>(context) = row.columns[0] ? row.columns[0] : ""; },
        &mode);
    store->wal = ok && mode == "wal";
    return ok;
}

// PRAGMA quick_check's verdict: "ok", or the first problem it found.
bool QuickCheck(WinStore* store, std::string* error) {
    std::string verdict;
    if (!Run(
            store, "PRAGMA quick_check(1)", nullptr, 0, error, nullptr,
            [](const Row& row, void* context) { *static_cast<std::string*>(context) = row.columns[0] ? row.columns[0] : ""; },
            &verdict)) {
        return false;
    }
    if (verdict != "ok") {
        *error = FirstLine(verdict);
        return false;
    }
    return true;
}

bool OpenSqlite(const std::string& path, WinStore* store, std::string* error) {
    store->kind = StoreKind::Sqlite;
    sqlite3* db = nullptr;
    const std::string what = "leaderboard database " + path;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        *error = "cannot open the " + what + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return false;
    }
    store->db = db;
    store->readOnly = sqlite3_db_readonly(db, "main") == 1;
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    std::string why;
    if (!QuickCheck(store, &why)) {
        *error = "the " + what + " is damaged: " + why;
        return false;
    }
    // WAL keeps readers out of the writer's way; FULL syncs the log at every
    // commit, so a stored result also survives a power cut.
    if (store->readOnly) {
        if (!CheckSchemaReadOnly(store, &why)) {
            *error = "cannot use the " + what + ": " + why;
            return false;
        }
        return true;
    }
    if (!SetWalMode(store, &why) || !Run(store, "PRAGMA synchronous=FULL", nullptr, 0, &why) ||
        !MigrateSchema(store, &why)) {
        *error = "cannot set up the " + what + ": " + why;
        return false;
    }
    return true;
}

bool OpenPostgres(const std::string& target, WinStore* store, std::string* error) {
    store->kind = StoreKind::Postgres;
    // The target is expanded as a connection string; a password comes from
    // the environment, a service file or PGPASSFILE, never from the log.
    const char* keywords[] = {"dbname", "connect_timeout", "application_name", "tcp_user_timeout", nullptr};
    const char* values[] = {target.c_str(), "5", "kraterra-relay", "10000", nullptr};
    store->pg = PQconnectdbParams(keywords, values, 1);
    const std::string what = "PostgreSQL database " + RedactTarget(target);
    if (!store->pg || PQstatus(store->pg) != CONNECTION_OK) {
        *error = "cannot reach the " + what + ": " + (store->pg ? FirstLine(PQerrorMessage(store->pg)) : "out of memory");
        return false;
    }
    // The server's notices ("relation ... already exists, skipping") are no
    // news for an operator.
    PQsetNoticeProcessor(store->pg, [](void*, const char*) {}, nullptr);
    const int version = PQserverVersion(store->pg);
    if (version < 120000) {
        *error = "the " + what + " runs server version " + std::to_string(version) + "; 12 or newer is needed";
        return false;
    }
    std::string why;
    if (!Run(store, "SET synchronous_commit = on", nullptr, 0, &why) || !MigrateSchema(store, &why)) {
        *error = "cannot use the " + what + ": " + why;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Rows

struct RoomReader {
    RemoteRoom* rooms;
    int32_t capacity;
    int32_t count;
};

void TakeRemoteRoom(const Row& row, void* context) {
    RoomReader* reader = static_cast<RoomReader*>(context);
    if (reader->count >= reader->capacity || !row.columns[0] || !row.columns[1] ||
        !IsValidRoomName(row.columns[0], row.lengths[0])) {
        return;
    }
    // "203.0.113.7:7777"
    char address[MaxAddressTextBytes] = {};
    const char* colon = std::strchr(row.columns[1], ':');
    const size_t addressLength = colon ? static_cast<size_t>(colon - row.columns[1]) : 0;
    if (!colon || addressLength >= sizeof address) {
        return;
    }
    std::memcpy(address, row.columns[1], addressLength);
    uint32_t ip = 0;
    const long port = std::strtol(colon + 1, nullptr, 10);
    if (!ParseAddress(address, &ip) || port < 1 || port > 65535) {
        return;
    }
    RemoteRoom& room = reader->rooms[reader->count++];
    room = RemoteRoom{};
    std::memcpy(room.name, row.columns[0], static_cast<size_t>(row.lengths[0]));
    room.nameLength = row.lengths[0];
    room.address = ip;
    room.port = static_cast<uint16_t>(port);
}

struct BoardReader {
    LeaderboardRow* rows;
    int32_t count;
};

void TakeBoardRow(const Row& row, void* context) {
    BoardReader* reader = static_cast<BoardReader*>(context);
    if (reader->count >= MaxLeaderboardRows || !row.columns[0] || !row.columns[1]) {
        return;
    }
    const int32_t nameLength = row.lengths[0];
    char* end = nullptr;
    const long long wins = std::strtoll(row.columns[1], &end, 10);
    if (!IsValidPlayerName(row.columns[0], nameLength) || *end != '\0' || wins < 0 || wins > 2147483647) {
        return;
    }
    LeaderboardRow& out = reader->rows[reader->count++];
    std::memcpy(out.name, row.columns[0], static_cast<size_t>(nameLength));
    out.name[nameLength] = '\0';
    out.wins = static_cast<int32_t>(wins);
}

}  // namespace

// ---------------------------------------------------------------------------
// Public operations

bool IsPostgresTarget(const std::string& target) {
    return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::string RedactTarget(const std::string& target) {
    std::string out = target;
    if (IsPostgresTarget(out)) {
        // postgresql://user:password@host/db: the part between the first ':'
        // after the scheme and the '@' that ends the user information.
        const size_t start = out.find("://") + 3;
        const size_t at = out.find('@', start);
        const size_t slash = out.find('/', start);
        if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
            const size_t colon = out.find(':', start);
            if (colon != std::string::npos && colon < at) {
                out.replace(colon + 1, at - colon - 1, "***");
            }
        }
    }
    // password=... in a query string or a key=value connection string.
    for (size_t at = out.find("password="); at != std::string::npos; at = out.find("password=", at + 1)) {
        const size_t value = at + 9;
        size_t end = out.find_first_of("& ", value);
        if (end == std::string::npos) {
            end = out.size();
        }
        out.replace(value, end - value, "***");
    }
    return out;
}

bool OpenWinStore(const std::string& target, WinStore* store, std::string* error) {
    *store = WinStore{};
    const bool ok = IsPostgresTarget(target) ? OpenPostgres(target, store, error) : OpenSqlite(target, store, error);
    if (!ok) {
        CloseWinStore(store);
    }
    return ok;
}

void CloseWinStore(WinStore* store) {
    if (store->db) {
        sqlite3_close(store->db);
    }
    if (store->pg) {
        PQfinish(store->pg);
    }
    *store = WinStore{};
}

namespace {

// PostgreSQL: the whole batch in one statement, so one round trip however
// many results it holds. The columns travel as array literals in bound
// parameters; every element is quoted, with '\\' and '"' escaped.
bool StoreResultsAtOnce(WinStore* store, const PairingResult* results, int32_t count, std::string* error) {
    std::string relays = "{", started = "{", serials = "{", names = "{";
    auto quoted = [](std::string* out, const char* text) {
        *out += '"';
        for (const char* c = text; *c; ++c) {
            if (*c == '"' || *c == '\\') {
                *out += '\\';
            }
            *out += *c;
        }
        *out += '"';
    };
    for (int32_t i = 0; i < count; ++i) {
        const char* separator = i > 0 ? "," : "";
        relays += separator;
        quoted(&relays, results[i].relay);
        started += separator + std::to_string(results[i].started);
        serials += separator + std::to_string(static_cast<int64_t>(results[i].serial));
        names += separator;
        quoted(&names, results[i].name);
    }
    relays += "}";
    started += "}";
    serials += "}";
    names += "}";
    const Param columns[] = {Text(relays.c_str()), Text(started.c_str()), Text(serials.c_str()), Text(names.c_str())};
    return Run(store,
               "WITH input AS (SELECT * FROM unnest($1::text[], $2::bigint[], $3::bigint[], $4::text[]) "
               "AS t(relay, started, serial, name)), "
               "added AS (INSERT INTO results(relay, started, serial, name, stored_ms) "
               "SELECT relay, started, serial, name, NOW_MS FROM input ON CONFLICT DO NOTHING RETURNING name) "
               "INSERT INTO wins(name, wins) SELECT name, count(*) FROM added GROUP BY name "
               "ON CONFLICT(name) DO UPDATE SET wins = LEAST(wins.wins::bigint + excluded.wins, 2147483647)",
               columns, 4, error);
}

}  // namespace

bool StoreResults(WinStore* store, const PairingResult* results, int32_t count, std::string* error) {
    if (IsOpen(store) && store->kind == StoreKind::Postgres) {
        return StoreResultsAtOnce(store, results, count, error);
    }
    if (!Begin(store, error)) {
        return false;
    }
    bool ok = true;
    for (int32_t i = 0; ok && i < count; ++i) {
        const PairingResult& result = results[i];
        const Param pairing[] = {Text(result.relay), Number(result.started),
                                 Number(static_cast<int64_t>(result.serial)), Text(result.name)};
        int64_t added = 0;
        ok = Run(store,
                 "INSERT INTO results(relay, started, serial, name, stored_ms) VALUES($1, $2, $3, $4, NOW_MS) "
                 "ON CONFLICT DO NOTHING",
                 pairing, 4, error, &added);
        if (ok && added == 1) {
            const Param name[] = {Text(result.name)};
            ok = Run(store,
                     "INSERT INTO wins(name, wins) VALUES($1, 1) "
                     "ON CONFLICT(name) DO UPDATE SET wins = CASE WHEN wins.wins < 2147483647 "
                     "THEN wins.wins + 1 ELSE wins.wins END",
                     name, 1, error);
        }
    }
    return Commit(store, ok, error);
}

bool SyncDirectory(WinStore* store, const char* relayId, const char* address, const DirectoryChange* changes,
                   int32_t count, std::string* error) {
    if (!Begin(store, error)) {
        return false;
    }
    const Param relay[] = {Text(relayId), Text(address)};
    bool ok = Run(store,
                  "INSERT INTO relays(relay, address, seen_ms) VALUES($1, $2, NOW_MS) "
                  "ON CONFLICT(relay) DO UPDATE SET address = excluded.address, seen_ms = excluded.seen_ms",
                  relay, 2, error);
    for (int32_t i = 0; ok && i < count; ++i) {
        const DirectoryChange& change = changes[i];
        if (change.open) {
            const Param room[] = {Text(relayId), Number(static_cast<int64_t>(change.roomKey)), Text(change.name)};
            ok = Run(store,
                     "INSERT INTO rooms(relay, room_key, name, opened_ms) VALUES($1, $2, $3, NOW_MS) "
                     "ON CONFLICT DO NOTHING",
                     room, 3, error);
        } else {
            const Param room[] = {Text(relayId), Number(static_cast<int64_t>(change.roomKey))};
            ok = Run(store, "DELETE FROM rooms WHERE relay = $1 AND room_key = $2", room, 2, error);
        }
    }
    return Commit(store, ok, error);
}

bool ClearDirectory(WinStore* store, const char* relayId, std::string* error) {
    if (!Begin(store, error)) {
        return false;
    }
    const Param relay[] = {Text(relayId)};
    const Param dead[] = {Number(DeadRelayMs)};
    const bool ok =
        Run(store, "DELETE FROM rooms WHERE relay = $1", relay, 1, error) &&
        Run(store, "DELETE FROM rooms WHERE relay IN (SELECT relay FROM relays WHERE seen_ms < NOW_MS - $1)", dead,
            1, error) &&
        Run(store, "DELETE FROM relays WHERE seen_ms < NOW_MS - $1", dead, 1, error);
    return Commit(store, ok, error);
}

int32_t ReadRemoteRooms(WinStore* store, const char* relayId, int64_t freshMs, RemoteRoom* rooms, int32_t capacity) {
    RoomReader reader{rooms, capacity, 0};
    const Param params[] = {Text(relayId), Number(freshMs), Number(capacity)};
    const bool ok = Run(store,
                        "SELECT r.name, l.address FROM rooms r JOIN relays l ON l.relay = r.relay "
                        "WHERE r.relay <> $1 AND l.seen_ms > NOW_MS - $2 "
                        "ORDER BY r.opened_ms, r.relay, r.room_key LIMIT $3",
                        params, 3, nullptr, nullptr, TakeRemoteRoom, &reader);
    return ok ? reader.count : -1;
}

int32_t ReadTopWins(WinStore* store, LeaderboardRow rows[MaxLeaderboardRows]) {
    BoardReader reader{rows, 0};
    // A few spare rows, so that skipped ones do not shorten the board.
    const Param limit[] = {Number(MaxLeaderboardRows * 4)};
    const bool ok = Run(store, "SELECT name, wins FROM wins ORDER BY wins DESC, name ASC LIMIT $1", limit, 1, nullptr,
                        nullptr, TakeBoardRow, &reader);
    return ok ? reader.count : -1;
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
