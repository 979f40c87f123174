// The battle as one value and the rules that advance it. A BattleCore holds
// everything two games (or a game and its replay, or the computer player's
// forecast) must agree on: the landscape, both tanks, the missiles in the
// air, the supply plane and its box, the turn, the ammunition, the blast
// radius, the random stream and the outcome. StepBattle advances it by one
// fixed step from the step's inputs and reports what happened as events;
// drawing, sound, particles and the network act on those events elsewhere.
//
// Nothing here reads a clock, a device or a process-wide variable: the same
// value stepped with the same inputs gives the same value on any machine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/random.h"
#include "sim/terrain.h"

constexpr int StepsPerSecond = 60;
constexpr float StepSeconds = 1.0f / StepsPerSecond;  // simulated seconds per step

constexpr int PlayerCount = 2;
constexpr int AmmoSlots = 6;  // slot 0 is not a type; 1..5 are the MissileType values

// ------------------------------------------------------------- missiles --

enum MissileType : int32_t {
    Standard = 1,
    Cluster = 2,
    Sticky = 3,
    Airstrike = 4,
    Bouncing = 5,
};

constexpr int MaxMissiles = 64;          // the airstrike stops adding drops at this many
constexpr int MissileListCapacity = 4 * MaxMissiles;  // room for every missile, child and drop of a battle
constexpr float DefaultBlastRadius = 40.0f;
constexpr float BigBlastRadius = 120.0f;
constexpr float StickyFuseSeconds = 3.0f;
constexpr float StickyCraterScale = 1.8f;
constexpr float BounceCraterScale = 0.6f;
constexpr int BouncingExplosions = 5;    // four rebounds, then the last explosion
constexpr float ClusterSpread = 0.4f;    // radians between the three children
constexpr float Gravity = 980.0f;        // pixels per second squared, downward
constexpr float MissileHitRadius = 10.0f;  // a missile's reach for tanks and boxes, pixels
// The world rectangle; a missile outside it disappears without exploding.
constexpr float MissileWorldLeft = -900.0f, MissileWorldRight = 900.0f;
constexpr float MissileWorldBottom = -550.0f, MissileWorldTop = 600.0f;
constexpr int ClusterChildCount = 3;

struct Missile {
    float x = 0.0f, y = 0.0f;
    float vx = 0.0f, vy = 0.0f;  // pixels per second
    bool active = true;          // cleared when it explodes, splits or leaves the world
    bool split = false;          // a Cluster child; never splits again
    bool remote = false;         // made from the peer's MISSILE_SPAWN
    bool stuck = false;          // a Sticky fixed in the terrain
    float fuseTime = 0.0f;       // seconds since it stuck
    float prevX = 0.0f, prevY = 0.0f;  // position before this step
    int32_t bounces = 0;         // terrain contacts of a Bouncing missile
    int32_t owner = 0;           // player index that fired it
    int32_t type = Standard;     // MissileType
};

// The missiles in the air in creation order, at a fixed capacity: a launch
// beyond it is dropped (a battle never comes near it).
struct MissileList {
    Missile items[MissileListCapacity];
    int32_t count = 0;

    bool empty() const { return count == 0; }
    size_t size() const { return static_cast<size_t>(count); }
    void clear() { count = 0; }
    bool push_back(const Missile& missile) {
        if (count >= MissileListCapacity) {
            return false;
        }
        items[count++] = missile;
        return true;
    }
    template <typename Iterator>
    void assign(Iterator first, Iterator last) {
        clear();
        for (; first != last; ++first) {
            push_back(*first);
        }
    }
    Missile& operator[](size_t i) { return items[i]; }
    const Missile& operator[](size_t i) const { return items[i]; }
    Missile& front() { return items[0]; }
    Missile& back() { return items[count - 1]; }
    Missile* begin() { return items; }
    Missile* end() { return items + count; }
    const Missile* begin() const { return items; }
    const Missile* end() const { return items + count; }
};

// ---------------------------------------------------------------- tanks --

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
    int32_t animFrame = 0;       // 0..3, the track frame drawn
    float animTimer = 0.0f;      // seconds on the current frame
    bool moving = false;         // drove or jumped this step
    bool facingLeft = false;     // sprite and barrel point left
    int32_t playerIndex = 0;     // 0 or 1; row of the sprite sheet
    float tilt = 0.0f;           // body angle, radians
    int32_t selectedType = 1;    // MissileType this tank last chose
    bool destroyed = false;      // blown up; debris animating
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

