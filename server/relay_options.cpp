/*
 * Parses the relay's command line into RelayOptions and supplies the texts for --help and
 * --version. ParseRelayOptions walks argv from the second word, matches each option and hands the
 * word after it to a checker. The checkers are ParseNumber for ranged numbers, ParseAddress or
 * ParsePublicAddress for addresses, and IsValidRelayId for the relay id. The first failing option
 * ends parsing with a one-line error, and --help or --version ends it at once. KRATERRA_RELAY_DB
 * fills the database path only after every word has been accepted, and only when --db was absent.
 */
#include "server/relay_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "server/win_store.h"

// KRATERRA_VERSION is pasted into the literal at compile time, so it has to be defined as a string
// literal.
const char* RelayVersionText() {
    return "kraterra-relay " KRATERRA_VERSION "\n";
}

const char* RelayUsageText() {
    return "Usage: kraterra-relay [options]\n"
           "\n"
           "Relay server for online Kraterra matches: pairs two players in a room,\n"
           "forwards their messages and keeps the win leaderboard.\n"
           "\n"
           "  --help                 show this text and exit\n"
           "  --version              show the version and exit\n"
           "  --port N               UDP port (default 7777; 0 picks a free port, shown at start-up)\n"
           "  --bind ADDR            IPv4 address to listen on (default 0.0.0.0, every interface)\n"
           "  --db PATH|URI          the database: an SQLite file (default kraterra-relay.db in\n"
           "                         the working directory; created when missing), or a\n"
           "                         PostgreSQL URI postgresql://USER@HOST:PORT/DB shared by several\n"
           "                         relays. Default: $KRATERRA_RELAY_DB, else the SQLite file.\n"
           "                         A password goes in ~/.pgpass, PGPASSFILE or a service file,\n"
           "                         never on the command line.\n"
           "  --spool PATH           where results wait while the database cannot take them\n"
           "                         (default: the SQLite file + .spool, or\n"
           "                         kraterra-relay-PORT.spool with PostgreSQL)\n"
           "  --public-address A[:P] the address games reach this relay at, given to games that\n"
           "                         other relays send here (default: the --bind address, or\n"
           "                         127.0.0.1 when bound to every interface, and the bound port)\n"
           "  --relay-id ID          this relay's name in the database (default: its public\n"
           "                         address and port); unique among relays sharing it\n"
           "  --moderators FILE      moderator grants (default: none). One grant per line:\n"
           "                           NAME ADDRESS\n"
           "                         NAME is a player name exactly as typed in the game; ADDRESS is\n"
           "                         one IPv4 address (127.0.0.1), whole leading octets ending in a\n"
           "                         dot (192.168.1. covers 192.168.1.0-255), or CIDR (10.0.0.0/8).\n"
           "                         A player gets moderator rights only when both its name and\n"
           "                         its source address match a grant. Lines starting with '#'\n"
           "                         are comments.\n"
           "  --member-timeout S     remove a paired member silent for S seconds (default 10)\n"
           "  --waiting-timeout S    expire a waiting room after S seconds without its host's\n"
           "                         heartbeat (default 60)\n"
           "  --stats-interval S     print a stats line every S seconds (default 60; 0 = only at exit)\n"
           "  --rate N               datagrams per second allowed per address and port (default 200)\n"
           "  --burst N              datagrams an idle address may send at once (default 400)\n"
           "  --min-match S          count a win only for a match of at least S seconds from the\n"
           "                         pairing to the result (default 15; both players must have\n"
           "                         fired, and a pair of names counts at most 3 wins an hour)\n"
           "\n"
           "SIGINT or SIGTERM stops the relay cleanly.\n";
}

namespace {

// Accepts only text that strtod consumes entirely, as a finite value from low to high inclusive,
// and writes *out only then. Null or empty text fails, which is how a missing value reaches the
// caller's error message. Examples: "1e3" gives 1000, "10s" fails at the trailing 's', and "nan"
// and "inf" fail the finiteness test.
bool ParseNumber(const char* text, double low, double high, double* out) {
    if (!text || !*text) {
        return false;
    }
    // strtod sets errno only on a range error, so a value left over from an earlier call must be
    // cleared first.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < low || value > high) {
        return false;
    }
    *out = value;
    return true;
}

// "203.0.113.7" or "203.0.113.7:7778".
bool ParsePublicAddress(const char* text, RelayOptions* options) {
    if (!text) {
        return false;
    }
    const char* colon = std::strchr(text, ':');
    const std::string address = colon ? std::string(text, static_cast<size_t>(colon - text)) : std::string(text);
    double port = 0.0;
    if (!ParseAddress(address.c_str(), &options->publicAddress) ||
        (colon && (!ParseNumber(colon + 1, 1.0, 65535.0, &port) || port != std::floor(port)))) {
        return false;
    }
    // Without a colon this stores 0, which the options header reads as the port the socket is
    // bound to.
    options->publicPort = static_cast<uint16_t>(port);
    return true;
}

