// The battle frame's layer order, the game-over screen and the network
// status panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/match_setup.h"
#include "app/opponent.h"
#include "app/shared_assets.h"
#include "app/state_manager.h"
#include "battle/battle_state.h"
#include "battle/cpu_player.h"
#include "battle/tank.h"
#include "battle/terrain.h"
#include "engine/engine.h"
#include "net/net_client.h"
#include "screens/battle_draw.h"
#include "ui/game_over.h"
#include "ui/hud.h"
#include "ui/net_overlay.h"
#include "ui_test_support.h"

namespace {

class Overlays : public ::testing::Test {
protected:
    void SetUp() override { ResetBattleForTest(); }
    void TearDown() override {
        ResetBattleForTest();
        netClient = nullptr;
    }

    std::vector<uint8_t> DrawFrame(float r, float g, float b) {
        StartFrame(r, g, b);
        DrawBattleFrame();
        return OBGfxReadPixels();
    }
};

TEST_F(Overlays, GameOverHidesTheHud) {
    ASSERT_TRUE(TestEngineDrawing());
    animationClock = 3.1415927f / 6.0f;  // FIRE face at full red
    const Rgb playing = WorldPixel(DrawFrame(0.3f, 0.3f, 0.3f), 510.0f, -430.0f);
    EXPECT_GT(playing.r, 245);
    EXPECT_LT(playing.g, 10);

    battle.gameOver = true;
    gameOverTimer = 1.0f;
    const Rgb over = WorldPixel(DrawFrame(0.3f, 0.3f, 0.3f), 510.0f, -430.0f);
    EXPECT_LT(over.r, 90) << "no FIRE button once the battle is decided";
}

// Offline the screen says DEFEAT (red cast) only when the computer beat a
// person; a person's win, a hot-seat game and computer against computer are
// victories (green cast).
TEST_F(Overlays, GameOverOverlayIsTintedByTheOutcome) {
    ASSERT_TRUE(TestEngineDrawing());
    battle.gameOver = true;
    gameOverTimer = 1.0f;
    localVictory = true;  // always offline
    struct Case {
        const char* name;
        int32_t player1, player2;  // CpuLevel of each side
        int32_t winner;
        bool greenCast;
    };
    const Case cases[] = {
        {"computer beat a person", CpuNone, CpuHard, 1, false},
        {"person beat the computer", CpuNone, CpuHard, 0, true},
        {"computer as player 1 beat a person", CpuEasy, CpuNone, 0, false},
        {"hot seat", CpuNone, CpuNone, 1, true},
        {"computer against computer", CpuEasy, CpuHard, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpuPlayer1Choice = c.player1;
        cpuOpponentChoice = c.player2;
        StartCpuPlayers(false, 1);
        matchSetup.lastRoundWinner = c.winner;
        EXPECT_EQ(ComputerBeatPerson(), !c.greenCast);
        StartFrame(0.5f, 0.5f, 0.5f);
        DrawGameOverScreen();
        const std::vector<uint8_t> picture = OBGfxReadPixels();
        // Corners of the window, away from every text line.
        for (const auto& point : {std::pair{-780.0f, 430.0f}, std::pair{780.0f, -430.0f}}) {
            const Rgb p = WorldPixel(picture, point.first, point.second);
            EXPECT_LT(p.r + p.g + p.b, 3 * 50) << "grey dimmed almost to black";
            const int cast = c.greenCast ? p.g - p.r : p.r - p.g;
            EXPECT_GE(cast, 3) << p.r << " " << p.g << " " << p.b;
            EXPECT_LE(p.b, std::min(p.r, p.g));
        }
    }
    StopCpuPlayers();
    cpuPlayer1Choice = CpuNone;
    cpuOpponentChoice = CpuNone;
    matchSetup = MatchSetup{};
}

// Where the game-over screen leads offline: nowhere before the delay; between
// the rounds of a match Enter goes to the next round's card and Esc to the
// menu; once the match is decided, R starts it again from 0 - 0 and Enter
// or Esc return to the menu.
TEST(GameOverChoice, RoundsRematchAndMenu) {
    struct Case {
        const char* name;
        int32_t scoreToWin;  // rounds the winner has; the match needs 2
        float timer;
        int key;
        int32_t next;
        bool roundPending;
    };
    const Case cases[] = {
        {"too early", 1, 4.9f, VK_Enter, -1, false},
        {"next round", 1, 5.0f, VK_Enter, NewGame, true},
        {"leave between rounds", 1, 5.0f, VK_Escape, MainMenu, false},
        {"no rematch between rounds", 1, 5.0f, 'R', -1, false},
        {"rematch", 2, 5.0f, 'R', NewGame, true},
        {"menu after the match", 2, 5.0f, VK_Enter, MainMenu, false},
        {"Esc after the match", 2, 5.0f, VK_Escape, MainMenu, false},
        {"rematch too early", 2, 1.0f, 'R', -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OBInputReset();
        matchSetup = MatchSetup{};
        matchSetup.roundsToWin = 2;
        matchSetup.score[0] = c.scoreToWin;
        gameOverTimer = c.timer;
        OBInputInjectKey(c.key, true);
        OBInputNewFrame();
        EXPECT_EQ(GameOverChoice(), c.next);
        EXPECT_EQ(matchSetup.roundPending, c.roundPending);
        if (c.key == 'R' && c.next == NewGame) {
            EXPECT_EQ(matchSetup.score[0], 0) << "a rematch starts from nothing";
        }
        OBInputInjectKey(c.key, false);
    }
    OBInputReset();
    matchSetup = MatchSetup{};
}

TEST_F(Overlays, GameOverDrawsNothingWithoutTheSmallFont) {
    ASSERT_TRUE(TestEngineDrawing());
    battle.gameOver = true;
    const int8_t font = smallFont;
    smallFont = -1;
    StartFrame(1.0f, 1.0f, 1.0f);
    DrawGameOverScreen();
    const std::vector<uint8_t> picture = OBGfxReadPixels();
    smallFont = font;
    const Rgb p = WorldPixel(picture, -700.0f, 300.0f);
    EXPECT_EQ(p.r + p.g + p.b, 3 * 255);
}

TEST(GameOverPromptText, CountsDownThenBlinks) {
    struct Case {
        float t;
        const char* text;  // null: nothing shown
    };
    const Case cases[] = {
        {0.0f, "Returning in 5..."},
        {0.3f, "Returning in 5..."},
        {1.0f, "Returning in 4..."},
        {2.5f, "Returning in 3..."},
        {4.9f, "Returning in 1..."},
        {5.0f, "Press ENTER or ESC to return to menu"},
        {5.2f, "Press ENTER or ESC to return to menu"},
        {5.6f, nullptr},
        {6.1f, "Press ENTER or ESC to return to menu"},
        {6.7f, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        char buffer[GameOverPromptBufferSize];
        const char* text = GameOverPrompt(c.t, buffer, sizeof buffer);
        if (!c.text) {
            EXPECT_EQ(text, nullptr);
        } else {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, c.text);
        }
    }
}

TEST(GameOverPromptText, CentringUsesTheCharacterWidth) {
    // "~ VICTORY ~" (11 characters) at scale 0.72.
    EXPECT_NEAR(CentredPrintX(11, 0.72f), -0.07128f, 1e-6f);
    EXPECT_FLOAT_EQ(CentredPrintX(0, 1.0f), 0.0f);
}

TEST_F(Overlays, NetStatusPanelOnlyWhileInARoom) {
    ASSERT_TRUE(TestEngineDrawing());
    NetClient client;
    const auto panelPixel = [&] {
        StartFrame(1.0f, 1.0f, 1.0f);
        DrawNetStatusOverlay();
        return WorldPixel(OBGfxReadPixels(), 690.0f, 425.0f);  // a corner of the panel clear of text
    };
    EXPECT_EQ(panelPixel().r, 255) << "single-player shows no panel";
    netClient = &client;
    client.inRoom = true;
    EXPECT_NEAR(panelPixel().r, 115, 6) << "black at 0.55 opacity over white";
    client.inRoom = false;  // the opponent left
    EXPECT_EQ(panelPixel().r, 255);
}

TEST(NetStatusLines, ValuesLineUpLongTextsAreCutAndTheAddressIsNotShown) {
    NetClient client;
    char lines[NetStatusLineCount][NetStatusLineSize];
    FormatNetStatusLines(client, lines);
    EXPECT_STREQ(lines[0], "OPP : Enemy");
    EXPECT_STREQ(lines[1], "ROOM: ");
    EXPECT_STREQ(lines[2], "ROLE: CLIENT");

    client.isHost = true;
    client.opponentName = "blue";
    client.opponentIp = "203.0.113.9";
    client.roomName = std::string(100, 'r');
    FormatNetStatusLines(client, lines);
    EXPECT_STREQ(lines[0], "OPP : blue");
    EXPECT_EQ(std::strlen(lines[1]), NetStatusLineChars);
    EXPECT_EQ(std::string(lines[1]), "ROOM: " + std::string(NetStatusLineChars - 6, 'r'));
    EXPECT_STREQ(lines[2], "ROLE: HOST");
    for (const auto& line : lines) {
        EXPECT_EQ(std::string(line).find("203.0.113"), std::string::npos) << line;
    }
}

TEST_F(Overlays, EscEndsTheShakeForTheRestOfTheFrame) {
    // An explosion's shake: the camera follows the new offset after the frame.
    screenShake.timer = 0.5f;
    screenShake.magnitude = 50.0f;
    StartFrame(0.0f, 0.0f, 0.0f);
    DrawBattleFrame();
    float x = 0.0f;
    float y = 0.0f;
    OBGfxGetCamPosition(&x, &y);
    EXPECT_FLOAT_EQ(x, screenShake.offsetX);
    EXPECT_FLOAT_EQ(y, screenShake.offsetY);
    EXPECT_LE(std::abs(x), 50.0f);
    EXPECT_LE(std::abs(y), 50.0f);
    EXPECT_FLOAT_EQ(screenShake.timer, 0.5f - frameTime);

    OBInputInjectKey(VK_Escape, true);
    StartFrame(0.0f, 0.0f, 0.0f);
    DrawBattleFrame();
    EXPECT_FLOAT_EQ(screenShake.timer, 0.0f);
    EXPECT_FLOAT_EQ(screenShake.offsetX, 0.0f);
    EXPECT_FLOAT_EQ(screenShake.offsetY, 0.0f);
    OBGfxGetCamPosition(&x, &y);
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(y, 0.0f);
}

TEST_F(Overlays, HudShowsTheLocalAngleOnlineAndTheCurrentOneOffline) {
    ASSERT_TRUE(TestEngineDrawing());
    battle.tanks[0].aimAngle = 45.0f * 0.017453292f;   // knob at the right end
    battle.tanks[1].aimAngle = -15.0f * 0.017453292f;  // knob at the left end
    battle.currentPlayer = 1;
    const auto rightEndLit = [&] {
        const Rgb p = WorldPixel(DrawFrame(0.0f, 0.0f, 0.0f), -185.0f, AngleSliderY);
        return p.b > 200;
    };
    EXPECT_FALSE(rightEndLit()) << "offline: the current player's angle";
    NetClient client;
    client.inRoom = true;
    client.isHost = true;
    netClient = &client;
    battle.localPlayer = 0;
    EXPECT_TRUE(rightEndLit()) << "online: the local tank's angle";
}

}  // namespace
// The three lines lie inside the panel, with the longest texts they may
// hold: outside the panel's 260 x 64 pixels (window x 1240..1499, rows
// 20..83) the picture keeps its background, and every line shows inside it.
TEST_F(Overlays, NetStatusTextStaysInsideItsPanel) {
    ASSERT_TRUE(TestEngineDrawing());
    NetClient client;
    netClient = &client;
    client.inRoom = true;
    client.opponentName = "WWWWWWWWWWWWWWWW";  // the widest name the relay lets through
    client.opponentIp = "255.255.255.255";
    client.roomName = std::string(40, 'R');    // longer than the panel: cut
    for (const bool host : {true, false}) {
        SCOPED_TRACE(host ? "host" : "client");
        client.isHost = host;
        StartFrame(1.0f, 1.0f, 1.0f);
        DrawNetStatusOverlay();
        const std::vector<uint8_t> picture = OBGfxReadPixels();
        int outside = 0;
        int lineInk[NetStatusLineCount] = {};
        for (int row = 0; row < 160; ++row) {
            for (int column = 1100; column < 1600; ++column) {
                const Rgb p = WindowPixel(picture, column, row);
                const bool inPanel = column >= 1240 && column < 1500 && row >= 20 && row < 84;
                if (!inPanel) {
                    outside += (p.r != 255 || p.g != 255 || p.b != 255) ? 1 : 0;
                } else if (p.r + p.g + p.b > 3 * 160) {
                    // Bright text over the dark panel, counted per 20-row band.
                    lineInk[std::min((row - 20) / 20, NetStatusLineCount - 1)] += 1;
                }
            }
        }
        EXPECT_EQ(outside, 0) << "pixels drawn outside the panel";
        for (int i = 0; i < NetStatusLineCount; ++i) {
            EXPECT_GT(lineInk[i], 40) << "line " << i + 1 << " is not in its place inside the panel";
        }
    }
}
