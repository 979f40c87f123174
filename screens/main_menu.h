// The MainMenu screen: the start-up logo (once per run), the title, six
// buttons, the name box for online play and the lobby that finds an
// opponent, counts down and launches both machines into the battle. Esc on
// the buttons asks before quitting; START GAME opens the NEW GAME screen.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine.h"

enum LobbyState : int32_t {
    MenuButtons = 0,
    MenuSearching = 1,
    MenuCountdown = 2,
    MenuToSettings = 3,
    MenuToCredits = 4,
};

constexpr int MenuButtonCount = 6;
constexpr size_t MaxNameLength = 16;     // no letter or digit is added from this length on
constexpr float SplashSeconds = 2.0f;    // the logo: 1 s at full opacity, then fading; a press skips it
constexpr float NoticeSeconds = 2.0f;    // the lobby freeze after a broken search; its notice stays until a key or click
constexpr int32_t CountdownStart = 3;    // seconds shown by the lobby countdown
constexpr float LaunchWaitSeconds = 10.0f;  // the launch handshake gives up after this long

// The menu's process-wide record. Fields marked "Init" are reset each time
// the menu is entered; the others keep their values for the whole run.
struct MainMenuState {
    int32_t lobbyState = MenuButtons;    // Init: MenuButtons
    int32_t menuSelection = 0;           // Init: 0; highlighted button 0..5, -1 none
    float lastMenuPointerX = 0.0f;       // world pixels, pointer of the previous frame
    float lastMenuPointerY = 0.0f;
    std::string menuPlayerName = "Player";  // the name typed in the name box
    bool nameBoxFocused = false;         // Init: false; the box takes key presses
    float caretTimer = 0.0f;             // Init: 0; seconds since the box got focus
    bool splashShown = false;            // the logo has been shown in this run
    bool splashActive = false;           // set by the first Init only; the logo is on screen
    float splashTimer = 0.0f;            // Init: 0; seconds the logo has been shown
    float splashOpacity = 1.0f;          // Init: 1
    bool randomRoomRequested = false;    // Init: false; a room was hosted after NO_ROOM in this search
    int32_t countdownValue = CountdownStart;  // seconds left in the countdown
    float countdownTimer = 0.0f;         // seconds since the value last dropped
    bool countdownRunning = false;       // the countdown ticks
    bool awaitingLaunch = false;         // LAUNCH_READY sent, waiting for the peer
    bool abortAfterCountdown = false;    // Init: false; the opponent left during the countdown
    bool abortServerLost = false;        // Init: false; ... because the relay was lost
    float launchWaitTimer = 0.0f;        // seconds LAUNCH_READY has waited for its answer
    bool lobbyResetPending = false;      // the lobby is frozen after the opponent left
    float noticeTimer = 0.0f;            // Init: 0; seconds, for the freeze
    bool serverUnreachable = false;      // the notice: the relay never answered the search
    bool quitConfirmOpen = false;        // Init: false; "QUIT KRATERRA?" is asked
};

extern MainMenuState mainMenu;

// Resources the menu makes in Load and releases in Free; empty slots are
// null or -1.
struct MainMenuResources {
    OBTexture splashLogoTexture = nullptr;  // "Assets/velmoralogo.png"
    OBTexture menuTankTexture = nullptr;    // "Assets/tank.png"
    OBMesh menuSquareMesh = nullptr;        // white square of side 1
    int8_t menuFont = -1;                   // 20 px
    int8_t menuTitleFont = -1;              // 128 px
};

extern MainMenuResources mainMenuResources;

void MainMenuLoad();
void MainMenuInit();
void MainMenuUpdate();
void MainMenuDraw();
// Also run once more by the program's shut-down, whatever state is current.
void MainMenuFree();
void MainMenuUnload();

void DrawMenuButtons();
void DrawNameBox();
