// A lossy UDP proxy for network tests: sits between games and the relay and
// loses, duplicates, delays and reorders datagrams, each way, from a seeded
// generator.
//
//   kraterra-udp-proxy --listen ADDR:PORT --target ADDR:PORT [--loss P]
//       [--dup P] [--delay-ms MAX] [--reorder P] [--seed N]
//       [--drop-first-ms MS] [--rebind-on TEXT]
//
// Every client address that sends to the listening address gets an upstream
// socket of its own, so the target sees one address per client and its
// replies find their way back. Per datagram and direction: lost with
// probability P (--loss); otherwise sent once, plus a second copy with
// probability --dup; each copy waits a uniform 0..MAX ms (--delay-ms), and
// with probability --reorder another MAX ms (at least 50), so it overtakes
// nothing but is overtaken. --drop-first-ms loses everything in the first MS
// milliseconds after start (a server that is not there yet). --rebind-on
// plays a home router that gives a game a new port: the first datagram
// toward the target that contains TEXT (say "MISSILE_SPAWN", a battle's
// first shot) makes its client's upstream socket be replaced by a new one
// on another port, and the old one closed, before that datagram goes out;
// the target's datagrams to the old port are lost from then on. It happens
// to one client, once. Addresses are numeric IPv4 ("127.0.0.1:7777") or
// IPv6 ("[::1]:7777").
//
// Prints "[Proxy] listening on ADDR:PORT" once ready (the port it got when
// asked for port 0); with --rebind-on, "[Proxy] client N moved from port A
// to port B" and then, on the first datagram the target sends to the new
// port other than a relay's MOVE challenge, "[Proxy] client N heard on its
// new port after MS ms"; when stopped by
// SIGTERM or SIGINT, "[Proxy] forwarded N dropped N duplicated N".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int MaxClients = 64;
constexpr size_t MaxDatagram = 65536;
constexpr size_t MaxQueued = 100000;  // datagrams waiting for their delay
constexpr int MinReorderMs = 50;

struct Options {
    sockaddr_storage listen = {};
    socklen_t listenLength = 0;
    std::string listenText;
    sockaddr_storage target = {};
    socklen_t targetLength = 0;
    double loss = 0.0;       // fraction of datagrams lost, each way
    double dup = 0.0;        // fraction sent twice
    int delayMs = 0;         // upper bound of the uniform delay
    double reorder = 0.0;    // fraction held back another delay
    uint64_t seed = 1;
    int dropFirstMs = 0;     // everything lost for this long after start
    std::string rebindOn;    // text whose first upstream datagram moves its client to a new port; "" never
};

struct Client {
    sockaddr_storage address = {};  // the game's address, as the listener saw it
    socklen_t length = 0;
    int upstream = -1;              // socket connected to the target
};

// A datagram waiting for its delay: upstream (client index >= 0, sent through
// that client's socket) or downstream (sent from the listener to the client).
struct Pending {
    int64_t dueMs = 0;
    uint64_t order = 0;   // arrival order, so equal due times keep it
    int client = 0;
    bool upstream = false;
    std::string bytes;
};

volatile sig_atomic_t stopRequested = 0;

void OnStopSignal(int) {
    stopRequested = 1;
}

int64_t NowMs() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// splitmix64: small, seedable and the same everywhere.
uint64_t rngState = 1;
uint64_t NextRandom() {
    uint64_t z = (rngState += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}
double Uniform() {
    return static_cast<double>(NextRandom() >> 11) / static_cast<double>(1ULL << 53);
}

bool ParseAddress(const char* text, sockaddr_storage* out, socklen_t* length) {
    std::string all = text;
    std::string host;
    std::string port;
    if (!all.empty() && all[0] == '[') {
        const size_t close = all.find("]:");
        if (close == std::string::npos) {
            return false;
        }
        host = all.substr(1, close - 1);
        port = all.substr(close + 2);
    } else {
        const size_t colon = all.rfind(':');
        if (colon == std::string::npos) {
            return false;
        }
        host = all.substr(0, colon);
        port = all.substr(colon + 1);
    }
    char* end = nullptr;
    const long number = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || number < 0 || number > 65535) {
        return false;
    }
    *out = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(out);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(out);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(number));
        *length = sizeof(sockaddr_in);
        return true;
    }
    if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(number));
        *length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