// What drives the current tank in one step, whoever works the controls: a
// person's keyboard and gamepad, or the computer player. Pressed and released
// mean the change happened since the last step; held means down now.
struct TankControls {
    bool driveLeft = false;    // A, or the pad's left
    bool driveRight = false;   // D, or the pad's right
    bool aimUp = false;        // W: the barrel rises at AimSpeed
    bool aimDown = false;      // S: the barrel sinks at AimSpeed
    float aimRate = 0.0f;      // -1..1: a stick's share of AimSpeed, added to W and S
    int32_t chosenType = 0;    // MissileType of a number key pressed; 0 none
    bool previousType = false; // step back through the kinds in the order of the number keys
    bool nextType = false;     // step forward
    bool firePressed = false;  // F or the pad's fire
    bool fireHeld = false;
    bool fireReleased = false;
    bool jumpPressed = false;  // Space or the pad's north: the rocket jump
};

// Where a shot leaves the barrel and how fast.
struct ShotLaunch {
    float x = 0.0f, y = 0.0f;    // muzzle, world coordinates
    float vx = 0.0f, vy = 0.0f;  // pixels per second
};

// -------------------------------------------------- supply plane and box --

constexpr float PlanePassInterval = 120.0f;  // seconds between passes
constexpr float PlaneHeight = 300.0f;        // flying height, world y
constexpr float PlaneSpeed = 200.0f;         // pixels per second
constexpr float BoxLifetime = 30.0f;         // seconds a box lies
constexpr float BoxDropOffset = 50.0f;       // box and bomb leave 50 pixels below the plane

struct SupplyBox {
    bool active = false;
    int32_t kind = 2;          // MissileType, 2..5
    float x = 0.0f, y = 0.0f;
    float size = 25.0f;        // collision size and drawn width
    float height = 25.0f;      // drawn height and ground probe
    float vx = 0.0f, vy = 0.0f;  // pixels per second
    float rotation = 0.0f;     // radians
    float spin = 0.0f;         // radians per second
    float lifetime = 0.0f;     // seconds left
};

struct SupplyPlane {
    bool active = false;       // a pass is under way
    float targetX = 0.0f;      // joiner: x last received
    float targetY = PlaneHeight;
    float x = 0.0f;
    float y = PlaneHeight;
    float width = 100.0f, height = 50.0f;
    float speed = PlaneSpeed;
    bool passStarted = false;  // a pass began since the last PLANE message
    bool movesLeft = false;    // this pass flies right to left
    float nextPassTimer = PlanePassInterval;  // seconds until the next pass
    SupplyBox box;
    bool dropped = false;      // this pass has made its drop
    float dropTimer = 0.0f;    // seconds until this pass drops
};

// ------------------------------------------------------------ the battle --

// The five puffs of the shared cloud shape, drawn from the stream between
// the landscape and the tanks (15 draws), so both games' draws line up.
constexpr int CloudPuffs = 5;
constexpr int CloudShapeDraws = 3 * CloudPuffs;
struct CloudPuff {
    float x = 0.0f, y = 0.0f, radius = 0.0f;  // pixels, around the cloud's centre
};

// One battle. The world and the tanks come from its seed (GenerateWorld,
// SpawnTanks); the battle screen's Init resets the rest.
struct BattleCore {
    TerrainGrid terrainGrid = {};
    Tank tanks[PlayerCount];
    MissileList missiles;
    SupplyPlane supplyPlane;
    RandomStream random;           // the shared stream: world, tanks, airstrike, plane, debris

    bool online = false;           // an online match: the peer's missiles carve nothing here
    bool host = false;             // online: this game hosts (flies the plane)
    int32_t localPlayer = 0;       // 0 or 1: this machine's tank (always 0 offline)
    int32_t currentPlayer = 0;     // 0 or 1: the tank whose turn it is
    int32_t lastTurnPlayer = -1;   // the player whose turn the tank step saw last; -1 = none
    int32_t selectedMissileType = Standard;  // MissileType the current player fires next

