/*
 * Runs a background thread that writes settled match results and room-directory changes to the
 * database and publishes news for the socket thread. HandOverToStore appends to the incoming
 * queues under the lock and wakes the thread. StoreLoop then batches results, spacing commits at
 * least BatchIntervalMs apart except when stopping. When a commit fails, results go to a synced
 * spool file that the next start reads back. After each round the thread signals eventFd, and
 * TakeStoreNews swaps out the committed-result notices, the formatted leaderboard and the list of
 * rooms on other relays. StartResultStore opens the database before the thread starts, and
 * StopResultStore asks for a last commit and then joins.
 */
#include "server/result_store.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "server/relay_log.h"

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Everything the store thread owns between rounds.
struct StoreWork {
    std::vector<PairingResult> pending;     // not yet committed, oldest first
    // Parallel to pending. Results read back from the spool carry -1 and get no WIN_ACK notice.
    std::vector<int32_t> pendingRooms;      // the room of each, -1 for results of an earlier run
    // Only the part after this prefix is appended on the next failure, so no result is spooled
    // twice in one run.
    size_t spooled = 0;                     // how many of pending (from the front) are in the spool
    std::vector<DirectoryChange> changes;   // room changes not yet applied, in order
    // Starts one interval in the past, so the first batch is due at once.
    int64_t lastCommitMs = -BatchIntervalMs;
    int64_t nextRetryMs = 0;
    int64_t nextBoardMs = 0;
    int64_t nextRoomsMs = 0;
    int64_t nextPresenceMs = 0;
    int64_t troubleSinceMs = -1;            // -1 while the database works
    int64_t nextTroubleLogMs = 0;
    uint64_t storedSinceTrouble = 0;
    // Reused for every directory read, sized to MaxRemoteRooms before each one.
    std::vector<RemoteRoom> roomBuffer;
};

PairingResult ToPairing(const ResultStoreSettings& settings, const SettledResult& settled) {
    // Zero-initialized, so the fixed-size relay and name fields have no leftover bytes. snprintf
    // cuts a relay id that is too long for the field.
    PairingResult result = {};
    std::snprintf(result.relay, sizeof result.relay, "%s", settings.relayId.c_str());
    result.started = settings.startedMs;
    result.serial = settled.serial;
    std::memcpy(result.name, settled.name, static_cast<size_t>(settled.nameLength));
    result.nameLength = settled.nameLength;
    return result;
}

void Signal(ResultStore* store) {
    const uint64_t one = 1;
    // Adds 1 to the eventfd counter, which makes the socket thread's poll report it readable. A
    // failed write is ignored, since any non-zero counter already wakes the reader.
    const ssize_t ignored = write(store->eventFd, &one, sizeof one);
    (void)ignored;
}

// Marks the database as in trouble: one line now, then one a minute; the
// database is closed and opened again at the next retry.
void NoteTrouble(ResultStore* store, StoreWork* work, const std::string& why, int64_t nowMs) {
    // Closes the database so that EnsureOpen opens it again once nextRetryMs has passed.
    CloseWinStore(&store->db);
    work->nextRetryMs = nowMs + RetryIntervalMs;
    // The first failure starts a trouble period and is logged at once; later ones are logged at
    // most every TroubleLogIntervalMs.
    if (work->troubleSinceMs < 0) {
        work->troubleSinceMs = nowMs;
        work->nextTroubleLogMs = nowMs;
    }
    if (nowMs >= work->nextTroubleLogMs) {
        RelayLog(store->settings.log,
                 "database trouble: %s; matches go on, %zu result(s) waiting in the spool, retrying every %llds",
                 why.c_str(), work->pending.size(), static_cast<long long>(RetryIntervalMs / 1000));
        work->nextTroubleLogMs = nowMs + TroubleLogIntervalMs;
    }
}

void NoteRecovery(ResultStore* store, StoreWork* work, int64_t nowMs) {
    // Says nothing unless a trouble period was open.
    if (work->troubleSinceMs < 0) {
        return;
    }
    RelayLog(store->settings.log, "database back after %.1fs", static_cast<double>(nowMs - work->troubleSinceMs) / 1000.0);
    work->troubleSinceMs = -1;
}

