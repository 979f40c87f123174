#include "battle/cpu_player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/crand.h"
#include "app/match_setup.h"
#include "battle/battle_state.h"
#include "battle/missile.h"

namespace {

constexpr float Pi = 3.14159265f;
constexpr float DegreesToRadians = Pi / 180.0f;

// ---------------------------------------------------------- level table --

// How a level plays. Aim errors are the spread (about one standard
// deviation) of the normal-like error added to a finished plan.
struct LevelTraits {
    float angleError;          // radians
    float powerError;          // power units
    bool specialMissiles;      // fires Cluster, Bouncing and Airstrike when they fit
    bool rocketJumps;          // jumps toward a target out of reach
    float boxReach;            // pixels a lying box may be away to be fetched; 0 never
    bool refines;              // searches finely around the best rough shots
    float thinkSeconds;        // the pause before a plan, as a person looks around
    float pauseSeconds;        // between aiming and firing
};

constexpr LevelTraits Levels[CpuLevelCount] = {
    {0.0f, 0.0f, false, false, 0.0f, false, 0.0f, 0.0f},
    {6.0f * DegreesToRadians, 10.0f, false, false, 0.0f, false, 0.6f, 0.5f},
    {2.5f * DegreesToRadians, 4.5f, true, true, 60.0f, true, 0.45f, 0.4f},
    {0.2f * DegreesToRadians, 0.5f, true, true, 140.0f, true, 0.35f, 0.35f},
};

const LevelTraits& TraitsOf(int32_t level) {
    return Levels[std::clamp(level, 0, CpuLevelCount - 1)];
}

// ------------------------------------------------------------- tunables --

constexpr float AimSeconds = 0.9f;           // the barrel turns to its plan over this long
constexpr float HurriedAimSeconds = 0.25f;   // ... or this, past the fire deadline
constexpr float SettleTimeout = 2.0f;        // seconds: plan even if something still moves
constexpr float SettledTiltChange = 0.002f;  // radians per frame
constexpr float ReachDamage = 10.0f;         // a best shot doing less does not reach the target
constexpr float KillBonus = 60.0f;
constexpr float SelfDamageWeight = 2.5f;
constexpr float SelfKillPenalty = 300.0f;
constexpr float MissWeight = 0.02f;          // score per pixel the nearest blast misses by
constexpr float SpecialCost = 8.0f;          // a special missile must beat Standard by this much
constexpr float PreferredRange = 650.0f;     // pixels: drive to about this far from the target
constexpr float CloseRange = 300.0f;         // ... or this close when even that range does not reach
constexpr float JumpFuelReserve = 3.0f;      // fuel kept for the rocket jump after a drive
constexpr float WorldEdgeMargin = 20.0f;     // pixels the drive stays inside the window's edges
constexpr float StuckSeconds = 0.3f;         // driving without getting on this long ends the drive
constexpr float StuckProgress = 0.5f;        // pixels that count as getting on
constexpr float FutileDrive = 10.0f;         // pixels: a drive that got less got nowhere
constexpr int StallTurnsBeforeJump = 2;      // turns out of reach before a jump from a pit
constexpr float RunUpDistance = 60.0f;       // pixels backed off before jumping at a wall
constexpr float RunUpFuel = 50.0f;           // fuel a run-up needs: the back-off and the jump
constexpr float RunUpTurnLimit = 0.5f;       // seconds the turn toward the target may take
constexpr float RepeatedAim = 0.002f;        // radians: a plan this close to the last one repeats it
constexpr float StallVariation = 6.0f * DegreesToRadians;  // spread of a new miss after a useless one
constexpr int MaxForecastSteps = 900;        // frames one forecast flight may last
constexpr int AirstrikeSamples = 13;         // drop positions averaged for an airstrike
constexpr float AirstrikeReach = 150.0f;     // drops land up to this far either side
constexpr float RetrySeconds = 1.0f;         // quiet after a release that fired nothing
constexpr float ShotPreparation = AimSeconds + 0.6f + 0.55f;  // aiming, the pause and the longest charge
constexpr float TurnLimitMargin = 0.3f;      // seconds kept free before the turn limit
constexpr float TooLong = -1.0e7f;           // the score of a shot still flying at the turn limit


// The coarse search: every power step and every 2 degrees for Standard,
// every other step and every 4 degrees for the costlier kinds.
constexpr int CoarseAngles = 31;
constexpr int CoarseAnglesSpecial = 16;
constexpr int RefineTop = 3;                 // rough shots searched finely
constexpr int RefineAngles = 9;
constexpr int PolishAngles = 21;
constexpr float PolishStep = 0.05f * DegreesToRadians;
constexpr float MinSteadySpread = 0.2f * DegreesToRadians;  // the steadiest hand still shakes this much

// --------------------------------------------------------------- records --

enum CpuPhase : int32_t {
    Idle,        // not this computer's turn, or the turn is over
    Settling,    // waiting for the tanks to land and thinking
    Planning,    // the search runs, a slice per frame
    Driving,     // holding a drive key toward driveTarget
    Facing,      // one tap to turn toward the target
    RunUpJump,   // after backing off from a wall: turn toward the target, then jump
    Choosing,    // one number key
    Aiming,      // the barrel turns to the plan
    Pausing,     // a breath before the trigger
    Charging,    // F held, then released
};

// The search of one plan; it keeps its place between frames.
struct CpuSearch {
    int32_t level = CpuNone;
    bool facingLeft = false;
    int32_t types[4] = {Standard, 0, 0, 0};
    int32_t typeCount = 1;
    int32_t powerStepsMax = 1;   // frames of charge that reach full power
    // Coarse cursor.
    int32_t typeAt = 0;
    int32_t candidateAt = 0;
    // The best rough shots, best first, then the fine search around them.
    CpuShot rough[RefineTop];
    int32_t refineAt = 0;
    CpuShot polishCentre;        // the best shot when the polish began
    int32_t polishAt = 0;
    bool done = false;
    CpuShot best;
    int32_t flights = 0;
};

// One computer turn: reset when it starts.
struct CpuTurn {
    int32_t phase = Idle;
    float turnClock = 0.0f;      // seconds since the turn started
    float phaseClock = 0.0f;     // seconds in the phase
    float firedAt = -1.0f;       // turnClock when it fired; -1 before
    int32_t plans = 0;           // plans made
    bool drove = false;          // drove (or jumped) toward the target
    bool fetchedBox = false;     // went for a box
    float lastTilt = 0.0f;       // radians, the previous frame's: the tank has settled when it stays
    float driveTarget = 0.0f;    // x the drive heads for
    bool jumpAfterDrive = false;
    float driveStart = 0.0f;     // x the drive started from
    float bestProgress = 0.0f;   // pixels: the farthest the drive has got toward its target
    float stuckClock = 0.0f;     // seconds without new progress
    float jumpFrom = 1.0e9f;     // x of the last rocket jump, until it has landed
    bool runUp = false;          // this drive backs off for a run-up jump
    float runUpFrom = 1.0e9f;    // x a run-up jump started backing off from
    bool runUpJumped = false;    // the jump in the air is a run-up jump
    CpuShot plan;
    int32_t chargeSteps = 0;     // frames F has been held
};

// What a computer remembers from turn to turn of one battle.
struct CpuMemory {
    float futileDriveX = 1.0e9f; // x a drive toward the target got nowhere from
    float futileJumpX = 1.0e9f;  // x a rocket jump got nowhere from
    float futileRunUpX = 1.0e9f; // x a run-up jump got nowhere from
    int32_t stalledTurns = 0;    // turns in a row on which no shot reached the target
    CpuShot lastPlan;            // the previous turn's shot
};

// One computer player for a battle.
struct CpuBrain {
    int32_t level = CpuNone;
    CRandStream aimStream;       // the level's aim errors
    bool onTurn = false;         // the computer has its turn now
    CpuTurn turn;
    CpuMemory memory;
};

struct CpuBattle {
    CpuBrain brains[PlayerCount];
    TankControls controls;       // this frame's, for the current tank
};

CpuBattle cpu;
CpuSearch search;
// The copy a plan works on: one computer plans at a time.
CpuWorld planWorld;
int32_t lastPlanFlights = 0;

// ------------------------------------------------------------ forecasts --

// An explosion in the copy: damage to both tanks as the blast would do it.
void ForecastBlast(const CpuWorld& world, float x, float y, float damage, CpuOutcome& outcome) {
    const float radius = world.blastRadius;
    for (int i = 0; i < PlayerCount; ++i) {
        const float dx = world.tankX[i] - x;
        const float dy = world.tankY[i] - y;
        const float distanceSquared = dx * dx + dy * dy;
        const float reach = world.tankWidth[i] / 2.0f + radius;
        if (!(distanceSquared <= reach * reach)) {
            continue;
        }
        outcome.damage[i] += BlastStrength(std::sqrt(distanceSquared), radius) * damage;
    }
    const int target = 1 - world.shooter;
    const float miss = std::hypot(world.tankX[target] - x, world.tankY[target] - y);
    outcome.nearestBlast = std::min(outcome.nearestBlast, miss);
}

// The craters a forecast flight has made (a bouncing missile's rebounds),
// kept apart from the copied grid, which stays as the plan found it.
struct ForecastCraters {
    float x[BouncingExplosions] = {};
    float y[BouncingExplosions] = {};
    float radius[BouncingExplosions] = {};
    int count = 0;
};

bool ForecastSolidAt(const CpuWorld& world, const ForecastCraters& craters, float x, float y) {
    const int column = WorldToColumn(x);
    const int row = WorldToRow(y);
    if (!IsCellValid(column, row) || world.grid.cells[row * GridColumns + column] == 0) {
        return false;
    }
    for (int k = 0; k < craters.count; ++k) {
        if (CraterClearsCell(column, row, craters.x[k], craters.y[k], craters.radius[k])) {
            return false;
        }
    }
    return true;
}

bool ForecastHitsTank(const CpuWorld& world, const Missile& missile) {
    for (int i = 0; i < PlayerCount; ++i) {
        if (i == world.shooter || !world.alive[i]) {
            continue;
        }
        if (MissileReachesTank(missile.x, missile.y, world.tankX[i], world.tankY[i], world.tankWidth[i])) {
            return true;
        }
    }
    return false;
}

// One missile until it explodes, splits or leaves; children go to pending.
// start is the time the missile appears (seconds after the launch); the
// outcome's seconds grow to the time it is gone.
void FlyOne(const CpuWorld& world, Missile missile, float start, Missile* pending, float* pendingStart,
            int* pendingCount, CpuOutcome& outcome) {
    ForecastCraters craters;
    float clock = start;
    const auto gone = [&](float at) { outcome.seconds = std::max(outcome.seconds, at); };
    for (int step = 0; step < MaxForecastSteps; ++step, clock += world.dt) {
        MoveMissile(missile, world.dt);
        if (ClusterSplitsNow(missile)) {
            Missile children[ClusterChildCount];
            MakeClusterChildren(missile, children);
            for (const Missile& child : children) {
                pendingStart[*pendingCount] = clock;
                pending[(*pendingCount)++] = child;
            }
            return;
        }
        const bool terrainHit = ForecastSolidAt(world, craters, missile.x, missile.y);
        const bool tankHit = ForecastHitsTank(world, missile);
        if (terrainHit || tankHit) {
            const float damage = MissileDamage(missile.type);
            if (missile.type == Sticky && !tankHit) {
                // It waits out its fuse where it stuck; the tanks are taken to stay.
                ForecastBlast(world, missile.x, missile.y, damage, outcome);
                gone(clock + StickyFuseSeconds);
                return;
            }
            if (missile.type == Bouncing && !tankHit && ++missile.bounces < BouncingExplosions) {
                ForecastBlast(world, missile.x, missile.y, damage, outcome);
                craters.x[craters.count] = missile.x;
                craters.y[craters.count] = missile.y;
                craters.radius[craters.count] = world.blastRadius * BounceCraterScale;
                ++craters.count;
                BounceBack(missile);
            } else {
                ForecastBlast(world, missile.x, missile.y, damage, outcome);
                gone(clock);
                return;
            }
        }
        if (MissileOutsideWorld(missile.x, missile.y)) {
            gone(clock);
            return;
        }
    }
    gone(clock);
}

// ----------------------------------------------------------------- plans --

float ScoreOutcome(const CpuWorld& world, const CpuOutcome& outcome, int32_t type) {
    if (world.turnSeconds + ShotPreparation + outcome.seconds > CpuTurnLimit - TurnLimitMargin) {
        return TooLong;  // the shot would still be flying when the turn should be over
    }
    const int self = world.shooter;
    const int target = 1 - self;
    const float dealt = std::min(outcome.damage[target], world.hp[target]);
    float score = dealt - SelfDamageWeight * outcome.damage[self];
    if (outcome.damage[target] >= world.hp[target]) {
        score += KillBonus;
    }
    if (outcome.damage[self] >= world.hp[self]) {
        score -= SelfKillPenalty;
    }
    if (dealt <= 0.0f) {
        score -= MissWeight * std::min(outcome.nearestBlast, 2000.0f);
    }
    if (type != Standard) {
        score -= SpecialCost;
    }
    return score;
}

void TakeWorldSnapshot(CpuWorld& world) {
    std::memcpy(&world.grid, &battle.terrainGrid, sizeof world.grid);
    for (int i = 0; i < PlayerCount; ++i) {
        world.tankX[i] = battle.tanks[i].x;
        world.tankY[i] = battle.tanks[i].y;
        world.tankWidth[i] = battle.tanks[i].width;
        world.alive[i] = battle.tanks[i].alive;
        world.hp[i] = battle.tanks[i].hp;
    }
    world.shooter = battle.currentPlayer == 1 ? 1 : 0;
    world.blastRadius = battle.blastRadius;
    world.dt = frameTime > 0.0f ? frameTime : MaxFrameTime;
}

void TakeWorldSnapshot(CpuWorld& world, float turnSeconds) {
    TakeWorldSnapshot(world);
    world.turnSeconds = turnSeconds;
}

bool HasAmmo(int32_t player, int32_t type) {
    const int32_t left = battle.ammo[player][type];
    return left == -1 || left >= 1;
}

void StartSearch(int32_t level) {
    CpuSearch& s = search;
    s = CpuSearch{};
    s.level = level;
    const int32_t self = planWorld.shooter;
    const int32_t target = 1 - self;
    s.facingLeft = planWorld.tankX[target] < planWorld.tankX[self];
    s.typeCount = 0;
    s.types[s.typeCount++] = Standard;
    if (TraitsOf(level).specialMissiles) {
        for (int32_t type : {Cluster, Bouncing, Airstrike}) {
            if (HasAmmo(self, type)) {
                s.types[s.typeCount++] = type;
            }
        }
    }
    s.powerStepsMax = 1;
    while (ChargedPower(s.powerStepsMax, planWorld.dt) < 100.0f && s.powerStepsMax < 1000) {
        ++s.powerStepsMax;
    }
}

// The aim angle of a coarse candidate (radians above the facing direction).
float CoarseAim(int index, int count) {
    return MinAimAngle + (MaxAimAngle - MinAimAngle) * static_cast<float>(index) / static_cast<float>(count - 1);
}

// A tank as the plan sees it: where it stands, facing the target.
Tank PlanningTank() {
    Tank tank = battle.tanks[planWorld.shooter];
    tank.facingLeft = search.facingLeft;
    return tank;
}

float LaunchAngleOf(const Tank& tank, float aim) {
    return tank.facingLeft ? Pi - aim + tank.tilt : aim + tank.tilt;
}

// Forecasts one shot and keeps it if it is the best so far.
CpuShot EvaluateShot(int32_t type, float aim, int32_t steps) {
    const Tank tank = PlanningTank();
    CpuShot shot;
    shot.type = type;
    shot.powerSteps = steps;
    shot.power = ChargedPower(steps, planWorld.dt);
    shot.launchAngle = LaunchAngleOf(tank, aim);
    const ShotLaunch launch = ShotLaunchOf(tank, aim, shot.power);
    const Missile missile = MakeMissile(launch.x, launch.y, launch.vx, launch.vy, planWorld.shooter, type);
    shot.outcome = ForecastMissile(planWorld, missile);
    shot.score = ScoreOutcome(planWorld, shot.outcome, type);
    search.flights += 1;
    return shot;
}

CpuShot EvaluateAirstrike() {
    CpuShot shot;
    shot.type = Airstrike;
    shot.powerSteps = 0;
    shot.launchAngle = LaunchAngleOf(PlanningTank(), battle.tanks[planWorld.shooter].aimAngle);
    shot.outcome = ForecastAirstrike(planWorld);
    shot.score = ScoreOutcome(planWorld, shot.outcome, Airstrike);
    search.flights += AirstrikeSamples;
    return shot;
}

// A shot as the level's hand would fire it: its score is the weighted mean
// over aims a spread and two spreads either way (the weights of a normal
// error), so a plan on a knife's edge (a hit that a hair's error turns into
// a miss) loses to a steadier one.
CpuShot EvaluateSteadyShot(int32_t type, float aim, int32_t steps) {
    const float spread = std::max(TraitsOf(search.level).angleError, MinSteadySpread);
    constexpr float Offsets[5] = {-2.0f, -1.0f, 0.0f, 1.0f, 2.0f};
    constexpr float Weights[5] = {1.0f / 9.0f, 2.0f / 9.0f, 3.0f / 9.0f, 2.0f / 9.0f, 1.0f / 9.0f};
    CpuShot shot = EvaluateShot(type, aim, steps);
    float score = 0.0f;
    float damage[PlayerCount] = {0.0f, 0.0f};
    for (int k = 0; k < 5; ++k) {
        const CpuShot beside =
            k == 2 ? shot : EvaluateShot(type, std::clamp(aim + Offsets[k] * spread, MinAimAngle, MaxAimAngle), steps);
        score += Weights[k] * beside.score;
        for (int i = 0; i < PlayerCount; ++i) {
            damage[i] += Weights[k] * beside.outcome.damage[i];
        }
    }
    shot.score = score;
    shot.outcome.damage[0] = damage[0];
    shot.outcome.damage[1] = damage[1];
    return shot;
}

// Keeps the best rough shots in order, one per aim and power.
void KeepRough(const CpuShot& shot) {
    CpuShot* rough = search.rough;
    for (int i = 0; i < RefineTop; ++i) {
        if (shot.score > rough[i].score) {
            for (int j = RefineTop - 1; j > i; --j) {
                rough[j] = rough[j - 1];
            }
            rough[i] = shot;
            return;
        }
    }
}

void KeepBest(const CpuShot& shot) {
    if (shot.score > search.best.score) {
        search.best = shot;
    }
}

int CoarseCount(int32_t type, int powerStepsMax) {
    if (type == Airstrike) {
        return 1;
    }
    if (type == Standard) {
        return powerStepsMax * CoarseAngles;
    }
    return ((powerStepsMax + 1) / 2) * CoarseAnglesSpecial;
}

// Candidate index of the coarse search of a kind: its power steps and aim.
void CoarseCandidate(int32_t type, int index, int powerStepsMax, int32_t* steps, float* aim) {
    if (type == Standard) {
        *steps = 1 + index / CoarseAngles;
        *aim = CoarseAim(index % CoarseAngles, CoarseAngles);
        return;
    }
    *steps = std::min(powerStepsMax, 2 + 2 * (index / CoarseAnglesSpecial));
    *aim = CoarseAim(index % CoarseAnglesSpecial, CoarseAnglesSpecial);
}

// The fine search around one rough shot: aims between its neighbours, and
// the power steps beside its own.
int RefineCount() {
    return RefineAngles * 3;
}

float AimOfShot(const CpuShot& shot, bool facingLeft, float tilt) {
    return facingLeft ? Pi - shot.launchAngle + tilt : shot.launchAngle - tilt;
}

// Runs up to budget forecast flights; true once the plan is complete.
bool AdvanceSearch(int budget) {
    CpuSearch& s = search;
    const int start = s.flights;
    while (!s.done && s.flights - start < budget) {
        if (s.typeAt < s.typeCount) {
            const int32_t type = s.types[s.typeAt];
            if (s.candidateAt >= CoarseCount(type, s.powerStepsMax)) {
                ++s.typeAt;
                s.candidateAt = 0;
                continue;
            }
            CpuShot shot;
            if (type == Airstrike) {
                shot = EvaluateAirstrike();
            } else {
                int32_t steps = 0;
                float aim = 0.0f;
                CoarseCandidate(type, s.candidateAt, s.powerStepsMax, &steps, &aim);
                shot = EvaluateShot(type, aim, steps);
            }
            ++s.candidateAt;
            // A level that refines judges its shots by their steady scores
            // only (an airstrike's is already the mean over its spread).
            if (!TraitsOf(s.level).refines || type == Airstrike) {
                KeepBest(shot);
            }
            if (type != Airstrike) {
                KeepRough(shot);
            }
            continue;
        }
        const int refineTotal = TraitsOf(s.level).refines ? RefineTop * RefineCount() : 0;
        if (s.refineAt >= refineTotal) {
            if (s.polishAt >= (TraitsOf(s.level).refines ? PolishAngles : 0) || s.best.type == Airstrike) {
                s.done = true;
                break;
            }
            // Last, the aims right around the best steady shot, a twentieth of
            // a degree apart: a plan as far from a knife's edge as it gets.
            if (s.polishAt == 0) {
                s.polishCentre = s.best;
            }
            const Tank tank = PlanningTank();
            const float centre = AimOfShot(s.polishCentre, tank.facingLeft, tank.tilt);
            const float aim = std::clamp(centre + PolishStep * static_cast<float>(s.polishAt - PolishAngles / 2),
                                         MinAimAngle, MaxAimAngle);
            ++s.polishAt;
            KeepBest(EvaluateSteadyShot(s.polishCentre.type, aim, s.polishCentre.powerSteps));
            continue;
        }
        const CpuShot& around = s.rough[s.refineAt / RefineCount()];
        const int within = s.refineAt % RefineCount();
        ++s.refineAt;
        if (around.score <= -1.0e8f) {
            continue;
        }
        const Tank tank = PlanningTank();
        const float centre = AimOfShot(around, tank.facingLeft, tank.tilt);
        const int count = around.type == Standard ? CoarseAngles : CoarseAnglesSpecial;
        const float coarseStep = (MaxAimAngle - MinAimAngle) / static_cast<float>(count - 1);
        const float aim = std::clamp(
            centre + coarseStep * (static_cast<float>(within % RefineAngles) / (RefineAngles - 1) - 0.5f),
            MinAimAngle, MaxAimAngle);
        const int32_t steps = std::clamp(around.powerSteps + within / RefineAngles - 1, 1, s.powerStepsMax);
        KeepBest(EvaluateSteadyShot(around.type, aim, steps));
    }
    return s.done;
}

// ---------------------------------------------------------------- helpers --

// A normal-like draw of spread about 1: the sum of three uniform draws.
float AimNoise(CRandStream& stream) {
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        sum += static_cast<float>(CRandFrom(stream)) / static_cast<float>(CRandMax) - 0.5f;
    }
    return sum * 2.0f;
}

