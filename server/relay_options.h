// Command-line options of kraterra-relay.
#pragma once

#include <cstdint>
#include <string>

#include "server/relay_wire.h"

struct RelayOptions {
    uint16_t port = DefaultRelayPort;           // 0 lets the system pick one (printed at start-up)
    uint32_t bindAddress = 0;                   // host byte order; 0 is every interface
    std::string dbPath = "kraterra-relay.db";   // SQLite file, or a postgresql:// URI
    std::string spoolPath;                      // empty: next to the SQLite file, or named after the relay
    std::string relayId;                        // empty: the public address
    uint32_t publicAddress = 0;                 // where games reach this relay; 0: the bind address
    uint16_t publicPort = 0;                    // 0: the port the socket is bound to
    std::string moderatorsPath;                 // empty: no moderator grants
    double memberTimeout = 10.0;                // seconds of silence that remove a paired member
    double waitingTimeout = 60.0;               // seconds without the host's heartbeat that expire a waiting room
    double statsInterval = 60.0;                // seconds between stats lines; 0 turns them off
    double ratePerSecond = 200.0;               // datagrams per second per address
    double burst = 400.0;                       // datagrams an idle address may send at once
    double minMatch = 15.0;                     // seconds from pairing to result for a win to count
};

enum class RelayParseResult { Run, ShowHelp, ShowVersion, Error };

// Fills options from argv, and the database from KRATERRA_RELAY_DB when
// --db is not given. On Error, *error holds one line naming the problem.
// A password in a --db URI is an error: every user of the machine can read
// a command line.
RelayParseResult ParseRelayOptions(int argc, const char* const* argv, RelayOptions* options, std::string* error);

// The text --help prints.
const char* RelayUsageText();
// The line --version prints: "kraterra-relay VERSION".
const char* RelayVersionText();