bool ParseFraction(const char* text, double* out) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (*end != '\0' || !(value >= 0.0 && value <= 1.0)) {
        return false;
    }
    *out = value;
    return true;
}

bool ParseWhole(const char* text, long long high, long long* out) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *text == '\0' || *end != '\0' || value < 0 || value > high) {
        return false;
    }
    *out = value;
    return true;
}

bool ParseOptions(int argc, char** argv, Options* options) {
    bool haveListen = false;
    bool haveTarget = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        long long whole = 0;
        bool good = true;
        if (name == "--listen") {
            good = haveListen = ParseAddress(value, &options->listen, &options->listenLength);
            options->listenText = value;
        } else if (name == "--target") {
            good = haveTarget = ParseAddress(value, &options->target, &options->targetLength);
        } else if (name == "--loss") {
            good = ParseFraction(value, &options->loss);
        } else if (name == "--dup") {
            good = ParseFraction(value, &options->dup);
        } else if (name == "--reorder") {
            good = ParseFraction(value, &options->reorder);
        } else if (name == "--rebind-on") {
            good = value[0] != '\0';
            options->rebindOn = value;
        } else if (name == "--delay-ms" || name == "--drop-first-ms" || name == "--seed") {
            const long long high = name == "--delay-ms" ? 60000 : name == "--drop-first-ms" ? 3600000 : 0x7fffffff;
            good = ParseWhole(value, high, &whole);
            if (name == "--delay-ms") {
                options->delayMs = static_cast<int>(whole);
            } else if (name == "--drop-first-ms") {
                options->dropFirstMs = static_cast<int>(whole);
            } else {
                options->seed = static_cast<uint64_t>(whole);
            }
        } else {
            good = false;
        }
        if (!good) {
            std::fprintf(stderr, "kraterra-udp-proxy: bad option %s %s\n", name.c_str(), value);
            return false;
        }
    }
    if ((argc - 1) % 2 != 0 || !haveListen || !haveTarget) {
        std::fprintf(stderr,
                     "usage: kraterra-udp-proxy --listen ADDR:PORT --target ADDR:PORT [--loss P] [--dup P]\n"
                     "       [--delay-ms MAX] [--reorder P] [--seed N] [--drop-first-ms MS] [--rebind-on TEXT]\n");
        return false;
    }
    return true;
}

bool SameAddress(const sockaddr_storage& a, socklen_t aLength, const sockaddr_storage& b, socklen_t bLength) {
    return aLength == bLength && std::memcmp(&a, &b, aLength) == 0;
}

struct Proxy {
    Options options;
    int listener = -1;
    std::vector<Client> clients;
    std::vector<Pending> queue;   // a heap on (dueMs, order)
    uint64_t arrivals = 0;
    int64_t startMs = 0;
    long long forwarded = 0;
    long long dropped = 0;
    long long duplicated = 0;
    int rebound = -1;           // the client moved to a new port; -1 none yet
    int64_t reboundMs = 0;      // when
    bool heardAfterRebind = false;
};

bool Later(const Pending& a, const Pending& b) {
    return a.dueMs != b.dueMs ? a.dueMs > b.dueMs : a.order > b.order;
}

// A socket connected to the target on a port of the system's choice; -1 on failure.
int OpenUpstream(const Options& options) {
    const int upstream = socket(options.target.ss_family, SOCK_DGRAM, 0);
    if (upstream < 0) {
        return -1;
    }
    if (connect(upstream, reinterpret_cast<const sockaddr*>(&options.target), options.targetLength) != 0) {
        close(upstream);
        return -1;
    }
    return upstream;
}

