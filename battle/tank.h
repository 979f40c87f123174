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
// The keyboard control of activeTank (part of UpdateTanks).
void HandleTankInput();
// Once per frame: charging, normal shots and the airstrike salvo.
void UpdateFiring();
// Frees both tanks' meshes and unloads tankTexture and tankDeathTexture.
void FreeTankMeshes();
// Launches the tank's four debris pieces (four shared draws each).
void StartTankDeath(Tank& tank);
void UpdateTankDebris(Tank& tank);
