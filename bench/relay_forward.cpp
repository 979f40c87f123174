// The relay under load on loopback, beside a plain UDP echo server measured in
// the same run:
//   BM_DirectUdpEcho        datagrams/s a minimal batched echo server (one thread) turns around
//   BM_RelayForward         datagrams/s the real kraterra-relay forwards for 1,000 paired rooms
//                           exchanging 40-byte messages, and the relay's CPU use (1.0 = one core)
//   Both also give the rate per CPU-second of the server thread, which stays meaningful
//   when other work on the machine takes part of that core.
//   BM_RelayAddedLatency    median one-way latency through the relay minus the direct path,
//                           at 10,000 messages/s
//   BM_RelayMemory10kRooms  resident memory of the relay holding 10,000 paired rooms
//   BM_HandlerForward       the message handler alone, in-process: its share of each forward
//   BM_RelayProcesses/N     1, 2 and 4 relay processes on one host sharing the rooms: datagrams
//                           forwarded per second in all and per CPU-second of the relays
// The server under test runs on one CPU and the load threads on the next ones,
// polling their sockets. On loopback the kernel delivers each datagram into
// the receiving socket inside the sender's send call, so a sleeping client
// would make the server pay for waking it, which it never pays for remote
// clients.
// Every loop is bounded in time or count; nothing leaves 127.0.0.0/8.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/epoll.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "server/relay_core.h"
#include "tests/unit/server/relay_harness.h"

namespace {

using relaytest::RelayProcess;
using relaytest::TempDir;
using relaytest::UdpPeer;

constexpr int32_t RoomCount = 1000;            // paired rooms of the throughput run
constexpr int32_t MessageBytes = 40;           // size of every load datagram
constexpr int32_t LoadThreads = 3;             // client threads driving the load
constexpr int32_t WindowPerThread = 256;       // datagrams a client thread keeps in flight
constexpr double WarmUpSeconds = 0.3;
constexpr double MeasureSeconds = 2.0;
constexpr int32_t LatencyRooms = 100;
constexpr double LatencyRate = 10000.0;        // messages per second, all rooms together
constexpr int32_t LatencySamples = 10000;
constexpr int32_t MemoryRooms = 10000;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// ---------------------------------------------------------------------------
// CPU placement: the server under test (relay process or echo thread) gets the
// first CPU this process may use, the load threads the ones after it, so the
// server has one core to itself and its figures do not depend on where the
// scheduler happens to put the threads.

std::vector<int> UsableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                cpus.push_back(cpu);
            }
        }
    }
    return cpus;
}

// Pins thread or process tid (0 = the calling thread) to the index-th usable CPU;
// leaves it where it is when there are not enough CPUs.
void PinTo(pid_t tid, size_t index) {
    static const std::vector<int> cpus = UsableCpus();
    if (cpus.size() < 1 + LoadThreads || index >= cpus.size()) {
        return;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpus[index], &set);
    sched_setaffinity(tid, sizeof set, &set);
}

constexpr size_t ServerCpu = 0;

// ---------------------------------------------------------------------------
// The relay process and its rooms

struct RelayRun {
    TempDir dir;
    RelayProcess relay;
    bool ok = false;

    RelayRun() {
        std::string error;
        ok = relaytest::StartRelay(&relay,
                                   {"--db", dir.File("wins.db"), "--rate", "1000000000", "--burst", "1000000000",
                                    "--member-timeout", "3600", "--waiting-timeout", "3600", "--stats-interval", "0"},
                                   dir.File("relay.log"), &error);
        if (!ok) {
            std::fprintf(stderr, "%s\n(build the kraterra-relay target first)\n", error.c_str());
        }
    }
    ~RelayRun() {
        if (relay.pid >= 0) {
            relaytest::StopRelay(&relay, SIGTERM);
        }
    }
};

// "VmRSS" or "VmHWM" of a process, in bytes.
double ProcessMemory(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::atof(line.c_str() + std::strlen(field) + 1) * 1024.0;
        }
    }
    return 0.0;
}

// User plus system CPU seconds a process or thread has used ("/proc/<pid>/stat"
// or "/proc/self/task/<tid>/stat").
double CpuSeconds(const std::string& statPath) {
    std::ifstream stat(statPath);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0.0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 3; i <= 13; ++i) {
        fields >> skip;
    }
    double user = 0.0;
    double system = 0.0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Pairs host and joiner in room name; false when the relay did not answer.
