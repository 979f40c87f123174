// The lossy proxy the network tests put between games and the relay: what it
// lets through each way must match what it was asked to do, or those tests
// prove nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/server/relay_harness.h"

namespace {

using relaytest::ReadWholeFile;
using relaytest::TempDir;
using relaytest::UdpPeer;

struct ProxyProcess {
    pid_t pid = -1;
    uint16_t port = 0;
};

// Starts the proxy on a free loopback port in front of targetPort.
bool StartProxy(ProxyProcess* proxy, uint16_t targetPort, const std::vector<std::string>& extra,
                const std::string& logPath) {
    std::vector<std::string> args = {std::string(KRATERRA_BUILD_DIR) + "/tests/kraterra-udp-proxy", "--listen",
                                     "127.0.0.1:0", "--target", "127.0.0.1:" + std::to_string(targetPort)};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string error;
    proxy->pid = relaytest::SpawnLogged(args, logPath, &error);
    if (proxy->pid < 0) {
        return false;
    }
    const std::string marker = "listening on 127.0.0.1:";
    for (int attempt = 0; attempt < 2000; ++attempt) {
        const std::string log = ReadWholeFile(logPath);
        const size_t at = log.find(marker);
        if (at != std::string::npos && log.find('\n', at) != std::string::npos) {
            proxy->port = static_cast<uint16_t>(std::atoi(log.c_str() + at + marker.size()));
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Stops the proxy and returns its summary line.
std::string StopProxy(ProxyProcess* proxy, const std::string& logPath) {
    kill(proxy->pid, SIGTERM);
    int status = 0;
    waitpid(proxy->pid, &status, 0);
    proxy->pid = -1;
    const std::string log = ReadWholeFile(logPath);
    const size_t at = log.find("[Proxy] forwarded");
    return at == std::string::npos ? "" : log.substr(at, log.find('\n', at) - at);
}

// Everything that arrives within timeoutMs of the previous datagram.
std::vector<std::string> Drain(const UdpPeer& peer, int timeoutMs) {
    std::vector<std::string> got;
    for (std::string text = peer.Receive(timeoutMs); !text.empty(); text = peer.Receive(timeoutMs)) {
        got.push_back(text);
    }
    return got;
}

struct ProxyCase {
    const char* name;
    std::vector<std::string> options;
    int minArrived;  // of 40 datagrams sent each way
    int maxArrived;
};

void PrintTo(const ProxyCase& c, std::ostream* os) {
    *os << c.name;
}

class UdpProxyTest : public ::testing::TestWithParam<ProxyCase> {};

// A game sends 40 datagrams through the proxy to a server, which answers
// each one it gets; the counts each way must fit the case.
TEST_P(UdpProxyTest, PassesWhatItIsAskedTo) {
    const ProxyCase& c = GetParam();
    TempDir dir;
    UdpPeer server;
    ASSERT_TRUE(server.Open(1));
    ProxyProcess proxy;
    ASSERT_TRUE(StartProxy(&proxy, server.LocalPort(), c.options, dir.File("proxy.log")));
    UdpPeer game;
    ASSERT_TRUE(game.Open(proxy.port));

    constexpr int Sent = 40;
    for (int i = 0; i < Sent; ++i) {
        game.Send("ping " + std::to_string(i));
    }
    // The server answers from its own socket to whoever sent: the proxy's
    // upstream address for this game.
    int arrived = 0;
    sockaddr_in from = {};
    for (;;) {
        pollfd waitFor = {server.Fd(), POLLIN, 0};
        if (poll(&waitFor, 1, 1500) <= 0) {
            break;
        }
        char buffer[256];
        socklen_t length = sizeof from;
        const ssize_t got = recvfrom(server.Fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        ASSERT_GT(got, 0);
        ++arrived;
        const std::string reply = "pong " + std::string(buffer, static_cast<size_t>(got)).substr(5);
        sendto(server.Fd(), reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    }
    const std::vector<std::string> replies = Drain(game, 1500);
    const std::string summary = StopProxy(&proxy, dir.File("proxy.log"));

    EXPECT_GE(arrived, c.minArrived) << summary;
    EXPECT_LE(arrived, c.maxArrived) << summary;
    for (const std::string& reply : replies) {
        EXPECT_EQ(reply.rfind("pong ", 0), 0u) << reply;
    }
    if (c.minArrived == c.maxArrived && c.minArrived > 0) {
        // No loss either way: every answer comes back, duplicated as asked.
        EXPECT_EQ(static_cast<int>(replies.size()), arrived * c.maxArrived / Sent) << summary;
    }
    EXPECT_NE(summary, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UdpProxyTest,
    ::testing::Values(ProxyCase{"Clean", {}, 40, 40},
                      ProxyCase{"AllLost", {"--loss", "1"}, 0, 0},
                      ProxyCase{"AllDuplicated", {"--dup", "1"}, 80, 80},
                      ProxyCase{"DelayedAndReordered", {"--delay-ms", "100", "--reorder", "0.3"}, 40, 40},
                      ProxyCase{"HalfLost", {"--loss", "0.5", "--seed", "7"}, 8, 32},
                      ProxyCase{"ServerNotThereYet", {"--drop-first-ms", "60000"}, 0, 0}),
    [](const ::testing::TestParamInfo<ProxyCase>& info) { return std::string(info.param.name); });

// Each game address gets an upstream address of its own, so the server
// tells the games apart and its answers reach the right one.
TEST(UdpProxyClients, OneUpstreamAddressPerGame) {
    TempDir dir;
    UdpPeer server;
    ASSERT_TRUE(server.Open(1));
    ProxyProcess proxy;
    ASSERT_TRUE(StartProxy(&proxy, server.LocalPort(), {}, dir.File("proxy.log")));
    UdpPeer first, second;
    ASSERT_TRUE(first.Open(proxy.port));
    ASSERT_TRUE(second.Open(proxy.port));
    first.Send("first");
    second.Send("second");
    for (int i = 0; i < 2; ++i) {
        pollfd waitFor = {server.Fd(), POLLIN, 0};
        ASSERT_GT(poll(&waitFor, 1, 5000), 0);
        char buffer[64];
        sockaddr_in from = {};
        socklen_t length = sizeof from;
        const ssize_t got = recvfrom(server.Fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        ASSERT_GT(got, 0);
        const std::string reply = "to " + std::string(buffer, static_cast<size_t>(got));
        sendto(server.Fd(), reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    }
    EXPECT_EQ(first.Receive(), "to first");
    EXPECT_EQ(second.Receive(), "to second");
    StopProxy(&proxy, dir.File("proxy.log"));
}

}  // namespace
