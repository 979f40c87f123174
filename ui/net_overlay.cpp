// The network status panel.
#include "ui/net_overlay.h"

#include <cstdio>
#include <mutex>

#include "battle/battle_state.h"
#include "battle/terrain.h"
#include "engine/engine.h"
#include "net/net_client.h"

namespace {

constexpr float LineYs[NetStatusLineCount] = {0.88f, 0.825f, 0.77f, 0.715f};  // print y
constexpr float LineColours[NetStatusLineCount][4] = {
    {1.0f, 0.9f, 0.3f, 1.0f},
    {0.8f, 0.8f, 0.8f, 1.0f},
    {0.8f, 0.8f, 0.8f, 1.0f},
    {0.5f, 0.8f, 1.0f, 1.0f},
};
constexpr float LineX = 0.52f;  // print x
constexpr float LineScale = 0.55f;

}  // namespace

void FormatNetStatusLines(NetClient& client, char lines[NetStatusLineCount][NetStatusLineSize]) {
    // The formats line the four values up in one column.
    std::snprintf(lines[0], NetStatusLineSize, "OPP : %s", client.opponentName.c_str());
    {
        std::lock_guard<std::mutex> lock(client.roomLock);
        std::snprintf(lines[1], NetStatusLineSize, "IP  : %s", client.opponentIp.c_str());
        std::snprintf(lines[2], NetStatusLineSize, "ROOM: %s", client.roomName.c_str());
    }
    std::snprintf(lines[3], NetStatusLineSize, "ROLE: %s", client.isHost ? "HOST" : "CLIENT");
}

void DrawNetStatusOverlay() {
    if (!BattleIsOnline() || smallFont < 0) {
        return;
    }
    char lines[NetStatusLineCount][NetStatusLineSize];
    FormatNetStatusLines(*netClient, lines);

    if (dirtSquareMesh) {
        OBGfxSetRenderMode(1);
        OBGfxSetBlendMode(1);
        OBGfxSetColorToMultiply(0.0f, 0.0f, 0.0f, 0.55f);
        OBMtx33 scale;
        OBMtx33 transform;
        OBMtx33Scale(&scale, 260.0f, 80.0f);
        OBMtx33TransApply(&transform, &scale, 570.0f, 390.0f);
        OBGfxSetTransform(transform);
        OBGfxMeshDraw(dirtSquareMesh, 3);
        OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
    }
    for (int i = 0; i < NetStatusLineCount; ++i) {
        OBGfxPrint(smallFont, lines[i], LineX, LineYs[i], LineScale, LineColours[i][0], LineColours[i][1],
                   LineColours[i][2], LineColours[i][3]);
    }
}
