// Every projectile of the battle: the missile list in creation order, the
// five kinds, hits, explosions with craters and blast damage, and the queue
// of the peer's launches.
#pragma once

#include <cstdint>
#include <vector>

enum MissileType : int32_t {
    Standard = 1,
    Cluster = 2,
    Sticky = 3,
    Airstrike = 4,
    Bouncing = 5,
};

constexpr int MaxMissiles = 64;          // the airstrike stops adding drops at this many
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
    float prevX = 0.0f, prevY = 0.0f;  // position before this frame's step
    int32_t bounces = 0;         // terrain contacts of a Bouncing missile
    int32_t owner = 0;           // player index that fired it
    int32_t type = Standard;     // MissileType
};

// A launch received from the peer, waiting to become a missile this frame.
struct RemoteMissile {
    float x = 0.0f, y = 0.0f;
    float vx = 0.0f, vy = 0.0f;
    int32_t type = Standard;
};

extern std::vector<Missile> missiles;                 // in creation order
extern std::vector<RemoteMissile> remoteMissileQueue;
extern float blastRadius;  // pixels; crater and blast reach ("/bigbang" makes it 120)

// A new active missile whose previous position is its start.
Missile MakeMissile(float x, float y, float vx, float vy, int32_t owner, int32_t type);
// 30 for Airstrike, 40 for Bouncing, 80 for every other value.
float MissileDamage(int32_t type);

// ------------------------------------------------------------- flight --
// The pieces of a missile's flight, shared by the missile update and the
// computer player's forecasts, so both move missiles the same way.

// One step of dt seconds under gravity; the previous position is kept.
void MoveMissile(Missile& missile, float dt);
// A Cluster that has not split splits in the step its vy reaches 0 or less.
bool ClusterSplitsNow(const Missile& missile);
// The three children of a splitting Cluster, fanned ClusterSpread apart.
void MakeClusterChildren(const Missile& parent, Missile children[ClusterChildCount]);
// A missile at (x, y) is close enough to a tank centred at (tankX, tankY).
bool MissileReachesTank(float x, float y, float tankX, float tankY, float tankWidth);
// Outside the world rectangle.
bool MissileOutsideWorld(float x, float y);
// A Bouncing missile's rebound: back to its previous position, off the
// surface at reduced speed.
void BounceBack(Missile& missile);
// Share of a blast's damage at a distance from its centre: 1 at the centre,
// falling to a quarter at the rim and beyond.
float BlastStrength(float distance, float radius);

// Once per frame, after SpawnQueuedMissiles; ends the shot when the last
// missile is gone.
void UpdateMissiles();
// Crater, terrain rebuild and blast damage (unless an online peer's
// missile), particles, sound and screen shake; the missile becomes inactive.
void ExplodeMissile(Missile& missile, float craterRadius);
// Damage and knock-back for both tanks, alive or not, with reach
// tank width / 2 + blastRadius and falloff over blastRadius.
void ApplyBlastDamage(float damage, float x, float y);
void QueueRemoteMissile(float x, float y, float vx, float vy, int32_t type);
void SpawnQueuedMissiles();
