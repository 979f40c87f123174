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
// Talking to the relay (its side is documented in server/relay_wire.h):
//
//     JOIN ANY Bob 000000000000 18 2     first request of a search: no token yet; the
//                                        last word is ProtocolVersion (net/protocol.h)
//     TOKEN 9d41c07a3e55                 the relay's answer: the token of our address
//     JOIN ANY Bob 9d41c07a3e55 18 2     the request again, now with the token
//     NO_ROOM 18 | ROOM_JOINED ROOM4821 203.0.113.7 18 e04a77c3915d2b06
//                                        the last word is our session secret
//     REDIRECT 203.0.113.9:7778 18       the open room waits on another relay of
//                                        the same service: the search goes on
//                                        there, from the zero token
//     HOST ROOM4821 Bob 9d41c07a3e55 18 2  after NO_ROOM; answered
//                                        WAITING ROOM4821 18 e04a77c3915d2b06, or
//                                        ROOM_TAKEN ROOM4821 18 (we pick another name)
//     VERSION 3 | TOO_MANY 18            refusals the lobby shows
//     @e04a77c3915d2b06 HEARTBEAT ROOM4821 18
//                                        once a second in a confirmed room; ALIVE, or
//                                        GONE e04a77c3915d2b06 ROOM4821 18 when the relay
//                                        does not know us (it restarted);
//                                        MODERATOR instead of ALIVE to a member the
//                                        relay's moderator grants name (name and
//                                        address); the only thing that lets this
//                                        game use the cheat commands online
//     @e04a77c3915d2b06 WIN              repeated until WIN_ACK; the loser's game
//     @e04a77c3915d2b06 LOSE             answers WIN once it agrees, repeated until
//                                        WIN_ACK (the relay has settled the result)
//     MOVE 77ab01c4d9e2                  our datagrams came from a new address (a
//     @e04a77c3915d2b06 MOVED 77ab01c4d9e2  router changed our port): proof that we
//                                        receive there
//
// Once the relay has given us a secret every datagram we send, to the relay
// or through it to the peer, starts with the session prefix "@" + secret +
// " "; the relay strips it before forwarding, so the peer's lines arrive
// without it. LeaveRoom forgets the secret.
//
// The last word of HOST and JOIN is the search's request number: every
// search takes a new one, and HOST and JOIN are repeated every
// LobbyResendInterval until answered. Answers that carry another number
// than the current search's, or that come when no search is running, belong
// to a search this game has given up and change nothing. The peer's lobby
// signals (READY, ACK_READY, LAUNCH_READY, LAUNCH_ACK, SEED_ACK) and the
// relay's HOST_LEFT and PLAYER_LEFT count only while paired.
//
// Threads: the main thread (every state, every send of a match message), the
// receive thread (classification, the answers "LAUNCH_ACK" and "ACK_READY",
// acknowledgement removal, the leaderboard reply) and the keep-alive thread
// (heartbeats, and the relay's silence measured on the wall clock, so a frame
// loop that stalls for seconds neither stops the heartbeats nor counts as
// silence). The keep-alive step holds keepLock while it reads the room under
// roomLock; no other code path holds two of the client's locks at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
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
constexpr float ServerSilenceLimit = 7.0f;       // seconds without a datagram while talking to the relay
// Lines the inbox keeps for the main thread. Nothing drains it outside a
// battle, so a flood from the server's address would otherwise grow it
// without end; beyond this the oldest line is dropped and counted.
constexpr size_t InboxCapacity = 1024;
constexpr float LobbyResendInterval = 0.5f;      // seconds between repeats of an unanswered HOST or JOIN
constexpr float WinResendInterval = 0.5f;        // seconds between repeats of WIN until WIN_ACK
constexpr float HeartbeatInterval = 1.0f;        // seconds between heartbeats in a confirmed room
constexpr float ProbeInterval = 0.25f;           // seconds between heartbeats once the relay is quiet
constexpr float ProbeAfterSilence = 2.0f;        // seconds of silence that start the faster heartbeats
constexpr size_t RelayTokenChars = 12;           // hex digits of the relay's address token
constexpr int32_t MaxRelayEndpoints = 8;         // relays listed in the setting plus those redirected to
constexpr std::chrono::milliseconds KeepAliveStep{100};  // wall-clock time between keep-alive steps

