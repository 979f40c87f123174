#include "battle/missile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/shared_assets.h"
#include "battle/battle_state.h"
#include "battle/effects.h"
#include "battle/supply_plane.h"
#include "battle/tank.h"
#include "battle/terrain.h"
#include "net/messages.h"

std::vector<Missile> missiles;
std::vector<RemoteMissile> remoteMissileQueue;
float blastRadius = DefaultBlastRadius;

namespace {

constexpr float BounceDamping = 0.85f;
constexpr float KnockBack = 1000.0f;      // pixels per second at full blast strength
constexpr float MinFalloff = 0.25f;       // the rim of the blast still does a quarter
constexpr float MinLift = 0.3f;           // a blast always lifts at least this share
constexpr float ShakeMagnitude = 50.0f;   // pixels
constexpr float ShakeSeconds = 0.5f;

// Cluster children made during one pass; kept between frames so the pass
// does not allocate.
std::vector<Missile> clusterChildren;

float DistanceSquared(float ax, float ay, float bx, float by) {
    const float dx = ax - bx;
    const float dy = ay - by;
    return dx * dx + dy * dy;
}

// A missile passing or exploding within reach of the lying box destroys it.
void DestroyBoxWithin(float reach, float x, float y) {
    SupplyBox& box = supplyPlane.box;
    if (!box.active) {
        return;
    }
    const float r = box.size / 2.0f + reach;
    if (r * r >= DistanceSquared(box.x, box.y, x, y)) {
        box.active = false;
    }
}

// A special kind reverts to Standard once its missile has exploded.
void SpentTypeFallback(const Missile& missile) {
    if (missile.remote || (missile.owner != 0 && missile.owner != 1)) {
        return;
    }
    Tank& owner = tanks[missile.owner];
    if (owner.selectedType == missile.type) {
        owner.selectedType = Standard;
    }
    if (missile.owner == currentPlayer && selectedMissileType == missile.type) {
        selectedMissileType = Standard;
    }
}

void SplitCluster(Missile& parent) {
    Missile children[ClusterChildCount];
    MakeClusterChildren(parent, children);
    for (const Missile& child : children) {
        clusterChildren.push_back(child);
    }
    parent.active = false;
}

bool HitsTank(const Missile& missile) {
    for (int i = 0; i < PlayerCount; ++i) {
        const Tank& tank = tanks[i];
        if (i == currentPlayer || !tank.alive) {
            continue;
        }
        if (MissileReachesTank(missile.x, missile.y, tank.x, tank.y, tank.width)) {
            return true;
        }
    }
    return false;
}

// Terrain contact of a Bouncing missile before its last: a small blast, then
// back to where it was and off the surface at reduced speed.
void Rebound(Missile& missile) {
    DestroyBoxWithin(blastRadius, missile.x, missile.y);
    ExplodeMissile(missile, blastRadius * BounceCraterScale);
    BounceBack(missile);
    missile.active = true;
}

void UpdateOneMissile(Missile& missile) {
    if (missile.stuck) {
        missile.fuseTime += frameTime;
        if (missile.fuseTime >= StickyFuseSeconds) {
            ExplodeMissile(missile, blastRadius * StickyCraterScale);
            SpentTypeFallback(missile);
        }
        return;
    }

    MoveMissile(missile, frameTime);

    if (ClusterSplitsNow(missile)) {
        SplitCluster(missile);
        return;
    }

    const bool terrainHit = IsSolidAt(missile.x, missile.y);
    const bool tankHit = HitsTank(missile);
    DestroyBoxWithin(MissileHitRadius, missile.x, missile.y);

    if (terrainHit || tankHit) {
        const bool terrainOnly = !tankHit;
        if (missile.type == Sticky && terrainOnly) {
            missile.stuck = true;
            missile.fuseTime = 0.0f;
            missile.vx = missile.vy = 0.0f;
            std::printf("[Missile] Sticky bomb stuck! Fuse started.\n");
        } else if (missile.type == Bouncing && terrainOnly && ++missile.bounces < BouncingExplosions) {
            Rebound(missile);
        } else {
            DestroyBoxWithin(blastRadius, missile.x, missile.y);
            ExplodeMissile(missile, blastRadius);
            SpentTypeFallback(missile);
        }
    }

    if (MissileOutsideWorld(missile.x, missile.y)) {
        missile.active = false;
    }
}

}  // namespace

Missile MakeMissile(float x, float y, float vx, float vy, int32_t owner, int32_t type) {
    Missile missile;
    missile.x = x;
    missile.y = y;
    missile.vx = vx;
    missile.vy = vy;
    missile.prevX = x;
    missile.prevY = y;
    missile.owner = owner;
    missile.type = type;
    return missile;
}

void MoveMissile(Missile& missile, float dt) {
    missile.prevX = missile.x;
    missile.prevY = missile.y;
    missile.vy -= Gravity * dt;
    missile.x += missile.vx * dt;
    missile.y += missile.vy * dt;
}

bool ClusterSplitsNow(const Missile& missile) {
    return missile.type == Cluster && !missile.split && missile.vy <= 0.0f;
}

