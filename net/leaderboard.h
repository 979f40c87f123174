// The win leaderboard kept by the relay server: the request, the reply parser
// and the panel of the game-over screen.
//
// Reply (server to client), rows name:wins separated by "|", best first:
//
//     LEADERBOARD_DATA red:12|blue:7|green:3
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

constexpr size_t LeaderboardMaxEntries = 5;
constexpr float LeaderboardRepeatInterval = 1.0f;  // seconds without a reply before the request goes again
constexpr int32_t LeaderboardRequestRepeats = 10;  // copies after the first

struct LeaderboardEntry {
    std::string name;  // may contain spaces, never ':' or '|'
    int32_t wins = 0;
};

// The first rows of the last accepted reply, in the server's order. Written by
// the receive thread, emptied by the battle's Init, read by the panel; every
// access holds leaderboardLock.
extern std::vector<LeaderboardEntry> leaderboard;
extern std::mutex leaderboardLock;

// Replaces the rows from a "LEADERBOARD_DATA " reply; false (rows unchanged)
// for any other text. Runs on the receive thread.
bool ParseLeaderboard(const std::string& text);
// Empties the rows under the lock (battle Init).
void ClearLeaderboard();
// Sends "LEADERBOARD_REQUEST" and writes its console line; nothing without a
// client. The request is then repeated by RepeatLeaderboardRequest until a
// reply is accepted, at most LeaderboardRequestRepeats more times.
void RequestLeaderboard();
// The repeat, once per battle frame with the frame's seconds (main thread).
void RepeatLeaderboardRequest(float dt);
// Forgets the waiting request (the battle ends).
void StopLeaderboardRequest();

// Draws the top-five panel with the given font (nothing when font < 0), in print
// coordinates, the local player's row in (r, g, b).
void DrawLeaderboardPanel(int8_t font, float top, float step, float scale, float r, float g, float b,
                          const std::string& localName);