uint16_t LocalPort(int socketFd) {
    sockaddr_storage bound = {};
    socklen_t length = sizeof bound;
    getsockname(socketFd, reinterpret_cast<sockaddr*>(&bound), &length);
    return bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port)
                                       : ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
}

// The first upstream datagram holding the --rebind-on text moves its client
// to a new upstream port; the old socket is closed, so whatever the target
// still sends there is lost, as behind a router that dropped the mapping.
void RebindIfAsked(Proxy& proxy, int client, const char* bytes, size_t length) {
    if (proxy.options.rebindOn.empty() || proxy.rebound >= 0 ||
        std::string(bytes, length).find(proxy.options.rebindOn) == std::string::npos) {
        return;
    }
    const int upstream = OpenUpstream(proxy.options);
    if (upstream < 0) {
        return;
    }
    Client& moving = proxy.clients[client];
    const uint16_t oldPort = LocalPort(moving.upstream);
    close(moving.upstream);
    moving.upstream = upstream;
    proxy.rebound = client;
    proxy.reboundMs = NowMs();
    std::printf("[Proxy] client %d moved from port %u to port %u\n", client, static_cast<unsigned>(oldPort),
                static_cast<unsigned>(LocalPort(upstream)));
    std::fflush(stdout);
}

// Decides the fate of one arriving datagram and queues its copies.
void Admit(Proxy& proxy, int client, bool upstream, const char* bytes, size_t length) {
    const int64_t now = NowMs();
    if (upstream) {
        RebindIfAsked(proxy, client, bytes, length);
    } else if (client == proxy.rebound && !proxy.heardAfterRebind && std::strncmp(bytes, "MOVE ", 5) != 0) {
        proxy.heardAfterRebind = true;
        std::printf("[Proxy] client %d heard on its new port after %lld ms\n", client,
                    static_cast<long long>(now - proxy.reboundMs));
        std::fflush(stdout);
    }
    if (now - proxy.startMs < proxy.options.dropFirstMs || Uniform() < proxy.options.loss) {
        ++proxy.dropped;
        return;
    }
    const int copies = Uniform() < proxy.options.dup ? 2 : 1;
    proxy.duplicated += copies - 1;
    for (int copy = 0; copy < copies; ++copy) {
        if (proxy.queue.size() >= MaxQueued) {
            ++proxy.dropped;
            continue;
        }
        int64_t delay = static_cast<int64_t>(Uniform() * (proxy.options.delayMs + 1));
        if (Uniform() < proxy.options.reorder) {
            delay += std::max(proxy.options.delayMs, MinReorderMs);
        }
        Pending pending;
        pending.dueMs = now + delay;
        pending.order = proxy.arrivals++;
        pending.client = client;
        pending.upstream = upstream;
        pending.bytes.assign(bytes, length);
        proxy.queue.push_back(std::move(pending));
        std::push_heap(proxy.queue.begin(), proxy.queue.end(), Later);
    }
}

void SendDue(Proxy& proxy) {
    const int64_t now = NowMs();
    while (!proxy.queue.empty() && proxy.queue.front().dueMs <= now) {
        std::pop_heap(proxy.queue.begin(), proxy.queue.end(), Later);
        const Pending pending = std::move(proxy.queue.back());
        proxy.queue.pop_back();
        const Client& client = proxy.clients[pending.client];
        if (pending.upstream) {
            send(client.upstream, pending.bytes.data(), pending.bytes.size(), 0);
        } else {
            sendto(proxy.listener, pending.bytes.data(), pending.bytes.size(), 0,
                   reinterpret_cast<const sockaddr*>(&client.address), client.length);
        }
        ++proxy.forwarded;
    }
}

