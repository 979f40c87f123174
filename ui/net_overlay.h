// The network status panel in the top-right corner of an online battle: the
// opponent's name and address as the relay server reported them, the room
// and this machine's role. Drawn every frame of an online battle, camera at
// the origin, after the chat box and before the game-over screen.
#pragma once

#include <cstddef>

struct NetClient;

constexpr int NetStatusLineCount = 4;
constexpr size_t NetStatusLineSize = 64;  // bytes per line buffer
constexpr size_t NetStatusLineChars = 28;  // characters that fit in the panel; the rest is cut

// The four lines "OPP : name", "IP  : address", "ROOM: room", "ROLE: HOST"
// or "ROLE: CLIENT", each cut to NetStatusLineChars. The address and room are
// copied under roomLock, since the receive thread may replace them at any
// time.
void FormatNetStatusLines(NetClient& client, char lines[NetStatusLineCount][NetStatusLineSize]);

// Nothing unless the network client exists, is in a room and smallFont is valid.
void DrawNetStatusOverlay();
