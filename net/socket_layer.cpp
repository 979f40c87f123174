/*
 * Gives the network client one thin layer over POSIX UDP sockets: opening, binding, reading back
 * the bound port, building and comparing addresses, and sending and receiving single datagrams.
 * Each address lives in a SocketAddress whose storage holds either a sockaddr_in or a
 * sockaddr_in6, chosen by its family field, and every helper picks the family's structure from
 * that field. Functions given InvalidSocket return a failure value (false, 0 or -1) or do nothing,
 * so a client without a socket can keep calling them.
 */
#include "net/socket_layer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Nothing needs preparing on this platform, so start-up always succeeds and cleanup is empty.
bool SocketStartup() { return true; }

void SocketCleanup() {}

// A negative result from socket() becomes InvalidSocket, the only failure value callers test.
SocketHandle SocketOpenUdp(int family) {
    int handle = ::socket(family, SOCK_DGRAM, IPPROTO_UDP);
    return handle < 0 ? InvalidSocket : handle;
}

// Binds to the wildcard or loopback address of the family; every family other than AF_INET6 is
// bound as IPv4, and port 0 lets the system choose a free port.
static bool BindTo(SocketHandle socket, int family, bool loopback, uint16_t port) {
    if (socket == InvalidSocket) {
        return false;
    }
    if (family == AF_INET6) {
        sockaddr_in6 local = {};
        local.sin6_family = AF_INET6;
        local.sin6_port = htons(port);
        local.sin6_addr = loopback ? in6addr_loopback : in6addr_any;
        return ::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0;
    }
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(loopback ? INADDR_LOOPBACK : INADDR_ANY);
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0;
}

bool SocketBind(SocketHandle socket, uint16_t port, int family) { return BindTo(socket, family, false, port); }

bool SocketBindLoopback(SocketHandle socket, uint16_t port) { return BindTo(socket, AF_INET, true, port); }

// Returns 0 for any family other than IPv4 or IPv6, including the zeroed storage a failed
// SocketMakeAddress leaves.
static uint16_t PortOf(const sockaddr_storage& storage) {
    if (storage.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(storage).sin6_port);
    }
    if (storage.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in&>(storage).sin_port);
    }
    return 0;
}

// Reads the port actually bound, such as the one the system chose for port 0; 0 means unknown.
uint16_t SocketLocalPort(SocketHandle socket) {
    if (socket == InvalidSocket) {
        return 0;
    }
    sockaddr_storage local = {};
    socklen_t length = sizeof(local);
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return 0;
    }
    return PortOf(local);
}

// Zeroes the whole storage first, so no bytes of an earlier, longer IPv6 address remain.
static void FillV4(const in_addr& address, uint16_t port, SocketAddress* out) {
    out->storage = {};
    sockaddr_in& v4 = reinterpret_cast<sockaddr_in&>(out->storage);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    v4.sin_addr = address;
}

static void FillV6(const in6_addr& address, uint16_t port, SocketAddress* out) {
    out->storage = {};
    sockaddr_in6& v6 = reinterpret_cast<sockaddr_in6&>(out->storage);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    v6.sin6_addr = address;
}

// Tries a numeric IPv4 text, then a numeric IPv6 text, and only then name resolution. For example,
// "::1" is taken by the second parse and never reaches the resolver.
bool SocketMakeAddress(const std::string& host, uint16_t port, SocketAddress* out) {
    out->storage = {};
    in_addr v4 = {};
    in6_addr v6 = {};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        FillV4(v4, port, out);
        return true;
    }
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        FillV6(v6, port, out);
        return true;
    }
    // An empty host fails here rather than being handed to the resolver.
    if (host.empty()) {
        return false;
    }
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* found = nullptr;
    // No service name is given; the port always comes from the argument through FillV4 or FillV6.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    const addrinfo* firstV6 = nullptr;
    bool resolved = false;
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        // The first IPv4 entry wins at once, even when IPv6 entries come before it; the length
        // check keeps the cast from reading past a short entry.
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            FillV4(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr, port, out);
            resolved = true;
            break;
        }
        if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6) && firstV6 == nullptr) {
            firstV6 = entry;
        }
    }
    // IPv6 is used only when the list held no usable IPv4 entry, and then the first one found.
    if (!resolved && firstV6 != nullptr) {
        FillV6(reinterpret_cast<const sockaddr_in6*>(firstV6->ai_addr)->sin6_addr, port, out);
        resolved = true;
    }
    ::freeaddrinfo(found);
    return resolved;
}

