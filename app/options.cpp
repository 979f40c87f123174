/*
 * Turns the command line into launch options and engine configuration, and supplies the help and
 * version texts. ParseLaunchOptions walks the words in order and writes each option's effect as
 * soon as it is read. A later repeat therefore overrides an earlier one, and an error stops the
 * walk with everything before it already written. --help and --version stop the walk where they
 * stand, so words after them are never checked.
 */
#include "app/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/opponent.h"
#include "app/state_manager.h"

// Process-wide; main fills it through ParseLaunchOptions before the game starts.
LaunchOptions launchOptions;

// Lists the options ParseLaunchOptions accepts, except the short form -h.
const char* UsageText() {
    return "Usage: kraterra [options]\n"
           "\n"
           "  --help               show this text and exit\n"
           "  --version            show the version and exit\n"
           "  --server HOST[:PORT] relay server for online play (host name, IPv4 address or\n"
           "                       [IPv6]:PORT; UDP port 7777 unless given); several relays\n"
           "                       of one service separated by commas (a,b:7778): one is picked;\n"
           "                       default: $KRATERRA_SERVER, else 127.0.0.1\n"
           "  --start STATE        begin in menu (the default), battle, tutorial, settings or credits\n"
           "  --seed N             master seed of single-player battles and of the tutorial's\n"
           "                       landscape (default: the clock)\n"
           "  --cpu LEVEL          player 2 is the computer in single-player battles: easy,\n"
           "                       normal or hard (default: the menu's last choice, else a person)\n"
           "  --cpu1 LEVEL         player 1 is the computer too: easy, normal or hard\n"
           "  --headless           no window on screen and no sound device\n"
           "  --frames N           run N frames, then shut down normally\n"
           "  --fixed-dt S         report S seconds per frame and do not wait for the frame cap\n"
           "  --input FILE         replay input events from FILE (see README)\n"
           "  --screenshot F:PATH  save frame F as a PNG at PATH (repeatable)\n";
}

// KRATERRA_VERSION is joined to the literals at compile time, so it has to expand to a string
// literal.
const char* VersionText() {
    return "kraterra " KRATERRA_VERSION "\n";
}

namespace {

// Accepts only a base-10 whole number within [low, high]. Empty text, trailing characters,
// out-of-range values and overflow (errno set) all fail and leave *out untouched. Because strtoll
// skips leading blanks and takes a sign, " 5" and "+5" are accepted.
bool ParseInteger(const char* text, long long low, long long high, long long* out) {
    if (!text || !*text) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) {
        return false;
    }
    *out = value;
    return true;
}

// Takes seconds in (0, 10]; strtod's forms, exponents such as "1e-2" included, pass, while NaN,
// infinities, zero, negatives and trailing text fail.
bool ParseSeconds(const char* text, double* out) {
    if (!text || !*text) {
        return false;
    }
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (*end != '\0' || !std::isfinite(value) || value <= 0.0 || value > 10.0) {
        return false;
    }
    *out = value;
    return true;
}

// Only these five names, matched exactly and case-sensitively; *state is unchanged on failure.
bool ParseStartState(const std::string& name, int32_t* state) {
    struct Named {
        const char* name;
        int32_t state;
    };
    static const Named names[] = {
        {"menu", MainMenu}, {"battle", Battle}, {"tutorial", Tutorial}, {"settings", Settings}, {"credits", Credits},
    };
    for (const Named& entry : names) {
        if (name == entry.name) {
            *state = entry.state;
            return true;
        }
    }
    return false;
}

}  // namespace

