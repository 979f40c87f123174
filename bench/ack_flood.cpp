// The receiver's duty under a peer that sends a new reliable identifier with
// every datagram: two minutes at the relay's sustained rate (200 datagrams a
// second), each identifier as long as a datagram lets it be. Reports the
// time per line and how much the process's resident memory grew over the
// flood, which a bounded record of identifiers keeps small whatever the
// length of the match.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "net/net_client.h"

namespace {

constexpr long FloodLines = 200L * 120L;  // datagrams per second the relay lets through x seconds
constexpr size_t IdentifierBytes = 990;   // fills a 1024-byte datagram with "CHAT x ACK_ID:"

long ResidentKb() {
    long pages = 0, resident = 0;
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) {
        return 0;
    }
    if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) {
        resident = 0;
    }
    std::fclose(file);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void AckIdFlood(benchmark::State& state) {
    NetClient client;  // no socket: the acknowledgements are not sent
    netClient = &client;
    std::string line(IdentifierBytes + 14, 'x');
    line.replace(0, 14, "CHAT x ACK_ID:");
    std::string body;
    long growth = 0;
    for (auto _ : state) {
        ResetMatchState();
        const long before = ResidentKb();
        for (long n = 0; n < FloodLines; ++n) {
            const std::string number = std::to_string(n);
            line.replace(line.size() - number.size(), number.size(), number);
            benchmark::DoNotOptimize(AcceptReliableLine(line, &body));
        }
        growth = ResidentKb() - before;
    }
    state.counters["rss_growth_kB"] = static_cast<double>(growth);
    state.counters["lines"] = static_cast<double>(FloodLines);
    state.counters["ns_per_line"] = benchmark::Counter(static_cast<double>(FloodLines),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    netClient = nullptr;
}

}  // namespace

BENCHMARK(AckIdFlood)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
