// The game-over screen: a full-window tinted overlay that announces victory
// or defeat, names the winner, shows the server's top five in an online game
// and tells the player how to get back to the menu. Drawn every frame by the
// battle Draw while gameOver is set, camera at the origin; the keys that
// leave it belong to the battle update.
#pragma once

#include <cstddef>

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