int SocketAddressFamily(const SocketAddress& address) { return address.storage.ss_family; }

// Numeric address only, without the port; other families and conversion failures give "".
std::string SocketAddressText(const SocketAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = nullptr;
    if (address.storage.ss_family == AF_INET) {
        raw = &reinterpret_cast<const sockaddr_in&>(address.storage).sin_addr;
    } else if (address.storage.ss_family == AF_INET6) {
        raw = &reinterpret_cast<const sockaddr_in6&>(address.storage).sin6_addr;
    } else {
        return std::string();
    }
    if (::inet_ntop(address.storage.ss_family, raw, text, sizeof(text)) == nullptr) {
        return std::string();
    }
    return std::string(text);
}

uint16_t SocketAddressPort(const SocketAddress& address) { return PortOf(address.storage); }

// Compares family, address and port only; the IPv6 flow and scope fields are ignored, and an IPv4
// address never matches its IPv4-mapped IPv6 form because the families differ.
bool SocketSameEndpoint(const SocketAddress& a, const SocketAddress& b) {
    if (a.storage.ss_family != b.storage.ss_family) {
        return false;
    }
    if (a.storage.ss_family == AF_INET) {
        const sockaddr_in& x = reinterpret_cast<const sockaddr_in&>(a.storage);
        const sockaddr_in& y = reinterpret_cast<const sockaddr_in&>(b.storage);
        return x.sin_addr.s_addr == y.sin_addr.s_addr && x.sin_port == y.sin_port;
    }
    if (a.storage.ss_family == AF_INET6) {
        const sockaddr_in6& x = reinterpret_cast<const sockaddr_in6&>(a.storage);
        const sockaddr_in6& y = reinterpret_cast<const sockaddr_in6&>(b.storage);
        return std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof(x.sin6_addr)) == 0 && x.sin6_port == y.sin6_port;
    }
    return false;
}

// Every family other than AF_INET6 is sent with the IPv4 length.
static socklen_t LengthOf(const SocketAddress& address) {
    return address.storage.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// MSG_NOSIGNAL keeps a failing send from raising SIGPIPE; the result is the byte count or -1.
long SocketSendTo(SocketHandle socket, const void* data, size_t length, const SocketAddress& to) {
    if (socket == InvalidSocket) {
        return -1;
    }
    return static_cast<long>(::sendto(socket, data, length, MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&to.storage), LengthOf(to)));
}

long SocketReceiveFrom(SocketHandle socket, void* buffer, size_t capacity, SocketAddress* from) {
    if (socket == InvalidSocket) {
        return -1;
    }
    sockaddr_storage source = {};
    socklen_t sourceLength = sizeof(source);
    // MSG_TRUNC makes the call return the datagram's real length, so a datagram
    // that did not fit is recognised and dropped instead of handled cut short.
    ssize_t received = ::recvfrom(socket, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&source),
                                  &sourceLength);
    // On failure *from is left untouched.
    if (received < 0) {
        return -1;
    }
    // from may be null when the caller does not need the source.
    if (from != nullptr) {
        from->storage = source;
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

// Invalid handles are ignored, so closing a client that never got a socket does nothing.
void SocketClose(SocketHandle socket) {
    if (socket != InvalidSocket) {
        ::close(socket);
    }
}