bool BothComputers() {
    return cpu.brains[0].level != CpuNone && cpu.brains[1].level != CpuNone;
}

bool BattleQuiet() {
    return battle.missiles.empty() && !battle.shotInProgress && !battle.airstrikeActive;
}

void EnterPhase(CpuBrain& brain, int32_t phase) {
    brain.turn.phase = phase;
    brain.turn.phaseClock = 0.0f;
}

bool PastDeadline(const CpuBrain& brain) {
    return brain.turn.turnClock >= CpuFireDeadline;
}

// ---------------------------------------------------------------- phases --

void StartTurn(CpuBrain& brain) {
    brain.onTurn = true;
    brain.turn = CpuTurn{};
    brain.turn.lastTilt = battle.tanks[battle.currentPlayer].tilt;
    EnterPhase(brain, Settling);
}

// A lying box near enough for the level and the fuel, or none.
bool BoxWorthFetching(const CpuBrain& brain, const Tank& tank, float* boxX) {
    const SupplyBox& box = battle.supplyPlane.box;
    const float reach = TraitsOf(brain.level).boxReach;
    if (reach <= 0.0f || brain.turn.fetchedBox || !box.active || std::fabs(box.vx) > 1.0f ||
        std::fabs(box.vy) > 1.0f) {
        return false;
    }
    const float fuelReach = tank.fuel / tank.fuelBurnRate * TankDriveSpeed - 10.0f;
    const float distance = std::fabs(box.x - tank.x);
    if (distance > std::min(reach, fuelReach) || std::fabs(box.y - tank.y) > 60.0f) {
        return false;
    }
    *boxX = box.x;
    return true;
}