    bool shotInProgress = false;   // a shot (local or remote) was fired and has not resolved
    bool remoteShot = false;       // the shot in progress came from the peer
    bool turnChangePending = false;  // a peer's turn change waits for the shot to resolve
    int32_t pendingTurnPlayer = -1;  // the player that pending turn change names; -1 when none
    bool airstrikeActive = false;  // airstrike missiles are still to be dropped
    int32_t airstrikeDropCount = 0;  // drops made by the running salvo
    float airstrikeTimer = 0.0f;   // seconds since the last drop
    float airstrikeDelay = 0.0f;   // seconds until the next drop

    // Shots left per player and MissileType; -1 means unlimited, slot 0 holds -1.
    int32_t ammo[PlayerCount][AmmoSlots] = {{-1, -1, 1, 1, 1, 1}, {-1, -1, 1, 1, 1, 1}};
    float blastRadius = DefaultBlastRadius;  // pixels; crater and blast reach ("/bigbang" makes it 120)

    bool gameStarted = false;      // both tanks have been seen alive at once; no winner before
    bool gameOver = false;         // the battle is decided
    int32_t winner = -1;           // offline: the winning tank; -1 while undecided
    uint32_t steps = 0;            // steps taken since the battle began
};

// What one step is given: the current tank's controls and the few other
// things a person or the network does to a battle.
struct BattleInputs {
    TankControls controls;        // the current tank's controls (all clear when nobody may act)
    bool takesInput = true;       // the current tank is this game's to drive (online: our turn, not held)
    bool fireRequested = false;   // the HUD's FIRE button was clicked since the last step
    bool tanksFrozen = false;     // the chat line is open: the tanks stand still
    bool summonPlane = false;     // Ctrl: the next pass starts now
    bool dropFromPlane = false;   // Shift: the flying plane drops now
    bool turnHeld = false;        // online: the state check holds this game's turn
};

enum class BattleEventKind : uint8_t {
    Launched,       // a missile left a barrel, the plane or the airstrike (x, y, vx, vy, type, player)
    AirstrikeCalled,  // an airstrike salvo began
    StickyStuck,    // a Sticky stuck fast in the terrain; its fuse runs
    Exploded,       // a missile blew up (x, y, type, damage, radius = crater, hp = before the blast)
    Crater,         // the blast carved the landscape here (x, y, radius, damage, hp = before the blast)
    TankDestroyed,  // player's tank was destroyed (its debris flies)
    Jumped,         // player's tank rocket-jumped from (x, y)
    Landed,         // a tank touched down
    BoxDropped,     // the plane released a box of kind type at (x, y)
    BoxCollected,   // player's tank drove onto the box
    TurnEnded,      // the shot resolved; player is on turn (how says which rule handed it over)
    Won,            // offline: player won
};

// Which rule ended a turn.
enum class TurnEnd : uint8_t {
    Offline,      // a single-player shot resolved: the turn passes to the other living tank
    LocalShot,    // online, this game fired: it decides the next turn and tells the peer
    PeerDecided,  // online, the peer's turn change waited for its shot to resolve here
};

struct BattleEvent {
    BattleEventKind kind = BattleEventKind::Launched;
    int32_t player = 0;
    int32_t type = Standard;
    float x = 0.0f, y = 0.0f;
    float vx = 0.0f, vy = 0.0f;
    float radius = 0.0f;             // crater radius, pixels
    float damage = 0.0f;
    float hp[PlayerCount] = {0.0f, 0.0f};
    TurnEnd how = TurnEnd::Offline;
};

// The events of one or more steps, in the order they happened. Events past
// the capacity are counted in `lost` and not kept.
constexpr int BattleEventCapacity = 512;
struct BattleEvents {
    BattleEvent items[BattleEventCapacity];
    int32_t count = 0;
    int32_t lost = 0;

    void clear() { count = lost = 0; }
    void add(const BattleEvent& event) {
        if (count < BattleEventCapacity) {
            items[count++] = event;
        } else {
            ++lost;
        }
    }
    const BattleEvent* begin() const { return items; }
    const BattleEvent* end() const { return items + count; }
};

// ---------------------------------------------------------------- setup --

// Seeds the stream and generates the landscape from it (200 draws).
void GenerateWorld(BattleCore& battle, unsigned seed);
// The five puffs of the cloud shape (15 draws, after the landscape's).
void DrawCloudShape(BattleCore& battle, CloudPuff puffs[CloudPuffs]);
// Both tanks to their start state: two draws, tank 0 first.
void SpawnTanks(BattleCore& battle);
// Empties the sky and gives both players their starting ammunition
// (Standard unlimited, one of each other kind).
void ResetShots(BattleCore& battle);
// The plane to its start state: no pass, the next in two minutes (one draw).
void ResetSupplyPlane(BattleCore& battle);

