// The relay's socket loop: one thread, datagrams received and sent in batches
// (recvmmsg/sendmmsg), the message handler of relay_core.h in between.
#pragma once

#include <csignal>
#include <cstdio>

#include "server/relay_options.h"

// Opens the database, the moderator grants and the socket, then serves until
// *stopRequested becomes non-zero (a signal handler sets it). Writes the log
// to log. Returns the process exit status: 0 after a clean stop, 1 when
// start-up failed (one line on log says why).
int RunRelayServer(const RelayOptions& options, const volatile std::sig_atomic_t* stopRequested, FILE* log);
