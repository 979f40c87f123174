#include "net/net_client.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <system_error>

#include "app/crand.h"
#include "app/options.h"
#include "net/leaderboard.h"

NetClient* netClient = nullptr;
std::string netServerAddress;
uint16_t netServerPort = RelayServerPort;
NetClock::time_point (*netClockNow)() = nullptr;

namespace {

constexpr uint64_t InboxDropReport = 10000;  // dropped lines between two console reports

NetClock::time_point Now() { return netClockNow != nullptr ? netClockNow() : NetClock::now(); }

// Console lines go out whole and at once, from either thread.
void Log(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

void SendOn(NetClient* client, const char* text, size_t length) {
    if (client->socket != InvalidSocket) {
        SocketSendTo(client->socket, text, length, client->serverEndpoint);
    }
}

void SendOn(NetClient* client, const std::string& text) { SendOn(client, text.data(), text.size()); }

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

void OnRoomJoined(NetClient* client, const std::string& text) {
    if (client->opponentJoined.load()) {
        return;
    }
    std::string_view words[3];
    SplitWords(text, words, 3);
    std::string ip;
    {
        std::lock_guard<std::mutex> lock(client->roomLock);
        if (!words[1].empty() && words[1] != "ANY") {
            client->roomName.assign(words[1]);
        }
        if (!words[2].empty()) {
            client->opponentIp.assign(words[2]);
        }
        ip = client->opponentIp;
    }
    if (client->isHost.load()) {
        client->opponentJoined.exchange(true);
        Log("[Network] Opponent joined our room! IP: " + ip + "\n");
    } else {
        client->inRoom.exchange(true);
        Log("[Network] Joined room successfully! Opponent IP: " + ip + "\n");
    }
}

void OnWaiting(NetClient* client, const std::string&) {
    if (!client->inRoom.load()) {
        client->inRoom.exchange(true);
    }
}

void OnNoRoom(NetClient* client, const std::string&) {
    if (client->inRoom.load() || client->opponentJoined.load()) {
        return;
    }
    Log("[Network] No open room found. Will create a new room.\n");
    client->noRoomFound.exchange(true);
}

void OnLaunchReady(NetClient* client, const std::string&) {
    client->launchConfirmed.exchange(true);
    SendOn(client, std::string("LAUNCH_ACK"));
    Log("[Network] Opponent confirmed launch ready.\n");
}

void OnLaunchAck(NetClient* client, const std::string&) {
    client->launchRetrying.exchange(false);
    client->launchConfirmed.exchange(true);
    Log("[Network] Launch ACK received, stopping retries.\n");
}

void OnAckReady(NetClient* client, const std::string&) {
    client->readyRetrying.exchange(false);
    client->readyAcked.exchange(true);
    Log("[Network] READY ACKed, stopping retries.\n");
}

void OnReady(NetClient* client, const std::string&) {
    if (client->isHost.load()) {
        return;
    }
    client->readyReceived.exchange(true);
    Log("[Network] READY received -- starting countdown.\n");
    SendOn(client, std::string("ACK_READY"));
}

void OnHostLeft(NetClient* client, const std::string&) {
    if (client->isHost.load()) {
        return;
    }
    client->opponentLeft.exchange(true);
    client->inRoom.exchange(false);
    Log("[Network] Host left the room.\n");
}

void OnPlayerLeft(NetClient* client, const std::string&) {
    if (!client->isHost.load()) {
        return;
    }
    client->opponentLeft.exchange(true);
    client->inRoom.exchange(false);
    Log("[Network] Joiner left the room. Waiting for new player...\n");
}

void OnSeedAck(NetClient* client, const std::string&) {
    if (!client->isHost.load()) {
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

struct ServerCase {
    const char* keyword;  // the whole first word of the datagram
    void (*handle)(NetClient* client, const std::string& text);
};

constexpr ServerCase serverCases[] = {
    {"ROOM_JOINED", OnRoomJoined},   {"WAITING", OnWaiting},         {"NO_ROOM", OnNoRoom},
    {"LAUNCH_READY", OnLaunchReady}, {"LAUNCH_ACK", OnLaunchAck},    {"ACK_READY", OnAckReady},
    {"READY", OnReady},              {"HOST_LEFT", OnHostLeft},      {"PLAYER_LEFT", OnPlayerLeft},
    {"SEED_ACK", OnSeedAck},         {"LEADERBOARD_DATA", OnLeaderboardData},
    {"ALIVE", OnKeepalive},
};

// "ACK " + identifier: the peer received one of our reliable messages.
void OnAcknowledgement(NetClient* client, const std::string& text) {
    std::string_view ackId = std::string_view(text).substr(4);
    std::lock_guard<std::mutex> lock(client->pendingLock);
    auto& pending = client->pendingReliable;
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [&](const PendingReliable& entry) { return entry.ackId == ackId; }),
                  pending.end());
}

void HandleDatagram(NetClient* client, const std::string& text, const SocketAddress& source) {
    if (!SocketSameEndpoint(source, client->serverEndpoint)) {
        return;
    }
    client->serverSilence.store(0.0f);
    std::string_view first = FirstWord(text);
    for (const ServerCase& serverCase : serverCases) {
        if (first == serverCase.keyword) {
            serverCase.handle(client, text);
            return;
        }
    }
    if (text.compare(0, 4, "ACK ") == 0) {
        OnAcknowledgement(client, text);
        return;
    }
    bool dropped = false;
    {
        std::lock_guard<std::mutex> lock(client->inboxLock);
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
        if (count == 1 || count % InboxDropReport == 0) {
            Log("[Network] Inbox full: " + std::to_string(count) + " lines dropped so far\n");
        }
    }
}

void ReceiveLoop(NetClient* client) {
    while (client->running.load() && client->socket != InvalidSocket) {
        SocketAddress source;
        long length = SocketReceiveFrom(client->socket, client->receiveBuffer, ReceiveBufferSize, &source);
        // 0 after a shutdown, -1 on an error, more than the buffer for an
        // oversized datagram: all dropped, and the loop re-checks `running`.
        if (length <= 0 || static_cast<size_t>(length) > ReceiveBufferSize) {
            continue;
        }
        HandleDatagram(client, std::string(client->receiveBuffer, static_cast<size_t>(length)), source);
    }
}

}  // namespace

// ------------------------------------------------------------- lifecycle --

std::string RelayServerSetting() {
    if (!launchOptions.serverHost.empty()) {
        return launchOptions.serverHost;
    }
    const char* environment = std::getenv("KRATERRA_SERVER");
    if (environment != nullptr && environment[0] != '\0') {
        return std::string(environment);
    }
    return std::string("127.0.0.1");
}

NetClient* StartNetClient() {
    NetClient* client = new NetClient;
    client->serverPort = netServerPort;
    client->serverAddress = netServerAddress.empty() ? RelayServerSetting() : netServerAddress;
    client->lastHeartbeatTime = Now();
    client->lastPumpTime = client->lastHeartbeatTime;
    if (!SocketStartup()) {
        return client;
    }
    client->socket = SocketOpenUdp();
    if (client->socket == InvalidSocket) {
        SocketCleanup();
        return client;
    }
    SocketBind(client->socket, 0);

    const std::string host = client->serverAddress;
    if (SocketMakeAddress(host, client->serverPort, &client->serverEndpoint)) {
        client->serverAddress = SocketAddressText(client->serverEndpoint);
        if (client->serverAddress != host) {
            Log("[Network] Server " + host + " resolved to " + client->serverAddress + "\n");
        }
    } else {
        // Nothing to talk to: the client stays unusable rather than sending to
        // 0.0.0.0, which this system would deliver to the local machine.
        Log("[Network] Cannot resolve server address: " + host + "\n");
        SocketClose(client->socket);
        client->socket = InvalidSocket;
        SocketCleanup();
        return client;
    }

    client->running.exchange(true);
    try {
        client->receiveThread = std::thread(ReceiveLoop, client);
    } catch (const std::system_error&) {
        std::fputs("[Network] Cannot start the receive thread.\n", stdout);
        std::fflush(stdout);
        std::abort();
    }
    client->lastHeartbeatTime = Now();
    client->lastPumpTime = client->lastHeartbeatTime;
    Log("[Network] Initialized. Talking to Server: " + client->serverAddress + "\n");
    return client;
}

void StopNetClient(NetClient* client) {
    if (client == nullptr) {
        return;
    }
    client->running.exchange(false);
    // The shutdown wakes the blocked receive; the socket is closed only after
    // the thread has ended, so its handle is never reused under the thread.
    SocketShutdown(client->socket);
    if (client->receiveThread.joinable()) {
        client->receiveThread.join();
    }
    SocketClose(client->socket);
    client->socket = InvalidSocket;
    SocketCleanup();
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
    std::string ackId = prefix + std::to_string(netClient->ackCounter);
    ++netClient->ackCounter;
    return ackId;
}

void SendReliable(const std::string& body, const std::string& ackId) {
    if (netClient == nullptr) {
        return;
    }
    PendingReliable entry;
    entry.wireText = body + " ACK_ID:" + ackId;
    entry.ackId = ackId;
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
        if (std::string_view(entry.ackId).substr(0, wanted.size()) == wanted) {
            ++count;
        }
    }
    return count;
}

