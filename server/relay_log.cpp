/*
 * Writes each event as one flushed line stamped with the current UTC time to the second.
 */
#include "server/relay_log.h"

#include <cstdarg>
#include <ctime>

void RelayLog(FILE* out, const char* format, ...) {
    if (!out) {
        return;
    }
    std::timespec now = {};
    std::timespec_get(&now, TIME_UTC);
    std::tm utc = {};
    gmtime_r(&now.tv_sec, &utc);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);

    // Text longer than 1023 bytes is cut off; the newline still follows it.
    char text[1024] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(out, "%s [Relay] %s\n", stamp, text);
    std::fflush(out);
}
