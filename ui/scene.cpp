// The battle scene layers. Each layer sets the render state it needs and
// leaves the multiply colour white.
#include "ui/scene.h"

#include <cmath>
#include <cstring>
#include <string>

#include "app/shared_assets.h"
#include "battle/battle_state.h"
#include "battle/cpu_player.h"
#include "battle/effects.h"
#include "battle/missile.h"
#include "battle/terrain.h"
#include "engine/engine.h"
#include "net/net_client.h"

// Only DrawActiveFuelBar changes it: it moves by 3 per second of frameTime and is clamped to 0..1.
// Starting at 0 keeps the bar hidden, and about a third of a second of driving brings it to full
// opacity.
float fuelGaugeOpacity = 0.0f;

namespace {

constexpr float Pi = 3.1415925f;
constexpr float BarrelPivotHeight = 3.2f;   // pixels above the tank centre
constexpr float BarrelThickness = 3.0f;
constexpr float TankBarWidth = 50.0f;       // health, charge and fuel bars
constexpr float HealthBarLift = 30.0f;      // pixels above the tank centre
constexpr float ChargeBarLift = 25.0f;
constexpr float FuelBarDrop = 30.0f;        // pixels below the tank centre
constexpr float FuelBarFadeRate = 3.0f;     // opacity per second
constexpr float PreviewDotSize = 3.0f;
constexpr float MarkerSize = 15.0f;
// The trail disc is set back this far behind the missile along its heading. That is half the
// 20-pixel width the disc mesh has at size 1.
constexpr float MissileDiscRadius = 10.0f;

// Barrel colours by player index; index 0 also stands for any value
// outside 1 to 3.
constexpr float PlayerColours[4][3] = {
    {0.996f, 0.682f, 0.204f},
    {0.545f, 0.608f, 0.706f},
    {0.965f, 0.459f, 0.478f},
    {0.243f, 0.537f, 0.282f},
};

// Every layer ends with this or an equal reset, so whatever is drawn next starts untinted.
void White() { OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f); }

// Places a mesh of side 1: scaled to w x h, turned by angle, moved to (x, y).
void Place(float w, float h, float angle, float x, float y) {
    OBMtx33 scale;
    OBMtx33 rotate;
    OBMtx33 translate;
    OBMtx33 turned;
    OBMtx33 transform;
    OBMtx33Scale(&scale, w, h);
    OBMtx33Rot(&rotate, angle);
    OBMtx33Trans(&translate, x, y);
    // The matrix is built as translate × (rotate × scale). The unit mesh is stretched along its
    // own axes, then turned about its centre, then moved. Rotating before scaling would skew a
    // turned non-square shape.
    OBMtx33Concat(&turned, &rotate, &scale);
    OBMtx33Concat(&transform, &translate, &turned);
    OBGfxSetTransform(transform);
}

// A solid rectangle of unitSquareMesh in the given colour (colour mode set by the caller).
void SolidRect(float w, float h, float x, float y, float r, float g, float b, float a) {
    OBGfxSetColorToMultiply(r, g, b, a);
    Place(w, h, 0.0f, x, y);
    OBGfxMeshDraw(unitSquareMesh, 3);
}

// The muzzle is the pivot plus barrelLength along the barrel angle, and the launch speed is split
// into x and y parts. For example, power 50 gives a speed of 50 / 100 × 700 + 300 = 650.
void DrawAimPreview(const Tank& tank) {
    const float angle = BarrelAngle(tank);
    const float muzzleX = tank.x + tank.barrelLength * std::cos(angle);
    const float muzzleY = tank.y + BarrelPivotHeight + tank.barrelLength * std::sin(angle);
    const float speed = PreviewLaunchSpeed(tank.power);
    const float speedX = speed * std::cos(angle);
    const float speedY = speed * std::sin(angle);
    OBGfxSetRenderMode(1);
    OBGfxSetBlendMode(1);
    OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 0.65f);
    // The first points of the ballistic path from the muzzle under gravity.
    for (int32_t i = 1; i <= trajectoryDotCount; ++i) {
        const float t = static_cast<float>(i) * trajectoryDotSpacing;
        // The point at time t is p0 + v·t − ½·Gravity·t², with t = i × trajectoryDotSpacing. Dot 1
        // is one spacing after launch, not at the muzzle.
        Place(PreviewDotSize, PreviewDotSize, 0.0f, muzzleX + speedX * t, muzzleY + speedY * t - 0.5f * Gravity * t * t);
        OBGfxMeshDraw(unitSquareMesh, 3);
    }
    White();
}

