// What the Battle screen (and the tutorial, which plays the same tank) does
// around the battle core: it turns the keyboard, the pad, the HUD and the
// computer player into the inputs of a step, runs the step, and hands the
// step's events to sound, particles, screen shake, the console and the
// network. The one place where controls meet the rules.
#pragma once

#include "battle/battle_state.h"

extern bool shotSoundPending;  // F is being held on a charge: the shot sound follows the release

// The keyboard (unless the chat line takes the keys) and the gamepad (unless
// the settings overlay has it) in this frame.
TankControls ReadPersonControls();
// The controls that drive the current tank this frame: the computer's on its
// turn, else the person's.
TankControls CurrentTankControls();

// The inputs of a step: the current tank's controls (the computer's on its
// turn, else `person`), the FIRE button, the open chat line, the plane keys
// and (online) whether this machine may act at all.
BattleInputs StepInputs(const TankControls& person, bool summonPlane, bool dropFromPlane);

// ------------------------------------------- steps at the battle's rate --

// Keeps this frame's presses and releases of the person's controls until a
// step has taken them (a frame may run no step at all).
void LatchPersonControls();
// The inputs of the next step from the kept controls; TakeLatchedEdges
// forgets the presses and releases once a step has run with them.
BattleInputs LatchedStepInputs();
void TakeLatchedEdges();
// Forgets every kept control (battle Init).
void ClearLatchedControls();

// ------------------------------- one part of a step, with this moment's keys --
// The tutorial's frame and the tests run the parts of a step one by one,
// each through frameTime.

void UpdateTanks();
// Charging, normal shots and the airstrike salvo.
void UpdateFiring();
// Ends the shot when the last missile is gone.
void UpdateMissiles();
// Offline and host: the whole plane and its box. Joiner: the box only.
void UpdateSupplyPlane();
// Crater and blast damage (unless an online peer's missile), particles,
// sound and screen shake; the missile becomes inactive.
void ExplodeMissile(Missile& missile, float craterRadius);
// Damage and knock-back for both tanks, alive or not.
void ApplyBlastDamage(float damage, float x, float y);

// ------------------------------------------------------------- effects --

// The events of the step under way (emptied by each step's caller).
BattleEvents& StepEvents();
// Hands a step's events to sound, particles, screen shake, the console, the
// game-over screen and (online) the peer, and rebuilds the landscape's
// meshes after craters.
void PlayBattleEvents(const BattleEvents& events);
// The engine's loop while the current tank drives with fuel left.
void PlayEngineSound(const BattleInputs& inputs);
// The load of a charge and the shot that follows every release after
// charging; firingOpen: the fire control took these inputs.
void PlayFireSounds(const BattleInputs& inputs, bool firingOpen);
// The turn marker bobbing over the current tank (after every tank step).
void AnimateTurnMarker();
