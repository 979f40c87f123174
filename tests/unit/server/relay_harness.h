// Runs the real kraterra-relay on loopback and talks to it over UDP: a child
// process on a port the system picks (read back from its log), and plain UDP
// peers. Shared by the relay's tests and its benchmark.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/protocol.h"

extern char** environ;

namespace relaytest {

inline std::string RelayBinary() {
    return std::string(KRATERRA_BUILD_DIR) + "/kraterra-relay";
}

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A private directory under /tmp, removed with its files by the destructor.
struct TempDir {
    std::string path;
    TempDir() {
        char pattern[] = "/tmp/kraterra-relay-XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made ? made : "";
    }
    ~TempDir() {
        if (!path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
};

struct RelayProcess {
    pid_t pid = -1;
    uint16_t port = 0;
    std::string logPath;
};

// Starts args[0] with args, its standard output and error in logPath; the
// child's pid, or -1 with *error set.
inline pid_t SpawnLogged(std::vector<std::string> args, const std::string& logPath, std::string* error) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        *error = "cannot start " + args[0] + ": " + std::strerror(result);
        return -1;
    }
    return pid;
}

// Starts the relay bound to 127.0.0.1 on a free port with its output in
// logPath, and waits (up to 20 s) for its "listening on" line.
inline bool StartRelay(RelayProcess* relay, const std::vector<std::string>& extraArgs, const std::string& logPath,
                       std::string* error) {
    std::vector<std::string> args = {RelayBinary(), "--bind", "127.0.0.1", "--port", "0"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    const pid_t pid = SpawnLogged(args, logPath, error);
    if (pid < 0) {
        return false;
    }
    relay->pid = pid;
    relay->logPath = logPath;
    const std::string marker = "listening on 127.0.0.1:";
    for (int attempt = 0; attempt < 2000; ++attempt) {
        const std::string log = ReadWholeFile(logPath);
        const size_t at = log.find(marker);
        if (at != std::string::npos && log.find('\n', at) != std::string::npos) {
            relay->port = static_cast<uint16_t>(std::atoi(log.c_str() + at + marker.size()));
            return relay->port != 0;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            relay->pid = -1;
            *error = "the relay ended at start-up: " + log;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    *error = "the relay did not report its port";
    return false;
}

// Sends sig and waits up to 20 s; returns the exit status, 128 + signal when
// killed by one, or -1 when it did not end.
inline int StopRelay(RelayProcess* relay, int sig) {
    if (relay->pid < 0) {
        return -1;
    }
    kill(relay->pid, sig);
    for (int attempt = 0; attempt < 2000; ++attempt) {
        int status = 0;
        if (waitpid(relay->pid, &status, WNOHANG) == relay->pid) {
            relay->pid = -1;
            if (WIFEXITED(status)) {
                return WEXITSTATUS(status);
            }
            return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(relay->pid, SIGKILL);
    waitpid(relay->pid, nullptr, 0);
    relay->pid = -1;
    return -1;
}

// One UDP socket on 127.0.0.1 talking to the relay.
class UdpPeer {
  public:
    UdpPeer() = default;
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;
    ~UdpPeer() { Close(); }

    // Binds to 127.0.0.1 (or bindAddress) on a free port.
    bool Open(uint16_t relayPort, const char* bindAddress = "127.0.0.1", uint16_t bindPort = 0) {
        Close();
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            return false;
        }
        const int bufferBytes = 1 << 20;  // room for bursts of replies
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        local.sin_port = htons(bindPort);
        inet_pton(AF_INET, bindAddress, &local.sin_addr);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            Close();
            return false;
        }
        relay_ = {};
        relay_.sin_family = AF_INET;
        relay_.sin_port = htons(relayPort);
        inet_pton(AF_INET, "127.0.0.1", &relay_.sin_addr);
        return true;
    }
    void Close() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    int Fd() const { return fd_; }
    uint16_t LocalPort() const {
        sockaddr_in local = {};
        socklen_t length = sizeof local;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
        return ntohs(local.sin_port);
    }
    void RetargetRelay(uint16_t relayPort) { relay_.sin_port = htons(relayPort); }

    // Sends text the way the game sends it. A HOST or JOIN of the form "HOST
    // room name" goes out first with a zero token, then, once the relay has
    // answered TOKEN, again with that token and a new request number, both
    // with the protocol version. Anything else goes out with the session
    // prefix once the relay has given this peer a secret; LEAVE forgets it.
    void Send(const std::string& text) {
        if ((text.rfind("HOST ", 0) == 0 || text.rfind("JOIN ", 0) == 0) &&
            std::count(text.begin(), text.end(), ' ') == 2) {
            const std::string number = std::to_string(++requestNumber_);
            const std::string version = " " + std::to_string(ProtocolVersion);
            SendRaw(text + " 000000000000 " + number + version);
            const std::string answer = ReceiveRaw();
            if (answer.rfind("TOKEN ", 0) == 0) {
                SendRaw(text + " " + answer.substr(6) + " " + number + version);
            }
            return;
        }
        SendRaw(secret_.empty() ? text : "@" + secret_ + " " + text);
        if (text.rfind("LEAVE", 0) == 0) {
            secret_.clear();
        }
    }
    // The session secret the relay gave this peer; "" before it gave one.
    const std::string& Secret() const { return secret_; }
    void ForgetSecret() { secret_.clear(); }
    void SendRaw(const std::string& text) const { SendBytes(text.data(), text.size()); }
    void SendBytes(const void* data, size_t length) const {
        sendto(fd_, data, length, 0, reinterpret_cast<const sockaddr*>(&relay_), sizeof relay_);
    }
    // The next datagram from the relay without the request number (and the
    // secret) that end the answers to HOST and JOIN (and WAITING without its
    // room word), or "" after timeoutMs.
    std::string Receive(int timeoutMs = 5000) const {
        std::string text = ReceiveRaw(timeoutMs);
        const bool secret = text.rfind("WAITING ", 0) == 0 || text.rfind("ROOM_JOINED ", 0) == 0;
        if (secret) {
            text = text.substr(0, text.rfind(' '));
        }
        if (!secret && text.rfind("NO_ROOM ", 0) != 0) {
            return text;
        }
        const std::string cut = text.substr(0, text.rfind(' '));
        return cut.rfind("WAITING ", 0) == 0 ? std::string("WAITING") : cut;
    }
    // The next datagram from the relay as sent, or "" after timeoutMs; the
    // secret WAITING and ROOM_JOINED give is kept, HOST_LEFT forgets it.
    // Datagrams from anywhere else are skipped.
    std::string ReceiveRaw(int timeoutMs = 5000) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd waitFor = {fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&waitFor, 1, static_cast<int>(left.count())) <= 0) {
                return "";
            }
            char buffer[4096];
            sockaddr_in from = {};
            socklen_t length = sizeof from;
            const ssize_t got = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (got >= 0 && from.sin_port == relay_.sin_port && from.sin_addr.s_addr == relay_.sin_addr.s_addr) {
                const std::string text(buffer, static_cast<size_t>(got));
                if (text.rfind("WAITING ", 0) == 0 || text.rfind("ROOM_JOINED ", 0) == 0) {
                    secret_ = text.substr(text.rfind(' ') + 1);
                } else if (text == "HOST_LEFT") {
                    secret_.clear();
                }
                return text;
            }
        }
    }
    // The next datagram that is not a keepalive.
    std::string ReceiveSkippingAlive(int timeoutMs = 5000) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const std::string text = Receive(static_cast<int>(std::max<int64_t>(1, left.count())));
            if (text != "ALIVE") {
                return text;
            }
        }
        return "";
    }

  private:
    int fd_ = -1;
    sockaddr_in relay_ = {};
    uint32_t requestNumber_ = 0;
    mutable std::string secret_;  // hex digits of the session secret; "" none
};

}  // namespace relaytest