// Clamps a negative hp to 0 in the record, then draws the left-aligned bar.
void DrawHealthBar(Tank& tank) {
    // Without this clamp a negative hp would give the fill rectangle a negative width.
    if (tank.hp < 0.0f) {
        tank.hp = 0.0f;
    }
    OBGfxSetRenderMode(1);
    const float barY = tank.y + HealthBarLift;
    SolidRect(TankBarWidth, 5.0f, tank.x, barY, 0.3f, 0.0f, 0.0f, 1.0f);
    // The fill keeps its left edge at the bar's left edge: its centre moves left by half the empty
    // part. With hp 60 of maxHp 100, fill is 30 and the centre is at x − 10, so the fill spans x −
    // 25 to x + 5. A maxHp of 0 gives an empty bar rather than a division by zero.
    const float fill = tank.maxHp > 0.0f ? tank.hp / tank.maxHp * TankBarWidth : 0.0f;
    SolidRect(fill, 4.0f, tank.x - (TankBarWidth - fill) / 2.0f, barY, 0.0f, 0.8f, 0.0f, 1.0f);
    White();
}

void DrawTankBody(const Tank& tank) {
    OBGfxSetRenderMode(2);
    White();
    OBGfxSetColorToAdd(0.0f, 0.0f, 0.0f, 0.0f);
    OBGfxSetBlendMode(1);
    OBGfxSetTransparency(1.0f);
    OBGfxTextureSet(tankTexture, 0.0f, 0.0f);
    // A negative width mirrors the texture when the tank faces left. The tilt turns the body the
    // same way BarrelAngle adds it to the barrel.
    Place(tank.facingLeft ? -tank.width : tank.width, tank.height, tank.tilt, tank.x, tank.y);
    // Player index 1 uses mesh set 1 and every other index uses set 0. animFrame is wrapped into
    // the animation's frame count.
    OBGfxMeshDraw(tankMeshes[tank.playerIndex == 1 ? 1 : 0].track[tank.animFrame % TankAnimFrames], 3);
}

}  // namespace

// ------------------------------------------------------------- helpers --

float BarrelAngle(const Tank& tank) { return (tank.facingLeft ? Pi - tank.aimAngle : tank.aimAngle) + tank.tilt; }

// Powers below 10 count as 10, so the slowest preview shot leaves at 370. Power 100 gives 1000.
float PreviewLaunchSpeed(float power) { return std::fmax(power, 10.0f) / 100.0f * 700.0f + 300.0f; }

void PlayerColour(int32_t playerIndex, float* r, float* g, float* b) {
    // Indices 1 to 3 pick their own row and any other value falls back to row 0, so the lookup
    // never leaves the table.
    const int32_t row = playerIndex >= 1 && playerIndex <= 3 ? playerIndex : 0;
    *r = PlayerColours[row][0];
    *g = PlayerColours[row][1];
    *b = PlayerColours[row][2];
}

// -------------------------------------------------------------- layers --

void DrawBackground() {
    OBGfxSetRenderMode(2);
    OBGfxSetTransparency(1.0f);
    OBGfxTextureSet(backgroundTexture, 0.0f, 0.0f);
    // The size comes from the live window size, so the picture always covers the whole window.
    Place(static_cast<float>(OBGfxGetWindowWidth()), static_cast<float>(OBGfxGetWindowHeight()), 0.0f, 0.0f, 100.0f);
    OBGfxMeshDraw(unitTexturedQuadMesh, 3);
}

void DrawClouds() {
    OBGfxSetRenderMode(1);
    OBGfxSetBlendMode(1);
    OBGfxSetTransparency(0.9f);
    for (const Cloud& cloud : clouds) {
        // A cloud is drawn on whole pixels. Its edges are hard, so a fraction
        // of a pixel would only flip a few edge pixels; on whole pixels it
        // looks the same, and in the frames where it has not yet reached the
        // next pixel it draws exactly as before, so that part of the sky need
        // not be drawn again.
        Place(cloud.scaleX, cloud.scaleY, 0.0f, std::round(cloud.x), std::round(cloud.y));
        OBGfxMeshDraw(cloudMesh, 3);
    }
    // Blending and transparency go back to defaults so the 0.9 transparency does not fade the
    // layers drawn after the clouds.
    OBGfxSetBlendMode(0);
    OBGfxSetTransparency(1.0f);
}