// ------------------------------------------------------------------ step --

// One step of StepSeconds: the tanks, the supply plane, the missiles, the
// winner, and (while the battle is undecided) the fire control.
void StepBattle(BattleCore& battle, const BattleInputs& inputs, BattleEvents& events);

// The parts of a step in the order StepBattle runs them, each through dt
// seconds (the tests and the tutorial run them one by one).
void StepTanks(BattleCore& battle, const BattleInputs& inputs, float dt, BattleEvents& events);
void StepSupplyPlane(BattleCore& battle, const BattleInputs& inputs, float dt, BattleEvents& events);
// Ends the shot when its last missile is gone.
void StepMissiles(BattleCore& battle, float dt, BattleEvents& events);
// Offline: the first tank down decides the battle for the other.
void DetectSinglePlayerWinner(BattleCore& battle, BattleEvents& events);
// Charging, normal shots and the airstrike salvo.
void StepFiring(BattleCore& battle, const BattleInputs& inputs, float dt, BattleEvents& events);
// Lifetime, edges and the falling, tumbling sub-steps of the lying box.
void StepSupplyBox(BattleCore& battle, float dt);
// The pieces of a destroyed tank.
void StepTankDebris(BattleCore& battle, Tank& tank, float dt);

// ------------------------------------------------------- single changes --

// A missile of the peer's shot enters the sky (online).
void LaunchRemoteMissile(BattleCore& battle, float x, float y, float vx, float vy, int32_t type);
// A tank destroyed outright (its debris draws from the stream).
void DestroyTank(BattleCore& battle, int32_t index, BattleEvents& events);
// Launches a tank's four debris pieces (four draws each).
void StartTankDeath(BattleCore& battle, Tank& tank);
// Releases a box of a random kind (Cluster, Sticky, Airstrike or Bouncing).
void DropSupplyBox(BattleCore& battle);
// Crater and blast damage of a missile, as an explosion makes them.
void ExplodeMissile(BattleCore& battle, Missile& missile, float craterRadius, BattleEvents& events);
// Damage and knock-back for both tanks, alive or not, with reach
// tank width / 2 + blastRadius and falloff over blastRadius.
void ApplyBlastDamage(BattleCore& battle, float damage, float x, float y, BattleEvents& events);

// ---------------------------------------------------------- arithmetic --

// A new active missile whose previous position is its start.
Missile MakeMissile(float x, float y, float vx, float vy, int32_t owner, int32_t type);
// "Cluster", "Sticky", "Airstrike", "Bouncing"; "Standard" for every other value.
const char* MissileTypeName(int32_t type);
// 30 for Airstrike, 40 for Bouncing, 80 for every other value.
float MissileDamage(int32_t type);
// One step of dt seconds under gravity; the previous position is kept.
void MoveMissile(Missile& missile, float dt);
// A Cluster that has not split splits in the step its vy reaches 0 or less.
bool ClusterSplitsNow(const Missile& missile);
// The three children of a splitting Cluster, fanned ClusterSpread apart.
void MakeClusterChildren(const Missile& parent, Missile children[ClusterChildCount]);
// A missile at (x, y) is close enough to a tank centred at (tankX, tankY).
bool MissileReachesTank(float x, float y, float tankX, float tankY, float tankWidth);
bool MissileOutsideWorld(float x, float y);
// A Bouncing missile's rebound: back to its previous position, off the
// surface at reduced speed.
void BounceBack(Missile& missile);
// Share of a blast's damage at a distance from its centre: 1 at the centre,
// falling to a quarter at the rim and beyond.
float BlastStrength(float distance, float radius);
// The launch of a shot at power (at least 5) from the tank's barrel.
ShotLaunch ShotLaunchOf(const Tank& tank, float aimAngle, float power);
// The tank whose turn it is.
Tank& CurrentTank(BattleCore& battle);
const Tank& CurrentTank(const BattleCore& battle);

// The digest of everything the rules act on: the landscape, both tanks'
// positions, hit points and state, the missiles, ammunition, the turn and
// the stream. Equal for equal battles.
uint32_t BattleDigest(const BattleCore& battle);
