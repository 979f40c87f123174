/*
 * Runs the relay's single-threaded UDP loop. StartUp loads the optional moderator grants, binds
 * the socket, starts the result store and initializes the handler state. RunRelayServer then
 * receives datagrams in batches with recvmmsg and passes each to HandleRelayDatagram. It sends the
 * queued replies with sendmmsg and hands settled results and room changes to the store thread. The
 * store answers through StoreNews (committed results, leaderboard text, rooms on other relays),
 * which ApplyStoreNews applies when the store's event descriptor is readable, or at least every
 * NewsCheckMs while datagrams keep arriving. All buffers live in one heap-allocated RelayServer,
 * whose address the outbox keeps as its flush context.
 */
#include "server/relay_server.h"

#include <arpa/inet.h>
#include <sys/time.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "server/moderators.h"
#include "server/relay_core.h"
#include "server/relay_log.h"
#include "server/result_store.h"
#include "server/win_store.h"

namespace {

constexpr int32_t ReceiveBatch = 64;          // datagrams per recvmmsg
constexpr int64_t SweepIntervalMs = 100;      // how often silent members are looked for
constexpr int SocketBufferBytes = 4 << 20;    // asked for; the system may grant less
constexpr int64_t NewsCheckMs = 5;            // how often a busy loop looks for the store's news

// Everything one run of the server owns; allocated once at start-up.
struct RelayServer {
    // Stays -1 until OpenSocket succeeds; ShutDown closes it only when it is not negative.
    int socket = -1;
    FILE* log = nullptr;
    RelayState state = {};
    // Owns the store thread. HandOver feeds it, and ApplyStoreNews reads its answers.
    ResultStore results;
    // Swapped with the store's own StoreNews on every ApplyStoreNews, so the two buffers trade
    // places each time.
    StoreNews news;
    std::vector<RemoteRoom> remoteRooms;   // what state.remoteRooms points into
    ModeratorList moderators = {};
    // The handler queues replies here; FlushOutbox sends them and empties it.
    RelayOutbox outbox = {};
    // The four receive arrays run in parallel: header i points at vector i, address i and buffer
    // i. The buffers alone take 64 KiB (64 × 1024 bytes), and RunRelayServer allocates the whole
    // struct with make_unique.
    mmsghdr receiveHeaders[ReceiveBatch] = {};
    iovec receiveVectors[ReceiveBatch] = {};
    sockaddr_in receiveFrom[ReceiveBatch] = {};
    char receiveBuffers[ReceiveBatch][MaxDatagramBytes] = {};
    // Indexed like outbox->packets, so one flush never needs more than OutboxCapacity entries.
    mmsghdr sendHeaders[OutboxCapacity] = {};
    iovec sendVectors[OutboxCapacity] = {};
    sockaddr_in sendTo[OutboxCapacity] = {};
    // Sending happens here rather than in the handler, so these two counters live outside
    // state.counters; LogStats prints them with the rest.
    uint64_t datagramsOut = 0;
    uint64_t sendErrors = 0;
};

// Monotonic time, so sweep and stats deadlines do not jump when the wall clock is changed. For
// example, 5 s and 250000000 ns gives 5250 ms.
int64_t NowMs() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Sends every queued packet with as few sendmmsg calls as possible; a packet
// the system refuses is counted and skipped.
void FlushOutbox(RelayOutbox* outbox, void* context) {
    // The RelayServer that StartUp stored as the outbox's flushContext.
    RelayServer* server = static_cast<RelayServer*>(context);
    const int32_t count = outbox->count;
    // Header i is built from packet i. The packet holds its address and port in host order,
    // converted here to network order.
    for (int32_t i = 0; i < count; ++i) {
        const RelayPacket& packet = outbox->packets[i];
        sockaddr_in& to = server->sendTo[i];
        to.sin_family = AF_INET;
        to.sin_port = htons(packet.to.port);
        to.sin_addr.s_addr = htonl(packet.to.address);
        // iovec takes a non-const pointer, but sendmmsg only reads the packet bytes.
        server->sendVectors[i].iov_base = const_cast<char*>(packet.data);
        server->sendVectors[i].iov_len = static_cast<size_t>(packet.length);
        msghdr& header = server->sendHeaders[i].msg_hdr;
        header.msg_name = &to;
        header.msg_namelen = sizeof to;
        header.msg_iov = &server->sendVectors[i];
        header.msg_iovlen = 1;
    }
    int32_t sent = 0;
    // sendmmsg may send fewer than asked, and its result counts packets sent from index sent
    // onward. A refusal (or a zero result) counts one send error and skips that one packet, so it
    // cannot hold back the rest. Example: with 5 queued, a first call sends 2, the third is
    // refused, and the next call sends the last 2, giving datagramsOut 4 and sendErrors 1.
    while (sent < count) {
        const int result = sendmmsg(server->socket, &server->sendHeaders[sent], static_cast<unsigned>(count - sent), 0);
        if (result > 0) {
            sent += result;
            server->datagramsOut += static_cast<uint64_t>(result);
        } else if (result < 0 && errno == EINTR) {
            continue;
        } else {
            ++server->sendErrors;
            ++sent;
        }
    }
    // Emptied even when packets were refused, so the handler always starts from an empty outbox.
    outbox->count = 0;
}

// recvmmsg writes back msg_namelen, msg_flags and msg_len, so every header is reset before the
// next call. StartUp calls this once, and HandleBatch calls it after each batch.
void PrepareReceive(RelayServer* server) {
    for (int32_t i = 0; i < ReceiveBatch; ++i) {
        server->receiveVectors[i].iov_base = server->receiveBuffers[i];
        server->receiveVectors[i].iov_len = MaxDatagramBytes;
        msghdr& header = server->receiveHeaders[i].msg_hdr;
        header.msg_name = &server->receiveFrom[i];
        // In-out field: the system replaces it with the length of the sender's address, which
        // HandleBatch checks.
        header.msg_namelen = sizeof server->receiveFrom[i];
        header.msg_iov = &server->receiveVectors[i];
        header.msg_iovlen = 1;
        header.msg_flags = 0;
    }
}

void LogStats(const RelayServer& server) {
    // The dropped figure sums nine handler drop counters, and the same line then breaks most of
    // them out. Send errors come from the server, not the handler state.
    const RelayCounters& c = server.state.counters;
    const uint64_t dropped = c.droppedOversize + c.droppedRate + c.droppedMalformed + c.droppedStranger +
                             c.droppedCheat + c.droppedFull + c.droppedOutbox + c.droppedUnproven + c.droppedSession;
    RelayLog(server.log,
             "stats: rooms=%d clients=%d in=%llu out=%llu dropped=%llu forwarded=%llu wins=%llu "
             "wins-refused=%llu wins-capped=%llu wins-held=%llu redirects=%llu tokens=%llu unproven-bytes=%llu "
             "moves=%llu challenges=%llu refused: version=%llu busy=%llu taken=%llu "
             "(dropped: oversize=%llu rate=%llu malformed=%llu stranger=%llu cheat=%llu full=%llu "
             "unproven=%llu session=%llu send-errors=%llu)",
             server.state.roomCount, server.state.clientCount, static_cast<unsigned long long>(c.datagramsIn),
             static_cast<unsigned long long>(server.datagramsOut), static_cast<unsigned long long>(dropped),
             static_cast<unsigned long long>(c.forwarded), static_cast<unsigned long long>(c.winsCounted),
             static_cast<unsigned long long>(c.winsRefused), static_cast<unsigned long long>(c.winsCapped),
             static_cast<unsigned long long>(c.winsHeld), static_cast<unsigned long long>(c.redirects),
             static_cast<unsigned long long>(c.tokensSent), static_cast<unsigned long long>(c.bytesToUnproven),
             static_cast<unsigned long long>(c.membersMoved), static_cast<unsigned long long>(c.challengesSent),
             static_cast<unsigned long long>(c.refusedVersion), static_cast<unsigned long long>(c.refusedBusy),
             static_cast<unsigned long long>(c.refusedTaken), static_cast<unsigned long long>(c.droppedOversize),
             static_cast<unsigned long long>(c.droppedRate),
             static_cast<unsigned long long>(c.droppedMalformed), static_cast<unsigned long long>(c.droppedStranger),
             static_cast<unsigned long long>(c.droppedCheat), static_cast<unsigned long long>(c.droppedFull),
             static_cast<unsigned long long>(c.droppedUnproven), static_cast<unsigned long long>(c.droppedSession),
             static_cast<unsigned long long>(server.sendErrors));
}

bool OpenSocket(RelayServer* server, const RelayOptions& options) {
    // SOCK_CLOEXEC keeps the descriptor out of any program the process executes.
    server->socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (server->socket < 0) {
        RelayLog(server->log, "cannot create the UDP socket: %s", std::strerror(errno));
        return false;
    }
    // The results of both setsockopt calls are ignored: a smaller or refused buffer size does not
    // stop start-up.
    const int bufferBytes = SocketBufferBytes;
    setsockopt(server->socket, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    setsockopt(server->socket, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // With port 0 the system picks a free port, which is why LogListening and BoundPort read the
    // port back with getsockname.
    address.sin_port = htons(options.port);
    address.sin_addr.s_addr = htonl(options.bindAddress);
    // Formatted before bind only for the error line.
    char bindText[MaxAddressTextBytes] = {};
    FormatAddress(options.bindAddress, bindText);
    if (bind(server->socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        RelayLog(server->log, "cannot listen on %s:%u: %s", bindText, static_cast<unsigned>(options.port),
                 std::strerror(errno));
        return false;
    }
    return true;
}

// The address the socket is bound to, for the start-up line.
void LogListening(const RelayServer& server, const RelayOptions& options) {
    // The port comes from getsockname, so it differs from options.port when that was 0; the
    // address printed is the configured one.
    sockaddr_in address = {};
    socklen_t length = sizeof address;
    getsockname(server.socket, reinterpret_cast<sockaddr*>(&address), &length);
    char bindText[MaxAddressTextBytes] = {};
    FormatAddress(options.bindAddress, bindText);
    RelayLog(server.log, "listening on %s:%u (UDP)", bindText, static_cast<unsigned>(ntohs(address.sin_port)));
}

// Gives the store what the handler queued since the last call.
void HandOver(RelayServer* server) {
    // HandOverToStore copies both arrays under the store's lock, so the counts can be reset at
    // once and the handler reuses the same arrays. With nothing queued it returns without locking.
    RelayState& state = server->state;
    HandOverToStore(&server->results, state.settled, state.settledCount, state.roomChanges, state.roomChangeCount);
    state.settledCount = 0;
    state.roomChangeCount = 0;
}

// Applies what the store has done: WIN_ACK for committed results, a new
// leaderboard reply, a new list of rooms on other relays.
void ApplyStoreNews(RelayServer* server) {
    // Clears this side's previous news, then swaps it with the store's, so each stored notice is
    // applied exactly once.
    TakeStoreNews(&server->results, &server->news);
    RelayState& state = server->state;
    for (const StoredNotice& notice : server->news.stored) {
        // Queues WIN_ACK for the room's members into the outbox; the flush at the end sends them.
        ResultStored(&state, notice.room, notice.serial, &server->outbox);
    }
    if (server->news.hasBoard) {
        SetLeaderboardReply(&state, server->news.board, server->news.boardLength);
    }
    if (server->news.hasRooms) {
        // Only the changes between none and some: an operator sees the
        // directory work without a line for every room.
        if (server->news.rooms.empty() != server->remoteRooms.empty()) {
            RelayLog(server->log, "directory: %zu room(s) waiting on other relays", server->news.rooms.size());
        }
        // The swap changes which vector holds the list, so the handler's pointer and count must be
        // reset right after it.
        server->remoteRooms.swap(server->news.rooms);
        state.remoteRooms = server->remoteRooms.data();
        state.remoteRoomCount = static_cast<int32_t>(server->remoteRooms.size());
    }
    // Sends the WIN_ACKs at once rather than waiting for the next batch's flush.
    FlushOutbox(&server->outbox, server);
}

// Host-order port from getsockname; StoreSettings uses it when no public port is configured.
uint16_t BoundPort(const RelayServer& server) {
    sockaddr_in address = {};
    socklen_t length = sizeof address;
    getsockname(server.socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Where the store keeps this relay's results and rooms, from the options
// and the port the socket got.
ResultStoreSettings StoreSettings(const RelayServer& server, const RelayOptions& options) {
    ResultStoreSettings settings;
    settings.target = options.dbPath;
    settings.log = server.log;
    const uint32_t publicAddress =
        options.publicAddress ? options.publicAddress : (options.bindAddress ? options.bindAddress : 0x7F000001u);
    const uint16_t publicPort = options.publicPort ? options.publicPort : BoundPort(server);
    char address[MaxAddressTextBytes] = {};
    FormatAddress(publicAddress, address);
    settings.address = std::string(address) + ":" + std::to_string(publicPort);
    settings.relayId = options.relayId.empty() ? settings.address : options.relayId;
    settings.spoolPath = options.spoolPath;
    // The default spool for a Postgres target is a file in the working directory named after the
    // bound port. For any other target it is the database path plus ".spool", for example
    // "wins.db" gives "wins.db.spool".
    if (settings.spoolPath.empty()) {
        settings.spoolPath = IsPostgresTarget(options.dbPath)
                                 ? "kraterra-relay-" + std::to_string(BoundPort(server)) + ".spool"
                                 : options.dbPath + ".spool";
    }
    // Wall-clock time, unlike NowMs. ToPairing copies it into every result as started.
    timeval now = {};
    gettimeofday(&now, nullptr);
    settings.startedMs = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
    return settings;
}

// The socket is bound before anything is created on disk, so a relay that
// cannot listen (the port is taken) leaves no database file behind.
bool StartUp(RelayServer* server, const RelayOptions& options) {
    // The moderator file is optional, but when one is named, a load failure stops start-up with
    // the loader's message.
    if (!options.moderatorsPath.empty()) {
        std::string error;
        if (!LoadModerators(options.moderatorsPath.c_str(), &server->moderators, server->log, &error)) {
            RelayLog(server->log, "%s", error.c_str());
            return false;
        }
        RelayLog(server->log, "%d moderator grant(s) from %s", server->moderators.count,
                 options.moderatorsPath.c_str());
    }
    if (!OpenSocket(server, options)) {
        return false;
    }
    std::string error;
    // Needs the bound socket, since the public port may come from it.
    const ResultStoreSettings storeSettings = StoreSettings(*server, options);
    if (!StartResultStore(&server->results, storeSettings, &error)) {
        RelayLog(server->log, "%s", error.c_str());
        return false;
    }
    const WinStore& db = server->results.db;
    // Postgres gets no remark. A file database is reported as read-only, as using WAL, or as
    // syncing every commit without WAL.
    const char* mode = db.kind == StoreKind::Postgres
                           ? ""
                           : (db.readOnly ? " (read-only: results wait in the spool until it can be written)"
                                          : (db.wal ? " (WAL)" : " (WAL not available here; every commit is still synced)"));
    RelayLog(server->log, "database %s%s, spool %s, relay %s at %s", RedactTarget(options.dbPath).c_str(), mode,
             storeSettings.spoolPath.c_str(), storeSettings.relayId.c_str(), storeSettings.address.c_str());
    RelaySettings settings;
    // The options give seconds; for example 7.5 becomes 7500 ms, truncated toward zero.
    settings.memberTimeoutMs = static_cast<int64_t>(options.memberTimeout * 1000.0);
    settings.waitingTimeoutMs = static_cast<int64_t>(options.waitingTimeout * 1000.0);
    settings.ratePerSecond = options.ratePerSecond;
    settings.burst = options.burst;
    settings.minCountedMatchMs = static_cast<int64_t>(options.minMatch * 1000.0);
    // The handler keeps a pointer to server->moderators, which lives as long as the server.
    if (!InitRelayState(&server->state, settings, &server->moderators, server->log)) {
        RelayLog(server->log, "out of memory for the room tables");
        return false;
    }
    // Set before the first ApplyStoreNews, which queues and flushes through this outbox.
    server->outbox.flush = FlushOutbox;
    server->outbox.flushContext = server;
    // Picks up the leaderboard that StartResultStore already read, so the first
    // LEADERBOARD_REQUEST has an answer.
    ApplyStoreNews(server);
    // Must run before the first recvmmsg in RunRelayServer.
    PrepareReceive(server);
    LogListening(*server, options);
    return true;
}

// Also runs after a failed StartUp. The socket is closed only if it was opened, and
// StopResultStore joins its thread only if one was started.
void ShutDown(RelayServer* server) {
    if (server->socket >= 0) {
        close(server->socket);
        server->socket = -1;
    }
    // Stopping makes the store thread try a final commit of pending results before it is joined.
    StopResultStore(&server->results);
    FreeRelayState(&server->state);
}

// Hands one received batch to the handler, then sends what it queued.
void HandleBatch(RelayServer* server, int32_t count, int64_t nowMs) {
    for (int32_t i = 0; i < count; ++i) {
        const msghdr& header = server->receiveHeaders[i].msg_hdr;
        const sockaddr_in& from = server->receiveFrom[i];
        // Skips any entry whose source is not a complete IPv4 address.
        if (header.msg_namelen < sizeof from || from.sin_family != AF_INET) {
            continue;
        }
        int32_t length = static_cast<int32_t>(server->receiveHeaders[i].msg_len);
        // MSG_TRUNC means the datagram was longer than its buffer. A length of MaxDatagramBytes +
        // 1 (1025) makes the handler drop it whole rather than read a cut message.
        if (header.msg_flags & MSG_TRUNC) {
            length = MaxDatagramBytes + 1;  // longer than the buffer: dropped whole
        }
        // The handler works with address and port in host order.
        const RelayEndpoint endpoint{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
        HandleRelayDatagram(&server->state, endpoint, server->receiveBuffers[i], length, nowMs, &server->outbox);
    }
    // One flush per batch, so the replies to up to 64 datagrams go out in as few sendmmsg calls as
    // possible.
    FlushOutbox(&server->outbox, server);
    PrepareReceive(server);
    // Passes the results and room changes settled in this batch to the store thread.
    HandOver(server);
}

}  // namespace

int RunRelayServer(const RelayOptions& options, const volatile std::sig_atomic_t* stopRequested, FILE* log) {
    // Heap-allocated: the struct's buffers are too large for a comfortable stack frame, and its
    // address must stay fixed for the outbox callback.
    auto server = std::make_unique<RelayServer>();
    server->log = log;
    if (!StartUp(server.get(), options)) {
        // Even a partial start-up is undone before returning 1.
        ShutDown(server.get());
        return 1;
    }
    // The option is in seconds; zero or less turns periodic stats off (see the check below).
    const int64_t statsIntervalMs = static_cast<int64_t>(options.statsInterval * 1000.0);
    int64_t nextSweepMs = NowMs() + SweepIntervalMs;
    int64_t nextStatsMs = NowMs() + statsIntervalMs;
    // Due at once, so the first iteration already applies the store's news.
    int64_t nextNewsMs = NowMs();
    while (!*stopRequested) {
        // MSG_DONTWAIT never blocks. With nothing waiting it fails (EAGAIN), and the poll below
        // does the waiting.
        const int received =
            recvmmsg(server->socket, server->receiveHeaders, ReceiveBatch, MSG_DONTWAIT, nullptr);
        int64_t nowMs = NowMs();
        bool newsWaiting = false;
        if (received > 0) {
            HandleBatch(server.get(), received, nowMs);
        } else if (received < 0 && errno != EINTR) {
            // Nothing waiting (or a transient error): sleep until a datagram,
            // news from the store or the next sweep.
            pollfd waitFor[2] = {{server->socket, POLLIN, 0}, {server->results.eventFd, POLLIN, 0}};
            // Waits until the next sweep, clamped to between 1 and SweepIntervalMs. For example, a
            // sweep 30 ms away waits 30 ms, and an overdue sweep waits 1 ms. A datagram or a
            // signal on the store's event descriptor ends the wait earlier.
            const int64_t waitMs = std::max<int64_t>(1, std::min<int64_t>(nextSweepMs - nowMs, SweepIntervalMs));
            poll(waitFor, 2, static_cast<int>(waitMs));
            // Only known after a poll. While every recvmmsg returns datagrams, news is picked up
            // by the NewsCheckMs timer instead.
            newsWaiting = (waitFor[1].revents & POLLIN) != 0;
            nowMs = NowMs();
        }
        if (newsWaiting || nowMs >= nextNewsMs) {
            ApplyStoreNews(server.get());
            nextNewsMs = nowMs + NewsCheckMs;
        }
        if (nowMs >= nextSweepMs) {
            // Looks for silent members, then sends what the sweep queued and hands its settled
            // results to the store.
            SweepRelay(&server->state, nowMs, &server->outbox);
            FlushOutbox(&server->outbox, server.get());
            HandOver(server.get());
            nextSweepMs = nowMs + SweepIntervalMs;
        }
        if (statsIntervalMs > 0 && nowMs >= nextStatsMs) {
            LogStats(*server);
            nextStatsMs = nowMs + statsIntervalMs;
        }
    }
    LogStats(*server);
    // Read before ShutDown frees the handler state.
    const int32_t openRooms = server->state.roomCount;
    // Passes the last settled results to the store, so its final round can commit them or spool
    // them before the thread stops.
    HandOver(server.get());
    ShutDown(server.get());
    RelayLog(log, "stopped: %d room(s) dropped, database closed", openRooms);
    return 0;
}
