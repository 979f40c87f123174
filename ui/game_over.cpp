// The game-over screen.
#include "ui/game_over.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "battle/battle_state.h"
#include "battle/terrain.h"
#include "engine/engine.h"
#include "net/leaderboard.h"
#include "net/net_client.h"

namespace {

// One of the two outcomes: its texts, the overlay tint and the text colour c
// of the title, the winner line, the divider and the leaderboard highlight.
struct GameOverOutcome {
    const char* title;
    const char* subtitle;
    float overlay[4];  // multiply colour (r, g, b, opacity) of the window-sized quad
    float text[3];     // c
};

constexpr GameOverOutcome VictoryOutcome = {
    "~ VICTORY ~", "OUTSTANDING COMMANDER!", {0.0f, 0.08f, 0.0f, 0.78f}, {0.4f, 1.0f, 0.4f}};
constexpr GameOverOutcome DefeatOutcome = {
    "~ DEFEAT ~", "BETTER LUCK NEXT TIME...", {0.1f, 0.0f, 0.0f, 0.72f}, {1.0f, 0.25f, 0.25f}};

constexpr const char* Divider = "- - - - - - - - - - - - - - -";
constexpr float DividerX = -0.1305f;
constexpr const char* ReturnPrompt = "Press ENTER or ESC to return to menu";
constexpr float ReturnPromptX = -0.16848f;
constexpr float PromptScale = 0.52f;

void PrintCentred(const char* text, size_t length, float y, float scale, float r, float g, float b, float a) {
    OBGfxPrint(smallFont, text, CentredPrintX(length, scale), y, scale, r, g, b, a);
}

// The window-sized quad; dirtSquareMesh's brown vertices times the tint give
// an almost black overlay with a faint green or red cast.
void DrawOverlay(const GameOverOutcome& outcome) {
    if (!dirtSquareMesh) {
        return;
    }
    OBGfxSetRenderMode(1);
    OBGfxSetBlendMode(1);
    OBGfxSetColorToAdd(0.0f, 0.0f, 0.0f, 0.0f);
    OBGfxSetColorToMultiply(outcome.overlay[0], outcome.overlay[1], outcome.overlay[2], outcome.overlay[3]);
    OBMtx33 transform;
    OBMtx33Scale(&transform, static_cast<float>(OBGfxGetWindowWidth()), static_cast<float>(OBGfxGetWindowHeight()));
    OBGfxSetTransform(transform);
    OBGfxMeshDraw(dirtSquareMesh, 3);
    OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
    OBGfxSetColorToAdd(0.0f, 0.0f, 0.0f, 0.0f);
}

}  // namespace

float CentredPrintX(size_t characters, float scale) {
    return -(static_cast<float>(characters) * PrintCharacterWidth * scale) / 2.0f;
}

const char* GameOverPrompt(float t, char* buffer, size_t size) {
    if (t < GameOverPromptDelay) {
        if (size == 0) {
            return nullptr;
        }
        // Whole seconds left, rounded up: 5 at the start, 1 in the last second.
        const float left = GameOverPromptDelay - (t > 0.0f ? t : 0.0f);
        std::snprintf(buffer, size, "Returning in %d...", static_cast<int>(std::ceil(left)));
        return buffer;
    }
    // Half a second on, half a second off, starting visible.
    const double halfSeconds = std::floor(2.0 * static_cast<double>(t));
    return std::fmod(halfSeconds, 2.0) == 0.0 ? ReturnPrompt : nullptr;
}

void DrawGameOverScreen() {
    if (!battle.gameOver || smallFont < 0) {
        return;
    }
    const bool online = BattleIsOnline();
    const GameOverOutcome& outcome = localVictory ? VictoryOutcome : DefeatOutcome;
    const float* c = outcome.text;

    DrawOverlay(outcome);

    PrintCentred(outcome.title, std::strlen(outcome.title), 0.78f, 0.72f, c[0], c[1], c[2], 1.0f);
    PrintCentred(winnerText.c_str(), winnerText.size(), 0.58f, 0.95f, c[0], c[1], c[2], 1.0f);
    PrintCentred(outcome.subtitle, std::strlen(outcome.subtitle), 0.42f, 0.52f, 1.0f, 1.0f, 1.0f, 0.85f);
    OBGfxPrint(smallFont, Divider, DividerX, 0.3f, 0.5f, c[0], c[1], c[2], 0.5f);

    float promptY = -0.3f;
    if (online) {
        DrawLeaderboardPanel(smallFont, 0.18f, 0.105f, 0.58f, c[0], c[1], c[2], netClient->localName);
        promptY = -0.78f;
    }

    char countdown[GameOverPromptBufferSize];
    const char* prompt = GameOverPrompt(gameOverTimer, countdown, sizeof countdown);
    if (prompt == countdown) {
        PrintCentred(prompt, std::strlen(prompt), promptY, PromptScale, 0.55f, 0.55f, 0.55f, 1.0f);
    } else if (prompt) {
        OBGfxPrint(smallFont, prompt, ReturnPromptX, promptY, PromptScale, 0.8f, 0.8f, 0.8f, 1.0f);
    }
}
