// The store thread: everything the relay keeps in its database happens here,
// never on the forwarding thread.
//
// The forwarding thread hands over settled results and changes of its waiting
// rooms (HandOverToStore) and polls for news (TakeStoreNews) when the event
// descriptor becomes readable: which results are committed (only then do the
// games hear WIN_ACK), the leaderboard reply, and the rooms waiting on other
// relays. It never waits for the database.
//
// Results are committed in batches, at most one commit per BatchIntervalMs.
// A batch whose commit fails is appended to the spool file and synced before
// anything else happens; the database is then closed and opened again every
// RetryIntervalMs until a commit succeeds, which also empties the spool. At
// start the spool of an earlier run is read back and stored first, so a
// result survives database trouble and relay restarts. Storing the same
// pairing twice counts it once (win_store.h), which is what makes replaying
// the spool safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/relay_core.h"
#include "server/win_store.h"

constexpr int64_t BatchIntervalMs = 100;        // at most one results commit this often
constexpr int64_t RetryIntervalMs = 1000;       // reopening the database after trouble
constexpr int64_t TroubleLogIntervalMs = 60000; // one log line this often while trouble lasts
constexpr int64_t BoardRefreshMs = 1500;        // leaderboard re-read (other relays store wins too)
constexpr int64_t RoomsRefreshMs = 250;         // rooms of other relays re-read
constexpr int64_t PresenceRefreshMs = 1000;     // this relay's "alive" mark in the directory
constexpr int64_t PresenceFreshMs = 5000;       // a relay silent longer has its rooms ignored
constexpr int32_t MaxRemoteRooms = 4096;        // rooms of other relays kept, oldest first

// A result now in the database.
struct StoredNotice {
    uint64_t serial;
    int32_t room;
};

// What the store thread has for the forwarding thread.
struct StoreNews {
    std::vector<StoredNotice> stored;
    bool hasBoard = false;
    char board[MaxReplyBytes] = {};
    int32_t boardLength = 0;
    bool hasRooms = false;
    std::vector<RemoteRoom> rooms;
};

struct ResultStoreSettings {
    std::string target;     // SQLite path or postgresql:// URI
    std::string spoolPath;
    std::string relayId;    // no spaces; part of every pairing id
    std::string address;    // "203.0.113.7:7777": where games reach this relay
    int64_t startedMs = 0;  // this run's start, milliseconds since 1970
    FILE* log = nullptr;
};

// Owned by the server; created by StartResultStore, ended by StopResultStore.
struct ResultStore {
    ResultStoreSettings settings;
    int eventFd = -1;                          // readable while news waits
    std::thread thread;

    std::mutex lock;                           // guards the fields below it
    std::condition_variable wake;
    bool stopping = false;
    std::vector<SettledResult> incoming;
    std::vector<DirectoryChange> incomingChanges;
    StoreNews news;

    WinStore db = {};                          // the store thread's (the caller's until the thread starts)
};

// Opens the database (one line on log and false when it cannot: unreachable,
// damaged, incompatible), reads the spool and starts the thread.
bool StartResultStore(ResultStore* store, const ResultStoreSettings& settings, std::string* error);
// Commits what was handed over (spooling it when that fails), stops the
// thread and closes the database. Safe on a store that never started.
void StopResultStore(ResultStore* store);
// Queues results and room changes for the next batch.
void HandOverToStore(ResultStore* store, const SettledResult* results, int32_t resultCount,
                     const DirectoryChange* changes, int32_t changeCount);
// Moves the news into *news (cleared first) and resets the event descriptor.
void TakeStoreNews(ResultStore* store, StoreNews* news);

// The spool: one result per line, "relay started serial name".
bool AppendToSpool(const std::string& path, const PairingResult* results, int32_t count, std::string* error);
// Reads a spool; lines that are not a result are counted in *skipped.
std::vector<PairingResult> ReadSpool(const std::string& path, int32_t* skipped);
// Empties the spool, synced.
bool ClearSpool(const std::string& path, std::string* error);
