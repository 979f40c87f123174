// The relay's database: settled results, the leaderboard, player identities
// and the directory of open rooms. Two backends behind the same functions:
// an SQLite file (the default, for one relay) and PostgreSQL through libpq
// (for several relays that share one leaderboard and one directory).
//
//   schema_version(version)                       one row; see SchemaVersion
//   wins(name PRIMARY KEY, wins)                  the leaderboard
//   results(relay, started, serial, name, stored_ms)
//       PRIMARY KEY(relay, started, serial)       one row per counted pairing: a
//                                                 result stored twice counts once
//   players(name PRIMARY KEY, public_key, bound_ms)
//                                                 a player name's bound key; the
//                                                 relay itself only creates the table
//   relays(relay PRIMARY KEY, address, seen_ms)   every relay sharing the database
//                                                 and when it last said it was alive
//   rooms(relay, room_key, name, opened_ms)       rooms waiting on each relay
//       PRIMARY KEY(relay, room_key)
//
// The schema is created at open and migrated from older versions in one
// transaction. Names and addresses come from the network: they only ever
// reach the database as bound parameters. Times in the directory are the
// database's clock, so relays on several hosts agree on them.
#pragma once

#include <cstdint>
#include <string>

#include "server/relay_wire.h"

struct sqlite3;
struct sqlite3_stmt;
struct pg_conn;

constexpr int32_t SchemaVersion = 2;      // 1: wins only; 2: results, players, relays, rooms
constexpr int32_t MaxRelayIdBytes = 63;   // "203.0.113.7:7777", or what --relay-id names

enum class StoreKind : int32_t { Sqlite, Postgres };

struct WinStore {
    StoreKind kind;
    // SQLite
    sqlite3* db;                 // null when closed
    sqlite3_stmt* addResult;     // insert of one pairing id; no change when already there
    sqlite3_stmt* addWin;        // upsert of one win for ?1
    sqlite3_stmt* topWins;       // best rows, best first
    bool wal;                    // the journal is in WAL mode (false for ":memory:")
    bool readOnly;               // the file could only be opened for reading
    // PostgreSQL
    pg_conn* pg;                 // null when closed
};

// One counted win, keyed by the pairing it settled: relay, the relay's
// start time and the pairing's serial number at that relay.
struct PairingResult {
    char relay[MaxRelayIdBytes + 1];
    int64_t started;             // milliseconds since 1970 when that relay started
    uint64_t serial;
    char name[MaxNameBytes + 1];
    int32_t nameLength;
};

// One change of this relay's rooms in the directory.
struct DirectoryChange {
    uint64_t roomKey;            // unique per opening of a room at this relay
    bool open;                   // true: the room waits; false: it is gone or paired
    int32_t nameLength;
    char name[MaxRoomNameBytes + 1];
};

// A room waiting on another relay, as the directory lists it.
struct RemoteRoom {
    char name[MaxRoomNameBytes + 1];
    int32_t nameLength;
    uint32_t address;            // host byte order
    uint16_t port;
    bool offered;                // a joiner has been sent there since the list was read
};

struct LeaderboardRow {
    char name[MaxNameBytes + 1];
    int32_t wins;
};

// True when target names a PostgreSQL database ("postgresql://..." or
// "postgres://..."); anything else is an SQLite file path.
bool IsPostgresTarget(const std::string& target);
// The target with any password in it replaced by "***", for log lines.
std::string RedactTarget(const std::string& target);

// Opens or creates the database (":memory:" for an SQLite store in memory),
// checks an SQLite file for damage and brings the schema to SchemaVersion.
// False, with *error set to one line, when it cannot be opened, is damaged,
// or is newer than this relay understands.
bool OpenWinStore(const std::string& target, WinStore* store, std::string* error);
// Closes the database; safe on a closed store.
void CloseWinStore(WinStore* store);
// Stores count results in one transaction: each pairing id counts once, a
// repeat of one already stored changes nothing. False (and *error set)
// when the transaction did not commit; then nothing of it is stored.
bool StoreResults(WinStore* store, const PairingResult* results, int32_t count, std::string* error);
// Applies this relay's room changes and records that the relay at address
// is alive, in one transaction.
bool SyncDirectory(WinStore* store, const char* relayId, const char* address, const DirectoryChange* changes,
                   int32_t count, std::string* error);
// Removes every room the directory lists for relayId (a relay starting again
// under the same id), and rooms of relays silent for a long time.
bool ClearDirectory(WinStore* store, const char* relayId, std::string* error);
// Rooms waiting on other relays that were alive within freshMs, oldest
// first; the number written, -1 on a read error.
int32_t ReadRemoteRooms(WinStore* store, const char* relayId, int64_t freshMs, RemoteRoom* rooms, int32_t capacity);
// The best rows, most wins first and names in byte order among equals. Rows
// whose names could not have come from HOST/JOIN are skipped so the reply
// format stays intact. Returns the number of rows written, -1 on a read error.
int32_t ReadTopWins(WinStore* store, LeaderboardRow rows[MaxLeaderboardRows]);
// "LEADERBOARD_DATA " + rows as name:wins joined by "|"; returns the length.
int32_t FormatLeaderboardReply(const LeaderboardRow* rows, int32_t count, char out[MaxReplyBytes]);