void MakeClusterChildren(const Missile& parent, Missile children[ClusterChildCount]) {
    const float speed = std::sqrt(parent.vx * parent.vx + parent.vy * parent.vy);
    const float heading = std::atan2(parent.vy, parent.vx);
    const float headings[ClusterChildCount] = {heading - ClusterSpread, heading, heading + ClusterSpread};
    for (int i = 0; i < ClusterChildCount; ++i) {
        Missile child = MakeMissile(parent.x, parent.y, speed * std::cos(headings[i]), speed * std::sin(headings[i]),
                                    parent.owner, Cluster);
        child.split = true;
        child.remote = parent.remote;
        children[i] = child;
    }
}

bool MissileReachesTank(float x, float y, float tankX, float tankY, float tankWidth) {
    const float reach = tankWidth / 2.0f + MissileHitRadius;
    return reach * reach >= DistanceSquared(tankX, tankY, x, y);
}

bool MissileOutsideWorld(float x, float y) {
    return y < MissileWorldBottom || y > MissileWorldTop || x < MissileWorldLeft || x > MissileWorldRight;
}

void BounceBack(Missile& missile) {
    const bool steep = std::fabs(missile.x - missile.prevX) <= std::fabs(missile.y - missile.prevY);
    missile.x = missile.prevX;
    missile.y = missile.prevY;
    if (steep) {
        missile.vy = -missile.vy * BounceDamping;
    } else {
        missile.vx = -missile.vx * BounceDamping;
    }
}

float BlastStrength(float distance, float radius) {
    return std::max(MinFalloff, 1.0f - distance / radius);
}

float MissileDamage(int32_t type) {
    switch (type) {
    case Airstrike:
        return 30.0f;
    case Bouncing:
        return 40.0f;
    default:
        return 80.0f;
    }
}

void UpdateMissiles() {
    clusterChildren.clear();
    for (size_t i = 0; i < missiles.size(); ++i) {
        if (missiles[i].active) {
            UpdateOneMissile(missiles[i]);
        }
    }

    if (!clusterChildren.empty()) {
        missiles.insert(missiles.end(), clusterChildren.begin(), clusterChildren.end());
        if (clusterChildren.front().remote) {
            remoteShot = true;
        }
    }
    std::erase_if(missiles, [](const Missile& missile) { return !missile.active; });

    if (shotInProgress && missiles.empty() && !airstrikeActive) {
        EndOfShot();
    }
}

void ExplodeMissile(Missile& missile, float craterRadius) {
    const float damage = MissileDamage(missile.type);
    std::printf("[Explode] type: %d dmg: %d\n", static_cast<int>(missile.type), static_cast<int>(damage));

    // An online peer's missile changes nothing here: its crater arrives as
    // TERRAIN, the hit points and the turn as TURN_CHANGE.
    if (!(missile.remote && BattleIsOnline())) {
        std::printf("[Crater] radius: %g\n", static_cast<double>(craterRadius));
        CarveCrater(missile.x, missile.y, craterRadius);
        RebuildTerrainMeshes();
        if (BattleIsOnline()) {
            // Sent before the damage, so it carries the hit points from before this blast.
            SendTerrain(missile.x, missile.y, craterRadius, damage, tanks[0].hp, tanks[1].hp);
        }
        ApplyBlastDamage(damage, missile.x, missile.y);
    }

    missile.active = false;
    SpawnParticleBurst(missile.x, missile.y);
    PlayEffect(sounds.explosion);
    screenShake.magnitude = std::max(screenShake.magnitude, ShakeMagnitude);
    screenShake.timer = std::max(screenShake.timer, ShakeSeconds);
}

void ApplyBlastDamage(float damage, float x, float y) {
    const float radius = blastRadius;
    for (Tank& tank : tanks) {
        const float distanceSquared = DistanceSquared(tank.x, tank.y, x, y);
        const float reach = tank.width / 2.0f + radius;
        if (!(distanceSquared <= reach * reach)) {
            continue;
        }
        const float distance = std::sqrt(distanceSquared);
        const float strength = BlastStrength(distance, radius);
        tank.hp -= strength * damage;
        if (distance > 0.0f) {
            tank.onGround = false;
            tank.vx += (tank.x - x) / distance * KnockBack * strength;
            tank.vy += std::max(MinLift, std::fabs(tank.y - y) / distance) * KnockBack * strength;
        }
        if (tank.hp <= 0.0f) {
            StartTankDeath(tank);
            tank.hp = 0.0f;
            tank.alive = false;
        }
    }
}

void QueueRemoteMissile(float x, float y, float vx, float vy, int32_t type) {
    std::printf("[SpawnRemote] missileType int = %d\n", static_cast<int>(type));
    remoteMissileQueue.push_back({x, y, vx, vy, type});
}

void SpawnQueuedMissiles() {
    for (const RemoteMissile& queued : remoteMissileQueue) {
        Missile missile = MakeMissile(queued.x, queued.y, queued.vx, queued.vy, 1 - currentPlayer, queued.type);
        missile.remote = true;
        missiles.push_back(missile);
        remoteShot = true;
        shotInProgress = true;
        std::printf("[Missile] Remote missile spawned\n");
        std::printf("[Missile] Remote missile type int: %d cast: %d\n", static_cast<int>(queued.type),
                    static_cast<int>(queued.type));
    }
    remoteMissileQueue.clear();
}
