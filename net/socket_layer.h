// A thin socket layer over POSIX UDP sockets: the only place net/ touches the
// operating system's socket calls. Every function is a free function on a plain
// handle; none of them throws and none of them reports more than the result of
// the underlying call.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

using SocketHandle = int;
constexpr SocketHandle InvalidSocket = -1;

// An IPv4 or IPv6 endpoint (address and port, kept in network byte order).
struct SocketAddress {
    sockaddr_storage storage = {};  // family AF_UNSPEC until filled
};

// Start-up and clean-up of the socket layer; nothing to do on POSIX systems.
bool SocketStartup();
void SocketCleanup();

// A new UDP socket of the family (AF_INET or AF_INET6), or InvalidSocket.
SocketHandle SocketOpenUdp(int family = AF_INET);
// Binds to the any-address of the family (0.0.0.0 or ::) and the given port (0 = the system picks one).
bool SocketBind(SocketHandle socket, uint16_t port, int family = AF_INET);
// Binds to 127.0.0.1 and the given port (tests and local tools).
bool SocketBindLoopback(SocketHandle socket, uint16_t port);
// The local port a bound socket listens on, or 0.
uint16_t SocketLocalPort(SocketHandle socket);

// Builds an endpoint from a numeric IPv4 or IPv6 address or a host name
// (resolved to its first IPv4 address, else its first IPv6 one). On failure
// the family stays AF_UNSPEC and false is returned.
bool SocketMakeAddress(const std::string& host, uint16_t port, SocketAddress* out);
// AF_INET, AF_INET6, or AF_UNSPEC for an empty endpoint.
int SocketAddressFamily(const SocketAddress& address);
// The numeric text of an endpoint's address, e.g. "127.0.0.1" or "::1".
std::string SocketAddressText(const SocketAddress& address);
uint16_t SocketAddressPort(const SocketAddress& address);
bool SocketSameEndpoint(const SocketAddress& a, const SocketAddress& b);

// Sends one datagram; returns the number of bytes sent or -1.
long SocketSendTo(SocketHandle socket, const void* data, size_t length, const SocketAddress& to);
// Blocks for one datagram. Returns the datagram's full length, which may exceed
// `capacity` (then only `capacity` bytes were stored and the caller must drop it),
// 0 after the socket was shut down, or -1 on an error.
long SocketReceiveFrom(SocketHandle socket, void* buffer, size_t capacity, SocketAddress* from);

// Shuts both directions down, which wakes a thread blocked in SocketReceiveFrom.
void SocketShutdown(SocketHandle socket);
void SocketClose(SocketHandle socket);
