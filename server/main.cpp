// kraterra-relay: the UDP relay server of online matches.
#include <csignal>
#include <cstdio>
#include <string>

#include "server/relay_options.h"
#include "server/relay_server.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void OnStopSignal(int) {
    stopRequested = 1;
}

// Without SA_RESTART, so a signal also wakes the wait for datagrams.
void InstallStopHandlers() {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A log reader that goes away must not end the relay.
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit makes writes fail (and the store spool and retry)
    // instead of ending the relay.
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
    RelayOptions options;
    std::string error;
    switch (ParseRelayOptions(argc, argv, &options, &error)) {
        case RelayParseResult::ShowHelp:
            std::fputs(RelayUsageText(), stdout);
            return 0;
        case RelayParseResult::ShowVersion:
            std::fputs(RelayVersionText(), stdout);
            return 0;
        case RelayParseResult::Error:
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        case RelayParseResult::Run:
            break;
    }
    InstallStopHandlers();
    return RunRelayServer(options, &stopRequested, stdout);
}
