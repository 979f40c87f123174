/*
 * Turns the keyboard, the gamepad or the computer player into a step's BattleInputs, runs parts of
 * the battle core with them, and hands the resulting events to sound, particles, screen shake, the
 * console and the peer. The person's controls are read once per frame; LatchPersonControls merges
 * their presses and releases into a kept set, a full step reads that set through
 * LatchedStepInputs, and TakeLatchedEdges then clears the one-shot parts. The single-part Update
 * functions instead read this moment's keys through InputsNow. Every core call shares the one
 * event list from StepEvents, which each caller empties before the call and plays after it.
 */
#include "screens/battle_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/controls.h"
#include "app/match_setup.h"
#include "app/shared_assets.h"
#include "battle/cpu_player.h"
#include "battle/effects.h"
#include "battle/state_check.h"
#include "battle/terrain.h"
#include "net/messages.h"
#include "net/net_client.h"

// Set while fire is held on a charging tank and cleared when the shot sound plays, so a charge
// that spans many steps yields exactly one shot sound.
bool shotSoundPending = false;

namespace {

// KeyOne + i for i from 0 to 4 covers the keys '1' to '5' in ReadPersonControls.
constexpr int KeyA = 'A';
constexpr int KeyD = 'D';
constexpr int KeyW = 'W';
constexpr int KeyS = 'S';
constexpr int KeyF = 'F';
constexpr int KeyOne = '1';

// With these values the marker swings 15 pixels above and below its base, one full cycle every
// 2π/3.5 ≈ 1.8 seconds of animationClock.
constexpr float TurnMarkerBob = 15.0f;      // pixels
constexpr float TurnMarkerBobRate = 3.5f;   // radians per second
// An explosion only raises a running shake to these values and never lowers a larger one, since
// PlayBattleEvents takes the maximum.
constexpr float ShakeMagnitude = 50.0f;     // pixels, of an explosion's screen shake
constexpr float ShakeSeconds = 0.5f;

// The number keys in the order they are tested, and the kind each chooses.
constexpr int32_t NumberKeyTypes[5] = {Standard, Cluster, Airstrike, Sticky, Bouncing};

// The person's controls since the last step: presses and releases of every
// frame in between are kept, so a tap between two steps is not lost.
TankControls latchedControls;
// Like the edge fields of latchedControls, these stay set from a press until TakeLatchedEdges
// clears them.
bool latchedSummonPlane = false;
bool latchedDropFromPlane = false;

// The gamepad drives the tank unless it is working the settings drawn over
// the battle.
bool PadHeld(PadAction action) {
    return !settingsOverlayOpen && PadActionHeld(action);
}

bool PadPressed(PadAction action) {
    return !settingsOverlayOpen && PadActionPressed(action);
}

bool PadReleased(PadAction action) {
    return !settingsOverlayOpen && PadActionReleased(action);
}

// Online, only the player whose turn it is acts, and not before the state
// check of the peer's last shot is through.
bool TakesInput() {
    return !(BattleIsOnline() && (battle.currentPlayer != battle.localPlayer || StateCheckHoldsTurn()));
}

// While the chat line is open no key counts as triggered, so Ctrl or Shift typed into chat never
// summons or drops from the plane.
bool ControlTriggered(int key) {
    return !chatOpen && OBInputCheckTriggered(key);
}

// Reads this moment's keys directly, unlike LatchedStepInputs; Left Control stands for summoning
// the plane and Left Shift for dropping from it.
BattleInputs InputsNow() {
    return StepInputs(ReadPersonControls(), ControlTriggered(VK_LeftControl), ControlTriggered(VK_LeftShift));
}

// Runs one change of the core with the step's event list and plays its events.
template <typename Change>
void PlayChange(Change change) {
    SyncBattleMode();
    BattleEvents& events = StepEvents();
    // Clearing first keeps events from an earlier change from being played a second time.
    events.clear();
    change(events);
    PlayBattleEvents(events);
}

// Offline: the game-over screen's records once the core has named the winner.
void ShowSinglePlayerWinner(int32_t winner) {
    localVictory = true;
    gameOverTimer = 0.0f;
    const std::string name = TankDisplayName(winner);
    const bool named = ComputerPlaysTank(winner) || HasLocalName(winner);
    // A tank with neither a computer player nor a local name is shown by its 1-based number, e.g.
    // winner 1 gives "PLAYER 2 WINS!".
    winnerText = (named ? name : "PLAYER " + std::to_string(winner + 1)) + " WINS!";
    RecordRoundWinner(winner, name);
    std::printf("[Game] Singleplayer winner: Player %d\n", static_cast<int>(winner + 1));
}

}  // namespace

