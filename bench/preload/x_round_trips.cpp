// Counts the X round trips of a program: every wait for the reply to a
// request (Xlib's XSync and queries, the GL driver's own requests) passes
// through one of libxcb's three waiting functions. Loaded with LD_PRELOAD;
// at exit each process adds a line with its count to the file named by
// X_ROUND_TRIPS_FILE (programs it starts inherit the preload).
//   LD_PRELOAD=build/bench/libx_round_trips.so X_ROUND_TRIPS_FILE=trips.txt build/kraterra ...
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

struct xcb_connection_t;
struct xcb_generic_error_t;
struct xcb_void_cookie_t {
    unsigned int sequence;
};

namespace {

std::atomic<long long> roundTrips{0};
// A wait inside another (xcb_request_check waits through xcb_wait_for_reply
// in some builds) is the same round trip, and so is a second wait for the
// same request (Xlib's XSync asks twice).
thread_local int depth = 0;
std::atomic<unsigned int> lastRequest{0};

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

struct Report {
    ~Report() {
        const char* path = std::getenv("X_ROUND_TRIPS_FILE");
        if (!path) {
            return;
        }
        if (FILE* file = std::fopen(path, "a")) {
            std::fprintf(file, "%lld\n", roundTrips.load());
            std::fclose(file);
        }
    }
} report;

struct Waiting {
    explicit Waiting(uint64_t request) {
        const unsigned int low = static_cast<unsigned int>(request);
        if (depth++ == 0 && lastRequest.exchange(low) != low) {
            ++roundTrips;
        }
    }
    ~Waiting() { --depth; }
};

}  // namespace

extern "C" {

void* xcb_wait_for_reply(xcb_connection_t* c, unsigned int request, xcb_generic_error_t** e) {
    static const auto next = Next<void* (*)(xcb_connection_t*, unsigned int, xcb_generic_error_t**)>(__func__);
    Waiting waiting(request);
    return next(c, request, e);
}

void* xcb_wait_for_reply64(xcb_connection_t* c, uint64_t request, xcb_generic_error_t** e) {
    static const auto next = Next<void* (*)(xcb_connection_t*, uint64_t, xcb_generic_error_t**)>(__func__);
    Waiting waiting(request);
    return next(c, request, e);
}

xcb_generic_error_t* xcb_request_check(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    static const auto next = Next<xcb_generic_error_t* (*)(xcb_connection_t*, xcb_void_cookie_t)>(__func__);
    Waiting waiting(cookie.sequence);
    return next(c, cookie);
}

}  // extern "C"