void StartDrive(CpuBrain& brain, const Tank& tank, float target, bool jumpAfter) {
    brain.turn.driveTarget = std::clamp(target, -800.0f + WorldEdgeMargin, 800.0f - WorldEdgeMargin);
    brain.turn.jumpAfterDrive = jumpAfter;
    brain.turn.driveStart = tank.x;
    brain.turn.bestProgress = 0.0f;
    brain.turn.stuckClock = 0.0f;
    EnterPhase(brain, Driving);
}

void UpdateSettling(CpuBrain& brain, const Tank& tank, TankControls& controls) {
    const int32_t self = battle.currentPlayer;
    const Tank& other = battle.tanks[1 - self];
    const bool tiltSteady = std::fabs(tank.tilt - brain.turn.lastTilt) < SettledTiltChange;
    brain.turn.lastTilt = tank.tilt;
    const bool landed = tank.onGround && (other.onGround || !other.alive);
    const bool ready = BattleQuiet() && ((landed && tiltSteady) || brain.turn.phaseClock >= SettleTimeout);
    if (!ready || (brain.turn.phaseClock < TraitsOf(brain.level).thinkSeconds && !PastDeadline(brain))) {
        return;
    }
    float boxX = 0.0f;
    if (!PastDeadline(brain) && BoxWorthFetching(brain, tank, &boxX)) {
        brain.turn.fetchedBox = true;
        StartDrive(brain, tank, boxX, false);
        return;
    }
    const bool wantLeft = other.x < tank.x;
    if (tank.facingLeft != wantLeft) {
        // One tap of the drive key turns the tank (and rolls it a pixel).
        controls.driveLeft = wantLeft;
        controls.driveRight = !wantLeft;
        EnterPhase(brain, Facing);
        return;
    }
    if (brain.turn.jumpFrom < 1.0e8f) {
        // It came down where it went up (for a run-up, where it backed off from).
        if (std::fabs(tank.x - brain.turn.jumpFrom) < RunUpDistance / 2.0f && brain.turn.runUpJumped) {
            brain.memory.futileRunUpX = tank.x;
        } else if (std::fabs(tank.x - brain.turn.jumpFrom) < FutileDrive) {
            brain.memory.futileJumpX = brain.turn.jumpFrom;
        }
        brain.turn.jumpFrom = 1.0e9f;
        brain.turn.runUpJumped = false;
    }
    TakeWorldSnapshot(planWorld, brain.turn.turnClock);
    StartSearch(brain.level);
    EnterPhase(brain, Planning);
}

