// A scripted UDP endpoint for the network tests: it stands in for a relay
// (and the peer behind it) that answers on a timetable instead of reading
// what it is sent:
//
//   kraterra-udp-script --from ADDR:PORT --script FILE
//
// Binds --from and waits for the first datagram; its sender is the one
// scripted for. Each line of FILE is "MS TEXT": TEXT (the rest of the line,
// any bytes but a newline) goes out as one datagram MS milliseconds after
// that first datagram; lines must come in time order. Everything received is
// read and dropped. Prints "[Script] first datagram from ADDR:PORT" and
// "[Script] sent N" when the last line is out. IPv4 only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ipv4_endpoint.h"

namespace {

struct Line {
    long atMs;
    std::string text;
};

bool ReadScript(const char* path, std::vector<Line>* lines) {
    std::ifstream file(path, std::ios::binary);
    std::string text;
    while (file && std::getline(file, text)) {
        const size_t space = text.find(' ');
        if (text.empty() || space == std::string::npos) {
            continue;
        }
        lines->push_back(Line{std::strtol(text.c_str(), nullptr, 10), text.substr(space + 1)});
    }
    return !lines->empty();
}

}  // namespace

int main(int argc, char** argv) {
    sockaddr_in from{};
    std::vector<Line> lines;
    if (argc != 5 || std::strcmp(argv[1], "--from") != 0 || !ParseEndpoint(argv[2], &from) ||
        std::strcmp(argv[3], "--script") != 0 || !ReadScript(argv[4], &lines)) {
        std::fprintf(stderr, "usage: kraterra-udp-script --from ADDR:PORT --script FILE\n");
        return 2;
    }
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0 || bind(sock, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
        std::perror("kraterra-udp-script: bind");
        return 1;
    }
    char buffer[2048];
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    if (recvfrom(sock, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &peerLength) < 0) {
        std::perror("kraterra-udp-script: receive");
        return 1;
    }
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    std::printf("[Script] first datagram from %s:%u\n", address, static_cast<unsigned>(ntohs(peer.sin_port)));
    std::fflush(stdout);

    const auto start = std::chrono::steady_clock::now();
    size_t next = 0;
    while (next < lines.size()) {
        const long nowMs = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        while (next < lines.size() && lines[next].atMs <= nowMs) {
            const std::string& text = lines[next].text;
            sendto(sock, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
            ++next;
        }
        if (next == lines.size()) {
            break;
        }
        pollfd wait = {sock, POLLIN, 0};
        const long untilNext = lines[next].atMs - nowMs;
        if (poll(&wait, 1, static_cast<int>(untilNext > 0 ? untilNext : 0)) > 0) {
            recv(sock, buffer, sizeof buffer, 0);  // read and dropped
        }
    }
    close(sock);
    std::printf("[Script] sent %zu\n", lines.size());
    return 0;
}