void DrawTerrain() {
    OBGfxSetRenderMode(2);
    White();
    OBGfxSetColorToAdd(0.0f, 0.0f, 0.0f, 0.0f);
    OBGfxSetBlendMode(1);
    OBGfxSetTransparency(1.0f);
    OBGfxTextureSet(terrainTexture, 0.0f, 0.0f);
    // With an identity transform the chunk vertices are drawn as they are, so each chunk mesh must
    // already hold world positions. Null chunks are skipped.
    OBMtx33 identity;
    OBMtx33Identity(&identity);
    OBGfxSetTransform(identity);
    for (OBMesh chunk : terrainChunkMeshes) {
        if (chunk) {
            OBGfxMeshDraw(chunk, 3);
        }
    }
}

void DrawMissiles() {
    if (!missileDiscMesh) {
        return;
    }
    for (const Missile& missile : battle.missiles) {
        if (!missile.active) {
            continue;
        }
        OBGfxSetRenderMode(1);
        // The heading and the speed both come from the velocity. Trail and core are turned to the
        // heading and stretched with the speed.
        const float angle = std::atan2(missile.vy, missile.vx);
        const float speed = std::sqrt(missile.vx * missile.vx + missile.vy * missile.vy);
        if (missile.stuck) {
            // b runs from 0 to 1 over the fuse: the core pulses ever faster,
            // the halo grows and fades.
            const float b = missile.fuseTime / StickyFuseSeconds;
            const float core = 1.4f + 0.15f * (std::sin((10.0f * b + 5.0f) * missile.fuseTime) + 1.0f);
            OBGfxSetColorToMultiply(1.0f, 0.2f * (1.0f - b), 0.0f, 1.0f);
            Place(core, core, 0.0f, missile.x, missile.y);
            OBGfxMeshDraw(missileDiscMesh, 3);
            const float halo = 1.6f + 2.5f * b;
            OBGfxSetColorToMultiply(1.0f, 0.4f, 0.0f, 0.4f * (1.0f - b));
            Place(halo, halo, 0.0f, missile.x, missile.y);
            OBGfxMeshDraw(missileDiscMesh, 3);
            White();
            continue;
        }
        // The disc is 20 pixels across at size 1; the core stretches with speed.
        OBGfxSetColorToMultiply(1.0f, 0.5f, 0.0f, 0.6f);
        // At speed 500 the trail is 1.6 units long (32 pixels) and 0.6 high, centred 10 pixels
        // behind the missile.
        Place(0.6f + 0.002f * speed, 0.6f, angle, missile.x - MissileDiscRadius * std::cos(angle),
              missile.y - MissileDiscRadius * std::sin(angle));
        OBGfxMeshDraw(missileDiscMesh, 3);
        OBGfxSetColorToMultiply(1.0f, 0.8f, 0.2f, 0.25f);
        Place(1.8f, 1.8f, angle, missile.x, missile.y);
        OBGfxMeshDraw(missileDiscMesh, 3);
        White();
        // The core is drawn last, in white, over the glow. At speed 500 it stretches to 1.75 units
        // along the heading.
        Place(1.0f + 0.0015f * speed, 1.0f, angle, missile.x, missile.y);
        OBGfxMeshDraw(missileDiscMesh, 3);
    }
}

void DrawShadePanel(float width, float height, float x, float y, float r, float g, float b, float a) {
    if (!dirtSquareMesh) {
        return;
    }
    OBGfxSetRenderMode(1);
    OBGfxSetBlendMode(1);
    OBGfxSetColorToAdd(0.0f, 0.0f, 0.0f, 0.0f);
    OBGfxSetColorToMultiply(r, g, b, a);
    OBMtx33 scale;
    OBMtx33 transform;
    OBMtx33Scale(&scale, width, height);
    // The translation is applied straight onto the scale. There is no rotation, so the panel stays
    // axis-aligned.
    OBMtx33TransApply(&transform, &scale, x, y);
    OBGfxSetTransform(transform);
    OBGfxMeshDraw(dirtSquareMesh, 3);
    OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
}

