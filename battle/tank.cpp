#include "battle/tank.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/controls.h"
#include "app/crand.h"
#include "app/shared_assets.h"
#include "battle/cpu_player.h"
#include "battle/effects.h"
#include "battle/missile.h"
#include "battle/supply_plane.h"
#include "battle/terrain.h"
#include "net/messages.h"
#include "net/net_client.h"

Tank tanks[PlayerCount];
Tank* activeTank = &tanks[0];
int32_t selectedMissileType = Standard;
int32_t lastTurnPlayer = -1;
int32_t airstrikeDropCount = 0;
float airstrikeTimer = 0.0f;
float airstrikeDelay = 0.0f;
bool shotSoundPending = false;

namespace {

constexpr int KeyA = 'A';
constexpr int KeyD = 'D';
constexpr int KeyW = 'W';
constexpr int KeyS = 'S';
constexpr int KeyF = 'F';
constexpr int KeyOne = '1';

constexpr float Pi = 3.14159265f;
constexpr float DegreesToRadians = Pi / 180.0f;
constexpr float AirborneDrag = 0.98f;       // per frame, while the active tank is in the air
constexpr float JumpVy = 750.0f;            // rocket jump, pixels per second
constexpr float JumpVx = 500.0f;
constexpr float MinShotPower = 5.0f;
constexpr float MuzzleLift = 3.2f;          // the barrel's pivot above the tank centre
constexpr float TurnMarkerBob = 15.0f;      // pixels
constexpr float TurnMarkerBobRate = 3.5f;   // radians per second
constexpr int AirstrikeSpread = 301;        // drops land -150..+150 pixels around the target

// The number keys in the order they are tested, and the kind each chooses.
constexpr int32_t NumberKeyTypes[5] = {Standard, Cluster, Airstrike, Sticky, Bouncing};

bool TakesInput() {
    return !(BattleIsOnline() && currentPlayer != localPlayer);
}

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

// The shoulders step through the missiles in the order of the number keys.
void StepMissileType(Tank& tank, int step) {
    constexpr int count = static_cast<int>(std::size(NumberKeyTypes));
    int at = 0;
    while (at < count && NumberKeyTypes[at] != selectedMissileType) {
        ++at;
    }
    at = at == count ? 0 : (at + step + count) % count;
    selectedMissileType = NumberKeyTypes[at];
    tank.selectedType = NumberKeyTypes[at];
}

void FreeMesh(OBMesh& mesh) {
    if (mesh) {
        OBGfxMeshFree(mesh);
        mesh = nullptr;
    }
}

void BurnFuel(Tank& tank) {
    if (!tank.infiniteFuel) {
        tank.fuel -= frameTime * tank.fuelBurnRate;
    }
}

// Frees every mesh of a tank; mesh normally points at one of trackMeshes.
void FreeTankMeshSet(Tank& tank) {
    bool meshIsTrackFrame = false;
    for (OBMesh& mesh : tank.trackMeshes) {
        meshIsTrackFrame = meshIsTrackFrame || mesh == tank.mesh;
        FreeMesh(mesh);
    }
    if (meshIsTrackFrame) {
        tank.mesh = nullptr;
    }
    FreeMesh(tank.mesh);
    for (OBMesh& mesh : tank.debrisMeshes) {
        FreeMesh(mesh);
    }
}

void SpawnTank(int index, float x) {
    Tank& tank = tanks[index];
    FreeTankMeshSet(tank);
    const TankDebris debris[DebrisPieces] = {tank.debris[0], tank.debris[1], tank.debris[2], tank.debris[3]};
    tank = Tank{};
    for (int k = 0; k < DebrisPieces; ++k) {
        tank.debris[k] = debris[k];
    }
    tank.alive = true;
    tank.onGround = true;
    tank.x = x;
    tank.targetX = x;
    tank.y = TankSpawnY;
    tank.targetY = TankSpawnY;
    tank.playerIndex = index;
    tank.selectedType = selectedMissileType;
    for (int frame = 0; frame < TankAnimFrames; ++frame) {
        tank.trackMeshes[frame] = BuildTankMesh(index, frame);
    }
    tank.mesh = tank.trackMeshes[0];
    for (int k = 0; k < DebrisPieces; ++k) {
        tank.debrisMeshes[k] = BuildTankMesh(index, k);
    }
}

// Turn start, the first tank update that sees a new current player.
void StartTurnIfChanged() {
    if (currentPlayer == lastTurnPlayer) {
        return;
    }
    activeTank->fuel = activeTank->maxFuel;
    selectedMissileType = activeTank->selectedType;
    lastTurnPlayer = currentPlayer;
}

void ApplyDragAndGravity() {
    const bool activeOnGround = activeTank->onGround;
    for (Tank& tank : tanks) {
        tank.vx = activeOnGround ? 0.0f : tank.vx * AirborneDrag;
    }
    for (Tank& tank : tanks) {
        tank.vy -= Gravity * frameTime;
    }
}

void AnimateTracks() {
    Tank& tank = *activeTank;
    if (tank.moving) {
        tank.animTimer += frameTime;
        if (tank.animTimer >= TrackFrameTime) {
            tank.animFrame = (tank.animFrame + 1) % TankAnimFrames;
            tank.animTimer = 0.0f;
        }
    } else {
        tank.animTimer = 0.0f;
    }
    for (Tank& each : tanks) {
        if (each.animFrame != each.meshFrame && each.trackMeshes[each.animFrame]) {
            each.mesh = each.trackMeshes[each.animFrame];
            each.meshFrame = each.animFrame;
        }
    }
}

void PickUpSupplyBox() {
    SupplyBox& box = supplyPlane.box;
    for (int i = 0; i < PlayerCount && box.active; ++i) {
        Tank& tank = tanks[i];
        const float reach = tank.width / 2.0f + box.size / 2.0f;
        const float dx = box.x - tank.x;
        const float dy = box.y - tank.y;
        if (!(reach * reach >= dx * dx + dy * dy)) {
            continue;
        }
        tank.selectedType = box.kind;
        if (i == currentPlayer) {
            selectedMissileType = box.kind;
        }
        // An unlimited count stays unlimited.
        if (box.kind >= 0 && box.kind < AmmoSlots && ammo[i][box.kind] != -1) {
            ammo[i][box.kind] += 1;
        }
        box.active = false;
        tank.boxesCollected += 1;
        if (BattleIsOnline()) {
            SendPlain("SUPPLY_COLLECTED");
        }
    }
}

void MoveTanks() {
    for (Tank& tank : tanks) {
        const bool wasOnGround = tank.onGround;
        tank.x += tank.vx * frameTime;
        tank.y += tank.vy * frameTime;
        ClampToWorldEdges(tank.x, tank.y, tank.vx, tank.vy);
        ResolveTankTerrain(tank.x, tank.y, tank.vx, tank.vy, tank.onGround, tank.height);
        UpdateTankTilt(tank.x, tank.y, tank.width, tank.onGround, tank.tilt);
        if (!wasOnGround && tank.onGround) {
            PlayEffect(sounds.tankLanding);
        }
    }
}

// One step of the airstrike salvo: the next drop once its short delay is up.
void DropAirstrikeMissile() {
    airstrikeTimer += frameTime;
    if (airstrikeTimer < airstrikeDelay) {
        return;
    }
    airstrikeTimer = 0.0f;
    airstrikeDelay = static_cast<float>(CRand() % 4) / 1000.0f;
    const Tank& target = (activeTank == &tanks[0]) ? tanks[1] : tanks[0];
    const float dropX = target.x - 150.0f + static_cast<float>(CRand() % AirstrikeSpread);
    if (missiles.size() < static_cast<size_t>(MaxMissiles)) {
        missiles.push_back(
            MakeMissile(dropX, AirstrikeDropY, 0.0f, AirstrikeDropSpeed, currentPlayer, Airstrike));
    }
    if (BattleIsOnline()) {
        SendMissileSpawn(dropX, AirstrikeDropY, 0.0f, AirstrikeDropSpeed, Airstrike);
    }
    airstrikeDropCount += 1;
    if (airstrikeDropCount >= AirstrikeDrops) {
        airstrikeActive = false;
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
    // Two draws of the shared sequence, tank 0 first: tank 0 starts in the
    // right half, tank 1 in the left half.
    const float x0 = static_cast<float>(CRand() % 800);
    SpawnTank(0, x0);
    const float x1 = static_cast<float>(CRand() % 800 - 800);
    SpawnTank(1, x1);
    lastTurnPlayer = -1;
    activeTank = &tanks[currentPlayer == 1 ? 1 : 0];
    turnMarkerVisible = false;
    turnMarkerX = turnMarkerY = turnMarkerBaseY = 0.0f;
}

void UpdateTanks() {
    if (chatOpen) {
        return;
    }
    activeTank = &tanks[currentPlayer == 1 ? 1 : 0];
    StartTurnIfChanged();
    ApplyDragAndGravity();
    if (activeTank->alive) {
        activeTank->moving = false;
        HandleTankInput();
        AnimateTracks();
        PickUpSupplyBox();
        MoveTanks();
    }
    for (Tank& tank : tanks) {
        if (tank.destroyed) {
            UpdateTankDebris(tank);
        }
    }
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
    if (ComputerPlaysTank(currentPlayer)) {
        return ComputerControls();
    }
    return ReadPersonControls();
}

ShotLaunch ShotLaunchOf(const Tank& tank, float aimAngle, float power) {
    const float angle = tank.facingLeft ? Pi - aimAngle + tank.tilt : aimAngle + tank.tilt;
    const float shotPower = std::max(power, MinShotPower);
    const float speed = shotPower / 100.0f * 700.0f + 300.0f;
    ShotLaunch launch;
    launch.x = tank.x + std::cos(angle) * tank.barrelLength;
    launch.y = tank.y + MuzzleLift + std::sin(angle) * tank.barrelLength;
    launch.vx = speed * std::cos(angle);
    launch.vy = speed * std::sin(angle);
    return launch;
}

void HandleTankInput() {
    if (!TakesInput()) {
        return;
    }
    Tank& tank = *activeTank;
    const TankControls controls = CurrentTankControls();
    const bool leftHeld = controls.driveLeft;
    const bool rightHeld = controls.driveRight;

    if (!airstrikeActive) {
        if (leftHeld) {
            if (tank.fuel > 0.0f) {
                tank.vx = -TankDriveSpeed;
                tank.moving = true;
                tank.facingLeft = true;
                BurnFuel(tank);
            } else {
                tank.facingLeft = true;
            }
        }
        if (rightHeld) {
            if (tank.fuel > 0.0f) {
                tank.vx = TankDriveSpeed;
                tank.moving = true;
                tank.facingLeft = false;
                BurnFuel(tank);
            } else {
                tank.facingLeft = false;
            }
        }
    }
    if (tank.fuel < 0.0f) {
        tank.fuel = 0.0f;
    }

    if ((leftHeld || rightHeld) && tank.fuel > 0.0f) {
        StartEngineLoop();
    } else {
        StopEngineLoop();
    }

    if (controls.aimUp) {
        tank.aimAngle += frameTime * AimSpeed;
    }
    if (controls.aimDown) {
        tank.aimAngle -= frameTime * AimSpeed;
    }
    if (controls.aimRate != 0.0f) {
        tank.aimAngle += frameTime * AimSpeed * controls.aimRate;
    }

    if (controls.chosenType != 0) {
        selectedMissileType = controls.chosenType;
        tank.selectedType = controls.chosenType;
    }
    if (controls.previousType) {
        StepMissileType(tank, -1);
    }
    if (controls.nextType) {
        StepMissileType(tank, 1);
    }

    tank.aimAngle = std::clamp(tank.aimAngle, MinAimAngle, MaxAimAngle);

    if (controls.firePressed && selectedMissileType != Airstrike) {
        tank.charging = true;
        tank.power = 0.0f;
    }
    if (controls.fireHeld && tank.charging) {
        tank.power = std::min(100.0f, tank.power + frameTime * ChargeRate);
    }

    if (controls.jumpPressed && tank.onGround && tank.fuel > 0.0f) {
        tank.vy = JumpVy;
        tank.vx = tank.facingLeft ? -JumpVx : JumpVx;
        SpawnParticleBurst(tank.x, tank.y);
        tank.onGround = false;
        tank.moving = true;
        if (!tank.infiniteFuel) {
            tank.fuel = 0.0f;  // the jump uses up the whole turn's fuel
        }
        PlayEffect(sounds.tankPoof);
    }
}

void UpdateFiring() {
    if (!TakesInput() || !missiles.empty()) {
        return;
    }
    Tank& tank = tanks[currentPlayer == 1 ? 1 : 0];
    int32_t* playerAmmo = ammo[currentPlayer == 1 ? 1 : 0];
    // Letters typed into the open chat line fire nothing; the FIRE button,
    // the pad and a salvo already under way still work.
    const bool keysFree = !chatOpen;
    const TankControls controls = CurrentTankControls();
    const bool fireHeld = controls.fireHeld;
    const bool firePressed = controls.firePressed;
    const bool shotWanted = controls.fireReleased || fireRequested;

    // The shot sound follows every release after charging, also one that
    // then fails for want of ammunition.
    if (keysFree) {
        if (fireHeld && tank.charging) {
            shotSoundPending = true;
        } else if (shotSoundPending && !fireHeld) {
            PlayEffect(sounds.missileShot);
            shotSoundPending = false;
        }
    }

    if (shotWanted && selectedMissileType == Airstrike) {
        int32_t& left = playerAmmo[Airstrike];
        if (left != -1 && left < 1) {
            fireRequested = false;
            return;
        }
        if (left != -1) {
            left -= 1;
        }
        airstrikeActive = true;
        airstrikeDelay = 0.0f;
        airstrikeDropCount = 0;
        airstrikeTimer = 0.0f;
        shotInProgress = true;
        remoteShot = false;
    }

    if (airstrikeActive) {
        DropAirstrikeMissile();
    }

    if (firePressed) {
        PlayEffect(sounds.missileLoad);
    }
    if (shotWanted && selectedMissileType == Airstrike) {
        PlayEffect(sounds.rainShot);
    }

    const int32_t type = selectedMissileType;
    if (shotWanted && tank.charging && type != Airstrike) {
        if (type < 0 || type >= AmmoSlots) {
            tank.charging = false;
            tank.power = 0.0f;
        } else {
            int32_t& left = playerAmmo[type];
            if (left != -1 && left < 1) {
                tank.charging = false;
                tank.power = 0.0f;
                fireRequested = false;
                return;
            }
            if (left != -1) {
                left -= 1;
            }
            tank.power = std::max(tank.power, MinShotPower);
            const ShotLaunch launch = ShotLaunchOf(tank, tank.aimAngle, tank.power);
            const float muzzleX = launch.x;
            const float muzzleY = launch.y;
            const float vx = launch.vx;
            const float vy = launch.vy;
            tank.charging = false;
            tank.power = 0.0f;
            remoteShot = false;
            shotInProgress = true;
            missiles.push_back(MakeMissile(muzzleX, muzzleY, vx, vy, currentPlayer, type));
            if (BattleIsOnline()) {
                SendMissileSpawn(muzzleX, muzzleY, vx, vy, selectedMissileType);
            }
        }
    }

    fireRequested = false;
}

void FreeTankMeshes() {
    for (Tank& tank : tanks) {
        FreeTankMeshSet(tank);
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
    tank.destroyed = true;
    for (TankDebris& piece : tank.debris) {
        piece.active = true;
        piece.x = tank.x;
        piece.y = tank.y;
        piece.width = 36.0f;
        piece.height = 30.0f;
        const float angle = static_cast<float>(CRand() % 360) * DegreesToRadians;
        const float speed = static_cast<float>(CRand() % 150 + 200);
        piece.vx = speed * std::cos(angle);
        piece.vy = speed * std::sin(angle) + 250.0f;
        piece.rotation = 0.0f;
        const float sign = (CRand() % 2 == 1) ? 1.0f : -1.0f;
        piece.spin = static_cast<float>(CRand() % 6 + 4) * sign;
    }
}

void UpdateTankDebris(Tank& tank) {
    for (TankDebris& piece : tank.debris) {
        if (!piece.active) {
            continue;
        }
        ClampToWorldEdges(piece.x, piece.y, piece.vx, piece.vy);
        const bool contact = StepSquareBody(piece.x, piece.y, piece.vx, piece.vy, piece.rotation, piece.spin,
                                            piece.height, piece.height / 2.0f);
        if (contact) {
            piece.spin *= 0.92f;
            if (IsSolidAt(piece.x, piece.y - piece.height / 2.0f)) {
                if (std::fabs(piece.vx) < 30.0f) {
                    piece.vx = 0.0f;
                }
                if (std::fabs(piece.vy) < 20.0f) {
                    piece.vy = 0.0f;
                }
            }
            if (std::fabs(piece.spin) < 5.0f) {
                piece.spin = 0.0f;
            }
        }
    }
}
