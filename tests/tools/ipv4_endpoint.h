// The IPv4 "ADDR:PORT" argument of the small network test tools.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>
#include <string>

inline bool ParseEndpoint(const char* text, sockaddr_in* out) {
    const char* colon = std::strrchr(text, ':');
    if (colon == nullptr) {
        return false;
    }
    const std::string host(text, static_cast<size_t>(colon - text));
    const long port = std::strtol(colon + 1, nullptr, 10);
    *out = sockaddr_in{};
    out->sin_family = AF_INET;
    out->sin_port = htons(static_cast<uint16_t>(port));
    return port > 0 && port < 65536 && inet_pton(AF_INET, host.c_str(), &out->sin_addr) == 1;
}