ParseResult ParseLaunchOptions(int argc, const char* const* argv, LaunchOptions* options, OBSysConfig* config,
                               std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The next word is this option's value unless it is another option:
        // "--input --frames 9" lacks the file rather than reading "--frames".
        const char* next = (i + 1 < argc) ? argv[i + 1] : nullptr;
        // Only a leading "--" marks another option, so "--input -h" takes "-h" as the file.
        const char* value = (next && std::strncmp(next, "--", 2) != 0) ? next : nullptr;
        // Records why and returns Error; options read before this word are already written.
        auto fail = [&](const std::string& why) {
            *error = why;
            return ParseResult::Error;
        };
        auto needsValue = [&]() { return value != nullptr; };

        if (arg == "--help" || arg == "-h") {
            return ParseResult::ShowHelp;
        } else if (arg == "--version") {
            return ParseResult::ShowVersion;
        } else if (arg == "--headless") {
            config->headless = true;
        } else if (arg == "--frames") {
            long long frames = 0;
            if (!needsValue() || !ParseInteger(value, 0, 1000000000LL, &frames)) {
                return fail("--frames needs a whole number of frames");
            }
            config->maxFrames = frames;
            // Every option that takes a value steps past it here, so the value is not read again
            // as an option.
            ++i;
        } else if (arg == "--fixed-dt") {
            double seconds = 0.0;
            if (!needsValue() || !ParseSeconds(value, &seconds)) {
                return fail("--fixed-dt needs a number of seconds above 0 and at most 10");
            }
            config->fixedFrameTime = seconds;
            ++i;
        } else if (arg == "--input") {
            if (!needsValue()) {
                return fail("--input needs a file");
            }
            config->inputScriptPath = value;
            ++i;
        } else if (arg == "--screenshot") {
            // The first colon splits frame from path, so the path may hold colons, e.g.
            // "30:C:/shots/a.png" saves frame 30 to "C:/shots/a.png"; an empty frame part or an
            // empty path fails.
            const char* colon = value ? std::strchr(value, ':') : nullptr;
            long long frame = 0;
            if (!colon || colon[1] == '\0' ||
                !ParseInteger(std::string(value, colon).c_str(), 0, 1000000000LL, &frame)) {
                return fail("--screenshot needs FRAME:PATH");
            }
            // Screenshots accumulate in command-line order, and repeats of a frame are all kept.
            config->screenshots.push_back({frame, std::string(colon + 1)});
            ++i;
        } else if (arg == "--start") {
            // ParseStartState writes options->startState directly and leaves it as it was on
            // failure.
            if (!needsValue() || !ParseStartState(value, &options->startState)) {
                return fail("--start needs one of: menu, battle, tutorial, settings, credits");
            }
            ++i;
        } else if (arg == "--seed") {
            long long seed = 0;
            // The range is exactly that of uint32_t, so the cast below is exact.
            if (!needsValue() || !ParseInteger(value, 0, 4294967295LL, &seed)) {
                return fail("--seed needs a whole number from 0 to 4294967295");
            }
            options->seedGiven = true;
            options->seed = static_cast<uint32_t>(seed);
            ++i;
        } else if (arg == "--cpu" || arg == "--cpu1") {
            int32_t level = CpuNone;
            if (!needsValue() || !ParseCpuLevel(value, &level)) {
                return fail(arg + " needs one of: easy, normal, hard");
            }
            // Only --cpu sets cpuGiven, which main uses to prefer it over the remembered choice;
            // --cpu1 is taken as given.
            if (arg == "--cpu") {
                options->cpuGiven = true;
                options->cpuLevel = level;
            } else {
                options->cpu1Level = level;
            }
            ++i;
        } else if (arg == "--server") {
            // Also rejects an empty word, such as --server "".
            if (!needsValue() || !*value) {
                return fail("--server needs a host name or address");
            }
            // Only emptiness is checked here; the host list and port are left to whatever reads
            // serverHost.
            options->serverHost = value;
            ++i;
        } else {
            // Any other word stops the walk with an error, including a stray value such as
            // "battle" without --start, or a single-dash form other than -h.
            return fail("unknown option " + arg + " (see --help)");
        }
    }
    return ParseResult::Run;
}