// The client index of a game address, opening its upstream socket on first
// sight; -1 when the table is full or the socket cannot be made.
int FindOrAddClient(Proxy& proxy, const sockaddr_storage& from, socklen_t length) {
    for (size_t i = 0; i < proxy.clients.size(); ++i) {
        if (SameAddress(proxy.clients[i].address, proxy.clients[i].length, from, length)) {
            return static_cast<int>(i);
        }
    }
    if (proxy.clients.size() >= MaxClients) {
        return -1;
    }
    const int upstream = OpenUpstream(proxy.options);
    if (upstream < 0) {
        return -1;
    }
    Client client;
    client.address = from;
    client.length = length;
    client.upstream = upstream;
    proxy.clients.push_back(client);
    return static_cast<int>(proxy.clients.size() - 1);
}

void ReceiveAll(Proxy& proxy, const std::vector<pollfd>& fds, std::vector<char>& buffer) {
    if (fds[0].revents & POLLIN) {
        for (;;) {
            sockaddr_storage from = {};
            socklen_t length = sizeof from;
            const ssize_t got = recvfrom(proxy.listener, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &length);
            if (got < 0) {
                break;
            }
            const int client = FindOrAddClient(proxy, from, length);
            if (client >= 0) {
                Admit(proxy, client, true, buffer.data(), static_cast<size_t>(got));
            }
        }
    }
    for (size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) {
            continue;
        }
        for (;;) {
            const ssize_t got = recv(fds[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got < 0) {
                break;  // nothing more, or the target refused (ICMP): the game sees a loss
            }
            Admit(proxy, static_cast<int>(i - 1), false, buffer.data(), static_cast<size_t>(got));
        }
    }
}

// "ADDR:PORT" (or "[ADDR]:PORT") of a bound socket: port 0 asks for a free one.
std::string BoundAddress(int socketFd) {
    sockaddr_storage bound = {};
    socklen_t length = sizeof bound;
    getsockname(socketFd, reinterpret_cast<sockaddr*>(&bound), &length);
    char host[INET6_ADDRSTRLEN] = {};
    if (bound.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&bound);
        inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
        return "[" + std::string(host) + "]:" + std::to_string(ntohs(v6->sin6_port));
    }
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&bound);
    inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(v4->sin_port));
}

}  // namespace

int main(int argc, char** argv) {
    Proxy proxy;
    if (!ParseOptions(argc, argv, &proxy.options)) {
        return 2;
    }
    rngState = proxy.options.seed;
    proxy.listener = socket(proxy.options.listen.ss_family, SOCK_DGRAM, 0);
    if (proxy.listener < 0 || bind(proxy.listener, reinterpret_cast<const sockaddr*>(&proxy.options.listen),
                                   proxy.options.listenLength) != 0) {
        std::fprintf(stderr, "kraterra-udp-proxy: cannot listen on %s: %s\n", proxy.options.listenText.c_str(),
                     std::strerror(errno));
        return 1;
    }
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    proxy.startMs = NowMs();
    std::printf("[Proxy] listening on %s\n", BoundAddress(proxy.listener).c_str());
    std::fflush(stdout);

    std::vector<char> buffer(MaxDatagram);
    std::vector<pollfd> fds;
    while (!stopRequested) {
        fds.clear();
        fds.push_back({proxy.listener, POLLIN, 0});
        for (const Client& client : proxy.clients) {
            fds.push_back({client.upstream, POLLIN, 0});
        }
        int timeout = 100;
        if (!proxy.queue.empty()) {
            timeout = static_cast<int>(std::clamp<int64_t>(proxy.queue.front().dueMs - NowMs(), 0, 100));
        }
        if (poll(fds.data(), fds.size(), timeout) > 0) {
            ReceiveAll(proxy, fds, buffer);
        }
        SendDue(proxy);
    }
    std::printf("[Proxy] forwarded %lld dropped %lld duplicated %lld\n", proxy.forwarded, proxy.dropped,
                proxy.duplicated);
    std::fflush(stdout);
    for (const Client& client : proxy.clients) {
        close(client.upstream);
    }
    close(proxy.listener);
    return 0;
}