bool AcceptReliableLine(const std::string& line, std::string* body) {
    static constexpr std::string_view marker = " ACK_ID:";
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
    SendOn(netClient, "ACK " + ackId);
    if (netClient->receivedAckIds.count(ackId) != 0) {
        if (ackId.find("SEED") != std::string::npos && !netClient->seedAcked.load()) {
            SendOn(netClient, std::string("SEED_ACK"));
        }
        return false;
    }
    netClient->receivedAckIds.insert(std::move(ackId));
    return true;
}

void PumpNetwork() {
    NetClient* client = netClient;
    if (client == nullptr) {
        return;
    }
    const NetClock::time_point now = Now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - client->lastPumpTime);
    const float dt = static_cast<float>(static_cast<double>(elapsed.count()) / 1000000000.0);
    client->lastPumpTime = now;

    {
        std::lock_guard<std::mutex> lock(client->pendingLock);
        auto& pending = client->pendingReliable;
        for (PendingReliable& entry : pending) {
            entry.sinceSend += dt;
            if (entry.sinceSend > ReliableResendInterval && entry.resendCount < ReliableMaxResends) {
                SendOn(client, entry.wireText);
                entry.sinceSend = 0.0f;
                ++entry.resendCount;
            }
        }
        pending.erase(std::remove_if(pending.begin(), pending.end(),
                                     [](const PendingReliable& entry) {
                                         return entry.resendCount >= ReliableMaxResends;
                                     }),
                      pending.end());
    }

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

    if (now - client->lastHeartbeatTime >= std::chrono::seconds(1)) {
        if (client->inRoom.load() || client->isHost.load()) {
            std::string room;
            {
                std::lock_guard<std::mutex> lock(client->roomLock);
                room = client->roomName;
            }
            SendOn(client, "HEARTBEAT " + room);
            Log("[Network] Sent Heartbeat\n");
        }
        client->lastHeartbeatTime = now;
    }

    if (client->inRoom.load() && !client->opponentLeft.load() && client->worldSynced.load()) {
        const float silence = client->serverSilence.fetch_add(dt) + dt;
        if (silence >= ServerSilenceLimit) {
            client->opponentLeft.exchange(true);
            client->inRoom.exchange(false);
            Log("[Network] Server unreachable.\n");
        }
    }
}

