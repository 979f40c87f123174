// The relay storing results, on loopback:
//   BM_BystanderDelay/sqlite    one-way delay of messages in rooms that play on while other
//                               rooms settle wins as fast as their games can, against the
//                               same rooms with no wins at all; and the wins stored per second
//   BM_WinsStored/sqlite|postgresql  wins acknowledged (so committed) per second by one relay,
//                               with StoreRooms rooms settling wins back to back
//   BM_PairingThroughRedirect   time from a game's first JOIN at one relay to its pairing
//                               with a room waiting on another relay of the same database
// KRATERRA_RELAY_BINARY names another relay program to measure (only --db is passed to it),
// so that an older build can be compared. PostgreSQL runs in a private cluster (pg_harness.h).
#include <benchmark/benchmark.h>
#include <sys/epoll.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "tests/unit/server/pg_harness.h"
#include "tests/unit/server/relay_harness.h"

namespace {

using relaytest::RelayProcess;
using relaytest::TempDir;
using relaytest::UdpPeer;

constexpr int32_t WinRooms = 128;             // rooms settling wins beside the bystanders, one thread each
constexpr int32_t StoreRooms = 512;           // rooms settling wins in the storage run
constexpr int32_t BystanderRooms = 20;
constexpr double BystanderRate = 2000.0;      // messages per second, all bystander rooms together
constexpr double PhaseSeconds = 3.0;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Binary() {
    const char* other = std::getenv("KRATERRA_RELAY_BINARY");
    return other && *other ? other : relaytest::RelayBinary();
}

// Starts the relay program on target; false when it does not come up.
bool StartOn(RelayProcess* relay, const std::string& target, const TempDir& dir, const std::string& log) {
    std::vector<std::string> args = {Binary(), "--bind", "127.0.0.1", "--port", "0", "--db", target,
                                     "--rate", "1000000000", "--burst", "1000000000"};
    if (!std::getenv("KRATERRA_RELAY_BINARY")) {
        args.insert(args.end(), {"--min-match", "0"});  // the benchmark's matches are short
    }
    std::string error;
    const pid_t pid = relaytest::SpawnLogged(args, dir.File(log), &error);
    if (pid < 0) {
        return false;
    }
    relay->pid = pid;
    relay->logPath = dir.File(log);
    for (int attempt = 0; attempt < 2000; ++attempt) {
        const std::string text = relaytest::ReadWholeFile(relay->logPath);
        const size_t at = text.find("listening on 127.0.0.1:");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            relay->port = static_cast<uint16_t>(std::atoi(text.c_str() + at + 23));
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A loopback address of its own for player index of a group, as players on
// their own machines have.
std::string PlayerAddress(int group, int32_t index) {
    return "127." + std::to_string(group) + "." + std::to_string(index / 250) + "." + std::to_string(index % 250 + 1);
}

// One room whose joiner wins again and again until stop: pair, both fire,
// the joiner claims, the host agrees and repeats LOSE until WIN_ACK (the
// result is committed), the joiner leaves and comes back under a new name (a
// pair of names counts only a few wins an hour). Counts the acknowledged wins.
void PlayWins(uint16_t port, int32_t index, const std::atomic<bool>* stop, std::atomic<int64_t>* acknowledged) {
    UdpPeer host, joiner;
    if (!host.Open(port, PlayerAddress(10, index).c_str()) || !joiner.Open(port, PlayerAddress(11, index).c_str())) {
        return;
    }
    const std::string room = "W" + std::to_string(index);
    host.Send("HOST " + room + " keeper");
    if (host.ReceiveSkippingAlive(2000) != "WAITING") {
        return;
    }
    for (int64_t round = 0; !*stop; ++round) {
        joiner.Send("JOIN " + room + " w" + std::to_string(index) + "x" + std::to_string(round));
        if (joiner.ReceiveSkippingAlive(2000).rfind("ROOM_JOINED", 0) != 0 ||
            host.ReceiveSkippingAlive(2000).rfind("ROOM_JOINED", 0) != 0) {
            return;
        }
        host.Send("MISSILE_SPAWN 1 2 3 4 0 ACK_ID:S1");
        joiner.ReceiveSkippingAlive(2000);
        joiner.Send("MISSILE_SPAWN 1 2 3 4 0 ACK_ID:S1");
        host.ReceiveSkippingAlive(2000);
        joiner.Send("WIN");
        host.ReceiveSkippingAlive(2000);
        bool acked = false;
        for (int attempt = 0; attempt < 100 && !acked; ++attempt) {
            host.Send("LOSE");
            acked = host.ReceiveSkippingAlive(200) == "WIN_ACK";
        }
        if (!acked) {
            return;
        }
        ++*acknowledged;
        joiner.ReceiveSkippingAlive(200);  // its own WIN_ACK
        joiner.Send("LEAVE " + room);
        host.ReceiveSkippingAlive(2000);  // PLAYER_LEFT
    }
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// Bystander rooms exchanging timestamped messages for seconds; the one-way
// delays in milliseconds.
std::vector<double> BystanderDelays(const std::vector<std::unique_ptr<UdpPeer>>& hosts,
                                    const std::vector<std::unique_ptr<UdpPeer>>& joiners, double seconds) {
    std::vector<double> delays;
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        const int poller = epoll_create1(EPOLL_CLOEXEC);
        for (const auto& joiner : joiners) {
            epoll_event event = {};
            event.events = EPOLLIN;
            event.data.fd = joiner->Fd();
            epoll_ctl(poller, EPOLL_CTL_ADD, joiner->Fd(), &event);
        }
        epoll_event events[64];
        char buffer[2048];
        while (!done) {
            const int ready = epoll_wait(poller, events, 64, 20);
            for (int i = 0; i < ready; ++i) {
                ssize_t got = 0;
                while ((got = recv(events[i].data.fd, buffer, sizeof buffer - 1, MSG_DONTWAIT)) > 0) {
                    buffer[got] = '\0';
                    if (std::strncmp(buffer, "POS ", 4) == 0) {
                        delays.push_back(static_cast<double>(NowNs() - std::atoll(buffer + 4)) / 1e6);
                    }
                }
            }
        }
        close(poller);
    });
    const int64_t start = NowNs();
    const int64_t gapNs = static_cast<int64_t>(1e9 / BystanderRate);
    for (int64_t n = 0; NowNs() - start < static_cast<int64_t>(seconds * 1e9); ++n) {
        const int64_t due = start + n * gapNs;
        while (NowNs() < due) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        hosts[static_cast<size_t>(n) % hosts.size()]->Send("POS " + std::to_string(NowNs()) + " 1.0 0.0 1");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    done = true;
    receiver.join();
    return delays;
}

// A relay on target with wins settled for seconds; wins acknowledged per second.
double StoreWinsFor(uint16_t port, double seconds) {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> acknowledged{0};
    std::vector<std::thread> players;
    for (int32_t i = 0; i < StoreRooms; ++i) {
        players.emplace_back(PlayWins, port, i, &stop, &acknowledged);
    }
    // The first wins of each room include its start-up; count from a moment later.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int64_t before = acknowledged.load();
    const int64_t start = NowNs();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double rate = static_cast<double>(acknowledged.load() - before) / (static_cast<double>(NowNs() - start) / 1e9);
    stop = true;
    for (std::thread& player : players) {
        player.join();
    }
    return rate;
}

std::string Target(const benchmark::State& state, const TempDir& dir, std::unique_ptr<relaytest::PostgresCluster>* cluster) {
    if (state.range(0) == 0) {
        return dir.File("wins.db");
    }
    *cluster = std::make_unique<relaytest::PostgresCluster>();
    std::string error;
    if (!(*cluster)->Start(&error) || !(*cluster)->CreateDatabase("board", &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return "";
    }
    return (*cluster)->Uri("board");
}

void BM_BystanderDelay(benchmark::State& state) {
    TempDir dir;
    RelayProcess relay;
    if (!StartOn(&relay, dir.File("wins.db"), dir, "relay.log")) {
        state.SkipWithError("the relay did not start");
        return;
    }
    std::vector<std::unique_ptr<UdpPeer>> hosts, joiners;
    for (int32_t i = 0; i < BystanderRooms; ++i) {
        hosts.push_back(std::make_unique<UdpPeer>());
        joiners.push_back(std::make_unique<UdpPeer>());
        hosts.back()->Open(relay.port, PlayerAddress(12, i).c_str());
        joiners.back()->Open(relay.port, PlayerAddress(13, i).c_str());
        hosts.back()->Send("HOST B" + std::to_string(i) + " h");
        hosts.back()->ReceiveSkippingAlive(2000);
        joiners.back()->Send("JOIN B" + std::to_string(i) + " j");
        joiners.back()->ReceiveSkippingAlive(2000);
        hosts.back()->ReceiveSkippingAlive(2000);
    }
    for (auto _ : state) {
        const std::vector<double> idle = BystanderDelays(hosts, joiners, PhaseSeconds);
        std::atomic<bool> stop{false};
        std::atomic<int64_t> acknowledged{0};
        std::vector<std::thread> players;
        for (int32_t i = 0; i < WinRooms; ++i) {
            players.emplace_back(PlayWins, relay.port, i, &stop, &acknowledged);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const int64_t before = acknowledged.load();
        const int64_t start = NowNs();
        const std::vector<double> busy = BystanderDelays(hosts, joiners, PhaseSeconds);
        const double wins = static_cast<double>(acknowledged.load() - before) / (static_cast<double>(NowNs() - start) / 1e9);
        stop = true;
        for (std::thread& player : players) {
            player.join();
        }
        state.counters["idle_median_ms"] = Percentile(idle, 0.5);
        state.counters["idle_p99_ms"] = Percentile(idle, 0.99);
        state.counters["storing_median_ms"] = Percentile(busy, 0.5);
        state.counters["storing_p99_ms"] = Percentile(busy, 0.99);
        state.counters["wins_per_s"] = wins;
    }
    relaytest::StopRelay(&relay, SIGTERM);
}

void BM_WinsStored(benchmark::State& state) {
    TempDir dir;
    std::unique_ptr<relaytest::PostgresCluster> cluster;
    const std::string target = Target(state, dir, &cluster);
    RelayProcess relay;
    if (target.empty() || !StartOn(&relay, target, dir, "relay.log")) {
        state.SkipWithError("the relay did not start");
        return;
    }
    for (auto _ : state) {
        state.counters["wins_per_s"] = StoreWinsFor(relay.port, PhaseSeconds);
    }
    relaytest::StopRelay(&relay, SIGTERM);
}

void BM_PairingThroughRedirect(benchmark::State& state) {
    TempDir dir;
    std::unique_ptr<relaytest::PostgresCluster> cluster;
    const std::string target = Target(state, dir, &cluster);
    RelayProcess near, far;
    if (target.empty() || !StartOn(&near, target, dir, "near.log") || !StartOn(&far, target, dir, "far.log")) {
        state.SkipWithError("the relays did not start");
        return;
    }
    std::vector<double> listed, times;
    for (auto _ : state) {
        for (int round = 0; round < 20; ++round) {
            UdpPeer host, probe, joiner;
            host.Open(far.port);
            probe.Open(near.port);
            joiner.Open(near.port);
            const std::string room = "FAR" + std::to_string(round);
            host.Send("HOST " + room + " h");
            host.ReceiveSkippingAlive(2000);
            // How long the other relay takes to list the room.
            const int64_t opened = NowNs();
            std::string answer;
            for (int attempt = 0; attempt < 400 && answer.rfind("REDIRECT", 0) != 0; ++attempt) {
                probe.Send("JOIN " + room + " p");
                answer = probe.ReceiveSkippingAlive(2000);
                if (answer.rfind("REDIRECT", 0) != 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
            listed.push_back(static_cast<double>(NowNs() - opened) / 1e6);
            // A game's whole way once it is listed: token and JOIN at the first
            // relay, the redirect, token and JOIN at the room's relay.
            const int64_t start = NowNs();
            joiner.Send("JOIN " + room + " j");
            if (joiner.ReceiveSkippingAlive(2000).rfind("REDIRECT", 0) != 0) {
                continue;
            }
            joiner.RetargetRelay(far.port);
            joiner.Send("JOIN " + room + " j");
            if (joiner.ReceiveSkippingAlive(2000).rfind("ROOM_JOINED", 0) == 0) {
                times.push_back(static_cast<double>(NowNs() - start) / 1e6);
            }
            joiner.SendRaw("LEAVE " + room);
            host.SendRaw("LEAVE " + room);
        }
    }
    state.counters["listed_median_ms"] = Percentile(listed, 0.5);
    state.counters["pairings"] = static_cast<double>(times.size());
    state.counters["median_ms"] = Percentile(times, 0.5);
    state.counters["max_ms"] = Percentile(times, 1.0);
    relaytest::StopRelay(&near, SIGTERM);
    relaytest::StopRelay(&far, SIGTERM);
}

}  // namespace

BENCHMARK(BM_BystanderDelay)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WinsStored)->ArgName("postgresql")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairingThroughRedirect)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
