// The two tanks on screen: the meshes they are drawn with (beside the
// battle value, never in it), the person's controls, and the tank and fire
// steps run one at a time with the frame's controls (the tutorial's frame
// and the tests). The rules themselves are the core's (sim/battle_core.h).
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
extern bool shotSoundPending;  // F is being held on a charge: the shot sound follows the release

// Unit quad whose texture window is track frame `frame` of player `player`
// on the tank sheet (4 frames across, players down).
OBMesh BuildTankMesh(int32_t player, int32_t frame);
// Both tanks to their start state (two draws of the battle's stream, tank 0
// first) with their meshes; hides the turn marker.
void SpawnTanks();
// One tank step of frameTime with this moment's controls.
void UpdateTanks();
// One fire step of frameTime with this moment's controls: charging, normal
// shots and the airstrike salvo.
void UpdateFiring();
// The keyboard (unless the chat line takes the keys) and the gamepad (unless
// the settings overlay has it) in this frame.
TankControls ReadPersonControls();
// The controls that drive the current tank this frame.
TankControls CurrentTankControls();
// The engine's loop while the current tank drives with fuel left.
void PlayEngineSound(const BattleInputs& inputs);
// The load of a charge and the shot that follows every release after
// charging; firingOpen: the fire control took these inputs.
void PlayFireSounds(const BattleInputs& inputs, bool firingOpen);
// The turn marker bobbing over the current tank (after every tank step).
void AnimateTurnMarker();
// Frees both tanks' meshes and unloads tankTexture and tankDeathTexture.
void FreeTankMeshes();
// Launches the tank's four debris pieces (four draws each of the battle's stream).
void StartTankDeath(Tank& tank);
