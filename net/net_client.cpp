/*
 * Runs the game's client side of a UDP relay protocol: it finds or hosts a two-player room through
 * a relay, keeps the room alive with heartbeats, forwards peer text through an inbox, and resends
 * messages until they are acknowledged. A receive thread reads datagrams from the active relay and
 * dispatches server keywords to handlers that flip atomic flags on the shared NetClient; every
 * other line goes to a bounded inbox that PopInbox drains. PumpNetwork, called from the frame
 * loop, drives lobby, reliable, READY, LAUNCH and WIN resends. A keep-alive thread, or PumpNetwork
 * when that thread is absent, sends heartbeats and declares the relay lost after enough silence.
 * Room strings and the token are guarded by roomLock, and the inbox by inboxLock.
 */
#include "net/net_client.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string_view>
#include <system_error>

#include <sodium.h>

#include "app/options.h"
#include "net/leaderboard.h"
#include "net/protocol.h"

// The one client the free send, room and pump functions act on; each of them does nothing while it
// is null, and StopNetClient clears it when it stops that client.
NetClient* netClient = nullptr;
// When non-empty, StartNetClient uses this host and netServerPort as the only relay and skips the
// setting and its list.
std::string netServerAddress;
uint16_t netServerPort = RelayServerPort;
// Optional clock override; when null, Now reads NetClock itself, so every timer in this file can
// be driven from outside.
NetClock::time_point (*netClockNow)() = nullptr;
// Cleared before StartNetClient to run KeepAlive from PumpNetwork instead of a thread of its own.
bool netKeepAliveThread = true;