// ---------------------------------------------------------------- controls --

TankControls ReadPersonControls() {
    TankControls controls;
    // Letters typed into the open chat line drive and fire nothing.
    const bool keysFree = !chatOpen;
    controls.driveLeft = (keysFree && OBInputCheckCurr(KeyA)) || PadHeld(PadAction::DriveLeft);
    controls.driveRight = (keysFree && OBInputCheckCurr(KeyD)) || PadHeld(PadAction::DriveRight);
    // The aim keys have no pad counterpart here; the pad aims through aimRate, which is zero while
    // the settings overlay has the pad.
    controls.aimUp = keysFree && OBInputCheckCurr(KeyW);
    controls.aimDown = keysFree && OBInputCheckCurr(KeyS);
    controls.aimRate = settingsOverlayOpen ? 0.0f : PadAimRate();
    // When several number keys trigger in the same frame, the last one tested wins: pressing 1 and
    // 3 together chooses Airstrike.
    for (int i = 0; i < 5; ++i) {
        if (keysFree && OBInputCheckTriggered(KeyOne + i)) {
            controls.chosenType = NumberKeyTypes[i];
        }
    }
    controls.previousType = PadPressed(PadAction::PreviousMissile);
    controls.nextType = PadPressed(PadAction::NextMissile);
    controls.firePressed = (keysFree && OBInputCheckTriggered(KeyF)) || PadPressed(PadAction::Fire);
    controls.fireHeld = (keysFree && OBInputCheckCurr(KeyF)) || PadHeld(PadAction::Fire);
    controls.fireReleased = (keysFree && OBInputCheckReleased(KeyF)) || PadReleased(PadAction::Fire);
    controls.jumpPressed = (keysFree && OBInputCheckTriggered(VK_Space)) || PadPressed(PadAction::Jump);
    return controls;
}

TankControls CurrentTankControls() {
    if (ComputerPlaysTank(battle.currentPlayer)) {
        return ComputerControls();
    }
    return ReadPersonControls();
}

BattleInputs StepInputs(const TankControls& person, bool summonPlane, bool dropFromPlane) {
    BattleInputs inputs;
    inputs.takesInput = TakesInput();
    // On the computer's turn the person's controls are replaced, so the keys never drive the
    // computer's tank.
    inputs.controls = ComputerPlaysTank(battle.currentPlayer) ? ComputerControls() : person;
    inputs.fireRequested = fireRequested;
    inputs.tanksFrozen = chatOpen;
    inputs.summonPlane = summonPlane;
    inputs.dropFromPlane = dropFromPlane;
    // Always false offline, whatever the state check holds.
    inputs.turnHeld = BattleIsOnline() && StateCheckHoldsTurn();
    return inputs;
}

// ------------------------------------------------ steps at the battle's rate --

void LatchPersonControls() {
    // Held fields take this frame's value because only the latest one matters, while edge fields
    // are ORed so that a press in a frame that runs no step survives. For example, F tapped in a
    // frame with 0 steps and released in the next frame with 1 step reaches that step with
    // firePressed and fireReleased both true and fireHeld false.
    const TankControls now = ReadPersonControls();
    TankControls& kept = latchedControls;
    kept.driveLeft = now.driveLeft;
    kept.driveRight = now.driveRight;
    kept.aimUp = now.aimUp;
    kept.aimDown = now.aimDown;
    kept.aimRate = now.aimRate;
    kept.fireHeld = now.fireHeld;
    // Zero means no number key this frame, so a choice is kept until a step takes it.
    kept.chosenType = now.chosenType != 0 ? now.chosenType : kept.chosenType;
    kept.previousType = kept.previousType || now.previousType;
    kept.nextType = kept.nextType || now.nextType;
    kept.firePressed = kept.firePressed || now.firePressed;
    kept.fireReleased = kept.fireReleased || now.fireReleased;
    kept.jumpPressed = kept.jumpPressed || now.jumpPressed;
    latchedSummonPlane = latchedSummonPlane || ControlTriggered(VK_LeftControl);
    latchedDropFromPlane = latchedDropFromPlane || ControlTriggered(VK_LeftShift);
}

