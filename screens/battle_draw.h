// The battle's Draw: the scene layers under the screen-shake camera, then the
// overlays fixed to the window (chat box, network status, game-over screen,
// HUD, settings overlay), in that order.
#pragma once

// Once per battle frame; the battle's Draw handler.
void DrawBattleFrame();

// Outlines of both tanks' collision boxes, live or destroyed ("/hitbox").
void DrawHitboxes();
