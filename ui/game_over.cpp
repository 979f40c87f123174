// The game-over screen.
#include "ui/game_over.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/match_setup.h"
#include "app/state_manager.h"
#include "battle/battle_state.h"
#include "battle/cpu_player.h"
#include "battle/terrain.h"
#include "engine/engine.h"
#include "net/leaderboard.h"
#include "net/net_client.h"
#include "ui/scene.h"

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
constexpr const char* NextRoundPrompt = "Press ENTER for the next round, ESC for the menu";
// The REMATCH button of a decided local match (world pixels, centre and size).
constexpr float RematchX = 0.0f;
constexpr float RematchY = -235.0f;
constexpr float RematchWidth = 260.0f;
constexpr float RematchHeight = 50.0f;
constexpr const char* RematchLabel = "[R] REMATCH";
constexpr float GameOverMarkInterval = 0.25f;  // seconds between the script marks
constexpr float RecordTop = 0.18f;    // print units: the local record's title
constexpr float RecordStep = 0.075f;
constexpr float RecordScale = 0.55f;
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

bool RematchOffered() {
    return !BattleIsOnline() && MatchDecided();
}

bool InsideRematch() {
    float worldX = 0.0f;
    float worldY = 0.0f;
    CursorInWorld(&worldX, &worldY);
    return worldX >= RematchX - RematchWidth / 2.0f && worldX <= RematchX + RematchWidth / 2.0f &&
           worldY >= RematchY - RematchHeight / 2.0f && worldY <= RematchY + RematchHeight / 2.0f;
}

// Offline: the match score under the winner when the match has more than
// one round, and this machine's wins per name where the online game shows
// the server's top five.
void DrawLocalResults(const float* c) {
    if (matchSetup.roundsToWin > 1) {
        char score[96];
        std::snprintf(score, sizeof score, "%s %d  -  %d %s", TankDisplayName(0).c_str(),
                      static_cast<int>(matchSetup.score[0]), static_cast<int>(matchSetup.score[1]),
                      TankDisplayName(1).c_str());
        PrintCentred(score, std::strlen(score), 0.5f, 0.55f, 1.0f, 1.0f, 1.0f, 1.0f);
    }
    if (!MatchDecided()) {
        return;
    }
    static const char title[] = "-- WINS ON THIS MACHINE --";
    PrintCentred(title, sizeof title - 1, RecordTop, RecordScale, c[0], c[1], c[2], 1.0f);
    const std::vector<RecordEntry>& record = WinRecord();
    float y = RecordTop - RecordStep;
    const std::string winner = TankDisplayName(matchSetup.lastRoundWinner);
    for (size_t i = 0; i < record.size() && i < RecordShownNames; ++i) {
        char row[64];
        std::snprintf(row, sizeof row, "%d.  %-16s  %d W", static_cast<int>(i + 1), record[i].name.c_str(),
                      static_cast<int>(record[i].wins));
        const bool own = record[i].name == winner;
        PrintCentred(row, std::strlen(row), y, RecordScale, own ? c[0] : 0.85f, own ? c[1] : 0.85f,
                     own ? c[2] : 0.85f, 1.0f);
        y -= RecordStep;
    }
}

void DrawRematchButton() {
    const bool hover = InsideRematch();
    DrawShadePanel(RematchWidth, RematchHeight, RematchX, RematchY, hover ? 0.9f : 0.6f, hover ? 0.8f : 0.55f, 0.2f,
                   1.0f);
    PrintCentred(RematchLabel, std::strlen(RematchLabel), (RematchY - 9.0f) / 450.0f, 0.7f, 1.0f, 1.0f, 1.0f, 1.0f);
}

}  // namespace

bool ComputerBeatPerson() {
    const int32_t winner = matchSetup.lastRoundWinner;
    return !BattleIsOnline() && winner >= 0 && ComputerPlaysTank(winner) && !ComputerPlaysTank(1 - winner);
}

int32_t GameOverChoice() {
    if (gameOverTimer < GameOverLeaveDelay) {
        return -1;
    }
    const bool enter = OBInputCheckTriggered(VK_Enter) || PadActionPressed(PadAction::Choose);
    const bool leave = LeavePressed();
    if (BattleIsOnline()) {
        return enter || leave ? MainMenu : -1;
    }
    // Offline, from the frame the screen takes answers on, four times a
    // second, the input script's marks "gameover" and "play" (the latter is
    // also raised with each playable turn), so a script that plays turn after
    // turn runs on to its end once the battle is decided. Online the settled
    // result raises its own marks.
    const float before = gameOverTimer - frameTime - GameOverLeaveDelay;
    const float now = gameOverTimer - GameOverLeaveDelay;
    if (before < 0.0f || std::floor(before / GameOverMarkInterval) != std::floor(now / GameOverMarkInterval)) {
        OBInputScriptMark("gameover");
        OBInputScriptMark("play");
    }
    if (!MatchDecided()) {
        if (enter) {
            matchSetup.roundPending = true;
            return NewGame;
        }
        return leave ? MainMenu : -1;
    }
    if (OBInputCheckTriggered('R') || PadActionPressed(PadAction::Jump) ||
        (OBInputCheckTriggered(VK_MouseLeft) && InsideRematch())) {
        std::printf("[Match] Rematch\n");
        StartMatch();
        matchSetup.roundPending = true;
        return NewGame;
    }
    return enter || leave ? MainMenu : -1;
}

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
    const bool defeat = online ? !localVictory : ComputerBeatPerson();
    const GameOverOutcome& outcome = defeat ? DefeatOutcome : VictoryOutcome;
    const float* c = outcome.text;

    DrawOverlay(outcome);

    PrintCentred(outcome.title, std::strlen(outcome.title), 0.78f, 0.72f, c[0], c[1], c[2], 1.0f);
    PrintCentred(winnerText.c_str(), winnerText.size(), 0.58f, 0.95f, c[0], c[1], c[2], 1.0f);
    PrintCentred(outcome.subtitle, std::strlen(outcome.subtitle), 0.42f, 0.52f, 1.0f, 1.0f, 1.0f, 0.85f);
    OBGfxPrint(smallFont, Divider, DividerX, 0.3f, 0.5f, c[0], c[1], c[2], 0.5f);

    float promptY = -0.78f;
    if (online) {
        DrawLeaderboardPanel(smallFont, 0.18f, 0.105f, 0.58f, c[0], c[1], c[2], netClient->localName);
    } else {
        DrawLocalResults(c);
    }

    char countdown[GameOverPromptBufferSize];
    const char* prompt = GameOverPrompt(gameOverTimer, countdown, sizeof countdown);
    if (prompt == countdown) {
        PrintCentred(prompt, std::strlen(prompt), promptY, PromptScale, 0.55f, 0.55f, 0.55f, 1.0f);
        return;
    }
    if (!online && !MatchDecided()) {
        if (prompt) {
            PrintCentred(NextRoundPrompt, std::strlen(NextRoundPrompt), promptY, PromptScale, 0.8f, 0.8f, 0.8f, 1.0f);
        }
        return;
    }
    if (RematchOffered()) {
        DrawRematchButton();
    }
    if (prompt) {
        OBGfxPrint(smallFont, prompt, ReturnPromptX, promptY, PromptScale, 0.8f, 0.8f, 0.8f, 1.0f);
    }
}
