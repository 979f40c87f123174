// Known-answer battles: whole battles played on the core alone from a seed
// and a fixed script of controls, each with the digest of its final
// landscape and of its final state as they were recorded. A change to any
// rule the battles touch shows up here as a changed digest; a change that
// is meant must record the new digests.
#include <gtest/gtest.h>

#include <cstdint>

#include "sim/battle_core.h"

namespace {

// One turn of a player at the keyboard: drive for some steps, raise (or
// lower) the barrel for some steps, choose a kind, charge for some steps,
// release.
struct Turn {
    int driveSteps;   // negative: to the left
    int aimSteps;     // negative: the barrel sinks
    int32_t kind;     // MissileType chosen before charging
    int chargeSteps;
};

struct Outcome {
    uint32_t landscape = 0;
    uint32_t state = 0;
    int32_t winner = -1;
    uint32_t steps = 0;
};

void Run(BattleCore& battle, const BattleInputs& inputs, int steps, BattleEvents& events) {
    for (int i = 0; i < steps; ++i) {
        events.clear();
        StepBattle(battle, inputs, events);
    }
}

// Steps with nobody at the controls until the shot has resolved and both
// tanks stand again (at most a minute).
void Settle(BattleCore& battle, BattleEvents& events) {
    const BattleInputs idle;
    for (int i = 0; i < 60 * StepsPerSecond; ++i) {
        const bool resting = battle.tanks[0].vy == 0.0f && battle.tanks[1].vy == 0.0f;
        if (!battle.shotInProgress && battle.missiles.empty() && !battle.airstrikeActive && resting && i > 0) {
            return;
        }
        events.clear();
        StepBattle(battle, idle, events);
    }
}

void PlayTurn(BattleCore& battle, const Turn& turn, BattleEvents& events) {
    BattleInputs inputs;
    inputs.controls.driveLeft = turn.driveSteps < 0;
    inputs.controls.driveRight = turn.driveSteps > 0;
    Run(battle, inputs, turn.driveSteps < 0 ? -turn.driveSteps : turn.driveSteps, events);
    inputs = BattleInputs{};
    inputs.controls.aimUp = turn.aimSteps > 0;
    inputs.controls.aimDown = turn.aimSteps < 0;
    Run(battle, inputs, turn.aimSteps < 0 ? -turn.aimSteps : turn.aimSteps, events);
    inputs = BattleInputs{};
    inputs.controls.chosenType = turn.kind;
    Run(battle, inputs, 1, events);
    inputs = BattleInputs{};
    inputs.controls.firePressed = true;
    inputs.controls.fireHeld = true;
    Run(battle, inputs, 1, events);
    inputs.controls.firePressed = false;
    Run(battle, inputs, turn.chargeSteps, events);
    inputs = BattleInputs{};
    inputs.controls.fireReleased = true;
    Run(battle, inputs, 1, events);
    Settle(battle, events);
}

// A new battle of the seed as the game starts one, played turn after turn
// from the script (over again when it runs out) until it is decided or
// `turns` turns are played.
Outcome Play(unsigned seed, const Turn* script, int scriptLength, int turns) {
    BattleCore battle;
    GenerateWorld(battle, seed);
    CloudPuff puffs[CloudPuffs];
    DrawCloudShape(battle, puffs);
    ResetShots(battle);
    SpawnTanks(battle);
    ResetSupplyPlane(battle);
    BattleEvents events;
    Settle(battle, events);
    for (int i = 0; i < turns && !battle.gameOver; ++i) {
        PlayTurn(battle, script[i % scriptLength], events);
    }
    return {TerrainDigest(battle.terrainGrid), BattleDigest(battle), battle.winner, battle.steps};
}

TEST(KnownBattles, EachScriptEndsWhereItWasRecorded) {
    // Both players face each other from the start (tank 0 right, tank 1
    // left): a short drive turns the tank to face its enemy.
    const Turn standard[] = {{-2, 40, Standard, 60}, {2, 35, Standard, 55}};
    const Turn everyKind[] = {{-2, 30, Cluster, 62}, {2, 30, Sticky, 58}, {-1, 10, Bouncing, 50},
                              {1, 12, Airstrike, 0}, {-1, -5, Standard, 70}, {1, 5, Standard, 66}};
    const Turn jumpy[] = {{-30, 20, Standard, 40}, {40, -10, Standard, 80}, {-3, 45, Standard, 90}};
    struct Case {
        const char* name;
        unsigned seed;
        const Turn* script;
        int length;
        int turns;
        Outcome want;
    };
    const Case cases[] = {
        {"standard shots", 1005, standard, 2, 30, {0x560a89ddu, 0x428a855au, 1, 1336}},
        {"every kind", 33, everyKind, 6, 30, {0x96dbe23au, 0x71374a86u, -1, 4442}},
        {"drives and steep shots", 424242, jumpy, 3, 30, {0x8df5dcc9u, 0x29eecca6u, -1, 5302}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome got = Play(c.seed, c.script, c.length, c.turns);
        EXPECT_EQ(got.landscape, c.want.landscape);
        EXPECT_EQ(got.state, c.want.state);
        EXPECT_EQ(got.winner, c.want.winner);
        EXPECT_EQ(got.steps, c.want.steps);
    }
}

// The same seed and script give the same battle twice; another seed gives another.
TEST(KnownBattles, ASeedAndScriptRepeatTheirBattle) {
    const Turn script[] = {{-2, 40, Cluster, 60}, {2, 35, Bouncing, 55}};
    const Outcome first = Play(77, script, 2, 8);
    const Outcome again = Play(77, script, 2, 8);
    const Outcome other = Play(78, script, 2, 8);
    EXPECT_EQ(first.state, again.state);
    EXPECT_EQ(first.steps, again.steps);
    EXPECT_NE(first.landscape, other.landscape);
}

}  // namespace
