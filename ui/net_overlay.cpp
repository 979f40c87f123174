// The network status panel.
#include "ui/net_overlay.h"

#include <cstdio>
#include <mutex>

#include "battle/battle_state.h"
#include "battle/terrain.h"
#include "engine/engine.h"
#include "net/net_client.h"
#include "ui/scene.h"

namespace {

// The panel in the top-right corner (world pixels) and the three lines laid
// inside it: 10 pixels in from its left edge, one every 19 pixels down.
constexpr float PanelX = 570.0f;
constexpr float PanelY = 398.0f;
constexpr float PanelWidth = 260.0f;
constexpr float PanelHeight = 64.0f;
constexpr float TextInset = 10.0f;
constexpr float FirstLineBottom = 413.0f;  // world y of the first line's bottom edge
constexpr float LineStep = 19.0f;

constexpr float LineColours[NetStatusLineCount][4] = {
    {1.0f, 0.9f, 0.3f, 1.0f},
    {0.8f, 0.8f, 0.8f, 1.0f},
    {0.5f, 0.8f, 1.0f, 1.0f},
};
constexpr float LineScale = 0.55f;
constexpr float HalfWidth = 800.0f;   // world pixels to print units
constexpr float HalfHeight = 450.0f;

}  // namespace

void FormatNetStatusLines(NetClient& client, char lines[NetStatusLineCount][NetStatusLineSize]) {
    // The formats line the four values up in one column.
    std::snprintf(lines[0], NetStatusLineSize, "OPP : %s", client.opponentName.c_str());
    {
        std::lock_guard<std::mutex> lock(client.roomLock);
        std::snprintf(lines[1], NetStatusLineSize, "ROOM: %s", client.roomName.c_str());
    }
    std::snprintf(lines[2], NetStatusLineSize, "ROLE: %s", client.isHost ? "HOST" : "CLIENT");
    // What does not fit in the panel is cut.
    for (int i = 0; i < NetStatusLineCount; ++i) {
        lines[i][NetStatusLineChars] = '\0';
    }
}

void DrawNetStatusOverlay() {
    if (!BattleIsOnline() || smallFont < 0) {
        return;
    }
    char lines[NetStatusLineCount][NetStatusLineSize];
    FormatNetStatusLines(*netClient, lines);

    DrawShadePanel(PanelWidth, PanelHeight, PanelX, PanelY, 0.0f, 0.0f, 0.0f, 0.55f);
    const float lineX = (PanelX - PanelWidth / 2.0f + TextInset) / HalfWidth;
    for (int i = 0; i < NetStatusLineCount; ++i) {
        const float lineY = (FirstLineBottom - LineStep * i) / HalfHeight;
        OBGfxPrint(smallFont, lines[i], lineX, lineY, LineScale, LineColours[i][0], LineColours[i][1],
                   LineColours[i][2], LineColours[i][3]);
    }
}
