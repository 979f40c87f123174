// The two tanks on screen: the meshes they are drawn with, beside the
// battle value and never in it. The rules are the core's (sim/battle_core.h).
#pragma once

#include <cstdint>

#include "battle/battle_state.h"
#include "engine/engine.h"

// The GPU meshes of one tank: a quad per track frame and per debris piece.
struct TankMeshes {
    OBMesh track[TankAnimFrames] = {nullptr, nullptr, nullptr, nullptr};
    OBMesh debris[DebrisPieces] = {nullptr, nullptr, nullptr, nullptr};
};

extern TankMeshes tankMeshes[PlayerCount];  // built at spawn, so driving allocates nothing

// Unit quad whose texture window is track frame `frame` of player `player`
// on the tank sheet (4 frames across, players down).
OBMesh BuildTankMesh(int32_t player, int32_t frame);
// Both tanks to their start state (two draws of the battle's stream, tank 0
// first) with their meshes; hides the turn marker.
void SpawnTanks();
// Frees both tanks' meshes and unloads tankTexture and tankDeathTexture.
void FreeTankMeshes();
// Launches the tank's four debris pieces (four draws each of the battle's stream).
void StartTankDeath(Tank& tank);
