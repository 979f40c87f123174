// The leaderboard's storage: wins per player name in an SQLite file in WAL
// mode. Every counted win is its own committed, synced transaction, so a win
// survives a crash or restart of the relay the moment StoreWin returns.
//
//   CREATE TABLE wins(name TEXT PRIMARY KEY NOT NULL, wins INTEGER NOT NULL)
//
// Names come from the network: they only ever reach SQLite as bound parameters.
#pragma once

#include <cstdint>
#include <string>

#include "server/relay_wire.h"

struct sqlite3;
struct sqlite3_stmt;

struct WinStore {
    sqlite3* db;                 // null when closed
    sqlite3_stmt* addWin;        // upsert of one win for ?1
    sqlite3_stmt* topWins;       // best rows, best first
    bool wal;                    // the journal is in WAL mode (false for ":memory:")
};

struct LeaderboardRow {
    char name[MaxNameBytes + 1];
    int32_t wins;
};

// Opens or creates the file (":memory:" for a store that lives in memory).
// False, with *error set, when the file cannot be opened or set up.
bool OpenWinStore(const char* path, WinStore* store, std::string* error);
// Closes the database; safe on a closed store.
void CloseWinStore(WinStore* store);
// Adds one win to name and commits. False (and *error set) when it could not be stored.
bool StoreWin(WinStore* store, const char* name, int32_t nameLength, std::string* error);
// The best rows, most wins first and names in byte order among equals. Rows
// whose names could not have come from HOST/JOIN are skipped so the reply
// format stays intact. Returns the number of rows written, -1 on a read error.
int32_t ReadTopWins(WinStore* store, LeaderboardRow rows[MaxLeaderboardRows]);
// "LEADERBOARD_DATA " + rows as name:wins joined by "|"; returns the length.
int32_t FormatLeaderboardReply(const LeaderboardRow* rows, int32_t count, char out[MaxReplyBytes]);