// ------------------------------------------------------------------ rooms --

void HostRoom(const std::string& room) {
    NetClient* client = netClient;
    if (client == nullptr) {
        return;
    }
    client->isHost.exchange(true);
    {
        std::lock_guard<std::mutex> lock(client->roomLock);
        client->roomName = room;
    }
    client->inRoom.exchange(true);
    SendOn(client, "HOST " + room + " " + client->localName);
    Log("[Network] Host Mode Active for: " + room + " as " + client->localName + "\n");
}

void JoinRoom(const std::string& room) {
    NetClient* client = netClient;
    if (client == nullptr) {
        return;
    }
    client->isHost.exchange(false);
    client->inRoom.exchange(false);
    client->noRoomFound.exchange(false);
    client->opponentJoined.exchange(false);
    {
        std::lock_guard<std::mutex> lock(client->roomLock);
        client->roomName = room == "ANY" ? std::string() : room;
    }
    SendOn(client, "JOIN " + room + " " + client->localName);
    Log("[Network] Attempting to Join: " + room + " as " + client->localName + "\n");
}

void HostRandomRoom() {
    NetClient* client = netClient;
    if (client == nullptr || !client->noRoomFound.exchange(false)) {
        return;
    }
    CRandSeed(static_cast<unsigned>(std::time(nullptr)));
    const int number = CRand() % 9000 + 1000;
    const std::string room = "ROOM" + std::to_string(number);
    HostRoom(room);
    Log("[Network] No room found. Now hosting: " + room + "\n");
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
    if (!room.empty()) {
        SendOn(client, "LEAVE " + room);
        Log("[Network] Sent LEAVE for room: " + room + "\n");
    }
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
    {
        std::lock_guard<std::mutex> lock(client->roomLock);
        client->roomName.clear();
    }
    client->lastHeartbeatTime = Now();
    client->lastPumpTime = client->lastHeartbeatTime;
    {
        std::lock_guard<std::mutex> lock(client->inboxLock);
        client->inbox.clear();
    }
    Log("[Network] Session reset.\n");
}

void ResetMatchState() {
    NetClient* client = netClient;
    if (client == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(client->inboxLock);
        client->inbox.clear();
        client->receivedAckIds.clear();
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
    Log("[Network] Game state reset to fresh.\n");
}
