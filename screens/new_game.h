// The NEW GAME screen, between the main menu's START GAME and a battle on
// this machine: both players' names, who plays each side (a person or the
// computer at a level), the match length and the landscape, with a small
// preview of the terrain a seed gives. Between the rounds of a match, and
// for a rematch, it shows the round's card instead: the score and the next
// landscape, ENTER to play it.
#pragma once

#include <cstdint>
#include <string>

#include "app/match_setup.h"
#include "engine/engine.h"

// The rows the keyboard walks, top to bottom.
enum NewGameRow : int32_t {
    RowPlayer1 = 0,  // Enter edits the name, Left/Right change who plays
    RowPlayer2 = 1,
    RowRounds = 2,   // Left/Right: 1 round, best of 3, best of 5
    RowLandscape = 3,  // Left/Right: random or a seed; digits type it; Enter or R rolls
    RowStart = 4,
    RowBack = 5,
    NewGameRowCount = 6,
};

constexpr size_t MaxSeedDigits = 10;  // digits a typed seed may have; larger values become the largest seed

// The screen's process-wide record; Init resets what it marks.
struct NewGameState {
    int32_t selectedRow = RowStart;   // Init: RowStart
    int32_t editingName = -1;         // Init: -1; the player whose name takes the keys
    int32_t sides[MatchPlayers] = {0, 0};  // CpuLevel per player; Init: from the process-wide choice
    int32_t roundChoice = 0;          // index into RoundsToWinChoices
    bool randomLandscape = true;
    std::string seedDigits;           // the seed as typed; empty = none yet
    uint32_t previewSeed = 0;         // the seed the preview mesh was built for
    bool previewValid = false;        // previewMesh shows previewSeed
    OBMesh previewMesh = nullptr;     // the terrain of previewSeed, world pixels around (0, 0)
    float caretTimer = 0.0f;          // seconds since a name box got focus
};

extern NewGameState newGame;

void NewGameLoad();
void NewGameInit();
void NewGameUpdate();
void NewGameDraw();
void NewGameFree();

// The seed a landscape row shows: the typed digits (at most MaxSeedDigits,
// at most 4294967295), 0 when none.
uint32_t TypedSeed(const std::string& digits);
// The label of a side: "PERSON", "CPU: EASY", ...
const char* SideLabel(int32_t level);
// The label of a match length: "1 ROUND", "BEST OF 3", "BEST OF 5".
const char* RoundsLabel(int32_t roundsToWin);