bool PairPeers(UdpPeer* host, UdpPeer* joiner, const std::string& room) {
    host->Send("HOST " + room + " h");
    if (host->Receive(2000) != "WAITING") {
        return false;
    }
    joiner->Send("JOIN " + room + " j");
    return joiner->Receive(2000).rfind("ROOM_JOINED", 0) == 0 && host->Receive(2000).rfind("ROOM_JOINED", 0) == 0;
}

void Drain(const std::vector<std::unique_ptr<UdpPeer>>& peers) {
    char buffer[2048];
    for (const auto& peer : peers) {
        while (recv(peer->Fd(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }
}

// ---------------------------------------------------------------------------
// Load: each flow sends from one socket to target and is answered on another.

struct Flow {
    int sendFd;
    int receiveFd;
    std::string prefix;  // the sender's session prefix toward the relay; "" toward the echo server
    sockaddr_in to;      // where sendFd sends; unset (port 0): the run's target
};

struct LoadCount {
    uint64_t received = 0;  // inside the measured window
    uint64_t lost = 0;      // given up as lost after a stall
};

void DriveFlows(const std::vector<Flow>& flows, sockaddr_in target, double measureFrom, double measureUntil,
                size_t cpu, LoadCount* count) {
    PinTo(0, cpu);
    std::string body(MessageBytes, '7');
    body.replace(0, 4, "POS ");
    body[MessageBytes - 2] = ' ';
    body[MessageBytes - 1] = '1';
    std::vector<std::string> messages;  // what each flow sends, made before the clock runs
    for (const Flow& flow : flows) {
        messages.push_back(flow.prefix + body);
    }

    const int poller = epoll_create1(EPOLL_CLOEXEC);
    for (const Flow& flow : flows) {
        epoll_event event = {};
        event.events = EPOLLIN;
        event.data.fd = flow.receiveFd;
        epoll_ctl(poller, EPOLL_CTL_ADD, flow.receiveFd, &event);
    }
    epoll_event events[256];
    char buffer[2048];
    int32_t outstanding = 0;
    size_t next = 0;
    double lastProgress = Now();
    for (double now = Now(); now < measureUntil; now = Now()) {
        while (outstanding < WindowPerThread) {
            const Flow& flow = flows[next];
            const std::string& message = messages[next];
            next = (next + 1) % flows.size();
            const sockaddr_in& to = flow.to.sin_port != 0 ? flow.to : target;
            if (sendto(flow.sendFd, message.data(), message.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to),
                       sizeof to) != static_cast<ssize_t>(message.size())) {
                break;
            }
            ++outstanding;
        }
        // Polled, not waited on: a sleeping load thread would make every datagram
        // the server sends pay for waking it, which a server on a real network
        // never pays for its remote clients.
        const int ready = epoll_wait(poller, events, 256, 0);
        bool progress = false;
        for (int i = 0; i < ready; ++i) {
            while (recv(events[i].data.fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
                outstanding = std::max(outstanding - 1, 0);  // late arrivals of datagrams given up as lost
                progress = true;
                if (now >= measureFrom) {
                    ++count->received;
                }
            }
        }
        if (progress) {
            lastProgress = now;
        } else if (now - lastProgress > 0.2) {
            count->lost += static_cast<uint64_t>(std::max(outstanding, 0));
            outstanding = 0;  // whatever is still out there counts as lost
            lastProgress = now;
        }
    }
    close(poller);
}

// Runs the flows on LoadThreads threads, pinned from the firstCpu-th usable
// CPU on; returns datagrams received per second.
double MeasureLoad(const std::vector<Flow>& flows, sockaddr_in target, uint64_t* lost,
                   size_t firstCpu = ServerCpu + 1) {
    std::vector<std::vector<Flow>> shares(LoadThreads);
    for (size_t i = 0; i < flows.size(); ++i) {
        shares[i % LoadThreads].push_back(flows[i]);
    }
    std::vector<LoadCount> counts(LoadThreads);
    const double start = Now();
    const double measureFrom = start + WarmUpSeconds;
    const double measureUntil = measureFrom + MeasureSeconds;
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < LoadThreads; ++t) {
        threads.emplace_back(DriveFlows, std::cref(shares[t]), target, measureFrom, measureUntil,
                             firstCpu + static_cast<size_t>(t), &counts[t]);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    uint64_t received = 0;
    *lost = 0;
    for (const LoadCount& count : counts) {
        received += count.received;
        *lost += count.lost;
    }
    return static_cast<double>(received) / MeasureSeconds;
}

// A loopback address of its own for member i of a run (the relay bounds the
// members of one address): 127.N.x.y.
std::string MemberAddress(int32_t network, int32_t i) {
    return "127." + std::to_string(network) + "." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
}

sockaddr_in AddressOf(const std::string& text, uint16_t port) {
    sockaddr_in address = Loopback(port);
    inet_pton(AF_INET, text.c_str(), &address.sin_addr);
    return address;
}

std::string PrefixOf(const UdpPeer& peer) {
    return std::string(1, SessionMarker) + peer.Secret() + " ";
}

// 2 x RoomCount sockets, shared by the echo and the relay runs.
std::vector<std::unique_ptr<UdpPeer>> OpenLoadPeers(uint16_t relayPort) {
    std::vector<std::unique_ptr<UdpPeer>> peers;
    for (int32_t i = 0; i < 2 * RoomCount; ++i) {
        peers.push_back(std::make_unique<UdpPeer>());
        if (!peers.back()->Open(relayPort, MemberAddress(4, i).c_str())) {
            peers.clear();
            break;
        }
    }
    return peers;
}

// ---------------------------------------------------------------------------
// A plain echo server: one thread, the same batched calls as the relay.

struct EchoServer {
    int fd = -1;
    uint16_t port = 0;
    std::atomic<bool> running{true};
    std::atomic<pid_t> threadId{0};
    std::thread thread;

    EchoServer() {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int bufferBytes = 4 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
        timeval wake = {0, 100000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
        sockaddr_in local = Loopback(0);
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        port = ntohs(local.sin_port);
        thread = std::thread([this] { Serve(); });
    }
    ~EchoServer() {
        running = false;
        thread.join();
        close(fd);
    }
    double CpuSecondsUsed() const {
        return CpuSeconds("/proc/self/task/" + std::to_string(threadId.load()) + "/stat");
    }
    void Serve() {
        PinTo(0, ServerCpu);
        threadId = static_cast<pid_t>(gettid());
        constexpr int Batch = 64;
        static char buffers[Batch][2048];
        static sockaddr_in from[Batch];
        static iovec vectors[Batch];
        static mmsghdr headers[Batch];
        while (running) {
            for (int i = 0; i < Batch; ++i) {
                vectors[i] = {buffers[i], sizeof buffers[i]};
                headers[i].msg_hdr = {};
                headers[i].msg_hdr.msg_name = &from[i];
                headers[i].msg_hdr.msg_namelen = sizeof from[i];
                headers[i].msg_hdr.msg_iov = &vectors[i];
                headers[i].msg_hdr.msg_iovlen = 1;
            }
            const int got = recvmmsg(fd, headers, Batch, MSG_WAITFORONE, nullptr);
            if (got <= 0) {
                continue;
            }
            for (int i = 0; i < got; ++i) {
                vectors[i].iov_len = headers[i].msg_len;
            }
            int sent = 0;
            while (sent < got) {
                const int result = sendmmsg(fd, headers + sent, static_cast<unsigned>(got - sent), 0);
                sent += result > 0 ? result : 1;
            }
        }
    }
};

// ---------------------------------------------------------------------------
// Benchmarks

void BM_DirectUdpEcho(benchmark::State& state) {
    EchoServer echo;
    auto peers = OpenLoadPeers(echo.port);
    if (peers.empty()) {
        state.SkipWithError("cannot open the client sockets");
        return;
    }
    std::vector<Flow> flows;
    for (const auto& peer : peers) {
        flows.push_back({peer->Fd(), peer->Fd(), "", {}});
    }
    while (echo.threadId == 0) {
        std::this_thread::yield();
    }
    for (auto _ : state) {
        uint64_t lost = 0;
        const double cpuBefore = echo.CpuSecondsUsed();
        const double start = Now();
        const double rate = MeasureLoad(flows, Loopback(echo.port), &lost);
        const double cores = (echo.CpuSecondsUsed() - cpuBefore) / (Now() - start);
        state.counters["echoes_per_s"] = rate;
        state.counters["echo_cpu_cores"] = cores;
        state.counters["echoes_per_cpu_s"] = cores > 0.0 ? rate / cores : 0.0;
        state.counters["lost"] = static_cast<double>(lost);
    }
}

void BM_RelayForward(benchmark::State& state) {
    RelayRun run;
    if (!run.ok) {
        state.SkipWithError("the relay did not start");
        return;
    }
    auto peers = OpenLoadPeers(run.relay.port);
    std::vector<Flow> flows;
    for (int32_t room = 0; room < RoomCount && !peers.empty(); ++room) {
        UdpPeer* host = peers[2 * room].get();
        UdpPeer* joiner = peers[2 * room + 1].get();
        if (!PairPeers(host, joiner, "LOAD" + std::to_string(room))) {
            state.SkipWithError("pairing failed");
            return;
        }
        flows.push_back({host->Fd(), joiner->Fd(), PrefixOf(*host), {}});
        flows.push_back({joiner->Fd(), host->Fd(), PrefixOf(*joiner), {}});
    }
    if (flows.empty()) {
        state.SkipWithError("cannot open the client sockets");
        return;
    }
    Drain(peers);
    PinTo(run.relay.pid, ServerCpu);
    for (auto _ : state) {
        uint64_t lost = 0;
        const std::string statPath = "/proc/" + std::to_string(run.relay.pid) + "/stat";
        const double cpuBefore = CpuSeconds(statPath);
        const double start = Now();
        const double rate = MeasureLoad(flows, Loopback(run.relay.port), &lost);
        const double cores = (CpuSeconds(statPath) - cpuBefore) / (Now() - start);
        state.counters["forwards_per_s"] = rate;
        state.counters["relay_cpu_cores"] = cores;
        // What one fully available core forwards: the figure to read on a shared machine.
        state.counters["forwards_per_cpu_s"] = cores > 0.0 ? rate / cores : 0.0;
        state.counters["lost"] = static_cast<double>(lost);
    }
}

// Several relay processes on one host, each on its own CPU, the rooms spread
// over them: datagrams forwarded per second in all, and per CPU-second of the
// relays together.
void BM_RelayProcesses(benchmark::State& state) {
    const int32_t processes = static_cast<int32_t>(state.range(0));
    std::vector<std::unique_ptr<RelayRun>> runs;
    for (int32_t p = 0; p < processes; ++p) {
        runs.push_back(std::make_unique<RelayRun>());
        if (!runs.back()->ok) {
            state.SkipWithError("a relay did not start");
            return;
        }
    }
    std::vector<std::vector<std::unique_ptr<UdpPeer>>> peerSets;
    std::vector<Flow> flows;
    for (int32_t room = 0; room < RoomCount; ++room) {
        const RelayRun& run = *runs[static_cast<size_t>(room % processes)];
        if (room < processes) {
            peerSets.push_back(OpenLoadPeers(run.relay.port));
        }
        auto& peers = peerSets[static_cast<size_t>(room % processes)];
        UdpPeer* host = peers.empty() ? nullptr : peers[2 * (room / processes)].get();
        UdpPeer* joiner = peers.empty() ? nullptr : peers[2 * (room / processes) + 1].get();
        if (!host || !PairPeers(host, joiner, "LOAD" + std::to_string(room))) {
            state.SkipWithError("pairing failed");
            return;
        }
        flows.push_back({host->Fd(), joiner->Fd(), PrefixOf(*host), Loopback(run.relay.port)});
        flows.push_back({joiner->Fd(), host->Fd(), PrefixOf(*joiner), Loopback(run.relay.port)});
    }
    for (const auto& peers : peerSets) {
        Drain(peers);
    }
    for (int32_t p = 0; p < processes; ++p) {
        PinTo(runs[static_cast<size_t>(p)]->relay.pid, static_cast<size_t>(p));
    }
    for (auto _ : state) {
        uint64_t lost = 0;
        auto cpu = [&] {
            double total = 0.0;
            for (const auto& run : runs) {
                total += CpuSeconds("/proc/" + std::to_string(run->relay.pid) + "/stat");
            }
            return total;
        };
        const double cpuBefore = cpu();
        const double start = Now();
        const double rate = MeasureLoad(flows, Loopback(runs[0]->relay.port), &lost, static_cast<size_t>(processes));
        const double cores = (cpu() - cpuBefore) / (Now() - start);
        state.counters["forwards_per_s"] = rate;
        state.counters["relay_cpu_cores"] = cores;
        state.counters["forwards_per_cpu_s"] = cores > 0.0 ? rate / cores : 0.0;
        state.counters["lost"] = static_cast<double>(lost);
    }
}

// Sends LatencySamples timestamped messages at LatencyRate over the flows and
// returns the one-way latencies in microseconds (the first tenth dropped as warm-up).
// viaRelay: the messages carry the flows' session prefixes.
std::vector<double> MeasureLatency(const std::vector<Flow>& flows, const std::vector<sockaddr_in>& targets,
                                   bool viaRelay) {
    std::vector<double> latencies;
    latencies.reserve(LatencySamples);
    std::atomic<int32_t> received{0};
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        const int poller = epoll_create1(EPOLL_CLOEXEC);
        for (const Flow& flow : flows) {
            epoll_event event = {};
            event.events = EPOLLIN;
            event.data.fd = flow.receiveFd;
            epoll_ctl(poller, EPOLL_CTL_ADD, flow.receiveFd, &event);
        }
        epoll_event events[64];
        char buffer[2048];
        int32_t index = 0;
        while (!done) {
            const int ready = epoll_wait(poller, events, 64, 50);
            for (int i = 0; i < ready; ++i) {
                ssize_t got = 0;
                while ((got = recv(events[i].data.fd, buffer, sizeof buffer - 1, MSG_DONTWAIT)) > 0) {
                    const int64_t arrived = NowNs();
                    buffer[got] = '\0';
                    const int64_t sent = std::strtoll(buffer + 4, nullptr, 10);
                    if (index++ >= LatencySamples / 10) {
                        latencies.push_back(static_cast<double>(arrived - sent) / 1000.0);
                    }
                    ++received;
                }
            }
        }
        close(poller);
    });
    const int64_t start = NowNs() + 1000000;
    const int64_t stepNs = static_cast<int64_t>(1e9 / LatencyRate);
    for (int32_t k = 0; k < LatencySamples; ++k) {
        const int64_t due = start + k * stepNs;
        while (NowNs() < due) {
        }
        char body[MessageBytes + 1];
        std::snprintf(body, sizeof body, "POS %020" PRId64 " 0.0000 0.0000 1", NowNs());
        const size_t flow = static_cast<size_t>(k) % flows.size();
        const std::string message = (viaRelay ? flows[flow].prefix : std::string()) + body;
        sendto(flows[flow].sendFd, message.data(), message.size(), 0,
               reinterpret_cast<const sockaddr*>(&targets[flow]), sizeof targets[flow]);
    }
    const double deadline = Now() + 2.0;
    while (received < LatencySamples && Now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    done = true;
    receiver.join();
    return latencies;
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

void BM_RelayAddedLatency(benchmark::State& state) {
    RelayRun run;
    if (!run.ok) {
        state.SkipWithError("the relay did not start");
        return;
    }
    std::vector<std::unique_ptr<UdpPeer>> peers;
    std::vector<Flow> flows;
    std::vector<sockaddr_in> viaRelay;
    std::vector<sockaddr_in> direct;
    for (int32_t room = 0; room < LatencyRooms; ++room) {
        peers.push_back(std::make_unique<UdpPeer>());
        peers.push_back(std::make_unique<UdpPeer>());
        UdpPeer* host = peers[peers.size() - 2].get();
        UdpPeer* joiner = peers.back().get();
        if (!host->Open(run.relay.port, MemberAddress(5, 2 * room).c_str()) ||
            !joiner->Open(run.relay.port, MemberAddress(5, 2 * room + 1).c_str()) ||
            !PairPeers(host, joiner, "LAT" + std::to_string(room))) {
            state.SkipWithError("pairing failed");
            return;
        }
        flows.push_back({host->Fd(), joiner->Fd(), PrefixOf(*host), {}});
        viaRelay.push_back(Loopback(run.relay.port));
        direct.push_back(AddressOf(MemberAddress(5, 2 * room + 1), joiner->LocalPort()));
    }
    for (auto _ : state) {
        const std::vector<double> relayed = MeasureLatency(flows, viaRelay, true);
        const std::vector<double> straight = MeasureLatency(flows, direct, false);
        const double relayedMedian = Median(relayed);
        const double directMedian = Median(straight);
        state.counters["relay_median_us"] = relayedMedian;
        state.counters["direct_median_us"] = directMedian;
        state.counters["added_median_us"] = relayedMedian - directMedian;
        state.counters["samples"] = static_cast<double>(std::min(relayed.size(), straight.size()));
    }
}

void BM_RelayMemory10kRooms(benchmark::State& state) {
    RelayRun run;
    if (!run.ok) {
        state.SkipWithError("the relay did not start");
        return;
    }
    for (auto _ : state) {
        const double before = ProcessMemory(run.relay.pid, "VmRSS:");
        // Each member gets an address of its own in 127.0.0.0/8, so sockets can
        // be closed after pairing without their endpoints being reused.
        int32_t paired = 0;
        for (int32_t room = 0; room < MemoryRooms; ++room) {
            const std::string tail = std::to_string(room / 250) + "." + std::to_string(room % 250 + 1);
            UdpPeer host;
            UdpPeer joiner;
            if (!host.Open(run.relay.port, ("127.2." + tail).c_str()) ||
                !joiner.Open(run.relay.port, ("127.3." + tail).c_str()) ||
                !PairPeers(&host, &joiner, "MEM" + std::to_string(room))) {
                break;
            }
            ++paired;
        }
        const double after = ProcessMemory(run.relay.pid, "VmRSS:");
        state.counters["rooms"] = paired;
        state.counters["rss_idle_MiB"] = before / (1024.0 * 1024.0);
        state.counters["rss_MiB"] = after / (1024.0 * 1024.0);
        state.counters["peak_MiB"] = ProcessMemory(run.relay.pid, "VmHWM:") / (1024.0 * 1024.0);
        state.counters["bytes_per_room"] = paired > 0 ? (after - before) / paired : 0.0;
    }
}

// The handler's own cost per forwarded datagram, without sockets: 1,000 paired
// rooms, members taking turns.
void BM_HandlerForward(benchmark::State& state) {
    RelaySettings settings;
    settings.ratePerSecond = settings.burst = 1e9;
    RelayState relay = {};
    if (!InitRelayState(&relay, settings, nullptr, nullptr)) {
        state.SkipWithError("out of memory");
        return;
    }
    auto outbox = std::make_unique<RelayOutbox>();
    std::vector<RelayEndpoint> members;
    std::vector<std::string> messages;  // each member's datagram with its session prefix
    const std::string version = " " + std::to_string(ProtocolVersion);
    for (int32_t room = 0; room < RoomCount; ++room) {
        // Each member on an address of its own, as members of one address are bounded.
        const RelayEndpoint host{0x7F010000u + static_cast<uint32_t>(2 * room), static_cast<uint16_t>(10000)};
        const RelayEndpoint joiner{0x7F010001u + static_cast<uint32_t>(2 * room), static_cast<uint16_t>(10001)};
        char hostToken[TokenChars + 1] = {};
        char joinerToken[TokenChars + 1] = {};
        FormatRelayToken(&relay, host, hostToken);
        FormatRelayToken(&relay, joiner, joinerToken);
        const std::string hostText = "HOST R" + std::to_string(room) + " h " + hostToken + " 1" + version;
        const std::string joinText = "JOIN R" + std::to_string(room) + " j " + joinerToken + " 1" + version;
        HandleRelayDatagram(&relay, host, hostText.data(), static_cast<int32_t>(hostText.size()), 0, outbox.get());
        HandleRelayDatagram(&relay, joiner, joinText.data(), static_cast<int32_t>(joinText.size()), 0, outbox.get());
        outbox->count = 0;
        for (const RelayEndpoint member : {host, joiner}) {
            char prefix[SessionPrefixBytes] = {};
            FormatSessionPrefix(relay.clients[FindRelayClient(&relay, member)].secret, prefix);
            members.push_back(member);
            messages.push_back(std::string(prefix) + " POS 100.000000 400.000000 0.000000 1 ABC");
        }
    }
    size_t next = 0;
    int64_t nowMs = 0;
    for (auto _ : state) {
        const std::string& message = messages[next];
        HandleRelayDatagram(&relay, members[next], message.data(), static_cast<int32_t>(message.size()), nowMs,
                            outbox.get());
        next = next + 7 < members.size() ? next + 7 : (next + 7) % members.size();  // hop across rooms
        if (outbox->count == OutboxCapacity) {
            outbox->count = 0;
            ++nowMs;
        }
    }
    state.counters["forwarded"] = static_cast<double>(relay.counters.forwarded);
    state.SetItemsProcessed(state.iterations());
    FreeRelayState(&relay);
}

}  // namespace

BENCHMARK(BM_HandlerForward);
BENCHMARK(BM_DirectUdpEcho)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayForward)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayProcesses)->ArgName("processes")->Arg(1)->Arg(2)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayAddedLatency)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayMemory10kRooms)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
