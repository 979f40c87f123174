#include "battle/tank.h"

#include <cmath>

#include "app/controls.h"
#include "app/shared_assets.h"
#include "battle/cpu_player.h"
#include "battle/state_check.h"

TankMeshes tankMeshes[PlayerCount];
bool shotSoundPending = false;

namespace {

constexpr int KeyA = 'A';
constexpr int KeyD = 'D';
constexpr int KeyW = 'W';
constexpr int KeyS = 'S';
constexpr int KeyF = 'F';
constexpr int KeyOne = '1';

constexpr float TurnMarkerBob = 15.0f;      // pixels
constexpr float TurnMarkerBobRate = 3.5f;   // radians per second

// The number keys in the order they are tested, and the kind each chooses.
constexpr int32_t NumberKeyTypes[5] = {Standard, Cluster, Airstrike, Sticky, Bouncing};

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

void FreeMesh(OBMesh& mesh) {
    if (mesh) {
        OBGfxMeshFree(mesh);
        mesh = nullptr;
    }
}

void FreeTankMeshSet(TankMeshes& meshes) {
    for (OBMesh& mesh : meshes.track) {
        FreeMesh(mesh);
    }
    for (OBMesh& mesh : meshes.debris) {
        FreeMesh(mesh);
    }
}

void BuildTankMeshSet(int index) {
    TankMeshes& meshes = tankMeshes[index];
    FreeTankMeshSet(meshes);
    for (int frame = 0; frame < TankAnimFrames; ++frame) {
        meshes.track[frame] = BuildTankMesh(index, frame);
    }
    for (int k = 0; k < DebrisPieces; ++k) {
        meshes.debris[k] = BuildTankMesh(index, k);
    }
}

}  // namespace

OBMesh BuildTankMesh(int32_t player, int32_t frame) {
    const int f = ((frame % TankAnimFrames) + TankAnimFrames) % TankAnimFrames;
    const int p = ((player % 4) + 4) % 4;
    const float u0 = f / 4.0f;
    const float u1 = (f + 1) / 4.0f;
    const float vTop = 1.0f + p / 4.0f;
    const float vBottom = 1.0f + (p + 1) / 4.0f;
    const uint32_t white = 0xFFFFFFFF;
    OBGfxMeshStart();
    OBGfxTriAdd(-0.5f, -0.5f, white, u0, vBottom,
                0.5f, -0.5f, white, u1, vBottom,
                0.5f, 0.5f, white, u1, vTop);
    OBGfxTriAdd(-0.5f, -0.5f, white, u0, vBottom,
                0.5f, 0.5f, white, u1, vTop,
                -0.5f, 0.5f, white, u0, vTop);
    return OBGfxMeshEnd();
}

void SpawnTanks() {
    SpawnTanks(battle);
    for (int i = 0; i < PlayerCount; ++i) {
        BuildTankMeshSet(i);
    }
    turnMarkerVisible = false;
    turnMarkerX = turnMarkerY = turnMarkerBaseY = 0.0f;
}

void UpdateTanks() {
    SyncBattleMode();
    const BattleInputs inputs = ReadStepInputs();
    BattleEvents& events = StepEvents();
    events.clear();
    StepTanks(battle, inputs, frameTime, events);
    PlayEngineSound(inputs);
    PlayBattleEvents(events);
    if (!inputs.tanksFrozen) {
        AnimateTurnMarker();
    }
}

void AnimateTurnMarker() {
    if (turnMarkerVisible) {
        turnMarkerY = turnMarkerBaseY + TurnMarkerBob * std::sin(TurnMarkerBobRate * animationClock);
    }
}

TankControls ReadPersonControls() {
    TankControls controls;
    // Letters typed into the open chat line drive and fire nothing.
    const bool keysFree = !chatOpen;
    controls.driveLeft = (keysFree && OBInputCheckCurr(KeyA)) || PadHeld(PadAction::DriveLeft);
    controls.driveRight = (keysFree && OBInputCheckCurr(KeyD)) || PadHeld(PadAction::DriveRight);
    controls.aimUp = keysFree && OBInputCheckCurr(KeyW);
    controls.aimDown = keysFree && OBInputCheckCurr(KeyS);
    controls.aimRate = settingsOverlayOpen ? 0.0f : PadAimRate();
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

void UpdateFiring() {
    SyncBattleMode();
    const BattleInputs inputs = ReadStepInputs();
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

void PlayEngineSound(const BattleInputs& inputs) {
    const Tank& tank = CurrentTank(battle);
    if (!inputs.takesInput || inputs.tanksFrozen || !tank.alive) {
        return;
    }
    const TankControls& controls = inputs.controls;
    if ((controls.driveLeft || controls.driveRight) && tank.fuel > 0.0f) {
        StartEngineLoop();
    } else {
        StopEngineLoop();
    }
}

void PlayFireSounds(const BattleInputs& inputs, bool firingOpen) {
    if (!firingOpen) {
        return;
    }
    const TankControls& controls = inputs.controls;
    // The shot sound follows every release after charging, also one that
    // then fails for want of ammunition.
    if (!inputs.tanksFrozen) {
        if (controls.fireHeld && CurrentTank(battle).charging) {
            shotSoundPending = true;
        } else if (shotSoundPending && !controls.fireHeld) {
            PlayEffect(sounds.missileShot);
            shotSoundPending = false;
        }
    }
    if (controls.firePressed) {
        PlayEffect(sounds.missileLoad);
    }
}

void FreeTankMeshes() {
    for (TankMeshes& meshes : tankMeshes) {
        FreeTankMeshSet(meshes);
    }
    if (tankTexture) {
        OBGfxTextureUnload(tankTexture);
        tankTexture = nullptr;
    }
    if (tankDeathTexture) {
        OBGfxTextureUnload(tankDeathTexture);
        tankDeathTexture = nullptr;
    }
}

void StartTankDeath(Tank& tank) {
    StartTankDeath(battle, tank);
}
