// Commits what the relay's handler settled straight into a real store, as
// the store thread would, and tells the handler; for tests that drive the
// handler in-process.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "server/relay_core.h"
#include "server/win_store.h"

namespace relaytest {

// Stores every settled result as one batch, then hands the handler the
// stored notices (their WIN_ACKs go to outbox) and the new board. False,
// with nothing acknowledged, when the commit failed.
inline bool StoreSettledNow(RelayState* state, WinStore* store, RelayOutbox* outbox, std::string* error) {
    std::vector<PairingResult> results;
    for (int32_t i = 0; i < state->settledCount; ++i) {
        const SettledResult& settled = state->settled[i];
        PairingResult result = {};
        std::strcpy(result.relay, "test-relay");
        result.started = 1;
        result.serial = settled.serial;
        std::memcpy(result.name, settled.name, static_cast<size_t>(settled.nameLength));
        result.nameLength = settled.nameLength;
        results.push_back(result);
    }
    state->roomChangeCount = 0;
    if (!results.empty() && !StoreResults(store, results.data(), static_cast<int32_t>(results.size()), error)) {
        return false;
    }
    for (int32_t i = 0; i < state->settledCount; ++i) {
        ResultStored(state, state->settled[i].room, state->settled[i].serial, outbox);
    }
    state->settledCount = 0;
    LeaderboardRow rows[MaxLeaderboardRows] = {};
    const int32_t count = ReadTopWins(store, rows);
    char reply[MaxReplyBytes] = {};
    SetLeaderboardReply(state, reply, FormatLeaderboardReply(rows, count < 0 ? 0 : count, reply));
    return true;
}

}  // namespace relaytest