namespace {

constexpr uint64_t InboxDropReport = 10000;  // dropped lines between two console reports

// Every time used for heartbeats, silence and resend timers comes through here so that an
// installed netClockNow replaces the real clock everywhere.
NetClock::time_point Now() { return netClockNow != nullptr ? netClockNow() : NetClock::now(); }

// Console lines go out whole and at once, from either thread.
void Log(const std::string& line) {
    // A single fputs per line keeps a line from the receive thread and one from the frame loop
    // from mixing mid-line; the flush makes it visible at once.
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

// The relay every datagram goes to, and the only source accepted.
const SocketAddress& ActiveRelay(const NetClient* client) {
    // activeRelay indexes relayEndpoints and can be changed by a REDIRECT on the receive thread;
    // the acquire load pairs with the release stores there, so the endpoint written before the
    // switch is seen.
    return client->relayEndpoints[client->activeRelay.load(std::memory_order_acquire)];
}

// The 16 hex digits of a session secret.
std::string SecretText(uint64_t secret) {
    char text[SessionSecretChars + 1] = {};
    // Zero-padded lowercase hex, so the text always has SessionSecretChars digits and TakeSecret's
    // parser reads it back to the same value.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(secret));
    return text;
}

// Every datagram goes out with our session prefix once the relay gave us a secret.
void SendOn(NetClient* client, const char* text, size_t length) {
    // A client whose start failed has no socket; sends are then silently skipped rather than
    // reported.
    if (client->socket == InvalidSocket) {
        return;
    }
    // Before a WAITING or ROOM_JOINED delivers a secret, and again after LeaveRoom stores zero,
    // text goes out bare with no length cap.
    const uint64_t secret = client->sessionSecret.load();
    if (secret == 0) {
        SocketSendTo(client->socket, text, length, ActiveRelay(client));
        return;
    }
    char datagram[SessionPrefixBytes + ReceiveBufferSize];
    // With a secret, the payload must fit ReceiveBufferSize; a longer one is dropped rather than
    // truncated.
    if (length > ReceiveBufferSize) {
        return;  // longer than the relay takes
    }
    // Layout: marker byte, the secret's hex digits, one blank at the last prefix byte, then the
    // payload, all in one datagram.
    datagram[0] = SessionMarker;
    std::memcpy(datagram + 1, SecretText(secret).data(), SessionSecretChars);
    datagram[SessionPrefixBytes - 1] = ' ';
    std::memcpy(datagram + SessionPrefixBytes, text, length);
    SocketSendTo(client->socket, datagram, SessionPrefixBytes + length, ActiveRelay(client));
}

// A new search starts at the home relay; a token belongs to one relay only.
void ReturnToHomeRelay(NetClient* client) {
    // Only a move away from another relay resets the token; staying on the home relay keeps the
    // token it already issued.
    const int32_t home = client->homeRelay.load();
    if (client->activeRelay.load() == home) {
        return;
    }
    // The relay is switched before the token is cleared, both inside this call, so the next
    // request goes to the home relay with the placeholder token of '0' characters.
    client->activeRelay.store(home, std::memory_order_release);
    std::lock_guard<std::mutex> lock(client->roomLock);
    client->relayToken.assign(RelayTokenChars, '0');
}

void SendOn(NetClient* client, const std::string& text) { SendOn(client, text.data(), text.size()); }

// "ROOM" and four digits from the system's random source, so that games
// started in the same second do not pick the same name.
std::string RandomRoomName() {
    // randombytes_uniform(9000) yields 0 to 8999, so names run from ROOM1000 to ROOM9999; it needs
    // sodium_init, which StartNetClient calls first.
    return "ROOM" + std::to_string(1000 + randombytes_uniform(9000));
}

// The lobby's HOST or JOIN with the token we know and the search's number.
void SendLobbyRequest(NetClient* client);

// Starts sending a HOST or JOIN of the current search, repeated until answered.
// Without a socket there is nobody to ask: the lobby shows why and waits for the player.
void BeginLobbyRequest(NetClient* client, int32_t kind, const std::string& room) {
    // Every answer flag of the previous request is cleared so that an answer to an older search
    // cannot leave the lobby looking confirmed, paired or refused.
    client->requestRoom = room;
    client->roomConfirmed.store(false);
    client->moderatorGranted.store(false);
    client->roomPaired.store(false);
    // Storing NoRequest without a socket makes SendLobbyRequest and PumpNetwork's resend loop do
    // nothing, so there are no resends to nowhere.
    client->lobbyRequest.store(client->socket != InvalidSocket ? kind : NoRequest);
    client->resendRequestNow.store(false);
    client->refusal.store(NoRefusal);
    // Silence starts from zero for the new request, so a quiet spell before it does not count
    // toward ServerSilenceLimit.
    client->serverSilence.store(0.0f);
    SendLobbyRequest(client);
}

void SendLobbyRequest(NetClient* client) {
    // Called both for the first send and for every resend from PumpNetwork, so it reads the
    // current kind and token each time rather than taking them as arguments.
    const int32_t kind = client->lobbyRequest.load();
    if (kind == NoRequest) {
        return;
    }
    std::string token;
    {
        std::lock_guard<std::mutex> lock(client->roomLock);
        // The token is copied under roomLock because the receive thread rewrites it on TOKEN, MOVE
        // and REDIRECT.
        token = client->relayToken;
    }
    // Wire form: "HOST room name token serial version" or the same with JOIN, space separated, so
    // a name with blanks would shift the relay's fields.
    SendOn(client, std::string(kind == HostRequest ? "HOST " : "JOIN ") + client->requestRoom + " " +
                       client->localName + " " + token + " " + std::to_string(client->searchSerial.load()) + " " +
                       std::to_string(ProtocolVersion));
    // Resetting the timer makes PumpNetwork wait a full LobbyResendInterval after any send,
    // including one forced by a new token.
    client->requestTimer = 0.0f;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The first `count` whitespace-separated words of text; missing words are empty.
void SplitWords(const std::string& text, std::string_view* words, size_t count) {
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        while (at < text.size() && IsBlank(text[at])) {
            ++at;
        }
        size_t start = at;
        while (at < text.size() && !IsBlank(text[at])) {
            ++at;
        }
        // At the end of text start equals at, so each missing word becomes an empty view at the
        // end rather than an error.
        words[i] = std::string_view(text).substr(start, at - start);
    }
}

// The text up to the first blank; the whole text when it has none.
std::string_view FirstWord(const std::string& text) {
    size_t end = 0;
    while (end < text.size() && !IsBlank(text[end])) {
        ++end;
    }
    return std::string_view(text).substr(0, end);
}

// ---------------------------------------------------------------- receive --
// Server replies and peer signals, recognised by the first word of the
// datagram only, so a forwarded chat line that merely contains a keyword is
// never mistaken for one.

// True when an answer's request number (empty from a relay that sends none)
// is the current search's.
bool AnswersCurrentSearch(const NetClient* client, std::string_view serialWord) {
    const uint32_t current = client->searchSerial.load();
    // A serial of zero means no search is running, which LeaveRoom sets, so every answer is
    // ignored between rooms.
    if (current == 0) {
        return false;
    }
    // An empty word is accepted so that a relay that sends no request number still reaches the
    // handlers.
    if (serialWord.empty()) {
        return true;
    }
    uint64_t value = 0;
    for (char c : serialWord) {
        // Non-digits fail, and the range check before each multiply stops the value near 32 bits,
        // so long digit strings cannot overflow. With current 42, "42" and "042" match, while "4x"
        // and "43" do not.
        if (c < '0' || c > '9' || value > 0xFFFFFFFFull) {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value == current;
}

// The words of our heartbeat after its keyword: "room number".
std::string HeartbeatWords(NetClient* client) {
    std::string room;
    {
        std::lock_guard<std::mutex> lock(client->roomLock);
        room = client->roomName;
    }
    // The same words are sent in HEARTBEAT and compared in OnGone, so both must be built here.
    return room + " " + std::to_string(client->searchSerial.load());
}

// Keeps the session secret that ends WAITING and ROOM_JOINED (16 hex digits).
void TakeSecret(NetClient* client, std::string_view word) {
    // Only exactly SessionSecretChars lowercase hex digits are taken; anything else leaves the
    // previous secret in place.
    if (word.size() != static_cast<size_t>(SessionSecretChars) ||
        word.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
        return;
    }
    client->sessionSecret.store(std::strtoull(std::string(word).c_str(), nullptr, 16));
}

void OnRoomJoined(NetClient* client, const std::string& text) {
    std::string_view words[5];
    SplitWords(text, words, 5);
    // Words: keyword, room, opponent address, serial, secret. An answer for another search, or a
    // repeat after pairing, changes nothing, so a resent ROOM_JOINED does not log twice.
    if (!AnswersCurrentSearch(client, words[3]) || client->roomPaired.load()) {
        return;
    }
    TakeSecret(client, words[4]);
    std::string ip;
    {
        std::lock_guard<std::mutex> lock(client->roomLock);
        // "ANY" is what a join without a name sends, so it never replaces a known room name; an
        // empty field keeps the previous value too.
        if (!words[1].empty() && words[1] != "ANY") {
            client->roomName.assign(words[1]);
        }
        if (!words[2].empty()) {
            client->opponentIp.assign(words[2]);
        }
        ip = client->opponentIp;
    }
    // The request stops before the paired flags are set, so PumpNetwork sends no further JOIN or
    // HOST once this answer is in.
    client->lobbyRequest.store(NoRequest);
    client->roomConfirmed.store(true);
    client->roomPaired.store(true);
    // The same keyword reaches both sides: the host learns an opponent arrived, and the joiner
    // learns it is in the room.
    if (client->isHost.load()) {
        client->opponentJoined.exchange(true);
        Log("[Network] Opponent joined our room! IP: " + ip + "\n");
    } else {
        client->inRoom.exchange(true);
        Log("[Network] Joined room successfully! Opponent IP: " + ip + "\n");
    }
}

void OnWaiting(NetClient* client, const std::string& text) {
    std::string_view words[4];
    SplitWords(text, words, 4);
    // WAITING only confirms a host's room before anyone joins; a joiner ignores it, and so does a
    // host that is already paired.
    if (!AnswersCurrentSearch(client, words[2]) || !client->isHost.load() || client->roomPaired.load()) {
        return;
    }
    TakeSecret(client, words[3]);
    client->lobbyRequest.store(NoRequest);
    client->roomConfirmed.store(true);
    if (!client->inRoom.load()) {
        // inRoom is already true for a host from HostRoom; the check avoids rewriting it.
        client->inRoom.exchange(true);
    }
}

void OnNoRoom(NetClient* client, const std::string& text) {
    std::string_view words[2];
    SplitWords(text, words, 2);
    // Only a pending JOIN that is not yet in a room can end in NO_ROOM; noRoomFound is then
    // consumed by HostRandomRoom.
    if (!AnswersCurrentSearch(client, words[1]) || client->lobbyRequest.load() != JoinRequest ||
        client->inRoom.load() || client->opponentJoined.load()) {
        return;
    }
    client->lobbyRequest.store(NoRequest);
    Log("[Network] No open room found. Will create a new room.\n");
    client->noRoomFound.exchange(true);
}

// The relay's token for our address: the request goes out again with it.
void OnToken(NetClient* client, const std::string& text) {
    std::string_view words[2];
    SplitWords(text, words, 2);
    // A malformed token is ignored and the request keeps its timed resends.
    if (words[1].size() != RelayTokenChars ||
        words[1].find_first_not_of("0123456789abcdef") != std::string_view::npos) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(client->roomLock);
        client->relayToken.assign(words[1]);
    }
    // A token that arrives with no request pending is stored for the next one without sending
    // anything now.
    if (client->lobbyRequest.load() != NoRequest) {
        client->resendRequestNow.store(true);
    }
}

// "REDIRECT 203.0.113.9:7778 18": the room our JOIN may take waits on
// another relay. The search goes on there, starting from the zero token.
void OnRedirect(NetClient* client, const std::string& text) {
    std::string_view words[3];
    SplitWords(text, words, 3);
    // rfind finds the port's colon; the host part must be only digits and dots, so names and IPv6
    // text are refused.
    const size_t colon = words[1].rfind(':');
    if (!AnswersCurrentSearch(client, words[2]) || client->lobbyRequest.load() != JoinRequest ||
        client->inRoom.load() || colon == std::string_view::npos || colon == 0 ||
        words[1].substr(0, colon).find_first_not_of("0123456789.") != std::string_view::npos) {
        return;
    }
    const std::string_view portText = words[1].substr(colon + 1);
    // At most five digits before stoul keeps the conversion in range; 0 and values above 65535
    // fail. "7778" passes, while "70000" and "0" do not.
    if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoul(std::string(portText)) < 1 || std::stoul(std::string(portText)) > 65535) {
        return;
    }
    SocketAddress target;
    if (!SocketMakeAddress(std::string(words[1].substr(0, colon)), static_cast<uint16_t>(std::stoul(std::string(portText))),
                           &target) ||
        SocketAddressFamily(target) != SocketAddressFamily(client->serverEndpoint)) {
        return;
    }
    const int32_t count = client->relayEndpointCount.load(std::memory_order_acquire);
    int32_t index = 0;
    // A relay already in the list is reused by index, so repeated redirects to it do not grow the
    // list.
    while (index < count && !SocketSameEndpoint(client->relayEndpoints[index], target)) {
        ++index;
    }
    if (index == count) {
        if (count == MaxRelayEndpoints) {
            Log("[Network] Too many relays; redirect to " + std::string(words[1]) + " ignored.\n");
            return;
        }
        // The endpoint is written before the release store of the count, so a reader that sees the
        // new count also sees the endpoint.
        client->relayEndpoints[index] = target;
        client->relayEndpointCount.store(count + 1, std::memory_order_release);
    }
    {
        std::lock_guard<std::mutex> lock(client->roomLock);
        // A token belongs to the relay that issued it, so the new relay is asked with the
        // placeholder and will answer TOKEN.
        client->relayToken.assign(RelayTokenChars, '0');
    }
    // From this store on, HandleDatagram accepts datagrams only from the new relay.
    client->activeRelay.store(index, std::memory_order_release);
    // PumpNetwork sends the JOIN to the new relay on its next call instead of waiting for the
    // resend interval.
    client->resendRequestNow.store(true);
    Log("[Network] The open room waits on relay " + std::string(words[1]) + "; asking there.\n");
}

// The relay does not know the secret and room our heartbeat named: it
// restarted or removed us. Only our own heartbeat's words count, secret and
// all, so a GONE someone else provoked changes nothing.
void OnGone(NetClient* client, const std::string& text) {
    const uint64_t secret = client->sessionSecret.load();
    // The expected tail is "secret room serial" with a secret, or "room serial" without one,
    // matching what SendOn and HeartbeatWords put into our own heartbeat.
    const std::string words = (secret != 0 ? SecretText(secret) + " " : std::string()) + HeartbeatWords(client);
    // Offset 5 skips "GONE " and the rest must match exactly. A text shorter than 5 is ignored so
    // that compare is never given a start past the end.
    if (!client->roomConfirmed.load() || text.size() < 5 || text.compare(5, std::string::npos, words) != 0) {
        return;
    }
    client->roomConfirmed.store(false);
    client->moderatorGranted.store(false);
    client->roomPaired.store(false);
    // The same flags as KeepAlive's silence limit are set, so the game handles a lost room and an
    // unreachable relay the same way.
    client->serverLost.exchange(true);
    client->opponentLeft.exchange(true);
    client->inRoom.exchange(false);
    Log("[Network] The server no longer knows our room.\n");
}

// The relay heard our secret from an address it does not know us by: our
// router gave us a new port. Answering from here proves we receive here.
void OnMove(NetClient* client, const std::string& text) {
    std::string_view words[2];
    SplitWords(text, words, 2);
    // Without a secret there is no session for the relay to move, so a MOVE is ignored.
    if (client->sessionSecret.load() == 0 || words[1].size() != RelayTokenChars ||
        words[1].find_first_not_of("0123456789abcdef") != std::string_view::npos) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(client->roomLock);
        client->relayToken.assign(words[1]);  // the token of our new address
    }
    // SendOn adds the session prefix, so the reply carries both the secret and the new token from
    // the new address.
    SendOn(client, "MOVED " + std::string(words[1]));
}

// The relay turned our HOST or JOIN down; the lobby shows why.
void Refuse(NetClient* client, RelayRefusal why, const std::string& line) {
    client->lobbyRequest.store(NoRequest);
    // exchange returns the previous reason, so refusals to repeated requests for the same reason
    // log once; a new reason logs again.
    if (client->refusal.exchange(why) != why) {
        Log("[Network] " + line + "\n");
    }
}

void OnVersion(NetClient* client, const std::string& text) {
    std::string_view words[2];
    SplitWords(text, words, 2);
    // Any pending request is refused regardless of serial, since the version mismatch holds for
    // every search.
    if (client->lobbyRequest.load() == NoRequest) {
        return;
    }
    Refuse(client, RefusedVersion,
           "The server speaks protocol version " + std::string(words[1]) + "; this game speaks " +
               std::to_string(ProtocolVersion) + ".");
}

void OnTooMany(NetClient* client, const std::string& text) {
    std::string_view words[2];
    SplitWords(text, words, 2);
    if (!AnswersCurrentSearch(client, words[1]) || client->lobbyRequest.load() == NoRequest) {
        return;
    }
    Refuse(client, RefusedBusy, "The server refused: too many games from our address.");
}

// A room name in use: one we picked at random is picked again, the same
// search goes on; a name the player chose is refused.
void OnRoomTaken(NetClient* client, const std::string& text) {
    std::string_view words[3];
    SplitWords(text, words, 3);
    if (!AnswersCurrentSearch(client, words[2]) || client->lobbyRequest.load() != HostRequest) {
        return;
    }
    // The new name is chosen in PumpNetwork on the frame loop, which also writes requestRoom for
    // the resend; here only the flag is raised.
    if (client->randomRoom.load()) {
        client->retryRandomRoom.store(true);
        return;
    }
    Refuse(client, RefusedRoomTaken, "The room name " + std::string(words[1]) + " is in use.");
}

void OnWinAck(NetClient* client, const std::string&) {
    // Both flags are exchanged, so either pending claim is ended by one WIN_ACK and a repeat of it
    // logs nothing.
    const bool claimed = client->winPending.exchange(false);
    const bool conceded = client->losePending.exchange(false);
    if (claimed || conceded) {
        client->resultConfirmed.store(true);
        Log("[Network] Server confirmed the result.\n");
    }
}

void OnLaunchReady(NetClient* client, const std::string&) {
    // Peer signals before pairing or after leaving are dropped, so a late one from an earlier room
    // does not start this match.
    if (!client->roomPaired.load()) {
        return;
    }
    client->launchConfirmed.exchange(true);
    // Each LAUNCH_READY is answered, so a peer whose earlier ACK was lost still stops its retries.
    SendOn(client, std::string("LAUNCH_ACK"));
    Log("[Network] Opponent confirmed launch ready.\n");
}

void OnLaunchAck(NetClient* client, const std::string&) {
    if (!client->roomPaired.load()) {
        return;
    }
    client->launchRetrying.exchange(false);
    client->launchConfirmed.exchange(true);
    Log("[Network] Launch ACK received, stopping retries.\n");
}

void OnAckReady(NetClient* client, const std::string&) {
    if (!client->roomPaired.load()) {
        return;
    }
    client->readyRetrying.exchange(false);
    client->readyAcked.exchange(true);
    Log("[Network] READY ACKed, stopping retries.\n");
}

void OnReady(NetClient* client, const std::string&) {
    // READY is meant for the joiner only; the answer lets the host stop its READY retries in
    // PumpNetwork.
    if (client->isHost.load() || !client->roomPaired.load()) {
        return;
    }
    client->readyReceived.exchange(true);
    Log("[Network] READY received -- starting countdown.\n");
    SendOn(client, std::string("ACK_READY"));
}

void OnHostLeft(NetClient* client, const std::string&) {
    // exchange(false) lets only the first HOST_LEFT of a pairing act; duplicates find roomPaired
    // already false and do nothing.
    if (client->isHost.load() || !client->roomPaired.exchange(false)) {
        return;
    }
    client->opponentLeft.exchange(true);
    client->inRoom.exchange(false);
    Log("[Network] Host left the room.\n");
}

void OnPlayerLeft(NetClient* client, const std::string&) {
    if (!client->isHost.load() || !client->roomPaired.exchange(false)) {
        return;
    }
    client->opponentLeft.exchange(true);
    client->inRoom.exchange(false);
    Log("[Network] Joiner left the room. Waiting for new player...\n");
}

void OnSeedAck(NetClient* client, const std::string&) {
    // Setting worldSynced here makes KeepAlive count relay silence for the host during the match.
    if (!client->isHost.load() || !client->roomPaired.load()) {
        return;
    }
    client->seedAcked.exchange(true);
    client->worldSynced.exchange(true);
    Log("[Network] Client confirmed seed received and terrain built.\n");
}

void OnLeaderboardData(NetClient*, const std::string& text) { ParseLeaderboard(text); }

// The relay's answer to a heartbeat: it only proves the server is there,
// which receiving it already recorded.
void OnKeepalive(NetClient*, const std::string&) {}

// "MODERATOR": the relay's answer to a heartbeat of a member its moderator
// grants name. The relay forwards no text of a peer that starts with this
// word, so only the relay can say it; it holds for the room it answers in.
void OnModerator(NetClient* client, const std::string& text) {
    // The whole datagram must be exactly the keyword, and only in a confirmed room; the exchange
    // logs once per room, and LeaveRoom clears it.
    if (text != "MODERATOR" || !client->roomConfirmed.load() || client->moderatorGranted.exchange(true)) {
        return;
    }
    Log("[Network] The server confirms moderator rights.\n");
}

struct ServerCase {
    // Compared with the entire first word, so "READY" does not match "ACK_READY" and the order of
    // the table does not matter.
    const char* keyword;  // the whole first word of the datagram
    void (*handle)(NetClient* client, const std::string& text);
};

// Scanned in order for each datagram; any first word not listed goes on to the ACK check and then
// the inbox.
constexpr ServerCase serverCases[] = {
    {"ROOM_JOINED", OnRoomJoined},   {"WAITING", OnWaiting},         {"NO_ROOM", OnNoRoom},
    {"LAUNCH_READY", OnLaunchReady}, {"LAUNCH_ACK", OnLaunchAck},    {"ACK_READY", OnAckReady},
    {"READY", OnReady},              {"HOST_LEFT", OnHostLeft},      {"PLAYER_LEFT", OnPlayerLeft},
    {"SEED_ACK", OnSeedAck},         {"LEADERBOARD_DATA", OnLeaderboardData},
    {"ALIVE", OnKeepalive},          {"TOKEN", OnToken},             {"GONE", OnGone},
    {"WIN_ACK", OnWinAck},           {"MOVE", OnMove},               {"VERSION", OnVersion},
    {"TOO_MANY", OnTooMany},         {"ROOM_TAKEN", OnRoomTaken},    {"REDIRECT", OnRedirect},
    {"MODERATOR", OnModerator},
};

// "ACK " + identifier: the peer received one of our reliable messages.
void OnAcknowledgement(NetClient* client, const std::string& text) {
    // Callers pass only text beginning with "ACK ", so the identifier starts at offset 4.
    std::string_view ackId = std::string_view(text).substr(4);
    std::lock_guard<std::mutex> lock(client->pendingLock);
    auto& pending = client->pendingReliable;
    // Every pending entry with this identifier is removed, so a duplicate ACK finds nothing and
    // changes nothing.
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [&](const PendingReliable& entry) { return entry.ackId == ackId; }),
                  pending.end());
}