bool EnsureOpen(ResultStore* store, StoreWork* work, int64_t nowMs) {
    // The store counts as open when either of its handles is set.
    if (store->db.db || store->db.pg) {
        return true;
    }
    // Between retries no open is tried and the caller simply skips its work.
    if (nowMs < work->nextRetryMs) {
        return false;
    }
    std::string error;
    if (!OpenWinStore(store->settings.target, &store->db, &error)) {
        NoteTrouble(store, work, error, nowMs);
        return false;
    }
    return true;
}

// Commits every pending result. On failure the ones not yet in the spool go
// there, synced, before the thread does anything else.
void CommitResults(ResultStore* store, StoreWork* work, int64_t nowMs) {
    // Set before trying, so a failed commit also waits a full batch interval before the next
    // attempt.
    work->lastCommitMs = nowMs;
    std::string error;
    // When EnsureOpen fails, error stays empty: either the retry time has not come, or NoteTrouble
    // already ran inside EnsureOpen.
    const bool stored = EnsureOpen(store, work, nowMs) &&
                        StoreResults(&store->db, work->pending.data(), static_cast<int32_t>(work->pending.size()), &error);
    if (!stored) {
        // Appends only the unspooled tail. For example, with 5 pending and 3 spooled, 2 are
        // appended and spooled becomes 5.
        if (work->spooled < work->pending.size()) {
            std::string spoolError;
            if (AppendToSpool(store->settings.spoolPath, work->pending.data() + work->spooled,
                              static_cast<int32_t>(work->pending.size() - work->spooled), &spoolError)) {
                work->spooled = work->pending.size();
            } else if (nowMs >= work->nextTroubleLogMs) {
                RelayLog(store->settings.log, "cannot write the spool: %s; results stay in memory", spoolError.c_str());
            }
        }
        if (!error.empty()) {
            NoteTrouble(store, work, error, nowMs);
        }
        return;
    }
    NoteRecovery(store, work, nowMs);
    std::vector<StoredNotice> notices;
    // Results from an earlier run have no room waiting here, so they get no notice.
    for (size_t i = 0; i < work->pending.size(); ++i) {
        if (work->pendingRooms[i] >= 0) {
            notices.push_back({work->pending[i].serial, work->pendingRooms[i]});
        }
    }
    // The spool is emptied only after a successful commit. If emptying fails, the next start reads
    // its lines again.
    if (work->spooled > 0) {
        std::string spoolError;
        if (!ClearSpool(store->settings.spoolPath, &spoolError)) {
            RelayLog(store->settings.log, "cannot empty the spool: %s (its results are stored; a replay counts none twice)",
                     spoolError.c_str());
        }
    }
    work->pending.clear();
    work->pendingRooms.clear();
    work->spooled = 0;
    // Makes the next ReadNews reread the leaderboard.
    work->nextBoardMs = nowMs;  // the board changed
    if (!notices.empty()) {
        std::lock_guard<std::mutex> guard(store->lock);
        // Appended rather than replaced, so notices the socket thread has not taken yet are kept.
        store->news.stored.insert(store->news.stored.end(), notices.begin(), notices.end());
    }
}

void SyncRooms(ResultStore* store, StoreWork* work, int64_t nowMs) {
    std::string error;
    if (!EnsureOpen(store, work, nowMs)) {
        return;
    }
    // Sends this relay's id and public address with the queued changes. On failure the changes
    // stay queued for the next try.
    if (!SyncDirectory(&store->db, store->settings.relayId.c_str(), store->settings.address.c_str(),
                       work->changes.data(), static_cast<int32_t>(work->changes.size()), &error)) {
        NoteTrouble(store, work, error, nowMs);
        return;
    }
    work->changes.clear();
    // A successful sync also counts as the relay's presence refresh.
    work->nextPresenceMs = nowMs + PresenceRefreshMs;
}