BattleInputs LatchedStepInputs() {
    return StepInputs(latchedControls, latchedSummonPlane, latchedDropFromPlane);
}

// This must run only after the step that consumed the edges; the held fields stay as they are.
void TakeLatchedEdges() {
    TankControls& kept = latchedControls;
    kept.chosenType = 0;
    kept.previousType = kept.nextType = false;
    kept.firePressed = kept.fireReleased = kept.jumpPressed = false;
    latchedSummonPlane = latchedDropFromPlane = false;
}

void ClearLatchedControls() {
    // Resets the held fields to their defaults and then clears the edges as well.
    latchedControls = TankControls{};
    TakeLatchedEdges();
}

// -------------------------------------------------------- one part of a step --

void UpdateTanks() {
    SyncBattleMode();
    const BattleInputs inputs = InputsNow();
    BattleEvents& events = StepEvents();
    events.clear();
    StepTanks(battle, inputs, frameTime, events);
    // The engine sound comes after StepTanks, so it sees the fuel that is left after this step's
    // driving.
    PlayEngineSound(inputs);
    PlayBattleEvents(events);
    // The marker stands still while the open chat line freezes the tanks.
    if (!inputs.tanksFrozen) {
        AnimateTurnMarker();
    }
}

void UpdateFiring() {
    SyncBattleMode();
    const BattleInputs inputs = InputsNow();
    // This is computed before StepFiring, because a launch in this step fills battle.missiles. A
    // FIRE request made during the peer's turn or during a flight therefore stays pending instead
    // of being cleared.
    const bool firingOpen = inputs.takesInput && battle.missiles.empty();
    PlayFireSounds(inputs, firingOpen);
    BattleEvents& events = StepEvents();
    events.clear();
    StepFiring(battle, inputs, frameTime, events);
    if (firingOpen) {
        fireRequested = false;
    }
    PlayBattleEvents(events);
}

void UpdateMissiles() {
    // Missiles step without any controls, so no inputs are read.
    PlayChange([](BattleEvents& events) { StepMissiles(battle, frameTime, events); });
}

void UpdateSupplyPlane() {
    SyncBattleMode();
    const BattleInputs inputs = InputsNow();
    PlayChange([&](BattleEvents& events) { StepSupplyPlane(battle, inputs, frameTime, events); });
}

// Inside the lambda, the four-argument call selects the core's ExplodeMissile overload by its
// arguments, not this wrapper; the same holds for ApplyBlastDamage below.
void ExplodeMissile(Missile& missile, float craterRadius) {
    PlayChange([&](BattleEvents& events) { ExplodeMissile(battle, missile, craterRadius, events); });
}

void ApplyBlastDamage(float damage, float x, float y) {
    PlayChange([&](BattleEvents& events) { ApplyBlastDamage(battle, damage, x, y, events); });
}

// ------------------------------------------------------------------ effects --

BattleEvents& StepEvents() {
    // A single list that lives for the whole program; a caller that skips clearing it would replay
    // the previous step's events.
    static BattleEvents events;
    return events;
}

