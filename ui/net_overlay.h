// The network status panel in the top-right corner of an online battle: the
// opponent's name as the relay server reported it, the room and this
// machine's role. The opponent's address is kept to the console: it is not
// shown on a screen that may be streamed or recorded. Drawn every frame of an online battle, camera at
// the origin, after the chat box and before the game-over screen.
#pragma once

#include <cstddef>

struct NetClient;

constexpr int NetStatusLineCount = 3;
constexpr size_t NetStatusLineSize = 64;  // bytes per line buffer
constexpr size_t NetStatusLineChars = 28;  // characters that fit in the panel; the rest is cut

// The three lines "OPP : name", "ROOM: room", "ROLE: HOST" or "ROLE: CLIENT",
// each cut to NetStatusLineChars. The room is copied under roomLock, since
// the receive thread may replace it at any time.
void FormatNetStatusLines(NetClient& client, char lines[NetStatusLineCount][NetStatusLineSize]);

// Nothing unless the network client exists, is in a room and smallFont is valid.
void DrawNetStatusOverlay();