void FinishPlan(CpuBrain& brain, const Tank& tank) {
    brain.turn.plans += 1;
    CpuShot plan = search.best;
    if (plan.score <= -1.0e8f) {
        // Nothing was forecast (no time): a full-power shot at 45 degrees.
        plan.type = Standard;
        plan.powerSteps = search.powerStepsMax;
        plan.power = ChargedPower(plan.powerSteps, planWorld.dt);
        plan.launchAngle = LaunchAngleOf(PlanningTank(), MaxAimAngle);
    }
    const LevelTraits& traits = TraitsOf(brain.level);
    const int32_t target = 1 - battle.currentPlayer;
    const float distance = std::fabs(battle.tanks[target].x - tank.x);
    const bool reaches = plan.outcome.damage[target] >= ReachDamage;
    // A drive that got nowhere from here before (a pit, a wall) is not tried
    // again; the shot that lands nearest digs the way instead.
    const bool driveFutile = std::fabs(tank.x - brain.memory.futileDriveX) < FutileDrive;
    const bool jumpFutile = std::fabs(tank.x - brain.memory.futileJumpX) < FutileDrive;
    const bool closeIn = distance <= CloseRange + 10.0f;
    if (!reaches && !brain.turn.drove && (driveFutile || closeIn) && !jumpFutile && traits.rocketJumps &&
        brain.memory.stalledTurns >= StallTurnsBeforeJump && !PastDeadline(brain) && tank.fuel > 0.0f) {
        // Stuck where no drive helps, turn after turn: a jump out toward the target.
        brain.turn.drove = true;
        StartDrive(brain, tank, tank.x, true);
        return;
    }
    const bool runUpFutile = std::fabs(tank.x - brain.memory.futileRunUpX) < FutileDrive;
    if (!reaches && !brain.turn.drove && driveFutile && jumpFutile && !runUpFutile && traits.rocketJumps &&
        brain.memory.stalledTurns >= StallTurnsBeforeJump && !PastDeadline(brain) && tank.fuel > RunUpFuel) {
        // A wall no drive or standing jump gets over: back off for a run-up,
        // then jump at it.
        brain.turn.drove = true;
        brain.turn.runUp = true;
        brain.turn.runUpFrom = tank.x;
        const float away = battle.tanks[target].x < tank.x ? 1.0f : -1.0f;
        StartDrive(brain, tank, tank.x + away * RunUpDistance, false);
        return;
    }
    if (!reaches && !brain.turn.drove && !driveFutile && !PastDeadline(brain) && tank.fuel > JumpFuelReserve + 1.0f) {
        brain.turn.drove = true;
        const float side = battle.tanks[target].x < tank.x ? 1.0f : -1.0f;  // which side of the target we stand
        const float keep = distance > PreferredRange + 10.0f ? PreferredRange : CloseRange;
        if (distance > keep + 10.0f) {
            const float fuelReach = (tank.fuel - JumpFuelReserve) / tank.fuelBurnRate * TankDriveSpeed;
            const float wanted = distance - keep;
            const bool jump = traits.rocketJumps && wanted > fuelReach + 150.0f;
            StartDrive(brain, tank, tank.x - side * std::min(wanted, fuelReach), jump);
            return;
        }
    }
    brain.memory.stalledTurns = reaches ? 0 : brain.memory.stalledTurns + 1;
    // The level's aim error, two draws of the private stream per plan.
    const float angleNoise = AimNoise(brain.aimStream);
    const float powerNoise = AimNoise(brain.aimStream);
    const float varyNoise = AimNoise(brain.aimStream);
    if (!reaches && plan.type == brain.memory.lastPlan.type && plan.powerSteps == brain.memory.lastPlan.powerSteps &&
        std::fabs(plan.launchAngle - brain.memory.lastPlan.launchAngle) < RepeatedAim) {
        // The same miss as last turn changed nothing (it struck bedrock or
        // left the world): another one, somewhere else.
        plan.launchAngle += varyNoise * StallVariation;
    }
    brain.memory.lastPlan = plan;
    if (plan.type != Airstrike) {
        plan.launchAngle += angleNoise * traits.angleError;
        // The charge stops at the step nearest the power the hand aims for.
        const float power = plan.power + powerNoise * traits.powerError;
        int32_t steps = 1;
        while (steps < search.powerStepsMax &&
               std::fabs(ChargedPower(steps + 1, planWorld.dt) - power) < std::fabs(ChargedPower(steps, planWorld.dt) - power)) {
            ++steps;
        }
        plan.powerSteps = steps;
        plan.power = ChargedPower(steps, planWorld.dt);
    }
    brain.turn.plan = plan;
    EnterPhase(brain, Choosing);
}