void ReadNews(ResultStore* store, StoreWork* work, int64_t nowMs) {
    if (nowMs >= work->nextBoardMs && EnsureOpen(store, work, nowMs)) {
        // Rescheduled before reading, so a failed read also waits BoardRefreshMs before the next
        // try.
        work->nextBoardMs = nowMs + BoardRefreshMs;
        LeaderboardRow rows[MaxLeaderboardRows] = {};
        const int32_t count = ReadTopWins(&store->db, rows);
        if (count < 0) {
            NoteTrouble(store, work, "cannot read the leaderboard", nowMs);
        } else {
            std::lock_guard<std::mutex> guard(store->lock);
            // Formatted under the lock, since TakeStoreNews may swap the news at any moment.
            store->news.boardLength = FormatLeaderboardReply(rows, count, store->news.board);
            store->news.hasBoard = true;
        }
    }
    if (nowMs >= work->nextRoomsMs && EnsureOpen(store, work, nowMs)) {
        work->nextRoomsMs = nowMs + RoomsRefreshMs;
        work->roomBuffer.resize(MaxRemoteRooms);
        const int32_t count = ReadRemoteRooms(&store->db, store->settings.relayId.c_str(), PresenceFreshMs,
                                              work->roomBuffer.data(), MaxRemoteRooms);
        if (count < 0) {
            NoteTrouble(store, work, "cannot read the room directory", nowMs);
        } else {
            std::lock_guard<std::mutex> guard(store->lock);
            // Only the rooms actually read are published, from the front of the buffer.
            store->news.rooms.assign(work->roomBuffer.begin(), work->roomBuffer.begin() + count);
            store->news.hasRooms = true;
        }
    }
}

// A room that opened and closed again before reaching the database needs
// neither change.
void AddChanges(StoreWork* work, const std::vector<DirectoryChange>& changes) {
    for (const DirectoryChange& change : changes) {
        // A close cancels the first queued open of the same room key instead of being queued. For
        // example, a queue of [open A] plus an incoming close A leaves the queue empty.
        if (!change.open) {
            auto opened = std::find_if(work->changes.begin(), work->changes.end(), [&](const DirectoryChange& c) {
                return c.open && c.roomKey == change.roomKey;
            });
            if (opened != work->changes.end()) {
                work->changes.erase(opened);
                continue;
            }
        }
        work->changes.push_back(change);
    }
}

void StoreLoop(ResultStore* store) {
    StoreWork work;
    int32_t skipped = 0;
    // Results spooled by an earlier run come back first. All of them are already in the spool and
    // have no room.
    work.pending = ReadSpool(store->settings.spoolPath, &skipped);
    work.spooled = work.pending.size();
    work.pendingRooms.assign(work.pending.size(), -1);
    if (!work.pending.empty() || skipped > 0) {
        RelayLog(store->settings.log, "spool %s: %zu result(s) to store again%s", store->settings.spoolPath.c_str(),
                 work.pending.size(), skipped > 0 ? " (unreadable lines skipped)" : "");
    }
    std::vector<SettledResult> incoming;
    std::vector<DirectoryChange> changes;
    bool stopping = false;
    while (!stopping) {
        int64_t nowMs = NowMs();
        {
            std::unique_lock<std::mutex> guard(store->lock);
            const int64_t batchDue = work.lastCommitMs + BatchIntervalMs;
            // Sleeps until the next board, rooms or presence time. With results pending it may
            // wake sooner, but not before both the batch time and the retry time.
            int64_t wakeAt = std::min({work.nextBoardMs, work.nextRoomsMs, work.nextPresenceMs});
            if (!work.pending.empty()) {
                wakeAt = std::min(wakeAt, std::max(batchDue, work.nextRetryMs));
            }
            // Does not sleep when stopping or when input is already queued. An early or spurious
            // wake only starts another round.
            if (!store->stopping && store->incoming.empty() && store->incomingChanges.empty() && wakeAt > nowMs) {
                store->wake.wait_for(guard, std::chrono::milliseconds(wakeAt - nowMs));
            }
            // The swaps take the queued input and leave the store's vectors empty, because the
            // local ones were cleared.
            incoming.swap(store->incoming);
            changes.swap(store->incomingChanges);
            stopping = store->stopping;
        }
        nowMs = NowMs();
        for (const SettledResult& settled : incoming) {
            work.pending.push_back(ToPairing(store->settings, settled));
            work.pendingRooms.push_back(settled.room);
        }
        incoming.clear();
        AddChanges(&work, changes);
        changes.clear();
        const bool retryDue = nowMs >= work.nextRetryMs;
        // Stopping forces a commit regardless of the batch and retry times.
        if (!work.pending.empty() && (stopping || (nowMs >= work.lastCommitMs + BatchIntervalMs && retryDue))) {
            CommitResults(store, &work, nowMs);
        }
        // Directory work and news reads are skipped in the final round.
        if ((!work.changes.empty() || nowMs >= work.nextPresenceMs) && !stopping) {
            SyncRooms(store, &work, nowMs);
        }
        if (!stopping) {
            ReadNews(store, &work, nowMs);
        }
        // Signals after every round, even one with no news; TakeStoreNews then finds nothing new.
        Signal(store);
    }
    if (!work.pending.empty()) {
        RelayLog(store->settings.log, "stopping with %zu result(s) not stored; they are in the spool %s",
                 work.pending.size(), store->settings.spoolPath.c_str());
    }
}

}  // namespace

