// Who plays the tanks of a single-player battle: a person at the shared
// keyboard (the default, hot seat) or the computer at one of three levels.
// The menu's choice for player 2 is remembered between runs in a file of
// its own beside the settings file, "Game_Opponent.txt", holding one line
// such as "opponent hard"; the settings file keeps its five lines.
#pragma once

#include <cstdint>
#include <string>

enum CpuLevel : int32_t {
    CpuNone = 0,  // a person plays the tank
    CpuEasy = 1,
    CpuNormal = 2,
    CpuHard = 3,
};
constexpr int CpuLevelCount = 4;

constexpr const char* OpponentFileName = "Game_Opponent.txt";

// Process-wide for the run: set at start-up from the remembered choice and
// the command line, and by the menu's selector.
extern int32_t cpuOpponentChoice;  // CpuLevel of player 2; CpuNone = hot seat
extern int32_t cpuPlayer1Choice;   // CpuLevel of player 1 (computer against computer)

// "easy", "normal" or "hard"; false for anything else.
bool ParseCpuLevel(const char* text, int32_t* level);
// "easy", "normal", "hard"; "player" for CpuNone.
const char* CpuLevelName(int32_t level);
// "EASY", "NORMAL", "HARD"; "" for CpuNone.
const char* CpuLevelLabel(int32_t level);

// The choice file beside the settings file in use; empty when there is no
// settings file.
std::string OpponentFilePath();
// The remembered choice for player 2: CpuNone when the file is missing or
// does not hold a level.
int32_t LoadOpponentChoice();
// Writes the choice, replacing the file whole (a new file renamed over the
// old one). A file that cannot be written leaves one console line.
void SaveOpponentChoice(int32_t level);
// The text of the file for a choice, and the choice a text holds.
std::string OpponentChoiceText(int32_t level);
int32_t ReadOpponentChoiceText(const std::string& text);
