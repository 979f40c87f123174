// The match set up on the NEW GAME screen for a battle on this machine: the
// players' names, who plays each side, how many rounds, the landscape and the
// score so far. The battle reads the names through TankDisplayName and reports
// each round's winner here; the game-over screen reads the score.
//
// Two small files beside the settings file keep what the player expects to
// find again, each replaced whole (a new file renamed over the old one):
//
//   Game_Players.txt    player1 Alice          names typed on the NEW GAME screen
//                       player2 Bob            and in the main menu's name box;
//                       online Carol           a missing line is an empty name
//   Game_Record.txt     wins 3 Alice           this machine's wins, one line per
//                       wins 1 CPU (HARD)      name (the name is the rest of the line)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/state_manager.h"

constexpr const char* PlayersFileName = "Game_Players.txt";
constexpr const char* RecordFileName = "Game_Record.txt";
constexpr int MatchPlayers = 2;
constexpr int RoundChoiceCount = 3;
// Rounds a player must win for each choice: one round, best of 3, best of 5.
constexpr int32_t RoundsToWinChoices[RoundChoiceCount] = {1, 2, 3};
constexpr size_t RecordShownNames = 5;  // names the game-over screen lists

// Process-wide. The NEW GAME screen fills it before the first round; the
// score is reset by StartMatch and by a rematch, and kept between rounds.
struct MatchSetup {
    std::string names[MatchPlayers];     // empty: "Player 1" / "Player 2"
    std::string onlineName = "Player";   // the main menu's name box
    int32_t roundsToWin = 1;             // 1, 2 or 3 (1 round, best of 3, best of 5)
    bool randomLandscape = true;         // a fresh seed for every round
    uint32_t landscapeSeed = 0;          // the chosen landscape, when not random
    int32_t score[MatchPlayers] = {0, 0};  // rounds won in this match
    int32_t roundsPlayed = 0;
    int32_t lastRoundWinner = -1;        // tank index of the last round's winner; -1 none yet
    bool roundPending = false;           // the NEW GAME screen shows the next round's card, not the form
};

extern MatchSetup matchSetup;

// One player's name and wins in this machine's record.
struct RecordEntry {
    std::string name;
    int32_t wins = 0;
};

// The name a person playing tank index shows in the battle: the typed one,
// else "Player 1" or "Player 2".
std::string LocalPlayerName(int32_t index);
// A name was typed for tank index.
bool HasLocalName(int32_t index);

// A new match: score cleared. The round's seed comes from NextRoundSeed.
void StartMatch();
// The master seed of the next round: the chosen landscape, else a fresh
// draw seeded by the clock.
uint32_t NextRoundSeed();
// A landscape seed drawn for the player (not shared with any peer), at
// most five digits so it is easy to note and type again.
uint32_t RollLandscapeSeed();
// Counts a finished round for the winner's side; when it decides the match,
// the winner's name gains a win in this machine's record.
void RecordRoundWinner(int32_t winner, const std::string& winnerName);
// A player has won enough rounds; false before the first round ends.
bool MatchDecided();

// The names file: read at start-up, written when a name changes.
std::string PlayersFilePath();
void LoadPlayerNames();
void SavePlayerNames();
std::string PlayerNamesText(const MatchSetup& setup);
void ReadPlayerNamesText(const std::string& text, MatchSetup* setup);

// The wins record, most wins first (ties by name): read from its file on
// first use, then kept up to date by RecordRoundWinner.
const std::vector<RecordEntry>& WinRecord();
std::string RecordFilePath();
std::vector<RecordEntry> LoadWinRecord();
std::string WinRecordText(const std::vector<RecordEntry>& record);
std::vector<RecordEntry> ReadWinRecordText(const std::string& text);
// Adds one win for name (a new line when the name is new) and returns the
// whole record, sorted.
std::vector<RecordEntry> AddWin(std::vector<RecordEntry> record, const std::string& name);
