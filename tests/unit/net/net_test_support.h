// Test helpers for the network client: a UDP socket on loopback that plays the
// relay server, a controllable clock, and a fixture that starts one client
// pointed at the fake server.
#pragma once

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/net_client.h"
#include "net/protocol.h"
#include "net/socket_layer.h"

// Generous bound for a datagram on loopback; only reached when something is broken.
constexpr int LoopbackTimeoutMs = 3000;

// The controllable clock: tests advance it by hand, so resend timing is
// exercised without sleeping.
inline NetClock::time_point fakeNow = NetClock::time_point(std::chrono::hours(1));
inline NetClock::time_point FakeClockNow() { return fakeNow; }
inline void AdvanceClock(double seconds) {
    fakeNow += std::chrono::duration_cast<NetClock::duration>(std::chrono::duration<double>(seconds));
}

// A UDP socket on 127.0.0.1 with a receive time-out.
struct TestSocket {
    SocketHandle handle = InvalidSocket;
    uint16_t port = 0;

    explicit TestSocket(int timeoutMs = LoopbackTimeoutMs) {
        handle = SocketOpenUdp();
        SocketBindLoopback(handle, 0);
        port = SocketLocalPort(handle);
        SetTimeout(timeoutMs);
    }
    ~TestSocket() { SocketClose(handle); }
    TestSocket(const TestSocket&) = delete;
    TestSocket& operator=(const TestSocket&) = delete;

    void SetTimeout(int timeoutMs) {
        timeval timeout = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    }

    // One datagram (up to 2048 bytes) or false after the time-out.
    bool Receive(std::string* text, SocketAddress* from = nullptr) {
        char buffer[2048];
        SocketAddress source;
        long length = SocketReceiveFrom(handle, buffer, sizeof(buffer), &source);
        if (length < 0) {
            return false;
        }
        text->assign(buffer, static_cast<size_t>(std::min<long>(length, sizeof(buffer))));
        if (from != nullptr) {
            *from = source;
        }
        return true;
    }

    void SendTo(const std::string& text, const SocketAddress& to) {
        SocketSendTo(handle, text.data(), text.size(), to);
    }
};

// One client (netClient) talking to a fake relay server on loopback. The fake
// server learns the client's address from a first datagram, so it can answer.
class NetClientFixture : public ::testing::Test {
protected:
    TestSocket server;
    SocketAddress clientAddress;
    int markerCount = 0;

    void SetUp() override {
        netClockNow = FakeClockNow;
        netKeepAliveThread = false;  // the fake clock steps the keep-alive through PumpNetwork
        netServerAddress = "127.0.0.1";
        netServerPort = server.port;
        netClient = StartNetClient();
        ASSERT_NE(netClient->socket, InvalidSocket);
        SendPlain("HELLO");
        std::string hello;
        ASSERT_TRUE(server.Receive(&hello, &clientAddress));
        ASSERT_EQ(hello, "HELLO");
    }

    void TearDown() override {
        StopNetClient(netClient);
        EXPECT_EQ(netClient, nullptr);
        netClockNow = nullptr;
        netKeepAliveThread = true;
        netServerAddress.clear();
        netServerPort = RelayServerPort;
    }

    // The server sends one datagram to the client.
    void ServerSends(const std::string& text) { server.SendTo(text, clientAddress); }

    // The last word of the client's HOST and JOIN: " " and the protocol version.
    static std::string Version() { return " " + std::to_string(ProtocolVersion); }

    // The request number of the client's current search, as the relay echoes it.
    std::string Serial() const { return std::to_string(netClient->searchSerial.load()); }

    // The client searches and the relay pairs it as the joiner of room.
    void PairAsJoiner(const std::string& room = "ROOM1234") {
        JoinRoom("ANY");
        ServerSends("ROOM_JOINED " + room + " 10.0.0.5 " + Serial());
        SyncInbox();
        ClientSent();
    }
    // The client hosts room and the relay pairs a joiner with it; the lobby's
    // reading of opponentJoined is done here.
    void PairAsHost(const std::string& room = "ROOM1234") {
        HostRoom(room);
        ServerSends("ROOM_JOINED " + room + " 10.0.0.6 " + Serial());
        SyncInbox();
        netClient->opponentJoined.exchange(false);
        ClientSent();
    }

    // Waits until the receive thread has handled everything the server sent so
    // far (a marker chat line sent last has reached the inbox) and returns the
    // inbox lines that arrived before the marker.
    std::vector<std::string> SyncInbox() {
        const std::string marker = "CHAT marker " + std::to_string(markerCount++);
        ServerSends(marker);
        std::vector<std::string> lines;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LoopbackTimeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            std::string line = PopInbox();
            if (line == marker) {
                return lines;
            }
            if (!line.empty()) {
                lines.push_back(line);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        ADD_FAILURE() << "the receive thread did not handle the marker";
        return lines;
    }

    // Waits (without popping) until the inbox holds `count` lines.
    bool WaitForInbox(size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LoopbackTimeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> lock(netClient->inboxLock);
                if (netClient->inbox.size() >= count) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Waits until the receive thread has taken every queued datagram off the
    // client's socket, then a little longer for it to finish handling the last.
    void WaitUntilClientSocketDrained() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LoopbackTimeoutMs);
        int pending = 1;
        while (pending > 0 && std::chrono::steady_clock::now() < deadline) {
            pending = 0;
            ioctl(netClient->socket, FIONREAD, &pending);
            if (pending > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // Every datagram the client sent since the last call (from either of its
    // threads), in order: the client sends a marker last and the server reads
    // up to it.
    std::vector<std::string> ClientSent() {
        const std::string marker = "MARK " + std::to_string(markerCount++);
        SendPlain(marker);
        std::vector<std::string> sent;
        std::string text;
        while (server.Receive(&text)) {
            const bool prefixed = text.size() > static_cast<size_t>(SessionPrefixBytes) && text[0] == SessionMarker;
            if (text == marker || (prefixed && text.substr(SessionPrefixBytes) == marker)) {
                return sent;
            }
            sent.push_back(text);
        }
        ADD_FAILURE() << "the client's marker never arrived";
        return sent;
    }
};