void UpdatePlanning(CpuBrain& brain, const Tank& tank) {
    // Past the deadline the best shot found so far will do: the search
    // never takes more than its slice of a frame.
    if (AdvanceSearch(CpuSimsPerFrame) || PastDeadline(brain)) {
        lastPlanFlights = search.flights;
        FinishPlan(brain, tank);
    }
}

void UpdateDriving(CpuBrain& brain, const Tank& tank, TankControls& controls) {
    const float remaining = brain.turn.driveTarget - tank.x;
    const float progress = (tank.x - brain.turn.driveStart) * (brain.turn.driveTarget >= brain.turn.driveStart ? 1.0f : -1.0f);
    if (progress > brain.turn.bestProgress + StuckProgress) {
        brain.turn.bestProgress = progress;
        brain.turn.stuckClock = 0.0f;
    } else {
        brain.turn.stuckClock += frameTime;
    }
    const bool boxTaken = brain.turn.fetchedBox && !brain.turn.drove && !battle.supplyPlane.box.active;
    const float reserve = brain.turn.jumpAfterDrive ? JumpFuelReserve : 0.0f;
    const bool arrived = std::fabs(remaining) < 2.0f || boxTaken;
    const bool empty = tank.fuel <= reserve || tank.fuel <= 0.0f;
    const bool stuck = brain.turn.stuckClock >= StuckSeconds;
    if (arrived || empty || stuck || PastDeadline(brain) || !tank.onGround) {
        if (brain.turn.jumpAfterDrive && tank.fuel > 0.0f && tank.onGround && !PastDeadline(brain)) {
            controls.jumpPressed = true;
            brain.turn.jumpFrom = tank.x;
        }
        if (brain.turn.runUp) {
            brain.turn.runUp = false;
            if (tank.onGround && !PastDeadline(brain)) {
                EnterPhase(brain, RunUpJump);
                return;
            }
        } else if (brain.turn.drove && brain.turn.bestProgress < FutileDrive) {
            brain.memory.futileDriveX = brain.turn.driveStart;
        }
        EnterPhase(brain, Settling);
        return;
    }
    controls.driveLeft = remaining < 0.0f;
    controls.driveRight = remaining > 0.0f;
}

