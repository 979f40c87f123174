// The battle core on its own: no window, no sound, no network. A battle is a
// value; stepping it with inputs is the whole of its rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/battle_core.h"

namespace {

// Rows 0..rows-1 solid in every column.
void FlatGround(BattleCore& battle, int rows) {
    for (int r = 0; r < GridRows; ++r) {
        for (int c = 0; c < GridColumns; ++c) {
            SetCellSolid(battle.terrainGrid, c, r, r < rows);
        }
    }
}

float StandingY(int rows) {
    return RowTop(rows - 1) + TankHeight / 2.0f;
}

// A battle under way on flat ground of 42 rows: tank 0 at x0 and tank 1 at
// x1, standing, tank 0 on turn.
BattleCore FlatBattle(float x0, float x1) {
    BattleCore battle;
    battle.gameStarted = true;
    FlatGround(battle, MinSurfaceHeight);
    ResetShots(battle);
    const float xs[PlayerCount] = {x0, x1};
    for (int i = 0; i < PlayerCount; ++i) {
        Tank& tank = battle.tanks[i];
        tank = Tank{};
        tank.alive = true;
        tank.onGround = true;
        tank.x = tank.targetX = xs[i];
        tank.y = tank.targetY = StandingY(MinSurfaceHeight);
        tank.playerIndex = i;
    }
    return battle;
}

// A battle as a new game begins it: the world of a seed, both tanks spawned.
BattleCore SeededBattle(unsigned seed) {
    BattleCore battle;
    GenerateWorld(battle, seed);
    CloudPuff puffs[CloudPuffs];
    DrawCloudShape(battle, puffs);
    ResetShots(battle);
    SpawnTanks(battle);
    ResetSupplyPlane(battle);
    return battle;
}

// Steps until the shot has resolved (or the limit); returns the steps taken.
int StepUntilShotResolves(BattleCore& battle, BattleEvents& events, int limit = 3000) {
    const BattleInputs idle;
    int steps = 0;
    do {
        StepBattle(battle, idle, events);
        ++steps;
    } while ((battle.shotInProgress || !battle.missiles.empty()) && steps < limit);
    return steps;
}

// Charges for `steps` steps with F held, then releases it.
void ChargeAndFire(BattleCore& battle, int steps, BattleEvents& events) {
    BattleInputs inputs;
    inputs.controls.firePressed = true;
    inputs.controls.fireHeld = true;
    StepBattle(battle, inputs, events);
    inputs.controls.firePressed = false;
    for (int i = 1; i < steps; ++i) {
        StepBattle(battle, inputs, events);
    }
    inputs.controls.fireHeld = false;
    inputs.controls.fireReleased = true;
    StepBattle(battle, inputs, events);
}

std::vector<BattleEventKind> KindsOf(const BattleEvents& events) {
    std::vector<BattleEventKind> kinds;
    for (const BattleEvent& event : events) {
        kinds.push_back(event.kind);
    }
    return kinds;
}

// ------------------------------------------------------------ the value --

// A copy is a battle of its own: stepping it leaves the original as it was,
// and two copies stepped alike stay alike (the computer player forecasts on
// copies, a replay steps a fresh one).
TEST(BattleCore, CopiesStepAlikeAndApart) {
    BattleCore original = SeededBattle(1005);
    const uint32_t before = BattleDigest(original);
    BattleCore first = original;
    BattleCore second = original;
    BattleEvents events;
    ChargeAndFire(first, 40, events);
    ChargeAndFire(second, 40, events);
    StepUntilShotResolves(first, events);
    StepUntilShotResolves(second, events);
    EXPECT_EQ(BattleDigest(first), BattleDigest(second));
    EXPECT_EQ(std::memcmp(&first.terrainGrid, &second.terrainGrid, sizeof first.terrainGrid), 0);
    EXPECT_EQ(BattleDigest(original), before);
    EXPECT_NE(BattleDigest(first), before) << "the shot changed nothing";
    EXPECT_EQ(first.currentPlayer, 1) << "the turn passed";
}

// The world of a seed: 200 terrain draws, 15 for the cloud shape, then one
// per tank, in that order.
TEST(BattleCore, WorldDrawsTerrainCloudsThenTanks) {
    RandomStream reference;
    RandomSeed(reference, 77);
    for (int i = 0; i < TerrainGenerationDraws + CloudShapeDraws; ++i) {
        RandomNext(reference);
    }
    const int x0 = RandomNext(reference) % 800;
    const int x1 = RandomNext(reference) % 800 - 800;
    const BattleCore battle = SeededBattle(77);
    EXPECT_FLOAT_EQ(battle.tanks[0].x, static_cast<float>(x0));
    EXPECT_FLOAT_EQ(battle.tanks[1].x, static_cast<float>(x1));
}

// ------------------------------------------------------------- events --

// A direct hit reports the launch, the explosion and the crater with the hit
// points from before the blast, the destroyed tank, the turn's end and the
// winner, in the order they happened.
TEST(BattleCore, ADirectHitReportsEveryStepOfTheShot) {
    BattleCore battle = FlatBattle(200.0f, -200.0f);
    battle.tanks[1].hp = 20.0f;
    const Tank& target = battle.tanks[1];
    battle.missiles.push_back(MakeMissile(target.x, target.y + 30.0f, 0.0f, -200.0f, 0, Standard));
    battle.shotInProgress = true;
    BattleEvents events;
    StepUntilShotResolves(battle, events);

    const std::vector<BattleEventKind> want = {BattleEventKind::Exploded, BattleEventKind::Crater,
                                               BattleEventKind::TankDestroyed, BattleEventKind::TurnEnded,
                                               BattleEventKind::Won};
    EXPECT_EQ(KindsOf(events), want);
    ASSERT_GE(events.count, 2);
    EXPECT_FLOAT_EQ(events.items[0].hp[1], 20.0f) << "hit points from before the blast";
    EXPECT_FLOAT_EQ(events.items[1].radius, DefaultBlastRadius);
    EXPECT_FLOAT_EQ(events.items[1].damage, 80.0f);
    EXPECT_FALSE(battle.tanks[1].alive);
    EXPECT_TRUE(battle.gameOver);
    EXPECT_EQ(battle.winner, 0);
}

// Charging and releasing fires one missile from the barrel and reports it.
TEST(BattleCore, ReleasingTheChargeLaunchesOneMissile) {
    BattleCore battle = FlatBattle(200.0f, -200.0f);
    BattleEvents events;
    ChargeAndFire(battle, 30, events);
    ASSERT_EQ(events.count, 1);
    const BattleEvent& launch = events.items[0];
    EXPECT_EQ(launch.kind, BattleEventKind::Launched);
    EXPECT_EQ(launch.type, Standard);
    EXPECT_EQ(battle.missiles.size(), 1u);
    EXPECT_FLOAT_EQ(battle.missiles[0].vx, launch.vx);
    EXPECT_TRUE(battle.shotInProgress);
    EXPECT_FALSE(battle.tanks[0].charging);
}

// ---------------------------------------------------- spent special kinds --

// A special missile is spent once it explodes or leaves the world: its kind
// goes back to Standard, so the next F fires instead of finding no ammunition.
TEST(BattleCore, ASpentSpecialMissileSelectsStandardAgain) {
    struct Case {
        const char* name;
        int32_t type;
        float x, y, vx, vy;  // the missile's start
        bool explodes;
    };
    const Case cases[] = {
        {"sticky out of the right edge", Sticky, 850.0f, 200.0f, 3000.0f, 0.0f, false},
        {"bouncing out of the top", Bouncing, 0.0f, 550.0f, 0.0f, 4000.0f, false},
        {"cluster child out of the left edge", Cluster, -850.0f, 200.0f, -3000.0f, -10.0f, false},
        {"bouncing into a tank", Bouncing, -200.0f, StandingY(MinSurfaceHeight) + 25.0f, 0.0f, -300.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BattleCore battle = FlatBattle(200.0f, -200.0f);
        battle.ammo[0][c.type] = 0;
        battle.selectedMissileType = c.type;
        battle.tanks[0].selectedType = c.type;
        battle.lastTurnPlayer = 0;
        Missile missile = MakeMissile(c.x, c.y, c.vx, c.vy, 0, c.type);
        missile.split = c.type == Cluster;
        battle.missiles.push_back(missile);
        battle.shotInProgress = true;
        BattleEvents events;
        StepUntilShotResolves(battle, events);
        EXPECT_TRUE(battle.missiles.empty());
        EXPECT_EQ(battle.tanks[0].selectedType, Standard);
        bool exploded = false;
        for (const BattleEvent& event : events) {
            exploded = exploded || event.kind == BattleEventKind::Exploded;
        }
        EXPECT_EQ(exploded, c.explodes);

        // The turn came back to tank 0 after the other's; its next F fires.
        battle.currentPlayer = 0;
        events.clear();
        ChargeAndFire(battle, 10, events);
        EXPECT_EQ(battle.missiles.size(), 1u) << "F fired nothing";
        EXPECT_EQ(battle.missiles[0].type, Standard);
    }
}

// The peer's missile leaving the world changes nothing of this game's choice.
TEST(BattleCore, ThePeersMissileLeavingTheWorldKeepsOurKind) {
    BattleCore battle = FlatBattle(200.0f, -200.0f);
    battle.online = true;
    battle.currentPlayer = 1;
    battle.selectedMissileType = Sticky;
    battle.tanks[0].selectedType = Sticky;
    LaunchRemoteMissile(battle, 850.0f, 200.0f, 3000.0f, 0.0f, Sticky);
    BattleEvents events;
    StepUntilShotResolves(battle, events);
    EXPECT_TRUE(battle.missiles.empty());
    EXPECT_EQ(battle.tanks[0].selectedType, Sticky);
}

}  // namespace