void HandleDatagram(NetClient* client, const std::string& text, const SocketAddress& source) {
    // Datagrams from any endpoint other than the active relay are dropped before anything,
    // including the silence reset, so they cannot keep a dead relay looking alive.
    if (!SocketSameEndpoint(source, ActiveRelay(client))) {
        return;
    }
    // Any datagram from the relay counts as a sign of life, whatever it says.
    client->serverSilence.store(0.0f);
    client->serverHeard.store(true);
    std::string_view first = FirstWord(text);
    for (const ServerCase& serverCase : serverCases) {
        if (first == serverCase.keyword) {
            serverCase.handle(client, text);
            return;
        }
    }
    // Reached only when the first word is none of the server keywords.
    if (text.compare(0, 4, "ACK ") == 0) {
        OnAcknowledgement(client, text);
        return;
    }
    bool dropped = false;
    {
        std::lock_guard<std::mutex> lock(client->inboxLock);
        // At capacity the oldest line is dropped, so the newest peer text is always kept and the
        // inbox never grows past InboxCapacity.
        if (client->inbox.size() >= InboxCapacity) {
            client->inbox.pop_front();
            dropped = true;
        }
        client->inbox.push_back(text);
    }
    if (dropped) {
        // The first drop and then one line per InboxDropReport: a flood does
        // not become a flood of console lines.
        const uint64_t count = client->inboxDropped.fetch_add(1) + 1;
        // Reports the 1st, 10000th, 20000th drop and so on; the count covers the whole client's
        // life, since no code here resets it.
        if (count == 1 || count % InboxDropReport == 0) {
            Log("[Network] Inbox full: " + std::to_string(count) + " lines dropped so far\n");
        }
    }
}