// Reliable identifiers remembered for spotting repeats: the most recent this
// many. A peer's repeats stop ReliableMaxResends intervals after the first
// copy, far fewer messages than this; an older identifier is forgotten, so the
// record stays this size whatever a peer sends in a long match.
constexpr size_t AckIdWindowSize = 1024;

// What the lobby is waiting for the relay to answer.
enum LobbyRequest : int32_t { NoRequest = 0, JoinRequest = 1, HostRequest = 2 };

// Why the relay turned the current search down; the lobby shows it.
enum RelayRefusal : int32_t { NoRefusal = 0, RefusedVersion = 1, RefusedBusy = 2, RefusedRoomTaken = 3 };

using NetClock = std::chrono::steady_clock;

// One reliable message sent and not yet acknowledged.
struct PendingReliable {
    std::string wireText;     // body + " ACK_ID:" + ackId, exactly as sent
    float sinceSend = 0.0f;   // seconds since the last transmission
    int32_t resendCount = 0;  // repeats done so far
    std::string ackId;        // e.g. "TURN_12"
};

// The reliable identifiers received lately: a set for the look-up and the
// same identifiers in arrival order, the oldest dropped beyond AckIdWindowSize.
struct AckIdWindow {
    std::unordered_set<std::string> ids;
    std::deque<std::string> order;  // oldest first
};

// Records ackId; false when it is already in the window (a repeat).
bool RememberAckId(AckIdWindow* window, const std::string& ackId);
bool AckIdSeen(const AckIdWindow& window, const std::string& ackId);
void ClearAckIds(AckIdWindow* window);

// The single client. Created by StartNetClient at program start, freed by
// StopNetClient at exit; the room and match flags are reset by LeaveRoom and
// ResetMatchState.
struct NetClient {
    std::vector<PendingReliable> pendingReliable;      // guarded by pendingLock
    AckIdWindow receivedAckIds;                        // main thread; cleared under inboxLock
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
    std::atomic<bool> serverLost{false};               // the relay went silent or forgot our room
    std::atomic<bool> serverHeard{false};              // a datagram from the relay arrived since the search began
    std::atomic<bool> moderatorGranted{false};         // the relay answered MODERATOR in this room
    std::atomic<bool> roomConfirmed{false};            // the relay answered this search's HOST or JOIN
    std::atomic<bool> roomPaired{false};               // ROOM_JOINED arrived for this search
    std::atomic<int32_t> lobbyRequest{NoRequest};      // the HOST or JOIN being repeated until answered
    std::atomic<uint32_t> searchSerial{0};             // request number of the current search; 0 none
    std::atomic<bool> resendRequestNow{false};         // a new token arrived: repeat the request at once
    std::atomic<bool> winPending{false};               // WIN is repeated until the relay's WIN_ACK
    std::atomic<bool> losePending{false};              // LOSE is repeated until the relay's WIN_ACK
    std::atomic<bool> resultConfirmed{false};          // WIN_ACK arrived; the battle consumes it
    std::atomic<uint64_t> sessionSecret{0};            // the relay's secret for us as a member; 0 none
    std::atomic<int32_t> refusal{NoRefusal};           // the relay turned the current search down
    std::atomic<bool> randomRoom{false};               // the room hosted was named by HostRandomRoom
    std::atomic<bool> retryRandomRoom{false};          // that name was in use: the main thread picks another
    uint32_t lastSerial = 0;                           // main thread: the last request number used
    float requestTimer = 0.0f;                         // seconds since the request was last sent
    float winTimer = 0.0f;                             // seconds since WIN was last sent
    std::string requestRoom;                           // main thread: the room word of the request
    std::string relayToken = std::string(RelayTokenChars, '0');  // guarded by roomLock
    std::string serverProblem;                         // why there is no socket, for the lobby; set at start
    float launchRetryTimer = 0.0f;                     // seconds since the last "LAUNCH_READY"
    float readyRetryTimer = 0.0f;                      // seconds since the last "READY"
    NetClock::time_point lastHeartbeatTime{};          // last heartbeat check; guarded by keepLock
    NetClock::time_point lastKeepTime{};               // previous keep-alive step; guarded by keepLock
    NetClock::time_point lastPumpTime{};               // previous PumpNetwork call
    std::string localName = "Player";
    std::string opponentName = "Enemy";
    std::string opponentIp = "unknown";                // guarded by roomLock
    std::atomic<float> serverSilence{0.0f};            // seconds since the server's last datagram
    std::string roomName;                              // guarded by roomLock; empty = no room
    int32_t ackCounter = 0;                            // next acknowledgement number; never reset
    SocketHandle socket = InvalidSocket;
    std::thread receiveThread;
    std::thread keepThread;                            // keep-alive; not started when netKeepAliveThread is off
    std::mutex keepLock;                               // guards the keep-alive times
    std::condition_variable keepWake;                  // wakes the keep-alive thread to stop
    std::atomic<bool> running{false};
    std::mutex inboxLock;                              // guards inbox (and the receivedAckIds clear)
    std::mutex roomLock;                               // guards roomName and opponentIp
    std::mutex pendingLock;                            // guards pendingReliable
    SocketAddress serverEndpoint;                      // the relay picked at start from the setting
    // Relays this client may talk to: those of the setting first, then the
    // ones REDIRECT named. A slot is written once, before the count that
    // publishes it; activeRelay names the one every datagram goes to and the
    // only source accepted.
    SocketAddress relayEndpoints[MaxRelayEndpoints];
    std::atomic<int32_t> relayEndpointCount{0};
    std::atomic<int32_t> activeRelay{0};
    int32_t listedRelays = 0;                          // endpoints that came from the setting; set at start
    std::atomic<int32_t> homeRelay{0};                 // where each new search starts; the keep-alive
                                                       // step moves it on when the relay goes silent
    char receiveBuffer[ReceiveBufferSize] = {};        // receive thread only
    std::deque<std::string> inbox;                     // forwarded lines for the main thread, at most InboxCapacity
    std::atomic<uint64_t> inboxDropped{0};             // lines dropped from a full inbox since start
    std::string serverAddress;                         // numeric address of the relay server
    uint16_t serverPort = RelayServerPort;
};

