// The computer opponent of single-player battles. On its own turn it works
// the same controls a person has (drive, aim, missile choice, charge and
// fire, rocket jump) through a TankControls record that the tank reads
// instead of the keyboard and gamepad. It plans its shot by flying missiles
// with the game's own missile physics on a copy of the terrain and the
// tanks, a bounded number per frame, and never touches the real state.
//
// A turn runs: settle (wait for the tanks to land, think a moment), perhaps
// drive to a lying supply box, plan, perhaps drive and rocket-jump closer
// when no shot reaches and plan again, choose the missile, aim over about a
// second, pause, charge and fire. A turn never takes the computer more than
// CpuTurnLimit seconds of game time before it fires.
//
// Levels differ in how far their aim strays from the plan (draws from a
// private stream seeded by the battle seed, so a seed repeats its battle)
// and in how much they do: easy fires only Standard missiles and never
// jumps or fetches boxes; normal and hard use every kind they hold, jump
// toward a distant target and fetch nearby boxes.
#pragma once

#include <cstdint>
#include <string>

#include "app/opponent.h"
#include "battle/missile.h"
#include "battle/tank.h"
#include "battle/terrain.h"

constexpr float CpuTurnLimit = 10.0f;   // seconds: the computer has fired by then
constexpr float CpuFireDeadline = 7.0f; // seconds: from here on it fires as fast as it can
constexpr int CpuSimsPerFrame = 160;    // forecast flights per frame while planning

// ------------------------------------------------------------ the battle --

// Battle Init: offline, the tanks the choices name become computers, their
// aim errors drawn from streams seeded by the world's seed; online (and in
// the tutorial, which never calls this) both are people.
void StartCpuPlayers(bool online, int32_t seed);
// Both tanks back to people (battle Free).
void StopCpuPlayers();
// The computer plays tank index in this battle.
bool ComputerPlaysTank(int32_t index);
// Its CpuLevel; CpuNone for a person.
int32_t ComputerLevelOf(int32_t index);
// What the computer does with the current tank's controls this frame (all
// clear when it is not the computer's turn).
const TankControls& ComputerControls();
// Once per battle frame, before the tank update: the computer whose turn it
// is thinks and sets this frame's controls. Nothing during the other
// player's turn, with the chat line or the settings open, once the battle is
// over, or online.
void UpdateCpuPlayers();
// The name the battle shows for a tank: "Player 1", or "CPU (HARD)" for a
// computer ("CPU 2 (HARD)" when both tanks are computers).
std::string TankDisplayName(int32_t index);

// ---------------------------------------------------------- forecasting --

// The copy of the battle a plan is made on.
struct CpuWorld {
    TerrainGrid grid;              // the terrain when the plan started
    float tankX[2] = {0.0f, 0.0f}; // centres
    float tankY[2] = {0.0f, 0.0f};
    float tankWidth[2] = {TankWidth, TankWidth};
    bool alive[2] = {false, false};
    float hp[2] = {0.0f, 0.0f};
    int32_t shooter = 0;           // the tank whose turn it is
    float blastRadius = 40.0f;     // pixels
    float dt = 0.016f;             // seconds per simulated step (the battle's frame time)
    float turnSeconds = 0.0f;      // of the turn gone when the plan started
};

// What one forecast shot does.
struct CpuOutcome {
    float damage[2] = {0.0f, 0.0f};  // hit points each tank would lose
    float nearestBlast = 1.0e9f;     // pixels from the target's centre to the closest explosion
    float seconds = 0.0f;            // from the launch until the last missile is gone
};

// One shot chosen by a plan.
struct CpuShot {
    int32_t type = 1;           // MissileType
    float launchAngle = 0.0f;   // radians, absolute (0 = right), as the barrel leaves it with its tilt
    int32_t powerSteps = 0;     // frames F is held; 0 for an airstrike
    float power = 0.0f;         // the power those frames give
    float score = -1.0e9f;
    CpuOutcome outcome;
};

// Flies a missile (and its cluster children, its rebounds, which see the
// craters of the rebounds before them) through the copy, which it leaves
// as it is.
CpuOutcome ForecastMissile(const CpuWorld& world, const Missile& missile);
// The expected result of an airstrike at the target (the drops spread
// evenly over their range).
CpuOutcome ForecastAirstrike(const CpuWorld& world);
// The power after holding F for steps frames of dt seconds (the tank's own
// charging arithmetic).
float ChargedPower(int32_t steps, float dt);

// The whole plan for the current tank at a level, at once (tests and the
// benchmark; the battle spreads the same search over frames). No aim error.
CpuShot PlanShotNow(int32_t level);
// Flights forecast by the last PlanShotNow.
int32_t LastPlanFlights();
