// The two tanks: spawn, the per-frame update (turn start, controls, track
// animation, supply pickup, movement, debris) and the fire control that turns
// the F key, the FIRE button and the airstrike into missiles.
#pragma once

#include <cstdint>

#include "battle/battle_state.h"
#include "engine/engine.h"

constexpr int DebrisPieces = 4;
constexpr int TankAnimFrames = 4;
constexpr float TankWidth = 40.0f;
constexpr float TankHeight = 20.0f;
constexpr float TankSpawnY = 400.0f;
constexpr float TankDriveSpeed = 50.0f;   // pixels per second
constexpr float AimSpeed = 1.5f;          // radians per second
constexpr float MinAimAngle = -0.26179937f;  // -15 degrees
constexpr float MaxAimAngle = 0.7853981f;    // 45 degrees
constexpr float ChargeRate = 200.0f;      // power per second
constexpr float TrackFrameTime = 0.08f;   // seconds per track frame
constexpr int AirstrikeDrops = 8;
constexpr float AirstrikeDropY = 600.0f;
constexpr float AirstrikeDropSpeed = -500.0f;

// One flying piece of a destroyed tank.
struct TankDebris {
    bool active = false;
    float x = 0.0f, y = 0.0f;
    float width = 36.0f, height = 30.0f;
    float vx = 0.0f, vy = 0.0f;  // pixels per second
    float rotation = 0.0f;       // radians
    float spin = 0.0f;           // radians per second
};

// One player's tank; index 0 is Player 1 (the host online), 1 Player 2.
struct Tank {
    bool alive = false;      // in play; cleared when hp reaches 0
    bool onGround = false;   // resting on terrain; cleared by the rocket jump and blast knock-back
    float x = 0.0f, y = 0.0f;              // centre, world coordinates
    float targetX = 0.0f, targetY = 0.0f;  // last position received from the peer
    float width = TankWidth, height = TankHeight;
    float vx = 0.0f, vy = 0.0f;  // pixels per second
    OBMesh mesh = nullptr;       // quad of the current track frame (one of trackMeshes)
    OBMesh trackMeshes[TankAnimFrames] = {nullptr, nullptr, nullptr, nullptr};  // built at spawn, so
                                                                                // driving allocates nothing
    int32_t animFrame = 0;       // 0..3
    int32_t meshFrame = -1;      // frame mesh was chosen for
    float animTimer = 0.0f;      // seconds on the current frame
    bool moving = false;         // drove or jumped this frame
    bool facingLeft = false;     // sprite and barrel point left
    int32_t playerIndex = 0;     // 0 or 1; row of the sprite sheet
    float tilt = 0.0f;           // body angle, radians
    int32_t selectedType = 1;    // MissileType this tank last chose
    bool destroyed = false;      // blown up; debris animating
    OBMesh debrisMeshes[DebrisPieces] = {nullptr, nullptr, nullptr, nullptr};
    TankDebris debris[DebrisPieces];
    float aimAngle = 0.0f;       // radians above the facing direction
    float power = 0.0f;          // 0..100
    bool charging = false;       // power is being charged for a shot
    float barrelLength = 20.0f;  // muzzle distance from the centre, pixels
    float hp = 100.0f, maxHp = 100.0f;
    float maxFuel = 100.0f, fuel = 100.0f;
    float fuelBurnRate = 35.0f;  // fuel per second of driving
    bool infiniteFuel = false;   // driving and the rocket jump leave fuel untouched
    int32_t boxesCollected = 0;  // supply boxes this tank drove onto since it spawned
};

// What drives the current tank in one frame, whoever works the controls: a
// person's keyboard and gamepad, or the computer player. Pressed and released
// mean the change happened this frame; held means down now.
struct TankControls {
    bool driveLeft = false;    // A, or the pad's left
    bool driveRight = false;   // D, or the pad's right
    bool aimUp = false;        // W: the barrel rises at AimSpeed
    bool aimDown = false;      // S: the barrel sinks at AimSpeed
    float aimRate = 0.0f;      // -1..1: a stick's share of AimSpeed, added to W and S
    int32_t chosenType = 0;    // MissileType of a number key pressed this frame; 0 none
    bool previousType = false; // step back through the kinds in the order of the number keys
    bool nextType = false;     // step forward
    bool firePressed = false;  // F or the pad's fire
    bool fireHeld = false;
    bool fireReleased = false;
    bool jumpPressed = false;  // Space or the pad's north: the rocket jump
};

// Where a shot leaves the barrel and how fast, for a tank aiming at
// aimAngle (radians above its facing direction) with the given power.
struct ShotLaunch {
    float x = 0.0f, y = 0.0f;    // muzzle, world coordinates
    float vx = 0.0f, vy = 0.0f;  // pixels per second
};

extern Tank tanks[PlayerCount];
extern Tank* activeTank;              // the current player's tank, refreshed every tank update
extern int32_t selectedMissileType;   // MissileType the current player fires next
extern int32_t lastTurnPlayer;        // the player whose turn the tank update saw last; -1 = none
extern int32_t airstrikeDropCount;    // drops made by the running salvo
extern float airstrikeTimer;          // seconds since the last drop
extern float airstrikeDelay;          // seconds until the next drop
extern bool shotSoundPending;         // F is being held on a charge: the shot sound follows the release

// Unit quad whose texture window is track frame `frame` of player `player`
// on the tank sheet (4 frames across, players down).
OBMesh BuildTankMesh(int32_t player, int32_t frame);
// Both tanks to their start state: two shared-generator draws, tank 0 first.
void SpawnTanks();
// Once per frame, before the supply plane and the missiles.
void UpdateTanks();
// The keyboard control of activeTank (part of UpdateTanks); the computer
// player's controls instead while it plays the current tank.
void HandleTankInput();
// The keyboard (unless the chat line takes the keys) and the gamepad (unless
// the settings overlay has it) in this frame.
TankControls ReadPersonControls();
// The controls that drive the current tank this frame.
TankControls CurrentTankControls();
// The launch of a shot at power (at least 5) from the tank's barrel.
ShotLaunch ShotLaunchOf(const Tank& tank, float aimAngle, float power);
// Once per frame: charging, normal shots and the airstrike salvo.
void UpdateFiring();
// Frees both tanks' meshes and unloads tankTexture and tankDeathTexture.
void FreeTankMeshes();
// Launches the tank's four debris pieces (four shared draws each).
void StartTankDeath(Tank& tank);
void UpdateTankDebris(Tank& tank);