extern NetClient* netClient;  // the single client; null when none

// Where StartNetClient connects. Empty netServerAddress means the setting:
// --server HOST[:PORT], else the environment variable KRATERRA_SERVER, else
// 127.0.0.1, on port 7777 unless the setting names one. Tests point a client
// at their own address and port with these two.
extern std::string netServerAddress;
extern uint16_t netServerPort;

// Whether StartNetClient starts the keep-alive thread (the game: yes). Tests
// that step a fake clock turn it off, and PumpNetwork then does its work.
extern bool netKeepAliveThread;

// The monotonic clock PumpNetwork, LeaveRoom and StartNetClient read. Tests
// replace it to step time without sleeping; null means steady_clock::now.
extern NetClock::time_point (*netClockNow)();

// The relay server setting in use: launchOptions.serverHost, else KRATERRA_SERVER, else 127.0.0.1.
// It may list several relays of one service, separated by commas.
std::string RelayServerSetting();
// Splits a setting of relays separated by commas into hosts and ports, each
// as SplitServerSetting reads it. False (and *error set) when any is bad.
bool SplitServerList(const std::string& setting, std::vector<std::string>* hosts, std::vector<uint16_t>* ports,
                     std::string* error);
// Splits a server setting into host and port: "host", "host:port", "[v6]",
// "[v6]:port", or a bare IPv6 address (more than one colon, no port). The
// port defaults to RelayServerPort. False (and *error set) for an empty host
// or a port that is not 1 to 65535.
bool SplitServerSetting(const std::string& setting, std::string* host, uint16_t* port, std::string* error);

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
// "READY" and "LAUNCH_READY" repeats; the heartbeat and server-silence
// detection too when there is no keep-alive thread.
void PumpNetwork();

// The battle's win: sends "WIN" and repeats it until the relay's WIN_ACK.
void ClaimWin();
// The battle agrees it lost: sends "LOSE" and repeats it until WIN_ACK.
void ConfirmLoss();

// Rooms (main thread).
void HostRoom(const std::string& room);
void JoinRoom(const std::string& room);  // "ANY" = any open room; starts a new search
void HostRandomRoom();                   // only when noRoomFound is set
// What the lobby shows under its title when the relay cannot be used: the
// start-up problem, or the relay's refusal of the current search; "" none.
std::string LobbyProblem();
void LeaveRoom();
void ResetMatchState();
