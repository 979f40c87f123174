#include "net/socket_layer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool SocketStartup() { return true; }

void SocketCleanup() {}

SocketHandle SocketOpenUdp() {
    int handle = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    return handle < 0 ? InvalidSocket : handle;
}

static bool BindTo(SocketHandle socket, uint32_t hostOrderAddress, uint16_t port) {
    if (socket == InvalidSocket) {
        return false;
    }
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(hostOrderAddress);
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0;
}

bool SocketBind(SocketHandle socket, uint16_t port) { return BindTo(socket, INADDR_ANY, port); }

bool SocketBindLoopback(SocketHandle socket, uint16_t port) { return BindTo(socket, INADDR_LOOPBACK, port); }

uint16_t SocketLocalPort(SocketHandle socket) {
    if (socket == InvalidSocket) {
        return 0;
    }
    sockaddr_in local = {};
    socklen_t length = sizeof(local);
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return 0;
    }
    return ntohs(local.sin_port);
}

bool SocketMakeAddress(const std::string& host, uint16_t port, SocketAddress* out) {
    out->ipv4 = {};
    out->ipv4.sin_family = AF_INET;
    out->ipv4.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &out->ipv4.sin_addr) == 1) {
        return true;
    }
    if (host.empty()) {
        return false;
    }
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    bool resolved = false;
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            out->ipv4.sin_addr = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
            resolved = true;
            break;
        }
    }
    ::freeaddrinfo(found);
    return resolved;
}

std::string SocketAddressText(const SocketAddress& address) {
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address.ipv4.sin_addr, text, sizeof(text)) == nullptr) {
        return std::string();
    }
    return std::string(text);
}

uint16_t SocketAddressPort(const SocketAddress& address) { return ntohs(address.ipv4.sin_port); }

bool SocketSameEndpoint(const SocketAddress& a, const SocketAddress& b) {
    return a.ipv4.sin_addr.s_addr == b.ipv4.sin_addr.s_addr && a.ipv4.sin_port == b.ipv4.sin_port;
}

long SocketSendTo(SocketHandle socket, const void* data, size_t length, const SocketAddress& to) {
    if (socket == InvalidSocket) {
        return -1;
    }
    return static_cast<long>(::sendto(socket, data, length, MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&to.ipv4), sizeof(to.ipv4)));
}

long SocketReceiveFrom(SocketHandle socket, void* buffer, size_t capacity, SocketAddress* from) {
    if (socket == InvalidSocket) {
        return -1;
    }
    sockaddr_in source = {};
    socklen_t sourceLength = sizeof(source);
    // MSG_TRUNC makes the call return the datagram's real length, so a datagram
    // that did not fit is recognised and dropped instead of handled cut short.
    ssize_t received = ::recvfrom(socket, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&source),
                                  &sourceLength);
    if (received < 0) {
        return -1;
    }
    if (from != nullptr) {
        from->ipv4 = source;
    }
    return static_cast<long>(received);
}

void SocketShutdown(SocketHandle socket) {
    if (socket != InvalidSocket) {
        // An unconnected UDP socket reports ENOTCONN here, but the shutdown still
        // takes effect and wakes a blocked receive.
        ::shutdown(socket, SHUT_RDWR);
    }
}

void SocketClose(SocketHandle socket) {
    if (socket != InvalidSocket) {
        ::close(socket);
    }
}
