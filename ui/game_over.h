// The game-over screen: a full-window tinted overlay that announces victory
// or defeat, names the winner, shows the server's top five in an online game
// (offline: the match score and this machine's wins per name) and tells the
// player how to go on. Drawn every frame by the battle Draw while gameOver is
// set, camera at the origin; the battle update asks GameOverChoice where to go.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr float GameOverPromptDelay = 5.0f;   // seconds before Enter or Esc is accepted
constexpr int GameOverPromptBufferSize = 32;  // bytes for the countdown text
constexpr float PrintCharacterWidth = 0.018f; // print units per character at scale 1

// Nothing unless gameOver is set and smallFont is valid.
void DrawGameOverScreen();

// The prompt line for gameOverTimer t (seconds): before the delay the
// countdown "Returning in N..." (N from 5 down to 1), formatted into buffer,
// which is returned; afterwards the blinking "Press ENTER or ESC to return
// to menu" while the integer part of 2t is even, else null (nothing shown).
const char* GameOverPrompt(float t, char* buffer, size_t size);

// Print x that centres a line of the given length at the given scale on x = 0.
float CentredPrintX(size_t characters, float scale);

// Offline, a person lost to the computer: the screen says DEFEAT.
bool ComputerBeatPerson();

// The player's choice on the game-over screen, once the delay has passed:
// the state to switch to, or -1 to stay. Online, Enter or Esc return to the
// main menu. Offline between the rounds of a match, Enter goes on to the next
// round's card and Esc to the menu; once the match is decided, R, the
// pad's north button or a click on REMATCH start the same match again.
// Offline, from the first frame it answers, it raises the input script's
// marks "gameover" and "play" four times a second.
int32_t GameOverChoice();
