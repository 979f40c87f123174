// The order of one battle picture. Steps 1 to 6 shake with the camera; the
// overlays after them are drawn with the camera at the origin.
#include "screens/battle_draw.h"

#include "app/controls.h"
#include "app/shared_assets.h"
#include "battle/battle_state.h"
#include "battle/tank.h"
#include "battle/terrain.h"
#include "chat/chat.h"
#include "engine/engine.h"
#include "screens/settings_screen.h"
#include "ui/game_over.h"
#include "ui/hud.h"
#include "ui/net_overlay.h"
#include "ui/scene.h"

void DrawHitboxes() {
    for (const Tank& tank : battle.tanks) {
        OBGfxSetRenderMode(1);
        OBMtx33 scale;
        OBMtx33 transform;
        OBMtx33Scale(&scale, tank.width, tank.height);
        OBMtx33TransApply(&transform, &scale, tank.x, tank.y);
        OBGfxSetTransform(transform);
        OBGfxMeshDraw(outlineSquareMesh, 1);
    }
}

void DrawBattleFrame() {
    // The background goes down with the camera the previous frame left.
    DrawBackground();
    OBGfxSetCamPosition(screenShake.offsetX, screenShake.offsetY);
    // Esc ends a shake at once: the rest of this frame's scene is unshaken.
    if (LeavePressed()) {
        OBGfxSetCamPosition(0.0f, 0.0f);
        screenShake.timer = 0.0f;
    }
    // The new offset takes effect at the end of this frame.
    UpdateScreenShake(frameTime);

    DrawClouds();
    DrawTerrain();
    DrawMissiles();
    DrawParticles();
    DrawPlaneAndBox();
    DrawTanks();
    if (showHitboxes) {
        DrawHitboxes();
    }

    OBGfxSetCamPosition(0.0f, 0.0f);
    DrawChat();
    DrawNetStatusOverlay();
    DrawGameOverScreen();
    if (!battle.gameOver) {
        // Online the angle shown is the local tank's, next to the current
        // player's fuel and power.
        const Tank& current = battle.tanks[battle.currentPlayer == 1 ? 1 : 0];
        const Tank& aiming = BattleIsOnline() ? battle.tanks[battle.localPlayer == 1 ? 1 : 0] : current;
        DrawHud(current.fuel, aiming.aimAngle, current.power);
        if (settingsOverlayOpen) {
            SettingsDraw();
        }
    }
    OBGfxSetCamPosition(screenShake.offsetX, screenShake.offsetY);
}