void UpdateAiming(CpuBrain& brain, const Tank& tank, TankControls& controls) {
    const float want = std::clamp(AimOfShot(brain.turn.plan, tank.facingLeft, tank.tilt), MinAimAngle, MaxAimAngle);
    const float duration = PastDeadline(brain) ? HurriedAimSeconds : AimSeconds;
    const float left = std::max(duration - brain.turn.phaseClock, frameTime);
    const float frames = std::max(1.0f, std::round(left / frameTime));
    const float difference = want - tank.aimAngle;
    if (std::fabs(difference) < 1.0e-5f && brain.turn.phaseClock >= duration) {
        EnterPhase(brain, Pausing);
        return;
    }
    controls.aimRate = std::clamp(difference / (frameTime * AimSpeed * frames), -1.0f, 1.0f);
    if (brain.turn.phaseClock >= duration + 1.0f) {
        EnterPhase(brain, Pausing);  // the stick cannot get closer
    }
}

void UpdateCharging(CpuBrain& brain, const Tank& tank, int32_t self, TankControls& controls) {
    const int32_t type = brain.turn.plan.type;
    if (brain.turn.chargeSteps == 0) {
        controls.firePressed = true;
        controls.fireHeld = true;
        brain.turn.chargeSteps = 1;
        return;
    }
    const bool charged = type == Airstrike || brain.turn.chargeSteps >= brain.turn.plan.powerSteps;
    if (!charged) {
        controls.fireHeld = true;
        brain.turn.chargeSteps += 1;
        return;
    }
    controls.fireReleased = true;
    brain.turn.firedAt = brain.turn.turnClock;
    std::printf("[Cpu] Player %d (%s) fires %s: aim %.1f deg, power %.1f, %.2f s into its turn\n",
                static_cast<int>(self) + 1, CpuLevelName(brain.level), MissileTypeName(type),
                tank.aimAngle * 180.0f / Pi, tank.power, brain.turn.turnClock);
    EnterPhase(brain, Idle);
}