void ReceiveLoop(NetClient* client) {
    // running and the socket are checked on every pass, so StopNetClient's shutdown ends the loop
    // after the blocked receive returns.
    while (client->running.load() && client->socket != InvalidSocket) {
        SocketAddress source;
        long length = SocketReceiveFrom(client->socket, client->receiveBuffer, ReceiveBufferSize, &source);
        // 0 after a shutdown, -1 on an error, more than the buffer for an
        // oversized datagram: all dropped, and the loop re-checks `running`.
        if (length <= 0 || static_cast<size_t>(length) > ReceiveBufferSize) {
            continue;
        }
        // receiveBuffer is used only by this thread; the datagram is copied into a string before
        // any handler runs.
        HandleDatagram(client, std::string(client->receiveBuffer, static_cast<size_t>(length)), source);
    }
}

}  // namespace

// ------------------------------------------------------------ keep-alive --
namespace {

// Heartbeats and the relay's silence, from the time elapsed since the last
// step: on the keep-alive thread every KeepAliveStep of wall-clock time, or
// from PumpNetwork when there is no such thread.
void KeepAlive(NetClient* client, NetClock::time_point now) {
    // keepLock serialises this step with LeaveRoom and StartNetClient resetting the timing fields,
    // and with the frame loop when it calls this itself.
    std::lock_guard<std::mutex> keep(client->keepLock);
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - client->lastKeepTime);
    // Nanoseconds are turned into float seconds; 16 ms elapsed gives dt of 0.016.
    const float dt = static_cast<float>(static_cast<double>(elapsed.count()) / 1000000000.0);
    client->lastKeepTime = now;