bool StartResultStore(ResultStore* store, const ResultStoreSettings& settings, std::string* error) {
    // The database is opened on the calling thread, so an unusable target fails start-up with its
    // error.
    store->settings = settings;
    if (!OpenWinStore(settings.target, &store->db, error)) {
        return false;
    }
    std::string why;
    // Removes rooms a previous run of this relay may have left in the directory.
    if (!ClearDirectory(&store->db, settings.relayId.c_str(), &why)) {
        // Not fatal: the rooms of a relay that stopped refreshing them are ignored anyway.
        RelayLog(settings.log, "cannot clear this relay's old rooms from the directory: %s", why.c_str());
    }
    // The board as it stands, so the first LEADERBOARD_REQUEST already has it.
    LeaderboardRow rows[MaxLeaderboardRows] = {};
    const int32_t count = ReadTopWins(&store->db, rows);
    // A failed read still publishes a board, with no rows.
    store->news.boardLength = FormatLeaderboardReply(rows, count < 0 ? 0 : count, store->news.board);
    store->news.hasBoard = true;
    // Non-blocking, so TakeStoreNews's read returns at once when the counter is zero.
    store->eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (store->eventFd < 0) {
        *error = Errno("cannot create the store's event descriptor");
        CloseWinStore(&store->db);
        return false;
    }
    // Started last: everything above finishes before the thread touches the store.
    store->thread = std::thread(StoreLoop, store);
    return true;
}

void StopResultStore(ResultStore* store) {
    // The flag is set under the lock that StoreLoop waits with, so the wake cannot be missed. The
    // loop then runs one more round, which commits pending results, before it ends.
    if (store->thread.joinable()) {
        {
            std::lock_guard<std::mutex> guard(store->lock);
            store->stopping = true;
        }
        store->wake.notify_one();
        store->thread.join();
    }
    // Closed only after the join, once the thread no longer uses it.
    CloseWinStore(&store->db);
    if (store->eventFd >= 0) {
        close(store->eventFd);
        store->eventFd = -1;
    }
}

void HandOverToStore(ResultStore* store, const SettledResult* results, int32_t resultCount,
                     const DirectoryChange* changes, int32_t changeCount) {
    // Returns without locking or waking the thread when there is nothing to hand over.
    if (resultCount == 0 && changeCount == 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(store->lock);
        // Copies both arrays, so the caller may reuse its buffers as soon as this returns.
        store->incoming.insert(store->incoming.end(), results, results + resultCount);
        store->incomingChanges.insert(store->incomingChanges.end(), changes, changes + changeCount);
    }
    store->wake.notify_one();
}

