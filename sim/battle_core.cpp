/*
 * Advances a two-tank artillery battle one fixed step at a time. StepBattle runs the tanks, then
 * the supply plane and its box, then the missiles, then the offline winner check, then firing,
 * always in that order, and counts the step. All state lives in one BattleCore passed by
 * reference, and every random draw comes from battle.random, so the order of draws decides the
 * outcome. Results are reported as BattleEvent records added to a BattleEvents list. BattleDigest
 * hashes terrain, tanks, missiles, ammo, turn and random state so two copies of a battle can be
 * compared. Online, a peer's missiles are marked remote and leave terrain and hit points alone.
 */
#include "sim/battle_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "sim/digest.h"

namespace {

constexpr float Pi = 3.14159265f;
// Turns the whole-degree draws of StartTankDeath into radians: a draw of 90 gives 90 * Pi / 180,
// about 1.571.
constexpr float DegreesToRadians = Pi / 180.0f;

// ---------------------------------------------------------------- tanks --

constexpr float AirborneDrag = 0.98f;       // per step, while the active tank is in the air
// Set on a jump; the horizontal part follows facingLeft, so a tank facing left leaps at -500.
constexpr float JumpVy = 750.0f;            // rocket jump, pixels per second
constexpr float JumpVx = 500.0f;
// Floor on the charge, on the 0..100 power scale: a release at power 0 still fires at 5, which
// ShotLaunchOf turns into 5 / 100 * 700 + 300 = 335 pixels per second.
constexpr float MinShotPower = 5.0f;
constexpr float MuzzleLift = 3.2f;          // the barrel's pivot above the tank centre
constexpr int AirstrikeSpread = 301;        // drops land -150..+150 pixels around the target
// -1 means unlimited and stays so, because every spend and pickup checks for it first. ResetShots
// copies this row, indexed by missile kind, into each player's ammo.
constexpr int32_t StartingAmmo[AmmoSlots] = {-1, -1, 1, 1, 1, 1};

// The number keys in the order they are tested, and the kind each chooses.
constexpr int32_t NumberKeyTypes[5] = {Standard, Cluster, Airstrike, Sticky, Bouncing};

// ------------------------------------------------------------- missiles --

constexpr float BounceDamping = 0.85f;
// Added to a tank's velocity after scaling by BlastStrength: at the rim, where strength floors at
// 0.25, the push is 250 pixels per second.
constexpr float KnockBack = 1000.0f;      // pixels per second at full blast strength
constexpr float MinFalloff = 0.25f;       // the rim of the blast still does a quarter
// The vertical push uses max(MinLift, |dy| / distance), so a tank level with the blast still gets
// 0.3 of the upward kick instead of none.
constexpr float MinLift = 0.3f;           // a blast always lifts at least this share

// -------------------------------------------------------- supply plane --

constexpr float BoxTossVx = 50.0f;         // a released box is tossed up and to the right
constexpr float BoxTossVy = 200.0f;
// Downward speed of a bomb from the plane; it leaves with no horizontal speed.
constexpr float BombSpeed = -500.0f;
// Tested as RandomNext % 5 != 0 for a box, so only a zero remainder gives the bomb.
constexpr int BombOneIn = 5;               // one drop in five is a bomb
// Room past the plane's half width, so a pass starts and ends with the whole plane beyond
// WorldHalfWidth.
constexpr float OffScreenMargin = 5.0f;
// The kinds a box can hold, indexed by a draw mod 4; never Standard.
constexpr int32_t BoxKinds[4] = {Cluster, Sticky, Airstrike, Bouncing};

// Squared distance, so callers compare it with a squared reach and need no square root.
float DistanceSquared(float ax, float ay, float bx, float by) {
    const float dx = ax - bx;
    const float dy = ay - by;
    return dx * dx + dy * dy;
}

// Sets only kind and player; callers fill position, type and the other fields afterwards.
BattleEvent EventOf(BattleEventKind kind, int32_t player) {
    BattleEvent event;
    event.kind = kind;
    event.player = player;
    return event;
}

// Copies both tanks' hit points into an event, so it records them as they were when the event was
// built.
void CopyHp(const BattleCore& battle, float hp[PlayerCount]) {
    for (int i = 0; i < PlayerCount; ++i) {
        hp[i] = battle.tanks[i].hp;
    }
}

// 2 to 6 seconds: when a pass makes its drop.
float RandomDropDelay(BattleCore& battle) {
    // RandomNext / RandomMax lies in 0..1, so a draw of half RandomMax gives 2 + 4 * 0.5 = 4
    // seconds. Each call uses up one draw of the shared stream.
    return 2.0f + 4.0f * static_cast<float>(RandomNext(battle.random)) / static_cast<float>(RandomMax);
}

// A tumbling square (a debris piece, the supply box): what it collides
// with, how tall it stands, and how slow it must be to come to rest.
struct TumblingSquare {
    float size = 0.0f;      // pixels, against the terrain cells
    float height = 0.0f;    // pixels; the ground probe is half of it below the centre
    float restVy = 0.0f;    // pixels per second: slower on the ground stops the bounce
    float restSpin = 0.0f;  // radians per second: slower stops the spin
};

constexpr float RestVx = 30.0f;          // pixels per second: slower on the ground stops the slide
// Multiplies the spin on each step that StepSquareBody returns true: 10 radians per second becomes
// 9.2, then about 8.46.
constexpr float ContactSpinDamping = 0.92f;
constexpr float DebrisRestVy = 20.0f, DebrisRestSpin = 5.0f;
// A box keeps bouncing down to 5 pixels per second where debris stops at 20; it stops spinning at
// 10 radians per second where debris spins on down to 5.
constexpr float BoxRestVy = 5.0f, BoxRestSpin = 10.0f;

// One step of a tumbling square: the world's edges, the fall and the
// landing, then the slow motions on the ground come to rest.
void Tumble(const TerrainGrid& grid, float dt, const TumblingSquare& square, float& x, float& y, float& vx,
            float& vy, float& rotation, float& spin) {
    // Clamped before the terrain step runs, so the body step starts from a position inside the
    // world.
    ClampToWorldEdges(x, y, vx, vy);
    // When StepSquareBody returns false the step ends here: no damping and no rest checks apply.
    if (!StepSquareBody(grid, dt, x, y, vx, vy, rotation, spin, square.size, square.height / 2.0f)) {
        return;
    }
    spin *= ContactSpinDamping;
    // Only with solid ground under the probe are slow slides and bounces zeroed, so an airborne
    // square keeps small speeds.
    if (IsSolidAt(grid, x, y - square.height / 2.0f)) {
        if (std::fabs(vx) < RestVx) {
            vx = 0.0f;
        }
        if (std::fabs(vy) < square.restVy) {
            vy = 0.0f;
        }
    }
    // Spin comes to rest whether or not the probe found ground, once the body step returned true.
    if (std::fabs(spin) < square.restSpin) {
        spin = 0.0f;
    }
}

// ----------------------------------------------------------- tank step --

// The tank that takes the turn after a shot: the other one while it lives.
void PassTurnToLivingOpponent(BattleCore& battle) {
    // 1 - currentPlayer maps 0 to 1 and 1 to 0; the range check guards any other value. If the
    // other tank is dead, the turn stays with the shooter.
    const int other = 1 - battle.currentPlayer;
    if (other >= 0 && other < PlayerCount && battle.tanks[other].alive) {
        battle.currentPlayer = other;
    }
}

// Turn start, the first tank step that sees a new current player.
void StartTurnIfChanged(BattleCore& battle) {
    // SpawnTanks sets lastTurnPlayer to -1, which matches no player, so the first tank step after
    // spawning always starts a turn.
    if (battle.currentPlayer == battle.lastTurnPlayer) {
        return;
    }
    Tank& active = CurrentTank(battle);
    // Fuel refills only here, once per turn.
    active.fuel = active.maxFuel;
    // The shared selection is restored from the tank, so each tank keeps its own missile choice
    // across turns.
    battle.selectedMissileType = active.selectedType;
    battle.lastTurnPlayer = battle.currentPlayer;
}

void ApplyDragAndGravity(BattleCore& battle, float dt) {
    // Every tank's horizontal speed follows the active tank: while it stands on the ground each
    // tank's vx is zeroed, while it is airborne each decays by 0.98 per step.
    const bool activeOnGround = CurrentTank(battle).onGround;
    for (Tank& tank : battle.tanks) {
        tank.vx = activeOnGround ? 0.0f : tank.vx * AirborneDrag;
    }
    for (Tank& tank : battle.tanks) {
        // Gravity accumulates on every tank each step, the active one or not.
        tank.vy -= Gravity * dt;
    }
}

void BurnFuel(Tank& tank, float dt) {
    if (!tank.infiniteFuel) {
        tank.fuel -= dt * tank.fuelBurnRate;
    }
}

// The shoulders step through the missiles in the order of the number keys.
void StepMissileType(BattleCore& battle, Tank& tank, int step) {
    constexpr int count = static_cast<int>(std::size(NumberKeyTypes));
    int at = 0;
    while (at < count && NumberKeyTypes[at] != battle.selectedMissileType) {
        ++at;
    }
    // A selection not among the five resets to index 0 without applying the step. Otherwise adding
    // count before % keeps a step of -1 from going negative: from index 0 it gives (0 - 1 + 5) % 5
    // = 4, Bouncing.
    at = at == count ? 0 : (at + step + count) % count;
    battle.selectedMissileType = NumberKeyTypes[at];
    tank.selectedType = NumberKeyTypes[at];
}

void Drive(Tank& tank, bool left, float dt) {
    // Facing changes even with no fuel; speed and burn apply only while fuel is above zero, so the
    // last driving step can take fuel below zero.
    tank.facingLeft = left;
    if (tank.fuel > 0.0f) {
        tank.vx = left ? -TankDriveSpeed : TankDriveSpeed;
        tank.moving = true;
        BurnFuel(tank, dt);
    }
}

void ApplyTankControls(BattleCore& battle, const TankControls& controls, float dt, BattleEvents& events) {
    Tank& tank = CurrentTank(battle);
    if (!battle.airstrikeActive) {
        if (controls.driveLeft) {
            Drive(tank, true, dt);
        }
        if (controls.driveRight) {
            Drive(tank, false, dt);
        }
    }
    // Clamped here because BurnFuel can overshoot zero during the drive above.
    if (tank.fuel < 0.0f) {
        tank.fuel = 0.0f;
    }

    if (controls.aimUp) {
        tank.aimAngle += dt * AimSpeed;
    }
    if (controls.aimDown) {
        tank.aimAngle -= dt * AimSpeed;
    }
    // aimRate adds an analog rate on top of the up and down keys; the result of all of them is
    // clamped below.
    if (controls.aimRate != 0.0f) {
        tank.aimAngle += dt * AimSpeed * controls.aimRate;
    }

    // Any nonzero chosenType replaces both the battle's and the tank's selection as given; ammo is
    // checked only when firing.
    if (controls.chosenType != 0) {
        battle.selectedMissileType = controls.chosenType;
        tank.selectedType = controls.chosenType;
    }
    if (controls.previousType) {
        StepMissileType(battle, tank, -1);
    }
    if (controls.nextType) {
        StepMissileType(battle, tank, 1);
    }

    tank.aimAngle = std::clamp(tank.aimAngle, MinAimAngle, MaxAimAngle);

    // Pressing fire starts a fresh charge from zero; an airstrike is never charged, it is called
    // on release in StepFiring.
    if (controls.firePressed && battle.selectedMissileType != Airstrike) {
        tank.charging = true;
        tank.power = 0.0f;
    }
    if (controls.fireHeld && tank.charging) {
        // Power climbs by ChargeRate per second and stops at 100.
        tank.power = std::min(100.0f, tank.power + dt * ChargeRate);
    }

    if (controls.jumpPressed && tank.onGround && tank.fuel > 0.0f) {
        tank.vy = JumpVy;
        tank.vx = tank.facingLeft ? -JumpVx : JumpVx;
        tank.onGround = false;
        tank.moving = true;
        if (!tank.infiniteFuel) {
            tank.fuel = 0.0f;  // the jump uses up the whole turn's fuel
        }
        BattleEvent event = EventOf(BattleEventKind::Jumped, battle.currentPlayer);
        event.x = tank.x;
        event.y = tank.y;
        events.add(event);
    }
}

void AnimateTracks(Tank& tank, float dt) {
    if (tank.moving) {
        tank.animTimer += dt;
        // On reaching TrackFrameTime the timer resets to zero rather than carrying the excess, and
        // the frame wraps at TankAnimFrames.
        if (tank.animTimer >= TrackFrameTime) {
            tank.animFrame = (tank.animFrame + 1) % TankAnimFrames;
            tank.animTimer = 0.0f;
        }
    } else {
        // A stopped tank restarts its frame timer but keeps its current frame.
        tank.animTimer = 0.0f;
    }
}

void PickUpSupplyBox(BattleCore& battle, BattleEvents& events) {
    SupplyBox& box = battle.supplyPlane.box;
    // The loop stops once the box is taken, so only one tank collects it per step, tank 0 first
    // when both reach it.
    for (int i = 0; i < PlayerCount && box.active; ++i) {
        Tank& tank = battle.tanks[i];
        const float reach = tank.width / 2.0f + box.size / 2.0f;
        const float dx = box.x - tank.x;
        const float dy = box.y - tank.y;
        // Written as a negated >= so a NaN distance counts as a miss.
        if (!(reach * reach >= dx * dx + dy * dy)) {
            continue;
        }
        // Collecting selects the box's kind for that tank even outside its turn; the shared
        // selection changes only for the current player.
        tank.selectedType = box.kind;
        if (i == battle.currentPlayer) {
            battle.selectedMissileType = box.kind;
        }
        // An unlimited count stays unlimited.
        if (box.kind >= 0 && box.kind < AmmoSlots && battle.ammo[i][box.kind] != -1) {
            battle.ammo[i][box.kind] += 1;
        }
        box.active = false;
        tank.boxesCollected += 1;
        BattleEvent event = EventOf(BattleEventKind::BoxCollected, i);
        event.type = box.kind;
        events.add(event);
    }
}

void MoveTanks(BattleCore& battle, float dt, BattleEvents& events) {
    for (int i = 0; i < PlayerCount; ++i) {
        Tank& tank = battle.tanks[i];
        // Landed is reported only on the step a tank goes from airborne to grounded.
        const bool wasOnGround = tank.onGround;
        tank.x += tank.vx * dt;
        tank.y += tank.vy * dt;
        ClampToWorldEdges(tank.x, tank.y, tank.vx, tank.vy);
        ResolveTankTerrain(battle.terrainGrid, tank.x, tank.y, tank.vx, tank.vy, tank.onGround, tank.height);
        UpdateTankTilt(battle.terrainGrid, tank.x, tank.y, tank.width, tank.onGround, tank.tilt);
        if (!wasOnGround && tank.onGround) {
            events.add(EventOf(BattleEventKind::Landed, i));
        }
    }
}

// ---------------------------------------------------------- firing step --

void AddLaunch(const Missile& missile, BattleEvents& events) {
    BattleEvent event = EventOf(BattleEventKind::Launched, missile.owner);
    event.x = missile.x;
    event.y = missile.y;
    event.vx = missile.vx;
    event.vy = missile.vy;
    event.type = missile.type;
    events.add(event);
}

// One step of the airstrike salvo: the next drop once its short delay is up.
void DropAirstrikeMissile(BattleCore& battle, float dt, BattleEvents& events) {
    // The first drop falls on the step the strike starts, since StartAirstrike sets a zero delay.
    battle.airstrikeTimer += dt;
    if (battle.airstrikeTimer < battle.airstrikeDelay) {
        return;
    }
    battle.airstrikeTimer = 0.0f;
    // Each later delay is RandomNext % 4 thousandths of a second, 0 to 0.003.
    battle.airstrikeDelay = static_cast<float>(RandomNext(battle.random) % 4) / 1000.0f;
    // The target is the other tank: with player 1 shooting, tank 0; with any other value, tank 1.
    const Tank& target = battle.tanks[battle.currentPlayer == 1 ? 0 : 1];
    // With the target at x = 200, a remainder of 0 drops at 50 and a remainder of 300 at 350.
    const float dropX = target.x - 150.0f + static_cast<float>(RandomNext(battle.random) % AirstrikeSpread);
    const Missile drop = MakeMissile(dropX, AirstrikeDropY, 0.0f, AirstrikeDropSpeed, battle.currentPlayer, Airstrike);
    // A drop beyond MaxMissiles is not added but is still reported and counted, so the salvo ends
    // after AirstrikeDrops drops either way.
    if (battle.missiles.size() < static_cast<size_t>(MaxMissiles)) {
        battle.missiles.push_back(drop);
    }
    AddLaunch(drop, events);
    battle.airstrikeDropCount += 1;
    if (battle.airstrikeDropCount >= AirstrikeDrops) {
        // Once this is false, StepMissiles can end the shot when the last drop is gone.
        battle.airstrikeActive = false;
    }
}

void StartAirstrike(BattleCore& battle, int32_t* playerAmmo, BattleEvents& events) {
    int32_t& left = playerAmmo[Airstrike];
    // StepFiring has already checked the count; -1 stays unlimited.
    if (left != -1) {
        left -= 1;
    }
    battle.airstrikeActive = true;
    battle.airstrikeDelay = 0.0f;
    battle.airstrikeDropCount = 0;
    battle.airstrikeTimer = 0.0f;
    // Marks the shot as this game's own, so EndOfShot passes the turn when it resolves.
    battle.shotInProgress = true;
    battle.remoteShot = false;
    events.add(EventOf(BattleEventKind::AirstrikeCalled, battle.currentPlayer));
}

// A charged shot of a missile kind: one missile from the barrel.
void FireCharged(BattleCore& battle, Tank& tank, int32_t* playerAmmo, BattleEvents& events) {
    const int32_t type = battle.selectedMissileType;
    // A selection outside the ammo table cancels the charge without a shot.
    if (type < 0 || type >= AmmoSlots) {
        tank.charging = false;
        tank.power = 0.0f;
        return;
    }
    int32_t& left = playerAmmo[type];
    // Out of this kind: the charge is dropped, nothing fires, and the selection stays.
    if (left != -1 && left < 1) {
        tank.charging = false;
        tank.power = 0.0f;
        return;
    }
    if (left != -1) {
        left -= 1;
    }
    tank.power = std::max(tank.power, MinShotPower);
    const ShotLaunch launch = ShotLaunchOf(tank, tank.aimAngle, tank.power);
    tank.charging = false;
    tank.power = 0.0f;
    battle.remoteShot = false;
    battle.shotInProgress = true;
    const Missile missile = MakeMissile(launch.x, launch.y, launch.vx, launch.vy, battle.currentPlayer, type);
    battle.missiles.push_back(missile);
    AddLaunch(missile, events);
}

// ---------------------------------------------------------- missile step --

// A missile passing or exploding within reach of the lying box destroys it.
void DestroyBoxWithin(BattleCore& battle, float reach, float x, float y) {
    SupplyBox& box = battle.supplyPlane.box;
    if (!box.active) {
        return;
    }
    // Box radius plus reach, compared squared: a box of size 20 and a reach of 30 are destroyed by
    // any centre within 40 pixels.
    const float r = box.size / 2.0f + reach;
    if (r * r >= DistanceSquared(box.x, box.y, x, y)) {
        box.active = false;
    }
}

// A special kind reverts to Standard once its missile is spent: exploded, or
// gone out of the world.
void SpentTypeFallback(BattleCore& battle, const Missile& missile) {
    // Remote missiles and owners outside 0..1 leave the selection alone; the range check also
    // keeps the tank index valid.
    if (missile.remote || (missile.owner != 0 && missile.owner != 1)) {
        return;
    }
    Tank& owner = battle.tanks[missile.owner];
    // Only a selection equal to the spent kind reverts, so a player who has picked another kind
    // meanwhile keeps it.
    if (owner.selectedType == missile.type) {
        owner.selectedType = Standard;
    }
    if (missile.owner == battle.currentPlayer && battle.selectedMissileType == missile.type) {
        battle.selectedMissileType = Standard;
    }
}

bool HitsTank(const BattleCore& battle, const Missile& missile) {
    for (int i = 0; i < PlayerCount; ++i) {
        const Tank& tank = battle.tanks[i];
        // The tank whose turn it is is skipped, whoever owns the missile, and so are dead tanks.
        if (i == battle.currentPlayer || !tank.alive) {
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
void Rebound(BattleCore& battle, Missile& missile, BattleEvents& events) {
    DestroyBoxWithin(battle, battle.blastRadius, missile.x, missile.y);
    // Each rebound still destroys a nearby box and makes a crater at BounceCraterScale of the
    // blast radius; ExplodeMissile clears active, which is set again after the missile is moved
    // back.
    ExplodeMissile(battle, missile, battle.blastRadius * BounceCraterScale, events);
    BounceBack(missile);
    missile.active = true;
}

// Cluster children made in one pass; appended once the pass is through.
struct ChildList {
    // Room for every missile in the list to split in the same step, ClusterChildCount for each
    // slot.
    Missile items[ClusterChildCount * MissileListCapacity];
    int32_t count = 0;
};

void StepOneMissile(BattleCore& battle, Missile& missile, float dt, ChildList& children, BattleEvents& events) {
    // A stuck Sticky does not move; it counts its fuse and explodes at StickyFuseSeconds. Until
    // then it stays active, which keeps the shot in progress.
    if (missile.stuck) {
        missile.fuseTime += dt;
        if (missile.fuseTime >= StickyFuseSeconds) {
            ExplodeMissile(battle, missile, battle.blastRadius * StickyCraterScale, events);
            SpentTypeFallback(battle, missile);
        }
        return;
    }

    MoveMissile(missile, dt);

    // A cluster splits at the top of its arc, the first step its vertical speed is zero or
    // falling. The children carry split, so they never split again, and the parent ends without
    // exploding.
    if (ClusterSplitsNow(missile)) {
        Missile made[ClusterChildCount];
        MakeClusterChildren(missile, made);
        for (const Missile& child : made) {
            // Children beyond the list's room are dropped without notice.
            if (children.count < static_cast<int32_t>(std::size(children.items))) {
                children.items[children.count++] = child;
            }
        }
        missile.active = false;
        return;
    }

    // Both contacts are tested at the position after this step's move.
    const bool terrainHit = IsSolidAt(battle.terrainGrid, missile.x, missile.y);
    const bool tankHit = HitsTank(battle, missile);
    // Passing within MissileHitRadius of the box destroys it, whether or not anything else is hit.
    DestroyBoxWithin(battle, MissileHitRadius, missile.x, missile.y);

    if (terrainHit || tankHit) {
        const bool terrainOnly = !tankHit;
        // A Sticky that hits only terrain sticks; touching a tank, it explodes at once.
        if (missile.type == Sticky && terrainOnly) {
            missile.stuck = true;
            missile.fuseTime = 0.0f;
            missile.vx = missile.vy = 0.0f;
            BattleEvent event = EventOf(BattleEventKind::StickyStuck, missile.owner);
            event.x = missile.x;
            event.y = missile.y;
            events.add(event);
        } else if (missile.type == Bouncing && terrainOnly && ++missile.bounces < BouncingExplosions) {
            Rebound(battle, missile, events);
        } else {
            DestroyBoxWithin(battle, battle.blastRadius, missile.x, missile.y);
            ExplodeMissile(battle, missile, battle.blastRadius, events);
            SpentTypeFallback(battle, missile);
        }
    }

    // An exploded missile is already inactive and skips this; a rebounding one is active again and
    // is tested.
    if (missile.active && MissileOutsideWorld(missile.x, missile.y)) {
        missile.active = false;
        SpentTypeFallback(battle, missile);
    }
}

// Called once the shot has resolved: hands the turn to the other living tank
// (offline, or online when this game fired), or applies a pending turn
// change from the peer.
void EndOfShot(BattleCore& battle, BattleEvents& events) {
    battle.shotInProgress = false;
    BattleEvent event = EventOf(BattleEventKind::TurnEnded, battle.currentPlayer);
    // Offline, or online when the shot was this game's own, the turn passes here. A remote shot
    // with no turn change from the peer yet ends with no TurnEnded event and the turn unchanged.
    if (!battle.online || !battle.remoteShot) {
        PassTurnToLivingOpponent(battle);
        event.how = battle.online ? TurnEnd::LocalShot : TurnEnd::Offline;
    } else if (battle.turnChangePending) {
        battle.turnChangePending = false;
        battle.currentPlayer = battle.pendingTurnPlayer;
        battle.pendingTurnPlayer = -1;
        event.how = TurnEnd::PeerDecided;
    } else {
        return;
    }
    // The event names the player who now has the turn, with both tanks' hit points at that moment.
    event.player = battle.currentPlayer;
    CopyHp(battle, event.hp);
    events.add(event);
}

// The bomb is a shot of the player whose turn it is. Online that can only be
// the host (the plane flies there): the bomb falls in the host's own turn,
// when no shot is under way and the state check of the last shot is through.
bool BombMayFall(const BattleCore& battle, const BattleInputs& inputs) {
    if (!battle.online) {
        return true;
    }
    return battle.currentPlayer == battle.localPlayer && !battle.shotInProgress && !inputs.turnHeld;
}

void AddBoxDropped(const BattleCore& battle, BattleEvents& events) {
    const SupplyBox& box = battle.supplyPlane.box;
    BattleEvent event = EventOf(BattleEventKind::BoxDropped, battle.currentPlayer);
    event.x = box.x;
    event.y = box.y;
    event.type = box.kind;
    events.add(event);
}

}  // namespace

// ------------------------------------------------------------------ setup --

void GenerateWorld(BattleCore& battle, unsigned seed) {
    // Seeds the shared stream and spends its first draws on terrain; every later draw depends on
    // this order.
    RandomSeed(battle.random, seed);
    FillTerrainFromRandom(battle.terrainGrid, battle.random);
}

void DrawCloudShape(BattleCore& battle, CloudPuff puffs[CloudPuffs]) {
    // Offsets of the five puffs, each varied by the draws below.
    struct PuffBase {
        int x, y, radius;
    };
    static const PuffBase bases[CloudPuffs] = {
        {-3, -2, 19}, {-28, -7, 13}, {22, -7, 13}, {-16, 8, 10}, {10, 8, 10},
    };
    for (int i = 0; i < CloudPuffs; ++i) {
        // Three draws per puff add 0..5 to x, 0..3 to y and 0..5 to the radius: the first puff
        // with draws 2, 1 and 5 sits at (-1, -1) with radius 24.
        puffs[i].x = static_cast<float>(RandomNext(battle.random) % 6 + bases[i].x);
        puffs[i].y = static_cast<float>(RandomNext(battle.random) % 4 + bases[i].y);
        puffs[i].radius = static_cast<float>(RandomNext(battle.random) % 6 + bases[i].radius);
    }
}

namespace {

void SpawnTank(BattleCore& battle, int index, float x) {
    Tank& tank = battle.tanks[index];
    // Debris of a tank destroyed in the last battle keeps flying.
    TankDebris debris[DebrisPieces];
    // The debris is copied out and back around the reset, so the pieces keep moving while every
    // other field returns to its default.
    std::copy(std::begin(tank.debris), std::end(tank.debris), debris);
    tank = Tank{};
    std::copy(std::begin(debris), std::end(debris), tank.debris);
    tank.alive = true;
    tank.onGround = true;
    tank.x = x;
    tank.targetX = x;
    tank.y = TankSpawnY;
    tank.targetY = TankSpawnY;
    tank.playerIndex = index;
    // A new tank takes the battle's current selection.
    tank.selectedType = battle.selectedMissileType;
}

}  // namespace

void SpawnTanks(BattleCore& battle) {
    // Tank 0 starts in the right half, tank 1 in the left half.
    const float x0 = static_cast<float>(RandomNext(battle.random) % 800);
    // Tank 0 draws first; swapping these calls would change both positions for the same seed.
    SpawnTank(battle, 0, x0);
    const float x1 = static_cast<float>(RandomNext(battle.random) % 800 - 800);
    SpawnTank(battle, 1, x1);
    // -1 matches no player, so the first tank step starts a turn and fills the fuel.
    battle.lastTurnPlayer = -1;
}

void ResetShots(BattleCore& battle) {
    battle.missiles.clear();
    battle.shotInProgress = false;
    battle.airstrikeActive = false;
    for (auto& playerAmmo : battle.ammo) {
        std::copy(std::begin(StartingAmmo), std::end(StartingAmmo), playerAmmo);
    }
}

void ResetSupplyPlane(BattleCore& battle) {
    SupplyPlane& plane = battle.supplyPlane;
    plane.active = false;
    plane.targetX = plane.x;
    plane.targetY = PlaneHeight;
    plane.y = PlaneHeight;
    plane.width = 100.0f;
    plane.height = 50.0f;
    plane.speed = PlaneSpeed;
    plane.passStarted = false;
    // After a reset the first pass waits a full PlanePassInterval.
    plane.nextPassTimer = PlanePassInterval;
    plane.box.active = false;
    plane.box.x = plane.box.y = 0.0f;
    plane.box.vx = plane.box.vy = 0.0f;
    plane.box.rotation = 0.0f;
    plane.box.spin = 0.0f;
    plane.box.lifetime = 0.0f;
    plane.dropped = false;
    // Uses one random draw, so a reset also advances the shared stream.
    plane.dropTimer = RandomDropDelay(battle);
}

// ------------------------------------------------------------------- step --

void StepBattle(BattleCore& battle, const BattleInputs& inputs, BattleEvents& events) {
    // Tanks move before the box and missiles, so a missile tests tanks at their new positions;
    // firing comes last, so a missile launched in this step first moves on the next.
    StepTanks(battle, inputs, StepSeconds, events);
    StepSupplyPlane(battle, inputs, StepSeconds, events);
    StepMissiles(battle, StepSeconds, events);
    if (!battle.online) {
        DetectSinglePlayerWinner(battle, events);
    }
    // After game over no shot starts, and an airstrike under way makes no more drops.
    if (!battle.gameOver) {
        StepFiring(battle, inputs, StepSeconds, events);
    }
    battle.steps += 1;
}

void StepTanks(BattleCore& battle, const BattleInputs& inputs, float dt, BattleEvents& events) {
    // While frozen nothing of the tanks changes, debris included.
    if (inputs.tanksFrozen) {
        return;
    }
    StartTurnIfChanged(battle);
    ApplyDragAndGravity(battle, dt);
    Tank& active = CurrentTank(battle);
    // With the active tank dead no tank moves at all, the other one included; only debris still
    // steps.
    if (active.alive) {
        // Cleared each step and set again only by driving or jumping; AnimateTracks reads it.
        active.moving = false;
        if (inputs.takesInput) {
            ApplyTankControls(battle, inputs.controls, dt, events);
        }
        AnimateTracks(active, dt);
        PickUpSupplyBox(battle, events);
        MoveTanks(battle, dt, events);
    }
    for (Tank& tank : battle.tanks) {
        if (tank.destroyed) {
            StepTankDebris(battle, tank, dt);
        }
    }
}

void StepTankDebris(BattleCore& battle, Tank& tank, float dt) {
    for (TankDebris& piece : tank.debris) {
        if (!piece.active) {
            continue;
        }
        // Debris uses its height as both collision size and height.
        Tumble(battle.terrainGrid, dt, {piece.height, piece.height, DebrisRestVy, DebrisRestSpin}, piece.x, piece.y,
               piece.vx, piece.vy, piece.rotation, piece.spin);
    }
}

void StepSupplyBox(BattleCore& battle, float dt) {
    SupplyBox& box = battle.supplyPlane.box;
    if (!box.active) {
        return;
    }
    // The box disappears when its lifetime runs out, landed or not.
    box.lifetime -= dt;
    if (box.lifetime <= 0.0f) {
        box.active = false;
        return;
    }
    Tumble(battle.terrainGrid, dt, {box.size, box.height, BoxRestVy, BoxRestSpin}, box.x, box.y, box.vx, box.vy,
           box.rotation, box.spin);
}

void StepSupplyPlane(BattleCore& battle, const BattleInputs& inputs, float dt, BattleEvents& events) {
    SupplyPlane& plane = battle.supplyPlane;

    // The joiner's plane follows the host's messages; only its box falls here.
    if (battle.online && !battle.host) {
        StepSupplyBox(battle, dt);
        return;
    }

    StepSupplyBox(battle, dt);
    // During a pass the timer stays at or below zero, which keeps the pass code below running each
    // step.
    plane.nextPassTimer -= dt;

    // Beyond the world edge by half the plane's width plus the margin: with width 100 it is
    // WorldHalfWidth + 55.
    const float limit = WorldHalfWidth + plane.width / 2.0f + OffScreenMargin;

    // Summoning forces a pass on this step and removes any lying box.
    if (inputs.summonPlane && !plane.active) {
        plane.nextPassTimer = 0.0f;
        plane.box.active = false;
        plane.dropped = false;
        plane.dropTimer = RandomDropDelay(battle);
    }
    // A forced drop is always a box, never a bomb, and counts as the pass's one drop.
    if (inputs.dropFromPlane && plane.active && !plane.dropped) {
        DropSupplyBox(battle);
        AddBoxDropped(battle, events);
        plane.dropped = true;
        plane.dropTimer = RandomDropDelay(battle);
    }

    if (plane.nextPassTimer > 0.0f) {
        return;
    }

    if (!plane.active) {
        // One draw picks the direction: an even draw flies left, starting from the right edge.
        plane.movesLeft = (RandomNext(battle.random) % 2) == 0;
        plane.passStarted = true;
        plane.x = plane.movesLeft ? limit : -limit;
        plane.active = true;
        plane.dropTimer = RandomDropDelay(battle);
    }

    plane.x += (plane.movesLeft ? -plane.speed : plane.speed) * dt;

    plane.dropTimer -= dt;
    // One drop per pass; the bomb-or-box draw is made even when the bomb is then held back.
    if (plane.dropTimer <= 0.0f && !plane.dropped) {
        if (RandomNext(battle.random) % BombOneIn != 0) {
            DropSupplyBox(battle);
            AddBoxDropped(battle, events);
        } else if (battle.missiles.empty() && BombMayFall(battle, inputs)) {
            // The bomb ends the current turn like a shot once it has exploded.
            const Missile bomb = MakeMissile(plane.x, plane.y - BoxDropOffset, 0.0f, BombSpeed, 0, Standard);
            battle.missiles.push_back(bomb);
            battle.shotInProgress = true;
            battle.remoteShot = false;
            AddLaunch(bomb, events);
        }
        plane.dropped = true;
    }

    // Past either limit the pass ends and the next one waits PlanePassInterval.
    if (plane.x < -limit || plane.x > limit) {
        plane.nextPassTimer = PlanePassInterval;
        plane.active = false;
        plane.dropped = false;
    }
}

void StepMissiles(BattleCore& battle, float dt, BattleEvents& events) {
    // Kept across calls so the large buffer is off the stack; each thread has its own, and count
    // restarts every call.
    static thread_local ChildList children;
    children.count = 0;
    MissileList& missiles = battle.missiles;
    // Children are appended only after this loop, so they first move on the next step.
    for (int32_t i = 0; i < missiles.count; ++i) {
        if (missiles.items[i].active) {
            StepOneMissile(battle, missiles.items[i], dt, children, events);
        }
    }
    for (int32_t i = 0; i < children.count; ++i) {
        missiles.push_back(children.items[i]);
    }
    // Children copy the parent's remote flag, so a peer's split marks the shot remote.
    if (children.count > 0 && children.items[0].remote) {
        battle.remoteShot = true;
    }
    // remove_if keeps the active missiles in their order; count is set from the new end.
    const Missile* kept = std::remove_if(missiles.begin(), missiles.end(), [](const Missile& m) { return !m.active; });
    missiles.count = static_cast<int32_t>(kept - missiles.begin());

    // The shot ends once nothing is in the air and no airstrike is running; a stuck Sticky counts
    // as in the air.
    if (battle.shotInProgress && missiles.empty() && !battle.airstrikeActive) {
        EndOfShot(battle, events);
    }
}

void DetectSinglePlayerWinner(BattleCore& battle, BattleEvents& events) {
    // The game starts only once both tanks are alive at the same check, so a check before spawning
    // names no winner.
    if (!battle.gameStarted) {
        if (!(battle.tanks[0].alive && battle.tanks[1].alive)) {
            return;
        }
        battle.gameStarted = true;
    }
    if (battle.gameOver) {
        return;
    }
    // Tank 0 is checked first, so if both died in one step, tank 1 wins.
    for (int i = 0; i < PlayerCount; ++i) {
        if (battle.tanks[i].alive) {
            continue;
        }
        battle.gameOver = true;
        battle.winner = 1 - i;
        events.add(EventOf(BattleEventKind::Won, 1 - i));
        return;
    }
}

void StepFiring(BattleCore& battle, const BattleInputs& inputs, float dt, BattleEvents& events) {
    // Any missile in the air blocks this whole step, airstrike drops included, so each drop of a
    // salvo waits until the one before is gone.
    if (!inputs.takesInput || !battle.missiles.empty()) {
        return;
    }
    Tank& tank = CurrentTank(battle);
    // Player 1 uses row 1; any other value uses row 0.
    int32_t* playerAmmo = battle.ammo[battle.currentPlayer == 1 ? 1 : 0];
    // Releasing the fire control or a fire request in the inputs both count.
    const bool shotWanted = inputs.controls.fireReleased || inputs.fireRequested;

    if (shotWanted && battle.selectedMissileType == Airstrike) {
        const int32_t left = playerAmmo[Airstrike];
        if (left != -1 && left < 1) {
            return;
        }
        StartAirstrike(battle, playerAmmo, events);
    }
    if (battle.airstrikeActive) {
        DropAirstrikeMissile(battle, dt, events);
    }
    // A charged shot needs a charge begun by firePressed.
    if (shotWanted && tank.charging && battle.selectedMissileType != Airstrike) {
        FireCharged(battle, tank, playerAmmo, events);
    }
}

// ---------------------------------------------------------- single changes --

void LaunchRemoteMissile(BattleCore& battle, float x, float y, float vx, float vy, int32_t type) {
    // Owner is 1 - currentPlayer; being remote, its explosion changes no terrain or hit points
    // while online, and EndOfShot waits for the peer's turn change.
    Missile missile = MakeMissile(x, y, vx, vy, 1 - battle.currentPlayer, type);
    missile.remote = true;
    battle.missiles.push_back(missile);
    battle.remoteShot = true;
    battle.shotInProgress = true;
}

void DestroyTank(BattleCore& battle, int32_t index, BattleEvents& events) {
    Tank& tank = battle.tanks[index];
    // A dead tank is left alone, so no second TankDestroyed event.
    if (!tank.alive) {
        return;
    }
    StartTankDeath(battle, tank);
    tank.hp = 0.0f;
    tank.alive = false;
    events.add(EventOf(BattleEventKind::TankDestroyed, index));
}

void StartTankDeath(BattleCore& battle, Tank& tank) {
    tank.destroyed = true;
    for (TankDebris& piece : tank.debris) {
        piece.active = true;
        piece.x = tank.x;
        piece.y = tank.y;
        piece.width = 36.0f;
        piece.height = 30.0f;
        // Each piece takes four draws in order: angle, speed, spin sign, spin size. An angle draw
        // of 90 and a speed draw of 0 give vx near 0 and vy = 200 + 250 = 450.
        const float angle = static_cast<float>(RandomNext(battle.random) % 360) * DegreesToRadians;
        const float speed = static_cast<float>(RandomNext(battle.random) % 150 + 200);
        piece.vx = speed * std::cos(angle);
        piece.vy = speed * std::sin(angle) + 250.0f;
        piece.rotation = 0.0f;
        const float sign = (RandomNext(battle.random) % 2 == 1) ? 1.0f : -1.0f;
        piece.spin = static_cast<float>(RandomNext(battle.random) % 6 + 4) * sign;
    }
}

void DropSupplyBox(BattleCore& battle) {
    SupplyBox& box = battle.supplyPlane.box;
    box.active = true;
    // The kind takes the first draw, the spin sign and size the next two; spin ends at 4..9
    // radians per second either way.
    box.kind = BoxKinds[RandomNext(battle.random) % 4];
    box.x = battle.supplyPlane.x;
    box.y = battle.supplyPlane.y - BoxDropOffset;
    box.vx = BoxTossVx;
    box.vy = BoxTossVy;
    const float sign = (RandomNext(battle.random) % 2 == 1) ? 1.0f : -1.0f;
    box.lifetime = BoxLifetime;
    box.spin = static_cast<float>(RandomNext(battle.random) % 6 + 4) * sign;
}

void ExplodeMissile(BattleCore& battle, Missile& missile, float craterRadius, BattleEvents& events) {
    BattleEvent event = EventOf(BattleEventKind::Exploded, missile.owner);
    event.x = missile.x;
    event.y = missile.y;
    event.type = missile.type;
    event.damage = MissileDamage(missile.type);
    event.radius = craterRadius;
    // Copied before the blast, so the event shows hit points before this explosion's damage.
    CopyHp(battle, event.hp);
    events.add(event);

    // An online peer's missile changes nothing here: its crater arrives as
    // TERRAIN, the hit points and the turn as TURN_CHANGE.
    if (!(missile.remote && battle.online)) {
        CarveCrater(battle.terrainGrid, missile.x, missile.y, craterRadius);
        // The same event, relabelled, is added a second time as Crater.
        event.kind = BattleEventKind::Crater;
        events.add(event);
        // Damage uses battle.blastRadius, not craterRadius, so a small rebound crater still hits
        // with the full radius and full damage.
        ApplyBlastDamage(battle, event.damage, missile.x, missile.y, events);
    }
    // Inactive in every case; Rebound turns it back on.
    missile.active = false;
}

void ApplyBlastDamage(BattleCore& battle, float damage, float x, float y, BattleEvents& events) {
    const float radius = battle.blastRadius;
    for (int i = 0; i < PlayerCount; ++i) {
        Tank& tank = battle.tanks[i];
        const float distanceSquared = DistanceSquared(tank.x, tank.y, x, y);
        // A tank is hit while its centre is within half its width plus the blast radius.
        const float reach = tank.width / 2.0f + radius;
        if (!(distanceSquared <= reach * reach)) {
            continue;
        }
        const float distance = std::sqrt(distanceSquared);
        // Falls from 1 at the centre in a straight line and never below 0.25: 30 pixels out with
        // radius 60 takes 0.5 of the damage.
        const float strength = BlastStrength(distance, radius);
        tank.hp -= strength * damage;
        // At distance zero there is no direction, so the tank takes damage but no push.
        if (distance > 0.0f) {
            tank.onGround = false;
            tank.vx += (tank.x - x) / distance * KnockBack * strength;
            // The upward push uses the vertical share of the direction, at least MinLift, and is
            // upward even for a blast above the tank.
            tank.vy += std::max(MinLift, std::fabs(tank.y - y) / distance) * KnockBack * strength;
        }
        if (tank.hp <= 0.0f) {
            StartTankDeath(battle, tank);
            tank.hp = 0.0f;
            tank.alive = false;
            events.add(EventOf(BattleEventKind::TankDestroyed, i));
        }
    }
}

// -------------------------------------------------------------- arithmetic --

Missile MakeMissile(float x, float y, float vx, float vy, int32_t owner, int32_t type) {
    Missile missile;
    missile.x = x;
    missile.y = y;
    missile.vx = vx;
    missile.vy = vy;
    // The previous point starts at the launch point, so a rebound in the first step returns there.
    missile.prevX = x;
    missile.prevY = y;
    missile.owner = owner;
    missile.type = type;
    return missile;
}

const char* MissileTypeName(int32_t type) {
    switch (type) {
    case Cluster:
        return "Cluster";
    case Sticky:
        return "Sticky";
    case Airstrike:
        return "Airstrike";
    case Bouncing:
        return "Bouncing";
    default:
        return "Standard";
    }
}

float MissileDamage(int32_t type) {
    switch (type) {
    case Airstrike:
        return 30.0f;
    case Bouncing:
        return 40.0f;
    default:
        // Standard, Cluster, Sticky and any other kind deal 80.
        return 80.0f;
    }
}

void MoveMissile(Missile& missile, float dt) {
    missile.prevX = missile.x;
    missile.prevY = missile.y;
    // Speed changes before position, so a missile at rest drops Gravity * dt * dt in its first
    // step.
    missile.vy -= Gravity * dt;
    missile.x += missile.vx * dt;
    missile.y += missile.vy * dt;
}

bool ClusterSplitsNow(const Missile& missile) {
    return missile.type == Cluster && !missile.split && missile.vy <= 0.0f;
}

void MakeClusterChildren(const Missile& parent, Missile children[ClusterChildCount]) {
    const float speed = std::sqrt(parent.vx * parent.vx + parent.vy * parent.vy);
    // Children keep the parent's speed, fanned ClusterSpread either side of its heading.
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
    // The axis that moved more over the last step picks the flip: mostly vertical, ties included,
    // reverses vy, otherwise vx, damped to 85%. A move of (2, -10) turns vy = -300 into 255.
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

ShotLaunch ShotLaunchOf(const Tank& tank, float aimAngle, float power) {
    // Facing left mirrors the angle about the vertical, so an aim of 0.5 becomes Pi - 0.5; tilt is
    // added either way.
    const float angle = tank.facingLeft ? Pi - aimAngle + tank.tilt : aimAngle + tank.tilt;
    const float shotPower = std::max(power, MinShotPower);
    // Power 0..100 maps to 300..1000 pixels per second; 50 gives 650.
    const float speed = shotPower / 100.0f * 700.0f + 300.0f;
    ShotLaunch launch;
    launch.x = tank.x + std::cos(angle) * tank.barrelLength;
    launch.y = tank.y + MuzzleLift + std::sin(angle) * tank.barrelLength;
    launch.vx = speed * std::cos(angle);
    launch.vy = speed * std::sin(angle);
    return launch;
}

Tank& CurrentTank(BattleCore& battle) {
    // Any value other than 1 picks tank 0, so an out-of-range currentPlayer never indexes past the
    // array.
    return battle.tanks[battle.currentPlayer == 1 ? 1 : 0];
}

const Tank& CurrentTank(const BattleCore& battle) {
    return battle.tanks[battle.currentPlayer == 1 ? 1 : 0];
}

namespace {

template <typename T>
uint32_t MixValue(uint32_t sum, T value) {
    // Mixes the raw bytes of the value, so the digest follows exact bit patterns: a float -0.0
    // differs from 0.0.
    return DigestBytes(sum, &value, sizeof value);
}

}  // namespace

uint32_t BattleDigest(const BattleCore& battle) {
    // Terrain, then each tank, missiles, ammo, turn and random state, in a fixed order; both sides
    // must mix the same fields in the same order to agree.
    uint32_t sum = TerrainDigest(battle.terrainGrid);
    for (const Tank& tank : battle.tanks) {
        for (float value : {tank.x, tank.y, tank.vx, tank.vy, tank.hp, tank.fuel, tank.aimAngle, tank.power,
                            tank.tilt}) {
            sum = MixValue(sum, value);
        }
        // Four flags packed into one byte: alive in bit 0, onGround 1, charging 2, facingLeft 3.
        sum = MixValue(sum, static_cast<uint8_t>(tank.alive | tank.onGround << 1 | tank.charging << 2 |
                                                 tank.facingLeft << 3));
        sum = MixValue(sum, tank.selectedType);
    }
    // Mixed in list order, so two copies must also agree on the order of their missiles.
    for (const Missile& missile : battle.missiles) {
        for (float value : {missile.x, missile.y, missile.vx, missile.vy, missile.fuseTime}) {
            sum = MixValue(sum, value);
        }
        sum = MixValue(sum, missile.type);
    }
    sum = DigestBytes(sum, battle.ammo, sizeof battle.ammo);
    for (int32_t value : {battle.currentPlayer, battle.selectedMissileType, battle.winner,
                          static_cast<int32_t>(battle.shotInProgress), static_cast<int32_t>(battle.airstrikeActive)}) {
        sum = MixValue(sum, value);
    }
    // The random state is included, so a difference in the number of draws shows before it changes
    // anything visible.
    sum = MixValue(sum, battle.random.state);
    sum = MixValue(sum, battle.blastRadius);
    return sum;
}