void DrawParticles() {
    if (!dirtSquareMesh) {
        return;
    }
    OBGfxSetRenderMode(1);
    // Particles take whatever multiply colour the previous layer left, which that layer resets to
    // white.
    OBGfxSetBlendMode(0);
    for (const Particle& particle : particlePool) {
        if (!particle.active) {
            continue;
        }
        Place(particle.size, particle.size, 0.0f, particle.x, particle.y);
        OBGfxMeshDraw(dirtSquareMesh, 3);
    }
    OBGfxSetTransparency(1.0f);
}

void DrawPlaneAndBox() {
    const SupplyPlane& plane = battle.supplyPlane;
    if (unitTexturedQuadMesh && plane.active) {
        OBGfxSetRenderMode(2);
        White();
        OBGfxSetColorToAdd(0.0f, 0.0f, 0.0f, 0.0f);
        OBGfxSetBlendMode(1);
        OBGfxSetTransparency(1.0f);
        OBGfxTextureSet(planeTexture, 0.0f, 0.0f);
        // A negative width mirrors the plane when it flies left, the same trick used for the tank
        // body.
        Place(plane.movesLeft ? -plane.width : plane.width, plane.height, 0.0f, plane.x, plane.y);
        OBGfxMeshDraw(unitTexturedQuadMesh, 3);
    }
    const SupplyBox& box = plane.box;
    if (box.active && unitTexturedQuadMesh) {
        OBGfxSetRenderMode(1);
        OBGfxSetColorToMultiply(0.4f, 0.22f, 0.08f, 1.0f);  // crate brown
        OBGfxSetColorToAdd(0.0f, 0.0f, 0.0f, 0.0f);
        OBGfxSetTransparency(1.0f);
        // The box is placed with its own rotation and size. The multiply colour is reset right
        // after so the brown does not carry over.
        Place(box.size, box.height, box.rotation, box.x, box.y);
        OBGfxMeshDraw(unitTexturedQuadMesh, 3);
        White();
    }
}

void DrawTurret(const Tank& tank) {
    OBGfxSetRenderMode(1);
    const float angle = BarrelAngle(tank);
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    PlayerColour(tank.playerIndex, &r, &g, &b);
    OBGfxSetColorToMultiply(r, g, b, 1.0f);
    // The barrel starts at the pivot 3.2 pixels above the tank centre.
    Place(tank.barrelLength, BarrelThickness, angle, tank.x + std::cos(angle) * tank.barrelLength / 2.0f,
          tank.y + BarrelPivotHeight + std::sin(angle) * tank.barrelLength / 2.0f);
    OBGfxMeshDraw(unitSquareMesh, 3);
    if (tank.charging) {
        const float barY = tank.y + ChargeBarLift;
        SolidRect(TankBarWidth, 5.0f, tank.x, barY, 0.3f, 0.3f, 0.3f, 1.0f);
        // Half a pixel per power unit means power 100 fills the 50-pixel bar. For example, power
        // 40 gives a 20-pixel fill centred at x − 15, starting at the bar's left edge.
        const float fill = tank.power * 0.5f;
        if (fill > 0.0f) {
            SolidRect(fill, 4.0f, tank.x - TankBarWidth / 2.0f + fill / 2.0f, barY, 1.0f, 0.0f, 0.0f, 1.0f);
        }
    }
    White();
}

void DrawTankDebris(const Tank& tank) {
    // The same mesh-set choice as the body, so the wreckage matches the tank that was destroyed.
    const TankMeshes& meshes = tankMeshes[tank.playerIndex == 1 ? 1 : 0];
    for (int k = 0; k < DebrisPieces; ++k) {
        const TankDebris& piece = tank.debris[k];
        if (!piece.active || !meshes.debris[k]) {
            continue;
        }
        OBGfxSetRenderMode(2);
        White();
        OBGfxSetBlendMode(1);
        OBGfxSetTransparency(1.0f);
        OBGfxTextureSet(tankDeathTexture, 0.0f, 0.0f);
        Place(piece.width, piece.height, piece.rotation, piece.x, piece.y);
        OBGfxMeshDraw(meshes.debris[k], 3);
    }
}

