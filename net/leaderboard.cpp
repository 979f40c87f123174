#include "net/leaderboard.h"

#include <atomic>
#include <cstdio>
#include <string_view>

#include "net/messages.h"
#include "net/net_client.h"

std::vector<LeaderboardEntry> leaderboard;
std::mutex leaderboardLock;

namespace {

// Replies accepted since the program started (receive thread increments).
std::atomic<uint32_t> repliesAccepted{0};

// The request waiting for its reply (main thread).
struct LeaderboardRequestState {
    bool waiting = false;        // a request is out and no reply has come since
    uint32_t repliesAtSend = 0;  // repliesAccepted when it went out
    float sinceSend = 0.0f;      // seconds since the last copy
    int32_t repeatsLeft = 0;
};
LeaderboardRequestState request;

void SendRequest() {
    SendPlain("LEADERBOARD_REQUEST");
    std::fputs("[Network] Requested leaderboard.\n", stdout);
    std::fflush(stdout);
}

constexpr std::string_view ReplyPrefix = "LEADERBOARD_DATA ";

// The decimal integer at the start of text: leading blanks and a sign allowed,
// reading stops at the first non-digit. False without a digit or outside 32 bits.
bool ReadWins(std::string_view text, int32_t* wins) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r' ||
                                text[at] == '\v' || text[at] == '\f')) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    const int64_t limit = negative ? int64_t{2147483648} : int64_t{2147483647};
    int64_t value = 0;
    size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at] - '0');
        if (value > limit) {
            return false;
        }
        ++at;
        ++digits;
    }
    if (digits == 0) {
        return false;
    }
    *wins = static_cast<int32_t>(negative ? -value : value);
    return true;
}

}  // namespace

bool ParseLeaderboard(const std::string& text) {
    if (text.size() <= ReplyPrefix.size() || std::string_view(text).substr(0, ReplyPrefix.size()) != ReplyPrefix) {
        return false;
    }
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(leaderboardLock);
        leaderboard.clear();
        std::string_view rows = std::string_view(text).substr(ReplyPrefix.size());
        size_t start = 0;
        while (start < rows.size() && leaderboard.size() < LeaderboardMaxEntries) {
            size_t bar = rows.find('|', start);
            std::string_view token = rows.substr(start, bar == std::string_view::npos ? rows.npos : bar - start);
            start = bar == std::string_view::npos ? rows.size() : bar + 1;
            size_t colon = token.find(':');
            int32_t wins = 0;
            if (token.empty() || colon == std::string_view::npos || !ReadWins(token.substr(colon + 1), &wins)) {
                continue;
            }
            // Shown on the game-over screen: cut like every name from the network.
            leaderboard.push_back(LeaderboardEntry{CutPeerName(std::string(token.substr(0, colon))), wins});
        }
        count = leaderboard.size();
    }
    repliesAccepted.fetch_add(1);
    std::printf("[Leaderboard] Parsed %zu entries.\n", count);
    std::fflush(stdout);
    return true;
}

void ClearLeaderboard() {
    std::lock_guard<std::mutex> lock(leaderboardLock);
    leaderboard.clear();
}

void RequestLeaderboard() {
    if (netClient == nullptr) {
        return;
    }
    request.waiting = true;
    request.repliesAtSend = repliesAccepted.load();
    request.sinceSend = 0.0f;
    request.repeatsLeft = LeaderboardRequestRepeats;
    SendRequest();
}

void RepeatLeaderboardRequest(float dt) {
    if (!request.waiting) {
        return;
    }
    if (netClient == nullptr || repliesAccepted.load() != request.repliesAtSend || request.repeatsLeft <= 0) {
        request.waiting = false;
        return;
    }
    request.sinceSend += dt;
    if (request.sinceSend >= LeaderboardRepeatInterval) {
        request.sinceSend = 0.0f;
        request.repeatsLeft -= 1;
        SendRequest();
    }
}

void StopLeaderboardRequest() {
    request.waiting = false;
}
