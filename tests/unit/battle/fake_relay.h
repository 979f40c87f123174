// The relay server's end of the loopback for the battle tests: a UDP socket
// the network client is pointed at, which records what the client sends and
// can answer it as the relay would.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net/net_client.h"
#include "net/socket_layer.h"

namespace battletest {

constexpr int RelayTimeoutMs = 3000;  // generous: only reached when a datagram is missing

// The relay server's end of the loopback: a socket the client is pointed at.
class FakeRelay {
public:
    FakeRelay() {
        socket_ = SocketOpenUdp();
        SocketBindLoopback(socket_, 0);
        port_ = SocketLocalPort(socket_);
        timeval timeout = {RelayTimeoutMs / 1000, (RelayTimeoutMs % 1000) * 1000};
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~FakeRelay() { SocketClose(socket_); }
    FakeRelay(const FakeRelay&) = delete;
    FakeRelay& operator=(const FakeRelay&) = delete;

    uint16_t Port() const { return port_; }

    // One datagram from the relay's address to the client, as the relay
    // would send it (the client's receive thread classifies it).
    void SendToClient(const std::string& text) {
        SocketAddress client;
        ASSERT_TRUE(SocketMakeAddress("127.0.0.1", SocketLocalPort(netClient->socket), &client));
        SocketSendTo(socket_, text.data(), text.size(), client);
    }

    // Every datagram the client sent since the last call: the client sends a
    // marker last, and one socket's datagrams arrive on loopback in order.
    std::vector<std::string> Sent() {
        const std::string marker = "MARKER " + std::to_string(markers_++);
        SendPlain(marker);
        std::vector<std::string> lines;
        char buffer[2048];
        for (;;) {
            SocketAddress from;
            const long length = SocketReceiveFrom(socket_, buffer, sizeof buffer, &from);
            if (length < 0) {
                ADD_FAILURE() << "the marker never arrived";
                return lines;
            }
            std::string text(buffer, static_cast<size_t>(std::min<long>(length, sizeof buffer)));
            if (text == marker) {
                return lines;
            }
            lines.push_back(text);
        }
    }

private:
    SocketHandle socket_ = InvalidSocket;
    uint16_t port_ = 0;
    int markers_ = 0;
};

}  // namespace battletest