void DrawActiveFuelBar() {
    // The opacity is updated before the visibility checks, so the fade-out keeps running after the
    // tank stops. Once it reaches 0, nothing is drawn.
    const Tank* tank = &CurrentTank(battle);
    if (tank->moving && tank->fuel > 0.0f) {
        fuelGaugeOpacity += FuelBarFadeRate * frameTime;
    } else {
        fuelGaugeOpacity -= FuelBarFadeRate * frameTime;
    }
    if (fuelGaugeOpacity > 1.0f) {
        fuelGaugeOpacity = 1.0f;
    }
    if (fuelGaugeOpacity <= 0.0f) {
        fuelGaugeOpacity = 0.0f;
        return;
    }
    if (!tank) {
        return;
    }
    const float opacity = fuelGaugeOpacity;
    OBGfxSetRenderMode(1);
    OBGfxSetBlendMode(1);
    const float ratio = tank->maxFuel > 0.0f ? tank->fuel / tank->maxFuel : 0.0f;
    const float barY = tank->y - FuelBarDrop;
    SolidRect(TankBarWidth, 3.0f, tank->x, barY, 0.2f, 0.2f, 0.2f, opacity);
    const float fill = ratio * TankBarWidth;
    if (fill > 0.0f) {
        // Green is 0.9 × ratio, so the fill shifts from yellow at full fuel to pure red as fuel
        // runs out.
        SolidRect(fill, 3.0f, tank->x - (TankBarWidth - fill) / 2.0f, barY, 1.0f, 0.9f * ratio, 0.0f, opacity);
    }
    White();
}

void DrawTurnMarker() {
    if (!turnMarkerVisible) {
        return;
    }
    const bool online = BattleIsOnline();
    if (online) {
        // The host plays index 0 and the client index 1. Online, the marker is shown only on this
        // machine's turn.
        const int32_t ownPlayer = netClient->isHost ? 0 : 1;
        if (battle.currentPlayer != ownPlayer) {
            return;
        }
    }
    // The triangle is built on the first draw and kept for later frames. Its points (−0.5, −0.5),
    // (0.5, −0.5) and (0, 0.5) make it point up until the negative height flips it.
    if (!markerTriangleMesh) {
        OBGfxMeshStart();
        OBGfxTriAdd(-0.5f, -0.5f, 0xFFFFFFFF, 0.0f, 0.0f, 0.5f, -0.5f, 0xFFFFFFFF, 0.0f, 0.0f, 0.0f, 0.5f,
                    0xFFFFFFFF, 0.0f, 0.0f);
        markerTriangleMesh = OBGfxMeshEnd();
    }
    OBGfxSetRenderMode(1);
    White();
    OBGfxSetBlendMode(1);
    // A negative height points the triangle down at the tank.
    Place(MarkerSize, -MarkerSize, 0.0f, turnMarkerX, turnMarkerY);
    OBGfxMeshDraw(markerTriangleMesh, 3);

    // offlineName owns the text, so the name pointer stays valid until the print below.
    std::string offlineName;
    const char* name = nullptr;
    if (online) {
        name = netClient->localName.c_str();
    } else {
        offlineName = TankDisplayName(battle.currentPlayer);
        name = offlineName.c_str();
    }
    // n x k / 2 estimates half the text's width in print units.
    const float length = static_cast<float>(std::strlen(name));
    // Names of up to four characters use a wider per-character estimate. For "TANK" the text is
    // moved left by 4 × 0.0225 / 2 = 0.045 print units to centre it.
    const float perCharacter = length <= 4.0f ? 0.0225f : 0.0175f;
    const Tank& tank = CurrentTank(battle);
    // World pixels become print units by dividing by 800 horizontally and 450 vertically.
    OBGfxPrint(smallFont, name, (tank.x + tank.width / 2.0f) / 800.0f - length * perCharacter / 2.0f,
               (tank.y + tank.width) / 450.0f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f);
}

void DrawTanks() {
    for (int i = 0; i < PlayerCount; ++i) {
        Tank& tank = battle.tanks[i];
        // A tank is drawn only when its first track mesh exists and it is alive. The aim preview
        // is drawn only for the current player. The body is drawn last, over the barrel's inner
        // end and the health bar.
        if (tankMeshes[i].track[0] && tank.alive) {
            if (i == battle.currentPlayer && unitSquareMesh) {
                DrawAimPreview(tank);
            }
            DrawTurret(tank);
            DrawHealthBar(tank);
            DrawTankBody(tank);
        }
        // Wreckage depends on destroyed, not on alive, so a dead tank still shows its debris.
        if (tank.destroyed) {
            DrawTankDebris(tank);
        }
    }
    // These come after the loop so the fuel bar and the marker lie over both tanks.
    DrawActiveFuelBar();
    DrawTurnMarker();
}