// A burst of craters in one step, such as an airstrike, rebuilds the terrain meshes only once,
// after the loop.
void PlayBattleEvents(const BattleEvents& events) {
    const bool online = BattleIsOnline();
    bool landscapeChanged = false;
    for (const BattleEvent& event : events) {
        switch (event.kind) {
        case BattleEventKind::Launched:
            if (online) {
                SendMissileSpawn(event.x, event.y, event.vx, event.vy, event.type);
            }
            break;
        case BattleEventKind::AirstrikeCalled:
            PlayEffect(sounds.rainShot);
            break;
        case BattleEventKind::StickyStuck:
            std::printf("[Missile] Sticky bomb stuck! Fuse started.\n");
            break;
        case BattleEventKind::Exploded:
            std::printf("[Explode] type: %d dmg: %d\n", static_cast<int>(event.type), static_cast<int>(event.damage));
            SpawnParticleBurst(event.x, event.y);
            PlayEffect(sounds.explosion);
            screenShake.magnitude = std::max(screenShake.magnitude, ShakeMagnitude);
            screenShake.timer = std::max(screenShake.timer, ShakeSeconds);
            break;
        case BattleEventKind::Crater:
            std::printf("[Crater] radius: %g\n", static_cast<double>(event.radius));
            landscapeChanged = true;
            if (online) {
                // It carries the hit points from before this blast.
                SendTerrain(event.x, event.y, event.radius, event.damage, event.hp[0], event.hp[1]);
            }
            break;
        case BattleEventKind::Jumped:
            SpawnParticleBurst(event.x, event.y);
            PlayEffect(sounds.tankPoof);
            break;
        case BattleEventKind::Landed:
            PlayEffect(sounds.tankLanding);
            break;
        case BattleEventKind::BoxDropped:
            // Only the host announces supply boxes, so the joiner never sends a second spawn for
            // the same drop.
            if (online && battle.host) {
                SendSupplySpawn(event.x, event.y, event.type);
            }
            break;
        case BattleEventKind::BoxCollected:
            if (online) {
                SendPlain("SUPPLY_COLLECTED");
            }
            break;
        case BattleEventKind::TurnEnded:
            if (event.how == TurnEnd::LocalShot) {
                // This machine fired: it decides the next turn and tells the
                // peer, even when the turn stays.
                SendTurnChange(event.player, event.hp[0], event.hp[1]);
                std::printf("[Game] Turn ended. Now player %d's turn.\n", static_cast<int>(event.player));
                StartStateCheckAfterLocalShot();
            } else if (event.how == TurnEnd::PeerDecided) {
                std::printf("[Sync] Turn changed to player %d\n", static_cast<int>(event.player));
            }
            break;
        case BattleEventKind::Won:
            ShowSinglePlayerWinner(event.player);
            break;
        // Listed without any effect, so every kind of event has a case.
        case BattleEventKind::TankDestroyed:
            break;
        }
    }
    if (landscapeChanged) {
        RebuildTerrainMeshes();
    }
}

void PlayEngineSound(const BattleInputs& inputs) {
    const Tank& tank = CurrentTank(battle);
    // In these cases the engine loop is left as it was, neither started nor stopped.
    if (!inputs.takesInput || inputs.tanksFrozen || !tank.alive) {
        return;
    }
    const TankControls& controls = inputs.controls;
    // With no fuel left the loop stops even while a drive key is held.
    if ((controls.driveLeft || controls.driveRight) && tank.fuel > 0.0f) {
        StartEngineLoop();
    } else {
        StopEngineLoop();
    }
}

void PlayFireSounds(const BattleInputs& inputs, bool firingOpen) {
    // No sound plays while firing is closed, and shotSoundPending keeps its value until firing
    // opens again.
    if (!firingOpen) {
        return;
    }
    const TankControls& controls = inputs.controls;
    // The shot sound follows every release after charging, also one that
    // then fails for want of ammunition.
    if (!inputs.tanksFrozen) {
        // Trace: fire held on a charging tank sets the flag; in the first input where fire is no
        // longer held, the shot sound plays once and the flag clears.
        if (controls.fireHeld && CurrentTank(battle).charging) {
            shotSoundPending = true;
        } else if (shotSoundPending && !controls.fireHeld) {
            PlayEffect(sounds.missileShot);
            shotSoundPending = false;
        }
    }
    // The load sound follows every press while firing is open, even when the open chat freezes the
    // tanks; with chat open only the pad's Fire can press.
    if (controls.firePressed) {
        PlayEffect(sounds.missileLoad);
    }
}

void AnimateTurnMarker() {
    if (turnMarkerVisible) {
        // At animationClock 0 the marker sits at its base; at π/7 ≈ 0.449 s, sin(π/2) is 1, so it
        // sits 15 pixels above.
        turnMarkerY = turnMarkerBaseY + TurnMarkerBob * std::sin(TurnMarkerBobRate * animationClock);
    }
}
