// The network client: one UDP socket talking to the relay server, a receive
// thread that classifies the server's datagrams, reliable delivery with
// acknowledgement identifiers, rooms and the launch handshake.
//
// Every message is one text alone in one datagram: no length prefix, no
// terminator. Reliable messages travel as body + " ACK_ID:" + identifier, e.g.
//
//     TURN_CHANGE 0 100.000000 20.000000 ACK_ID:TURN_12
//
// and the receiver answers every copy with "ACK TURN_12".
//
// Threads: the main thread (every state, every send of a match message) and the
// receive thread (classification, the answers "LAUNCH_ACK" and "ACK_READY",
// acknowledgement removal, the leaderboard reply). No code path holds two of
// the client's locks at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "net/socket_layer.h"

constexpr uint16_t RelayServerPort = 7777;
constexpr size_t ReceiveBufferSize = 1024;   // bytes; a longer datagram is dropped whole
constexpr float ReliableResendInterval = 0.5f;  // seconds; a repeat needs strictly more
constexpr int32_t ReliableMaxResends = 10;       // repeats after the first send
constexpr float ReadyResendInterval = 0.5f;      // seconds; "READY" repeats at or above it
constexpr float LaunchResendInterval = 0.2f;     // seconds; "LAUNCH_READY" repeats at or above it
constexpr float ServerSilenceLimit = 7.0f;       // seconds without a datagram in a synchronised match
// Lines the inbox keeps for the main thread. Nothing drains it outside a
// battle, so a flood from the server's address would otherwise grow it
// without end; beyond this the oldest line is dropped and counted.
constexpr size_t InboxCapacity = 1024;

using NetClock = std::chrono::steady_clock;

// One reliable message sent and not yet acknowledged.
struct PendingReliable {
    std::string wireText;     // body + " ACK_ID:" + ackId, exactly as sent
    float sinceSend = 0.0f;   // seconds since the last transmission
    int32_t resendCount = 0;  // repeats done so far
    std::string ackId;        // e.g. "TURN_12"
};

// The single client. Created by StartNetClient at program start, freed by
// StopNetClient at exit; the room and match flags are reset by LeaveRoom and
// ResetMatchState.
struct NetClient {
    std::vector<PendingReliable> pendingReliable;      // guarded by pendingLock
    std::unordered_set<std::string> receivedAckIds;    // main thread; cleared under inboxLock
    bool seedSent = false;                             // main thread: SEED sent in this match
    std::atomic<bool> isHost{false};                   // this client created the room
    std::atomic<bool> noRoomFound{false};              // server answered "NO_ROOM"
    std::atomic<bool> inRoom{false};                   // in a room, paired or waiting
    std::atomic<bool> opponentJoined{false};           // host: a player joined the room
    std::atomic<bool> opponentLeft{false};             // opponent left or the server went silent
    std::atomic<bool> readyAcked{false};               // host: "ACK_READY" arrived
    std::atomic<bool> readyReceived{false};            // joiner: "READY" arrived
    std::atomic<bool> launchConfirmed{false};          // "LAUNCH_READY" or "LAUNCH_ACK" arrived
    std::atomic<bool> worldSynced{false};              // both sides built the same world
    std::atomic<bool> seedAcked{false};                // host: "SEED_ACK" arrived
    std::atomic<bool> readyRetrying{false};            // host repeats "READY" until acknowledged
    std::atomic<bool> launchRetrying{false};           // "LAUNCH_READY" repeats until acknowledged
    std::atomic<bool> opponentWon{false};              // the peer reported "WIN"
    float launchRetryTimer = 0.0f;                     // seconds since the last "LAUNCH_READY"
    float readyRetryTimer = 0.0f;                      // seconds since the last "READY"
    NetClock::time_point lastHeartbeatTime{};          // last heartbeat check
    NetClock::time_point lastPumpTime{};               // previous PumpNetwork call
    std::string localName = "Player";
    std::string opponentName = "Enemy";
    std::string opponentIp = "unknown";                // guarded by roomLock
    std::atomic<float> serverSilence{0.0f};            // seconds since the server's last datagram
    std::string roomName;                              // guarded by roomLock; empty = no room
    int32_t ackCounter = 0;                            // next acknowledgement number; never reset
    SocketHandle socket = InvalidSocket;
    std::thread receiveThread;
    std::atomic<bool> running{false};
    std::mutex inboxLock;                              // guards inbox (and the receivedAckIds clear)
    std::mutex roomLock;                               // guards roomName and opponentIp
    std::mutex pendingLock;                            // guards pendingReliable
    SocketAddress serverEndpoint;                      // every datagram goes here; the only source accepted
    char receiveBuffer[ReceiveBufferSize] = {};        // receive thread only
    std::deque<std::string> inbox;                     // forwarded lines for the main thread, at most InboxCapacity
    std::atomic<uint64_t> inboxDropped{0};             // lines dropped from a full inbox since start
    std::string serverAddress;                         // dotted IPv4 address of the relay server
    uint16_t serverPort = RelayServerPort;
};

extern NetClient* netClient;  // the single client; null when none

// Where StartNetClient connects. Empty netServerAddress means the setting:
// --server HOST, else the environment variable KRATERRA_SERVER, else 127.0.0.1.
// The game never changes netServerPort; tests point a client at their own port.
extern std::string netServerAddress;
extern uint16_t netServerPort;

// The monotonic clock PumpNetwork, LeaveRoom and StartNetClient read. Tests
// replace it to step time without sleeping; null means steady_clock::now.
extern NetClock::time_point (*netClockNow)();

// The relay server host in use: launchOptions.serverHost, else KRATERRA_SERVER, else 127.0.0.1.
std::string RelayServerSetting();

// Opens the socket, starts the receive thread and writes the start-up line.
// Always returns a client; without a socket it stays harmlessly unusable.
NetClient* StartNetClient();
// Stops the receive thread promptly, closes the socket, frees the client and
// clears netClient when it pointed at it.
void StopNetClient(NetClient* client);

// One datagram to the server, unacknowledged. Nothing when there is no client or socket.
void SendPlain(const std::string& text);
// The same for a text that is not a std::string (senders format into a stack buffer).
void SendPlainText(const char* text, size_t length);
// The oldest forwarded line, removed from the inbox; "" when the inbox is empty.
std::string PopInbox();

// Sends body + " ACK_ID:" + ackId once and remembers it for repeating until
// "ACK " + ackId arrives or it has been repeated ReliableMaxResends times.
void SendReliable(const std::string& body, const std::string& ackId);
// The next acknowledgement identifier: prefix + ackCounter, then ackCounter + 1.
std::string NextAckId(const char* prefix);

// How many reliable messages whose identifier starts with prefix still wait
// for their acknowledgement (neither acknowledged nor given up).
size_t PendingReliableCount(const char* prefix);

// The receiver's duty for one line taken from the inbox, before any other
// interpretation. A line carrying " ACK_ID:" is acknowledged (every copy); a
// duplicate is dropped (and a duplicate SEED answered with "SEED_ACK" while
// seedAcked is clear). Returns true when *body should be processed: the line
// without its acknowledgement suffix, or the whole line when it has none.
bool AcceptReliableLine(const std::string& line, std::string* body);

// Per-frame housekeeping of the main thread: repeats of reliable messages,
// "READY" and "LAUNCH_READY" repeats, the heartbeat, server-silence detection.
void PumpNetwork();

// Rooms (main thread).
void HostRoom(const std::string& room);
void JoinRoom(const std::string& room);  // "ANY" = any open room
void HostRandomRoom();                   // only when noRoomFound is set
void LeaveRoom();
void ResetMatchState();