    // Heartbeats only in a room the relay has confirmed, so an answer GONE
    // always speaks of a room the relay knew; faster while the relay is quiet,
    // so a few lost datagrams are not taken for a dead relay.
    const float interval = client->serverSilence.load() >= ProbeAfterSilence ? ProbeInterval : HeartbeatInterval;
    if (now - client->lastHeartbeatTime >= std::chrono::duration<float>(interval)) {
        if (client->roomConfirmed.load() && (client->inRoom.load() || client->isHost.load())) {
            SendOn(client, "HEARTBEAT " + HeartbeatWords(client));
            Log("[Network] Sent Heartbeat\n");
        }
        // The heartbeat time advances even when no heartbeat is sent, so a freshly confirmed room
        // waits up to one interval for its first one.
        client->lastHeartbeatTime = now;
    }

    // Silence: while a request waits for its answer, in a room the relay
    // confirmed, and in a synchronised match.
    const bool talking = client->lobbyRequest.load() != NoRequest ||
                         (client->roomConfirmed.load() && (client->inRoom.load() || client->isHost.load())) ||
                         (client->inRoom.load() && client->worldSynced.load());
    // After opponentLeft is set, silence stops growing, so the limit fires once per lost room
    // rather than on every step.
    if (talking && !client->opponentLeft.load()) {
        // fetch_add returns the old value, so dt is added again to get the new total without
        // reloading.
        const float silence = client->serverSilence.fetch_add(dt) + dt;
        if (silence >= ServerSilenceLimit) {
            client->lobbyRequest.store(NoRequest);
            client->roomConfirmed.store(false);
            client->moderatorGranted.store(false);
            client->roomPaired.store(false);
            client->serverLost.exchange(true);
            client->opponentLeft.exchange(true);
            client->inRoom.exchange(false);
            Log("[Network] Server unreachable.\n");
            // The next search tries the next listed relay.
            if (client->listedRelays > 1) {
                // Only the relays listed at start rotate, not those added by redirects; with three
                // listed and home 2, the next home is 0.
                client->homeRelay.store((client->homeRelay.load() + 1) % client->listedRelays);
            }
        }
    }
}

void KeepAliveLoop(NetClient* client) {
    // The lock is held during the wait so that StopNetClient's change of running under keepLock
    // cannot slip between the check and the wait and leave the notify unheard.
    std::unique_lock<std::mutex> lock(client->keepLock);
    while (client->running.load()) {
        client->keepWake.wait_for(lock, KeepAliveStep);
        // KeepAlive takes keepLock itself and std::mutex is not recursive, so the lock is released
        // before the call and retaken for the next wait.
        lock.unlock();
        if (client->running.load()) {
            KeepAlive(client, Now());
        }
        lock.lock();
    }
}

}  // namespace

// ------------------------------------------------------------- lifecycle --

namespace {

// The picked relay first, then the other listed relays this client can reach.
void AddListedRelays(NetClient* client, const std::vector<std::string>& hosts, const std::vector<uint16_t>& ports) {
    // serverEndpoint is already resolved and chosen, so it always takes index 0 and becomes the
    // home relay when homeRelay is 0.
    client->relayEndpoints[0] = client->serverEndpoint;
    int32_t count = 1;
    // hosts[0] is skipped because it is serverEndpoint; the loop also stops at MaxRelayEndpoints.
    for (size_t i = 1; i < hosts.size() && count < MaxRelayEndpoints; ++i) {
        SocketAddress endpoint;
        if (SocketMakeAddress(hosts[i], ports[i], &endpoint) &&
            SocketAddressFamily(endpoint) == SocketAddressFamily(client->serverEndpoint)) {
            client->relayEndpoints[count++] = endpoint;
        } else {
            Log("[Network] Relay " + hosts[i] + " left out: cannot reach it from here\n");
        }
    }
    // listedRelays fixes how many entries the silence rotation cycles through; later redirects
    // append after them.
    client->listedRelays = count;
    client->relayEndpointCount.store(count, std::memory_order_release);
    if (count > 1) {
        Log("[Network] " + std::to_string(count) + " relays listed; starting with " + hosts[0] + "\n");
    }
}

}  // namespace

std::string RelayServerSetting() {
    // A launch option wins over the environment variable, and an empty value of either is passed
    // over; without both, the relay is the local machine.
    if (!launchOptions.serverHost.empty()) {
        return launchOptions.serverHost;
    }
    const char* environment = std::getenv("KRATERRA_SERVER");
    if (environment != nullptr && environment[0] != '\0') {
        return std::string(environment);
    }
    return std::string("127.0.0.1");
}

bool SplitServerList(const std::string& setting, std::vector<std::string>* hosts, std::vector<uint16_t>* ports,
                     std::string* error) {
    hosts->clear();
    ports->clear();
    // Each comma-separated entry is split by SplitServerSetting; the first bad entry fails the
    // whole list, and an empty entry fails for its empty host. "a:7000,b" gives hosts a and b with
    // ports 7000 and RelayServerPort.
    size_t start = 0;
    while (true) {
        const size_t comma = setting.find(',', start);
        std::string host;
        uint16_t port = 0;
        // For the last entry the length stays npos, which substr reads as the rest of the string.
        if (!SplitServerSetting(setting.substr(start, comma == std::string::npos ? comma : comma - start), &host, &port,
                                error)) {
            return false;
        }
        hosts->push_back(host);
        ports->push_back(port);
        if (comma == std::string::npos) {
            return true;
        }
        start = comma + 1;
    }
}