// One frame of the computer whose turn it is.
void ThinkFrame(CpuBrain& brain, int32_t self, TankControls& controls) {
    const Tank& tank = battle.tanks[self];
    if (!tank.alive) {
        return;
    }
    switch (brain.turn.phase) {
    case Settling:
        UpdateSettling(brain, tank, controls);
        break;
    case Planning:
        UpdatePlanning(brain, tank);
        break;
    case Driving:
        UpdateDriving(brain, tank, controls);
        break;
    case Facing:
        EnterPhase(brain, Settling);
        break;
    case RunUpJump: {
        // First frame: a tap toward the target turns the tank; the next: the jump.
        const bool targetLeft = battle.tanks[1 - self].x < tank.x;
        if (tank.facingLeft != targetLeft) {
            controls.driveLeft = targetLeft;
            controls.driveRight = !targetLeft;
        } else {
            controls.jumpPressed = tank.onGround && tank.fuel > 0.0f;
            brain.turn.jumpFrom = brain.turn.runUpFrom;
            brain.turn.runUpFrom = 1.0e9f;
            brain.turn.runUpJumped = true;
            EnterPhase(brain, Settling);
        }
        if (brain.turn.phaseClock > RunUpTurnLimit) {
            EnterPhase(brain, Settling);
        }
        break;
    }
    case Choosing:
        if (battle.selectedMissileType != brain.turn.plan.type) {
            controls.chosenType = brain.turn.plan.type;
        }
        EnterPhase(brain, Aiming);
        break;
    case Aiming:
        UpdateAiming(brain, tank, controls);
        break;
    case Pausing: {
        const float pause = PastDeadline(brain) ? 0.0f : TraitsOf(brain.level).pauseSeconds;
        if (brain.turn.phaseClock >= pause) {
            EnterPhase(brain, Charging);
            UpdateCharging(brain, tank, self, controls);
        }
        break;
    }
    case Charging:
        UpdateCharging(brain, tank, self, controls);
        break;
    case Idle:
        // A release that fired nothing (a missile was still in the air) is
        // tried again once the sky is clear.
        if (brain.turn.firedAt >= 0.0f && BattleQuiet() && brain.turn.turnClock - brain.turn.firedAt > RetrySeconds) {
            StartTurn(brain);
        }
        break;
    default:
        break;
    }
}

}  // namespace