void TakeStoreNews(ResultStore* store, StoreNews* news) {
    uint64_t count = 0;
    // Reading resets the counter, so poll stops reporting the descriptor until the next Signal.
    // With the counter at zero the read fails and is ignored.
    const ssize_t ignored = read(store->eventFd, &count, sizeof count);
    (void)ignored;
    // The caller's copy is cleared first, because the swap gives it back to the store as the
    // store's next news.
    news->stored.clear();
    news->hasBoard = false;
    news->hasRooms = false;
    std::lock_guard<std::mutex> guard(store->lock);
    std::swap(*news, store->news);
}

// ---------------------------------------------------------------------------
// The spool

bool AppendToSpool(const std::string& path, const PairingResult* results, int32_t count, std::string* error) {
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        // Each line is "relay started serial name", for example "r1 5000 42 Alice".
        char line[MaxRelayIdBytes + MaxNameBytes + 64] = {};
        std::snprintf(line, sizeof line, "%s %lld %llu %s\n", results[i].relay,
                      static_cast<long long>(results[i].started), static_cast<unsigned long long>(results[i].serial),
                      results[i].name);
        text += line;
    }
    // Checked before open, which creates the file, so a new file's directory entry is synced
    // below.
    const bool created = access(path.c_str(), F_OK) != 0;
    // Opened for appending, readable and writable by the owner only.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = Errno("cannot open " + path);
        return false;
    }
    size_t written = 0;
    // Retries partial writes and interruptions until the whole text is written.
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            *error = Errno("cannot write " + path);
            // A torn last line is skipped when the spool is read back.
            close(fd);
            return false;
        }
        written += static_cast<size_t>(n);
    }
    // The results count as spooled only after fsync succeeds.
    if (fsync(fd) != 0) {
        *error = Errno("cannot sync " + path);
        close(fd);
        return false;
    }
    close(fd);
    if (created) {
        // The new file's name must survive a power cut too.
        const size_t slash = path.rfind('/');
        // The folder is "." for a bare name, "/" for a file in the root, and otherwise the part
        // before the last slash, for example "data" for "data/x.spool".
        const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A directory that cannot be opened or synced does not fail the append.
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
    }
    return true;
}

std::vector<PairingResult> ReadSpool(const std::string& path, int32_t* skipped) {
    std::vector<PairingResult> results;
    *skipped = 0;
    // A missing spool reads as empty, with nothing skipped.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        std::istringstream words(line);
        std::string relay, name, extra;
        long long started = 0;
        unsigned long long serial = 0;
        // A line is skipped if it has fewer or more than four words, a relay id too long for the
        // field, or an invalid name. It is also skipped if getline hit end of file, meaning the
        // line had no newline.
        if (!(words >> relay >> started >> serial >> name) || (words >> extra) || relay.size() > MaxRelayIdBytes ||
            !IsValidPlayerName(name.c_str(), static_cast<int32_t>(name.size())) || in.eof()) {
            ++*skipped;  // also a last line without its newline: torn by a crash
            continue;
        }
        PairingResult result = {};
        // The relay id fits because its length was checked above, and the zero-initialized field
        // keeps it terminated.
        std::memcpy(result.relay, relay.c_str(), relay.size());
        result.started = started;
        result.serial = serial;
        std::memcpy(result.name, name.c_str(), name.size());
        result.nameLength = static_cast<int32_t>(name.size());
        results.push_back(result);
    }
    return results;
}

bool ClearSpool(const std::string& path, std::string* error) {
    // Truncates rather than deletes. A spool that does not exist counts as already empty.
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return true;
        }
        *error = Errno("cannot empty " + path);
        return false;
    }
    // Syncs the truncation, so lines already committed do not come back after a power cut.
    const bool synced = fsync(fd) == 0;
    if (!synced) {
        *error = Errno("cannot sync " + path);
    }
    close(fd);
    return synced;
}