bool SplitServerSetting(const std::string& setting, std::string* host, uint16_t* port, std::string* error) {
    std::string portText;
    // Brackets allow a port after an IPv6 address: "[v6]:7000" gives host "v6" and port 7000;
    // after the bracket only a colon or the end is accepted.
    if (!setting.empty() && setting[0] == '[') {
        const size_t close = setting.find(']');
        if (close == std::string::npos || (close + 1 < setting.size() && setting[close + 1] != ':')) {
            *error = "Bad server address: " + setting;
            return false;
        }
        *host = setting.substr(1, close - 1);
        if (close + 1 < setting.size()) {
            portText = setting.substr(close + 2);
            if (portText.empty()) {
                *error = "Bad server port: " + setting;
                return false;
            }
        }
    } else if (std::count(setting.begin(), setting.end(), ':') == 1) {
        const size_t colon = setting.find(':');
        *host = setting.substr(0, colon);
        portText = setting.substr(colon + 1);
        if (portText.empty()) {
            *error = "Bad server port: " + setting;
            return false;
        }
    } else {
        *host = setting;  // a name, a dotted address or a bare IPv6 address
    }
    if (host->empty()) {
        *error = "Bad server address: " + setting;
        return false;
    }
    *port = RelayServerPort;
    if (!portText.empty()) {
        // Length is checked before stoul so that a long digit run cannot throw out of range; 1 to
        // 65535 pass.
        if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(portText) < 1 || std::stoul(portText) > 65535) {
            *error = "Bad server port: " + setting;
            return false;
        }
        *port = static_cast<uint16_t>(std::stoul(portText));
    }
    return true;
}

NetClient* StartNetClient() {
    NetClient* client = new NetClient;
    // Request numbers grow across runs too, so a relay that still holds this
    // address from an earlier run takes the first search for a new one.
    client->lastSerial = static_cast<uint32_t>(std::time(nullptr));
    std::vector<std::string> hosts = {netServerAddress};
    std::vector<uint16_t> ports = {netServerPort};
    // An explicit netServerAddress skips the setting and the list; it becomes the single relay.
    if (netServerAddress.empty()) {
        std::string error;
        if (!SplitServerList(RelayServerSetting(), &hosts, &ports, &error)) {
            client->serverProblem = error;
            Log("[Network] " + error + "\n");
            // Every failure returns the client rather than null, with serverProblem set for
            // LobbyProblem and no threads started.
            return client;
        }
    }
    // One of the listed relays, picked at random so that games spread over them.
    const size_t pick = hosts.size() > 1 ? std::random_device{}() % hosts.size() : 0;
    std::rotate(hosts.begin(), hosts.begin() + static_cast<std::ptrdiff_t>(pick), hosts.end());
    std::rotate(ports.begin(), ports.begin() + static_cast<std::ptrdiff_t>(pick), ports.end());
    const std::string host = hosts[0];
    client->serverPort = ports[0];
    client->serverAddress = host;
    client->lastHeartbeatTime = Now();
    client->lastKeepTime = client->lastHeartbeatTime;
    client->lastPumpTime = client->lastHeartbeatTime;
    // sodium_init must succeed before RandomRoomName draws from randombytes_uniform.
    if (sodium_init() < 0 || !SocketStartup()) {
        client->serverProblem = "No network";
        return client;
    }
    if (!SocketMakeAddress(host, client->serverPort, &client->serverEndpoint)) {
        // Nothing to talk to: the client stays unusable rather than sending to
        // 0.0.0.0, which this system would deliver to the local machine.
        client->serverProblem = "Cannot resolve server address: " + host;
        Log("[Network] Cannot resolve server address: " + host + "\n");
        SocketCleanup();
        return client;
    }
    const int family = SocketAddressFamily(client->serverEndpoint);
    client->socket = SocketOpenUdp(family);
    if (client->socket == InvalidSocket) {
        client->serverProblem = "No network";
        SocketCleanup();
        return client;
    }
    // Port 0 lets the system choose the local port.
    SocketBind(client->socket, 0, family);
    AddListedRelays(client, hosts, ports);
    client->serverAddress = SocketAddressText(client->serverEndpoint);
    if (client->serverAddress != host) {
        Log("[Network] Server " + host + " resolved to " + client->serverAddress + "\n");
    }

    client->running.exchange(true);
    try {
        client->receiveThread = std::thread(ReceiveLoop, client);
    } catch (const std::system_error&) {
        std::fputs("[Network] Cannot start the receive thread.\n", stdout);
        std::fflush(stdout);
        std::abort();
    }
    {
        std::lock_guard<std::mutex> keep(client->keepLock);
        // Reset again just before the keep-alive thread starts, so its first step measures from
        // here and not from before the setup.
        client->lastHeartbeatTime = Now();
        client->lastKeepTime = client->lastHeartbeatTime;
    }
    client->lastPumpTime = Now();
    if (netKeepAliveThread) {
        try {
            client->keepThread = std::thread(KeepAliveLoop, client);
        } catch (const std::system_error&) {
            // keepThread stays unjoinable, which is what makes PumpNetwork call KeepAlive itself.
            Log("[Network] No keep-alive thread: heartbeats follow the frame loop.\n");
        }
    }
    Log("[Network] Initialized. Talking to Server: " + client->serverAddress + " port " +
        std::to_string(client->serverPort) + "\n");
    return client;
}

void StopNetClient(NetClient* client) {
    if (client == nullptr) {
        return;
    }
    {
        // running is cleared under keepLock so that the keep-alive thread, between its running
        // check and its wait, cannot miss the notify that follows.
        std::lock_guard<std::mutex> keep(client->keepLock);
        client->running.exchange(false);
    }
    client->keepWake.notify_all();
    if (client->keepThread.joinable()) {
        client->keepThread.join();
    }
    // The shutdown wakes the blocked receive; the socket is closed only after
    // the thread has ended, so its handle is never reused under the thread.
    SocketShutdown(client->socket);
    if (client->receiveThread.joinable()) {
        client->receiveThread.join();
    }
    // The socket is closed and its handle set to InvalidSocket here, after the receive thread has
    // joined.
    SocketClose(client->socket);
    client->socket = InvalidSocket;
    SocketCleanup();
    // The global is cleared before the delete, so free functions called later see null and return.
    if (netClient == client) {
        netClient = nullptr;
    }
    delete client;
}

// ------------------------------------------------------------ plain sends --

void SendPlain(const std::string& text) {
    if (netClient != nullptr) {
        SendOn(netClient, text);
    }
}

void SendPlainText(const char* text, size_t length) {
    if (netClient != nullptr) {
        SendOn(netClient, text, length);
    }
}