// Printable ASCII without spaces, as the spool's lines need.
bool IsValidRelayId(const char* text) {
    // MaxRelayIdBytes bounds the length. The loop rejects spaces, control characters, DEL and
    // every byte above 127, whether char is signed (such bytes are negative and fail the first
    // test) or unsigned.
    if (!text || !*text || std::strlen(text) > MaxRelayIdBytes) {
        return false;
    }
    for (const char* c = text; *c; ++c) {
        if (*c <= ' ' || *c > '~') {
            return false;
        }
    }
    return true;
}

}  // namespace

RelayParseResult ParseRelayOptions(int argc, const char* const* argv, RelayOptions* options, std::string* error) {
    // One year in seconds, the upper bound of every timing option.
    constexpr double MaxSeconds = 86400.0 * 365.0;
    bool dbGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Help and version return before later words are checked, but an invalid option earlier in
        // argv has already returned Error.
        if (arg == "--help" || arg == "-h") {
            return RelayParseResult::ShowHelp;
        }
        if (arg == "--version") {
            return RelayParseResult::ShowVersion;
        }
        // The next word is this option's value unless it is another option:
        // "--db --port 0" lacks the path rather than naming a file "--port".
        const char* next = (i + 1 < argc) ? argv[i + 1] : nullptr;
        const char* value = (next && std::strncmp(next, "--", 2) != 0) ? next : nullptr;
        auto fail = [&](const std::string& why) {
            *error = "kraterra-relay: " + why + " (see --help)";
            return RelayParseResult::Error;
        };
        auto seconds = [&](double low, double* field) {
            return ParseNumber(value, low, MaxSeconds, field);
        };
        bool ok = true;
        if (arg == "--port") {
            double port = 0.0;
            // Zero is allowed here so the system can choose the port, while fractions such as
            // 7777.5 are refused.
            ok = ParseNumber(value, 0.0, 65535.0, &port) && port == std::floor(port);
            options->port = static_cast<uint16_t>(port);
        } else if (arg == "--bind") {
            ok = ParseAddress(value, &options->bindAddress);
        } else if (arg == "--db") {
            ok = value && *value;
            options->dbPath = ok ? value : "";
            dbGiven = true;
            // When RedactTarget returns text that differs from value, the URI held something to
            // hide, and the error message treats it as a password.
            if (ok && RedactTarget(value) != value) {
                return fail("a password on the command line is readable by every user of this machine; "
                            "put it in ~/.pgpass, PGPASSFILE or a service file");
            }
        } else if (arg == "--spool") {
            ok = value && *value;
            options->spoolPath = ok ? value : "";
        } else if (arg == "--public-address") {
            ok = ParsePublicAddress(value, options);
        } else if (arg == "--relay-id") {
            ok = IsValidRelayId(value);
            options->relayId = ok ? value : "";
        } else if (arg == "--moderators") {
            ok = value && *value;
            options->moderatorsPath = ok ? value : "";
        } else if (arg == "--member-timeout") {
            // The two timeouts need at least 0.05 seconds, whereas --stats-interval and
            // --min-match accept 0.
            ok = seconds(0.05, &options->memberTimeout);
        } else if (arg == "--waiting-timeout") {
            ok = seconds(0.05, &options->waitingTimeout);
        } else if (arg == "--stats-interval") {
            ok = seconds(0.0, &options->statsInterval);
        } else if (arg == "--rate") {
            ok = ParseNumber(value, 1.0, 1e9, &options->ratePerSecond);
        } else if (arg == "--burst") {
            ok = ParseNumber(value, 1.0, 1e9, &options->burst);
        } else if (arg == "--min-match") {
            ok = seconds(0.0, &options->minMatch);
        } else {
            return fail("unknown option " + arg);
        }
        if (!ok) {
            // A value that is present but rejected is named along with the option; otherwise only
            // the option is named. For example, "--port" as the last word, or followed by
            // "--bind", gives "kraterra-relay: --port needs a value (see --help)".
            return fail(value ? "bad value for " + arg + ": " + value : arg + " needs a value");
        }
        // Every recognized option takes one value, so the loop always skips the word it just
        // consumed.
        ++i;
    }
    const char* environment = std::getenv("KRATERRA_RELAY_DB");
    // An empty variable counts as unset, and an explicit --db always wins over the environment.
    if (!dbGiven && environment && *environment) {
        options->dbPath = environment;
    }
    return RelayParseResult::Run;
}
