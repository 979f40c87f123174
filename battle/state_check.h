// The state check of an online battle: after every shot the two games
// compare a checksum of what they must agree on (the landscape grid, both
// tanks' hit points, both tanks' positions rounded to a pixel), and the game
// that did not fire takes the shooter's landscape and hit points when the
// sums differ.
//
// The exchange (wire formats in net/messages.h):
//   1. The shooter's shot ends: it sends TURN_CHANGE as always and keeps the
//      hit points that message carries. Once the peer has acknowledged the
//      shot's craters and turn change and both tanks have stood still for a
//      moment (or after SendWaitLimit), it sends SYNC_CHECK with its sum.
//   2. The other game applies the TURN_CHANGE and holds its player's input
//      until the check has been made. On SYNC_CHECK it compares; equal sums
//      end the hold. Different sums: "[Sync] State mismatch" with both sums,
//      the shooter's hit points taken (when the peer's turn can explain
//      them, battle/peer_bounds.h), SYNC_ROWS_REQUEST sent; the shooter
//      answers with its grid in SYNC_ROWS messages, gathered aside; once
//      every row has arrived the grid replaces this game's (unless its
//      bedrock has holes or it differs in more cells than the turn's craters
//      can clear), the sum is compared with the shooter's again, and the hold
//      ends.
//   Neither side waits forever: a hold ends after HoldLimit seconds whatever
//   arrived, with a console line. Every limit and window lasts its time both
//   on the wall clock and in the simulation (whose frames are capped): a
//   fast game never holds or waits less than that many real seconds, and a
//   slow one, whose tanks and reports take longer to come to rest, never
//   less than that much of the battle.
#pragma once

#include <cstdint>
#include <string>

#include "battle/terrain.h"

constexpr float StateCheckSettleSeconds = 0.3f;  // both tanks still this long (wall and simulated) before the sum is taken
// Wall-clock seconds: the shooter sends its sum by then at the latest. A game
// drawing 14 frames a second needs about 4.5 s for a second of simulation,
// enough for knocked-back tanks to land and stand still.
constexpr float StateCheckSendWaitLimit = 6.0f;
// Wall-clock seconds: the longest the other game holds its player, the send
// wait with room for repeats of a lost sum.
constexpr float StateCheckHoldLimit = 10.0f;
// Seconds (wall and simulated) a differing sum is compared again before it
// counts as a mismatch:
// position reports travel unreliably and out of order, so the peer's tank may
// briefly stand where an older report put it.
constexpr float StateCheckPositionGrace = 0.5f;

// One battle's check; reset by the battle Init and Free.
struct StateCheck {
    uint32_t shotsEnded = 0;    // shots resolved in this battle, counted alike by both games
    bool sendPending = false;   // shooter: a sum waits for the peer's acknowledgements and still tanks
    float sendWait = 0.0f;      // seconds since the shooter's shot ended
    float sendWaitSim = 0.0f;   // the same in simulated seconds (frameTime)
    float stillFor = 0.0f;      // seconds the four reported pixels have not changed
    float stillSim = 0.0f;      // the same in simulated seconds (frameTime)
    int32_t lastPixels[4] = {}; // x0, y0, x1, y1 as last seen, pixels
    bool holding = false;       // the other game: the player waits for the check
    float holdFor = 0.0f;       // seconds held
    float holdSim = 0.0f;       // the same in simulated seconds (frameTime)
    bool awaitingRows = false;  // a mismatch was found and the shooter's rows are on their way
    uint32_t rowsReceived = 0;  // rows of the requested grid gathered so far
    bool rowSeen[GridRows] = {}; // per grid row: gathered from the current SYNC_ROWS answer
    uint8_t rowsIn[GridRows * GridColumns] = {};  // the shooter's grid as it arrives, laid out as terrainGrid
    uint32_t shooterSum = 0;    // the sum the repaired state must reach
    // The shooter's sum for the shot after shotsEnded, when it overtook that
    // shot's TURN_CHANGE (a repeat of a lost one): compared once it is applied.
    bool earlyValid = false;
    uint32_t earlyShot = 0;
    uint32_t earlySum = 0;
    float earlyHp[2] = {};      // hit points of tank 0 and 1 in that sum
    // The shooter's sum for shotsEnded while it differs from this game's,
    // compared again every frame for StateCheckPositionGrace.
    bool graceValid = false;
    uint32_t graceSum = 0;
    float graceHp[2] = {};      // hit points of tank 0 and 1 in that sum
    float graceFor = 0.0f;      // seconds compared so far
    float graceSim = 0.0f;      // the same in simulated seconds (frameTime)
};

extern StateCheck stateCheck;

void ResetStateCheck();
// The shooter's side, called by the end of a local online shot right after
// its TURN_CHANGE went out.
void StartStateCheckAfterLocalShot();
// The other side, called when the peer's TURN_CHANGE has been applied.
void NoteRemoteShotEnded();
// Every online battle frame, after the peer's messages: the shooter's send
// and the hold's time limit. elapsed: wall-clock seconds since the last call
// (the frame's own time, not the simulation's capped step).
void UpdateStateCheck(float elapsed);
// True while the local player must wait for the check (its input is not taken).
bool StateCheckHoldsTurn();

// The sum both games compare: the digest (sim/digest.h) of the grid cells,
// both tanks' hit points (their bits) and both tanks' positions as their
// owners reported them, rounded to a pixel.
uint32_t SharedStateChecksum();

// Handlers of the three check messages; each returns true when the line is its message.
bool ApplySyncCheckLine(const std::string& line);
bool ApplySyncRowsRequestLine(const std::string& line);
bool ApplySyncRowsLine(const std::string& line);