// FIFO, oldest first. ReceiveLoop drops zero-length datagrams, so every queued line is non-empty
// and an empty return means nothing is waiting.
std::string PopInbox() {
    if (netClient == nullptr) {
        return std::string();
    }
    std::lock_guard<std::mutex> lock(netClient->inboxLock);
    if (netClient->inbox.empty()) {
        return std::string();
    }
    std::string line = std::move(netClient->inbox.front());
    netClient->inbox.pop_front();
    return line;
}

// ------------------------------------------------------ reliable delivery --

std::string NextAckId(const char* prefix) {
    if (netClient == nullptr) {
        return std::string();
    }
    // Each call gives a new id, the prefix followed by a counter that rises by one per call, such
    // as "SEED0" then "SEED1".
    std::string ackId = prefix + std::to_string(netClient->ackCounter);
    ++netClient->ackCounter;
    return ackId;
}

void SendReliable(const std::string& body, const std::string& ackId) {
    if (netClient == nullptr) {
        return;
    }
    PendingReliable entry;
    // The id rides at the end of the text after " ACK_ID:", where AcceptReliableLine on the other
    // side splits it off.
    entry.wireText = body + " ACK_ID:" + ackId;
    entry.ackId = ackId;
    // Sent once at once; the entry is queued after the send, and PumpNetwork resends it until an
    // ACK removes it or the resend limit drops it.
    SendOn(netClient, entry.wireText);
    std::lock_guard<std::mutex> lock(netClient->pendingLock);
    netClient->pendingReliable.push_back(std::move(entry));
}

size_t PendingReliableCount(const char* prefix) {
    if (netClient == nullptr) {
        return 0;
    }
    const std::string_view wanted(prefix);
    std::lock_guard<std::mutex> lock(netClient->pendingLock);
    size_t count = 0;
    for (const PendingReliable& entry : netClient->pendingReliable) {
        // A prefix match, so counting "SEED" counts every id NextAckId made with that prefix and
        // still unacknowledged.
        if (std::string_view(entry.ackId).substr(0, wanted.size()) == wanted) {
            ++count;
        }
    }
    return count;
}

bool AcceptReliableLine(const std::string& line, std::string* body) {
    static constexpr std::string_view marker = " ACK_ID:";
    // The line is split at the first " ACK_ID:"; a line without it is plain text and always
    // accepted.
    size_t at = line.size() >= marker.size() ? line.find(marker) : std::string::npos;
    if (at == std::string::npos) {
        *body = line;
        return true;
    }
    std::string ackId = line.substr(at + marker.size());
    *body = line.substr(0, at);
    if (netClient == nullptr) {
        return true;
    }
    // The ACK goes out even for a duplicate, since a repeat usually means our earlier ACK was
    // lost.
    SendOn(netClient, "ACK " + ackId);
    // A false return tells the caller to drop the duplicate body. A repeated seed, while the seed
    // is not yet acknowledged, also triggers another SEED_ACK.
    if (!RememberAckId(&netClient->receivedAckIds, ackId)) {
        if (ackId.find("SEED") != std::string::npos && !netClient->seedAcked.load()) {
            SendOn(netClient, std::string("SEED_ACK"));
        }
        return false;
    }
    return true;
}

bool RememberAckId(AckIdWindow* window, const std::string& ackId) {
    // set::insert reports a duplicate through its second field, and nothing else is changed then.
    if (!window->ids.insert(ackId).second) {
        return false;
    }
    window->order.push_back(ackId);
    // The oldest id is forgotten once more than AckIdWindowSize are held, so memory stays bounded
    // and an id that old is accepted again.
    if (window->order.size() > AckIdWindowSize) {
        window->ids.erase(window->order.front());
        window->order.pop_front();
    }
    return true;
}

bool AckIdSeen(const AckIdWindow& window, const std::string& ackId) { return window.ids.count(ackId) != 0; }

void ClearAckIds(AckIdWindow* window) {
    window->ids.clear();
    window->order.clear();
}

void PumpNetwork() {
    NetClient* client = netClient;
    if (client == nullptr) {
        return;
    }
    // One time reading serves both this call's dt and KeepAlive when there is no keep-alive
    // thread.
    const NetClock::time_point now = Now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - client->lastPumpTime);
    const float dt = static_cast<float>(static_cast<double>(elapsed.count()) / 1000000000.0);
    client->lastPumpTime = now;

    {
        std::lock_guard<std::mutex> lock(client->pendingLock);
        auto& pending = client->pendingReliable;
        // Each unacknowledged entry is resent once it has waited ReliableResendInterval, up to
        // ReliableMaxResends times.
        for (PendingReliable& entry : pending) {
            entry.sinceSend += dt;
            if (entry.sinceSend > ReliableResendInterval && entry.resendCount < ReliableMaxResends) {
                SendOn(client, entry.wireText);
                entry.sinceSend = 0.0f;
                ++entry.resendCount;
            }
        }
        // An entry is dropped as soon as it reaches the resend limit, without waiting another
        // interval for a late ACK.
        pending.erase(std::remove_if(pending.begin(), pending.end(),
                                     [](const PendingReliable& entry) {
                                         return entry.resendCount >= ReliableMaxResends;
                                     }),
                      pending.end());
    }

    // READY repeats until ACK_READY sets readyAcked or readyRetrying is cleared.
    if (client->readyRetrying.load() && !client->readyAcked.load()) {
        client->readyRetryTimer += dt;
        if (client->readyRetryTimer >= ReadyResendInterval) {
            client->readyRetryTimer = 0.0f;
            SendOn(client, "READY", 5);
        }
    }

    if (client->launchRetrying.load()) {
        client->launchRetryTimer += dt;
        if (client->launchRetryTimer >= LaunchResendInterval) {
            client->launchRetryTimer = 0.0f;
            SendOn(client, "LAUNCH_READY", 12);
        }
    }

    // A random room name that was in use: the same search hosts another.
    if (client->retryRandomRoom.exchange(false) && client->lobbyRequest.load() == HostRequest) {
        const std::string room = RandomRoomName();
        // The new name is used for both the resend and our heartbeats; the search's serial and
        // relay stay the same.
        client->requestRoom = room;
        {
            std::lock_guard<std::mutex> lock(client->roomLock);
            client->roomName = room;
        }
        SendLobbyRequest(client);
        Log("[Network] Room name in use. Now hosting: " + room + "\n");
    }

    // HOST or JOIN until the relay answers; at once when a new token came.
    if (client->lobbyRequest.load() != NoRequest) {
        client->requestTimer += dt;
        // A pending token or redirect forces a send now; otherwise the request repeats every
        // LobbyResendInterval.
        if (client->resendRequestNow.exchange(false) || client->requestTimer >= LobbyResendInterval) {
            SendLobbyRequest(client);
        }
    }

    if (client->winPending.load() || client->losePending.load()) {
        client->winTimer += dt;
        if (client->winTimer >= WinResendInterval) {
            client->winTimer = 0.0f;
            // With both flags set WIN is resent and LOSE is not; either stops when OnWinAck clears
            // them.
            if (client->winPending.load()) {
                SendOn(client, "WIN", 3);
            } else {
                SendOn(client, "LOSE", 4);
            }
        }
    }

    // An unjoinable keepThread means no keep-alive thread runs, so heartbeats and silence advance
    // with the frame loop.
    if (!client->keepThread.joinable()) {
        KeepAlive(client, now);
    }
}

