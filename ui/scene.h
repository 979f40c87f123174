// The battle scene as a picture: background, clouds, terrain, missiles, dirt
// particles, the supply plane and its box, and the two tanks with their aim
// preview, barrel, health and charge bars and wreckage, then the fading fuel
// bar and the bobbing turn marker with the player's name.
//
// Every operation only reads the simulation's records (the one exception:
// DrawTanks clamps a negative hp to 0 in the tank record) and skips what
// needs an absent mesh. The battle and the tutorial call them inside their
// Draw with the screen-shake camera set.
#pragma once

#include <cstdint>

#include "battle/tank.h"

// ----------------------------------------------------------------- state --
// Process-wide for the whole run, kept across battles.

extern float fuelGaugeOpacity;       // 0..1: opacity of the fuel bar under the active tank

// --------------------------------------------------------------- layers --

// The background picture over the window, shifted up 100 pixels so the
// bottom strip stays for the HUD bar.
void DrawBackground();
void DrawClouds();
void DrawTerrain();
// Trail, glow and core of each missile; a stuck sticky bomb pulses faster as
// its fuse runs. Relies on blending being on, as DrawTerrain leaves it.
void DrawMissiles();
void DrawParticles();
// The plane (mirrored when flying left) and the crate-brown box.
void DrawPlaneAndBox();
// Both tanks (aim preview, barrel, health bar, body; wreckage), then the fuel
// bar under the active tank and the turn marker.
void DrawTanks();

// Parts of DrawTanks.
// The barrel in the player's colour and, while charging, the charge bar.
void DrawTurret(const Tank& tank);
void DrawTankDebris(const Tank& tank);
// Fades in while the active tank drives with fuel and out after it stops
// (three opacity units per second of frameTime).
void DrawActiveFuelBar();
// The downward triangle over the current tank and the player's name;
// online only on this machine's turn.
void DrawTurnMarker();

// The angle (radians) the barrel points at: mirrored when facing left,
// plus the body's tilt.
float BarrelAngle(const Tank& tank);
// Speed of a shot launched at this power: max(power, 10) / 100 x 700 + 300.
float PreviewLaunchSpeed(float power);
// The barrel colour (r, g, b) of a player index; any value other than 1 to 3
// takes the colour of 0.
void PlayerColour(int32_t playerIndex, float* r, float* g, float* b);

// A blended panel of width x height world pixels centred at (x, y): the dirt
// square in the multiply colour (black at some opacity reads as a shadow
// behind text). Nothing while dirtSquareMesh is empty; the multiply colour
// is white again afterwards.
void DrawShadePanel(float width, float height, float x, float y, float r, float g, float b, float a);