// ------------------------------------------------------------ the battle --

void StartCpuPlayers(bool online, int32_t seed) {
    cpu = CpuBattle{};
    if (online) {
        return;
    }
    const int32_t levels[PlayerCount] = {cpuPlayer1Choice, cpuOpponentChoice};
    for (int i = 0; i < PlayerCount; ++i) {
        CpuBrain& brain = cpu.brains[i];
        brain.level = std::clamp(levels[i], 0, CpuLevelCount - 1);
        // Each computer's errors follow the battle's seed, apart from the
        // shared sequence the world is drawn from.
        brain.aimStream.state = static_cast<uint32_t>(seed) ^ (0x9E3779B9u * static_cast<uint32_t>(i + 1));
    }
}

void StopCpuPlayers() {
    cpu = CpuBattle{};
}

bool ComputerPlaysTank(int32_t index) {
    return index >= 0 && index < PlayerCount && cpu.brains[index].level != CpuNone;
}

int32_t ComputerLevelOf(int32_t index) {
    return ComputerPlaysTank(index) ? cpu.brains[index].level : CpuNone;
}

const TankControls& ComputerControls() {
    return cpu.controls;
}

void UpdateCpuPlayers() {
    cpu.controls = TankControls{};
    if (BattleIsOnline() || battle.gameOver) {
        return;
    }
    const int32_t self = battle.currentPlayer == 1 ? 1 : 0;
    for (int i = 0; i < PlayerCount; ++i) {
        if (i != self) {
            cpu.brains[i].onTurn = false;
        }
    }
    CpuBrain& brain = cpu.brains[self];
    if (brain.level == CpuNone) {
        return;
    }
    // The chat line and the settings hold the game for the person; the
    // computer's turn waits with them.
    if (chatOpen || settingsOverlayOpen || !battle.gameStarted) {
        return;
    }
    if (!brain.onTurn) {
        StartTurn(brain);
    }
    brain.turn.turnClock += frameTime;
    brain.turn.phaseClock += frameTime;
    ThinkFrame(brain, self, cpu.controls);
}

std::string TankDisplayName(int32_t index) {
    const int32_t level = ComputerLevelOf(index);
    if (level == CpuNone) {
        return LocalPlayerName(index);
    }
    const std::string label = CpuLevelLabel(level);
    if (BothComputers()) {
        return "CPU " + std::to_string(index + 1) + " (" + label + ")";
    }
    return "CPU (" + label + ")";
}

// ---------------------------------------------------------- forecasting --

CpuOutcome ForecastMissile(const CpuWorld& world, const Missile& missile) {
    CpuOutcome outcome;
    Missile pending[1 + ClusterChildCount];
    float pendingStart[1 + ClusterChildCount] = {};
    int pendingCount = 0;
    pending[pendingCount++] = missile;
    for (int i = 0; i < pendingCount; ++i) {
        FlyOne(world, pending[i], pendingStart[i], pending, pendingStart, &pendingCount, outcome);
    }
    return outcome;
}

CpuOutcome ForecastAirstrike(const CpuWorld& world) {
    CpuOutcome total;
    const int target = 1 - world.shooter;
    for (int k = 0; k < AirstrikeSamples; ++k) {
        const float offset = -AirstrikeReach + 2.0f * AirstrikeReach * k / (AirstrikeSamples - 1);
        const Missile drop = MakeMissile(world.tankX[target] + offset, AirstrikeDropY, 0.0f, AirstrikeDropSpeed,
                                         world.shooter, Airstrike);
        const CpuOutcome one = ForecastMissile(world, drop);
        for (int i = 0; i < PlayerCount; ++i) {
            total.damage[i] += one.damage[i] * AirstrikeDrops / AirstrikeSamples;
        }
        // The drops fall one after another.
        total.seconds += one.seconds * AirstrikeDrops / AirstrikeSamples;
        total.nearestBlast = std::min(total.nearestBlast, one.nearestBlast);
    }
    return total;
}

float ChargedPower(int32_t steps, float dt) {
    float power = 0.0f;
    for (int32_t i = 0; i < steps; ++i) {
        power = std::min(100.0f, power + dt * ChargeRate);
    }
    return power;
}

CpuShot PlanShotNow(int32_t level) {
    TakeWorldSnapshot(planWorld);
    StartSearch(level);
    while (!AdvanceSearch(1 << 20)) {
    }
    lastPlanFlights = search.flights;
    return search.best;
}

int32_t LastPlanFlights() {
    return lastPlanFlights;
}