void ClaimWin() {
    NetClient* client = netClient;
    if (client == nullptr) {
        return;
    }
    // Sent once now; winTimer is reset so the first resend comes a full WinResendInterval later.
    SendOn(client, "WIN", 3);
    client->winTimer = 0.0f;
    client->winPending.store(true);
}

void ConfirmLoss() {
    NetClient* client = netClient;
    if (client == nullptr) {
        return;
    }
    SendOn(client, "LOSE", 4);
    client->winTimer = 0.0f;
    client->losePending.store(true);
}

// ------------------------------------------------------------------ rooms --

void HostRoom(const std::string& room) {
    NetClient* client = netClient;
    if (client == nullptr) {
        return;
    }
    client->isHost.exchange(true);
    // Cleared here because HostRandomRoom sets it after this call, so only its random names are
    // picked again on ROOM_TAKEN.
    client->randomRoom.store(false);
    {
        std::lock_guard<std::mutex> lock(client->roomLock);
        client->roomName = room;
    }
    // A host counts as in its room from the start, before the relay confirms it.
    client->inRoom.exchange(true);
    // A host that follows a failed join keeps that search's serial and relay; only a new search
    // takes a new serial and returns to the home relay.
    if (client->searchSerial.load() == 0) {
        client->searchSerial.store(++client->lastSerial);
        ReturnToHomeRelay(client);
    }
    BeginLobbyRequest(client, HostRequest, room);
    Log("[Network] Host Mode Active for: " + room + " as " + client->localName + "\n");
}

void JoinRoom(const std::string& room) {
    NetClient* client = netClient;
    if (client == nullptr) {
        return;
    }
    // Every join starts a new search: all lobby outcome flags are cleared, the serial is raised,
    // and the relay returns home.
    client->isHost.exchange(false);
    client->inRoom.exchange(false);
    client->noRoomFound.exchange(false);
    client->opponentJoined.exchange(false);
    client->serverLost.exchange(false);
    client->serverHeard.store(false);
    {
        std::lock_guard<std::mutex> lock(client->roomLock);
        // A join of "ANY" leaves the room name empty until ROOM_JOINED names the room, so
        // LeaveRoom before then sends no LEAVE.
        client->roomName = room == "ANY" ? std::string() : room;
    }
    client->searchSerial.store(++client->lastSerial);
    ReturnToHomeRelay(client);
    BeginLobbyRequest(client, JoinRequest, room);
    Log("[Network] Attempting to Join: " + room + " as " + client->localName + "\n");
}

void HostRandomRoom() {
    NetClient* client = netClient;
    // Acts only once per NO_ROOM: exchange consumes the flag that OnNoRoom set.
    if (client == nullptr || !client->noRoomFound.exchange(false)) {
        return;
    }
    const std::string room = RandomRoomName();
    HostRoom(room);
    client->randomRoom.store(true);
    Log("[Network] No room found. Now hosting: " + room + "\n");
}

std::string LobbyProblem() {
    NetClient* client = netClient;
    if (client == nullptr) {
        return std::string();
    }
    // A relay refusal is reported before serverProblem, which only holds start-up failures.
    switch (client->refusal.load()) {
        case RefusedVersion: return "The server runs another version of the game: please update";
        case RefusedBusy: return "Too many games from your address";
        case RefusedRoomTaken: return "That room name is in use";
        default: return client->serverProblem;
    }
}

void LeaveRoom() {
    NetClient* client = netClient;
    if (client == nullptr) {
        return;
    }
    std::string room;
    {
        std::lock_guard<std::mutex> lock(client->roomLock);
        room = client->roomName;
    }
    // The LEAVE goes out before the secret is cleared below, so it still carries the session
    // prefix.
    if (!room.empty()) {
        SendOn(client, "LEAVE " + room);
        Log("[Network] Sent LEAVE for room: " + room + "\n");
    }
    client->sessionSecret.store(0);
    client->refusal.store(NoRefusal);
    client->randomRoom.store(false);
    client->retryRandomRoom.store(false);
    client->inRoom.exchange(false);
    client->isHost.exchange(false);
    client->noRoomFound.exchange(false);
    client->readyReceived.exchange(false);
    client->opponentJoined.exchange(false);
    client->seedAcked.exchange(false);
    client->opponentLeft.exchange(false);
    client->launchConfirmed.exchange(false);
    client->worldSynced.exchange(false);
    client->serverSilence.store(0.0f);
    // Answers and signals of this room that are still on their way change nothing now.
    client->searchSerial.store(0);
    client->lobbyRequest.store(NoRequest);
    client->roomConfirmed.store(false);
    client->moderatorGranted.store(false);
    client->roomPaired.store(false);
    client->winPending.store(false);
    client->losePending.store(false);
    client->resultConfirmed.store(false);
    {
        std::lock_guard<std::mutex> lock(client->roomLock);
        client->roomName.clear();
    }
    {
        std::lock_guard<std::mutex> keep(client->keepLock);
        // Heartbeat and silence timing start afresh, so the next room's first heartbeat waits a
        // full interval.
        client->lastHeartbeatTime = Now();
        client->lastKeepTime = client->lastHeartbeatTime;
    }
    client->lastPumpTime = Now();
    {
        std::lock_guard<std::mutex> lock(client->inboxLock);
        client->inbox.clear();
    }
    Log("[Network] Session reset.\n");
}

void ResetMatchState() {
    // Resets the per-match flags and timers only; room membership, the session secret and the
    // lobby request stay as they are.
    NetClient* client = netClient;
    if (client == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(client->inboxLock);
        client->inbox.clear();
        // The inbox and the seen ack ids are cleared together under inboxLock, so a new match
        // accepts ids an earlier match already used.
        ClearAckIds(&client->receivedAckIds);
    }
    client->readyRetrying.exchange(false);
    client->launchRetrying.exchange(false);
    client->readyAcked.exchange(false);
    client->readyReceived.exchange(false);
    client->launchConfirmed.exchange(false);
    client->seedAcked.exchange(false);
    client->worldSynced.exchange(false);
    client->seedSent = false;
    client->launchRetryTimer = 0.0f;
    client->readyRetryTimer = 0.0f;
    client->opponentLeft.exchange(false);
    client->opponentJoined.exchange(false);
    client->serverSilence.store(0.0f);
    client->noRoomFound.exchange(false);
    client->winPending.store(false);
    client->losePending.store(false);
    client->resultConfirmed.store(false);
    Log("[Network] Game state reset to fresh.\n");
}
