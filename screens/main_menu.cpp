/*
 * Runs the main menu screen: a one-time splash logo, then a buttons screen with a name box and a
 * quit question, then the online lobby's search, countdown and launch wait. All of it shares the
 * `mainMenu` state, whose `lobbyState` picks both the update step in MainMenuUpdate and the
 * picture in MainMenuDraw. Flags raised by the network client (opponent joined or left, READY,
 * launch confirmed, server lost) are atomics read with `exchange(false)`, so each event is handled
 * once. A broken lobby freezes the menu for NoticeSeconds, then returns to the buttons with a
 * notice that stays until the next key or click.
 */
#include "screens/main_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/controls.h"
#include "app/match_setup.h"
#include "app/opponent.h"
#include "app/paths.h"
#include "app/settings.h"
#include "app/shared_assets.h"
#include "app/state_manager.h"
#include "battle/battle_state.h"
#include "net/net_client.h"
#include "screens/name_entry.h"
#include "screens/screen_draw.h"

// Persists across screen switches; MainMenuInit resets most fields on each entry, but
// `splashShown` is only ever set, so the splash runs once per run of the program.
MainMenuState mainMenu;
// Filled by MainMenuLoad and released by MainMenuFree; an empty slot is nullptr for textures and
// meshes and -1 for fonts, which the draw code checks before use.
MainMenuResources mainMenuResources;

namespace {

// ------------------------------------------------------------- layout --

struct MenuButton {
    // One row of menuButtonTable: the label drawn on the button, its vertical centre, and the
    // function UpdateButtons calls when the button is chosen.
    const char* label;
    float centreY;  // world pixels; the hover zone is centreY +- 30
    void (*action)();
};

// The button column's centre in world pixels; DrawMenuButtons divides it by half the window width
// to place labels in print units, e.g. -450 / 800 = -0.5625 in a 1600-pixel-wide window.
constexpr float ButtonCentreX = -450.0f;
constexpr float ButtonWidth = 300.0f;
constexpr float ButtonHeight = 60.0f;
constexpr float HighlightScale = 1.2f;
// HoverLeft and HoverRight are ButtonCentreX -+ ButtonWidth / 2, the unscaled button; the hover
// zone does not grow when HighlightScale enlarges the selected button.
constexpr float HoverLeft = -600.0f;
constexpr float HoverRight = -300.0f;

// The name box's click zone, edges included (world pixels).
constexpr float NameBoxLeft = 120.0f;
// These edges match the box DrawNameBox draws: centre 280 with width 320 gives 120..440, centre 50
// with height 50 gives 25..75.
constexpr float NameBoxRight = 440.0f;
constexpr float NameBoxBottom = 25.0f;
constexpr float NameBoxTop = 75.0f;

// The lobby's CANCEL text, tested on raw cursor pixels (y down).
constexpr int CancelLeft = 75;
// Compared with OBInputGetCursorPosition as it comes, without converting to world pixels as the
// other hit tests do.
constexpr int CancelRight = 230;
constexpr int CancelTop = 820;
constexpr int CancelBottom = 860;

// RGBA gold shared by the selected button, the title, the name text, the quit panel's rim and the
// countdown digit.
const float Gold[4] = {1.0f, 0.9f, 0.3f, 1.0f};

// The lobby's texts (print units).
constexpr const char* SearchingTitle = "SEARCHING FOR PLAYERS 1/2...";
constexpr const char* OpponentFoundTitle = "OPPONENT FOUND 2/2";
constexpr const char* LobbyTip = "TIP: Break terrain to aim at your enemies better";
constexpr const char* OpponentLeftText = "Opponent left the game.";
constexpr const char* ServerLostText = "Connection to server lost";
constexpr const char* UnreachablePrefix = "Cannot reach the server at ";
// The notice on the buttons screen: right of the buttons and below the name
// box, where it covers nothing (world pixels; left end and text bottom).
constexpr float NoticeX = -200.0f;
constexpr float NoticeY = -70.0f;
constexpr float NoticeScale = 0.8f;
// The quit question's panel and its two answers (world pixels).
constexpr float QuitPanelWidth = 560.0f;
// The panel and both answers are centred on the window origin; the answers sit 130 pixels left and
// right of centre.
constexpr float QuitPanelHeight = 220.0f;
constexpr float QuitAnswerY = -40.0f;
constexpr float QuitAnswerWidth = 200.0f;
constexpr float QuitAnswerHeight = 56.0f;
constexpr float QuitYesX = -130.0f;
constexpr float QuitNoX = 130.0f;
constexpr float LobbyTitleY = 0.65f;
// Used by LobbyTitleX; at this width the 28-character searching title starts at -28 * 0.046875 / 2
// = -0.65625.
constexpr float LobbyTitleCharWidth = 0.046875f;  // per character at the title's scale, for centring
constexpr float SearchingTipY = -0.35f;
constexpr float CountdownTipY = -0.8f;            // below the digit, which ends at -0.65

// Left end of a lobby title centred on the window.
float LobbyTitleX(const char* title) {
    // Half of the title's estimated width, negated, so the text's middle lands on x = 0.
    return -static_cast<float>(std::strlen(title)) * LobbyTitleCharWidth / 2.0f;
}

// ---------------------------------------------------------- button actions --

// START GAME leads to the NEW GAME screen, which starts the battle.
void OpenNewGame() {
    // Cleared before the screen switch, so NEW GAME is entered with no round pending.
    matchSetup.roundPending = false;
    nextState = NewGame;
}

void StartMultiplayer() {
    // An empty name falls back to "Player"; without a network client the function stops here and
    // the lobby stays on the buttons screen.
    if (mainMenu.menuPlayerName.empty()) {
        mainMenu.menuPlayerName = "Player";
    }
    if (!netClient) {
        return;
    }
    netClient->localName = mainMenu.menuPlayerName;
    // The name is written to disk only when it differs from the stored online name, so repeated
    // searches with the same name do not save again.
    if (matchSetup.onlineName != mainMenu.menuPlayerName) {
        matchSetup.onlineName = mainMenu.menuPlayerName;
        SavePlayerNames();
    }
    std::printf("[Menu] Multiplayer with name: %s\n", mainMenu.menuPlayerName.c_str());
    JoinRoom("ANY");
    // The searcher starts as player 1, the joiner; UpdateSearching switches it to 0 if this client
    // ends up hosting.
    battle.currentPlayer = 1;
    mainMenu.lobbyState = MenuSearching;
}

void OpenTutorial() {
    nextState = Tutorial;
}

void OpenCredits() {
    // The transitional lobby state makes MainMenuUpdate's switch do nothing until the screen
    // change takes effect.
    mainMenu.lobbyState = MenuToCredits;
    nextState = Credits;
}

void OpenSettings() {
    mainMenu.lobbyState = MenuToSettings;
    nextState = Settings;
}

void QuitGame() {
    nextState = Quit;
}

// Table order is the top-to-bottom order on screen (centres fall by 100 pixels from 150 to -350)
// and the order the Up and Down keys step through.
const MenuButton menuButtonTable[MenuButtonCount] = {
    {"START GAME", 150.0f, OpenNewGame}, {"MULTIPLAYER", 50.0f, StartMultiplayer},
    {"HOW TO PLAY", -50.0f, OpenTutorial},     {"CREDITS", -150.0f, OpenCredits},
    {"SETTINGS", -250.0f, OpenSettings},        {"EXIT", -350.0f, QuitGame},
};

// ------------------------------------------------------------- helpers --

int HoveredButton(float x, float y) {
    // The column test comes first: outside the button column no button is hovered, whatever the
    // height.
    if (x < HoverLeft || x > HoverRight) {
        return -1;
    }
    for (int i = 0; i < MenuButtonCount; ++i) {
        const float centreY = menuButtonTable[i].centreY;
        // With centres 100 apart and a height of 60 the zones never overlap and leave 40-pixel
        // gaps; e.g. y = 100 misses START GAME (120..180) and MULTIPLAYER (20..80) and yields -1.
        if (y >= centreY - ButtonHeight / 2.0f && y <= centreY + ButtonHeight / 2.0f) {
            return i;
        }
    }
    return -1;
}

bool InsideNameBox(float x, float y) {
    return x >= NameBoxLeft && x <= NameBoxRight && y >= NameBoxBottom && y <= NameBoxTop;
}

bool ClientInRoomByName() {
    // Requires a non-null netClient; roomName is read under roomLock, the mutex that guards it.
    std::lock_guard<std::mutex> lock(netClient->roomLock);
    return !netClient->roomName.empty();
}

void DestroyFont(int8_t* slot) {
    // Each release helper clears its slot after releasing it, so a second call, or Load running
    // after an earlier Load, never releases the same handle twice.
    if (*slot != -1) {
        OBGfxDestroyFont(*slot);
        *slot = -1;
    }
}

void UnloadTexture(OBTexture* slot) {
    if (*slot) {
        OBGfxTextureUnload(*slot);
        *slot = nullptr;
    }
}

void FreeMesh(OBMesh* slot) {
    if (*slot) {
        OBGfxMeshFree(*slot);
        *slot = nullptr;
    }
}

OBMesh BuildMenuSquareMesh() {
    // A unit square centred on the origin, built from two white triangles, so the colour set to
    // multiply gives its colour and DrawMeshAt scales it to any width and height.
    const uint32_t white = 0xFFFFFFFF;
    OBGfxMeshStart();
    OBGfxTriAdd(-0.5f, -0.5f, white, 0.0f, 0.0f, 0.5f, -0.5f, white, 0.0f, 0.0f, 0.5f, 0.5f, white, 0.0f, 0.0f);
    OBGfxTriAdd(-0.5f, -0.5f, white, 0.0f, 0.0f, 0.5f, 0.5f, white, 0.0f, 0.0f, -0.5f, 0.5f, white, 0.0f, 0.0f);
    return OBGfxMeshEnd();
}

// -------------------------------------------------------------- update --

// Any key, click or pad button that went down this frame.
bool AnyPress() {
    if (OBInputTypedKeyCount() > 0) {
        return true;
    }
    // Every physical pad button counts here, not only the mapped pad actions.
    for (int button = 0; button < OBPadPhysicalButtonCount; ++button) {
        if (OBInputPadCheckTriggered(button)) {
            return true;
        }
    }
    return false;
}

// The logo shows for SplashSeconds unless a press ends it sooner; that press
// does nothing else.
void UpdateSplash(float dt) {
    mainMenu.splashTimer += dt;
    // Full opacity for the first second; after that the opacity equals the time left until
    // SplashSeconds, so it falls linearly and reaches 0 just as the splash ends. Ending resets the
    // timer and opacity for any later use.
    if (mainMenu.splashTimer >= SplashSeconds || AnyPress()) {
        mainMenu.splashOpacity = 1.0f;
        mainMenu.splashActive = false;
        mainMenu.splashTimer = 0.0f;
    } else if (mainMenu.splashTimer < 1.0f) {
        mainMenu.splashOpacity = 1.0f;
    } else {
        mainMenu.splashOpacity = SplashSeconds - mainMenu.splashTimer;
    }
}

void ResetCountdown() {
    // Leaves abortAfterCountdown and abortServerLost untouched; callers that need them cleared do
    // it themselves.
    mainMenu.countdownValue = CountdownStart;
    mainMenu.countdownTimer = 0.0f;
    mainMenu.countdownRunning = false;
    mainMenu.awaitingLaunch = false;
    mainMenu.launchWaitTimer = 0.0f;
}

// Declared ahead because BreakLobby logs the notice text, which is defined further down.
std::string NoticeText();

// Leaves the room and freezes the lobby for the notice; serverLost picks
// "Connection to server lost" over "Opponent left the game.".
void BreakLobby(bool serverLost) {
    if (netClient) {
        LeaveRoom();
    }
    mainMenu.randomRoomRequested = false;
    ResetCountdown();
    // This flag shows the notice on both the frozen lobby screen and, afterwards, the buttons
    // screen, until ClearNotice lowers it.
    opponentLeftNotice = true;
    serverLostNotice = serverLost;
    // Nothing ever came back from the relay in this search: it was never
    // reached, which is not the same as losing it.
    mainMenu.serverUnreachable = serverLost && netClient && !netClient->serverHeard.load();
    // Starts the freeze handled by UpdateLobbyFreeze, which holds the menu for NoticeSeconds
    // before returning to the buttons.
    mainMenu.lobbyResetPending = true;
    mainMenu.noticeTimer = 0.0f;
    std::printf("[Menu] Notice: %s\n", NoticeText().c_str());
    OBInputScriptMark("lobby:notice");
}

// The relay was lost (silent, or it forgot our room), as opposed to the opponent.
bool TakeServerLost() {
    // exchange(false) reads and clears the flag in one step, so one loss is reported once; without
    // a client the result is false.
    return netClient && netClient->serverLost.exchange(false);
}

// The freeze after a broken lobby; true while it holds the menu.
bool UpdateLobbyFreeze(float dt) {
    if (!mainMenu.lobbyResetPending) {
        return false;
    }
    mainMenu.noticeTimer += dt;
    // When the freeze ends the lobby returns to the buttons, but opponentLeftNotice stays raised,
    // so the buttons screen keeps the notice until a key or click.
    if (mainMenu.noticeTimer >= NoticeSeconds) {
        ResetCountdown();
        mainMenu.lobbyResetPending = false;
        mainMenu.lobbyState = MenuButtons;
        mainMenu.noticeTimer = 0.0f;
    }
    return true;
}

// The opponent left while searching or counting down. While LAUNCH_READY
// waits for its answer the launch step handles the departure itself, so the
// lobby cannot wait for a launch that will never be confirmed. True when the
// rest of the frame is skipped.
bool HandleOpponentGone() {
    const int32_t state = mainMenu.lobbyState;
    // Only the search and the running countdown react here; the launch wait consumes opponentLeft
    // itself in UpdateLaunchWait.
    if (!netClient || (state != MenuSearching && state != MenuCountdown) || mainMenu.awaitingLaunch) {
        return false;
    }
    if (!netClient->opponentLeft.exchange(false)) {
        return false;
    }
    // During the countdown the departure is deferred: the countdown keeps running and
    // UpdateCountdown breaks the lobby at zero instead of sending LAUNCH_READY. The server-lost
    // flag is taken now so that it is not left set for later.
    if (state == MenuCountdown) {
        mainMenu.abortAfterCountdown = true;
        mainMenu.abortServerLost = TakeServerLost();
        return false;
    }
    const bool serverLost = TakeServerLost();
    BreakLobby(serverLost);
    // BreakLobby has just decided whether the relay was never heard, so that case is logged before
    // lost-versus-left.
    if (mainMenu.serverUnreachable) {
        std::printf("[Menu] The server never answered during lobby.\n");
    } else {
        std::printf(serverLost ? "[Menu] Connection to server lost during lobby.\n"
                               : "[Menu] Opponent disconnected during lobby.\n");
    }
    return true;
}

// Characters are added only while the name is short of the limit, because
// the relay refuses names longer than 16 bytes and such a player would wait
// in the lobby forever.
void EditName(float dt) {
    // The caret's blink in DrawNameBox is driven by this timer.
    mainMenu.caretTimer += dt;
    // A true return ends the edit: an emptied name becomes "Player" and the box loses focus, so
    // the buttons take input again from the next frame.
    if (EditTypedName(&mainMenu.menuPlayerName, MaxNameLength)) {
        if (mainMenu.menuPlayerName.empty()) {
            mainMenu.menuPlayerName = "Player";
        }
        mainMenu.nameBoxFocused = false;
    }
}

// A key or a click: the input that dismisses a notice.
bool AnyInput() {
    return OBInputTypedKeyCount() > 0 || OBInputCheckTriggered(VK_MouseLeft) || PadActionPressed(PadAction::Choose) ||
           PadActionPressed(PadAction::Leave);
}

// Lowers both notice flags and the unreachable flag together, so NoticeText starts from a clean
// choice next time.
void ClearNotice() {
    OBInputScriptMark("notice:cleared");
    opponentLeftNotice = false;
    serverLostNotice = false;
    mainMenu.serverUnreachable = false;
    mainMenu.noticeTimer = 0.0f;
}

bool InsideQuitAnswer(float answerX, float x, float y) {
    // A rectangle centred on (answerX, QuitAnswerY); both answers share the same height and size.
    return x >= answerX - QuitAnswerWidth / 2.0f && x <= answerX + QuitAnswerWidth / 2.0f &&
           y >= QuitAnswerY - QuitAnswerHeight / 2.0f && y <= QuitAnswerY + QuitAnswerHeight / 2.0f;
}

// "QUIT KRATERRA?": Enter, Y, the pad's south or a click on YES quit; Esc,
// N, the pad's back or a click on NO return to the buttons.
void UpdateQuitConfirm() {
    float x = 0.0f;
    float y = 0.0f;
    CursorInWorld(&x, &y);
    // UpdateButtons returns straight after this call while the question is open, so no other menu
    // input is seen until it is answered.
    const bool clicked = OBInputCheckTriggered(VK_MouseLeft);
    if (OBInputCheckTriggered(VK_Enter) || OBInputCheckTriggered('Y') || PadActionPressed(PadAction::Choose) ||
        (clicked && InsideQuitAnswer(QuitYesX, x, y))) {
        std::printf("[Menu] Quit confirmed.\n");
        nextState = Quit;
    } else if (LeavePressed() || OBInputCheckTriggered('N') || (clicked && InsideQuitAnswer(QuitNoX, x, y))) {
        mainMenu.quitConfirmOpen = false;
    }
}

// The relay's address as the player set it: "host:port", "[v6]:port".
std::string RelayAddressText() {
    std::string host;
    // The port starts at RelayServerPort before the setting is split; if the split fails, the
    // setting is returned as typed.
    uint16_t port = RelayServerPort;
    std::string error;
    if (!SplitServerSetting(RelayServerSetting(), &host, &port, &error)) {
        return RelayServerSetting();
    }
    // A host containing ':' is an IPv6 literal and is bracketed so the port separator stays
    // unambiguous, e.g. host "::1" with port 5000 gives "[::1]:5000".
    if (host.find(':') != std::string::npos) {
        host = "[" + host + "]";
    }
    return host + ":" + std::to_string(port);
}

// The notice's text: why the lobby or the match ended.
std::string NoticeText() {
    // An unreachable relay takes precedence over both lost and left; that message includes the
    // address the player set.
    if (mainMenu.serverUnreachable) {
        return UnreachablePrefix + RelayAddressText();
    }
    return serverLostNotice ? ServerLostText : OpponentLeftText;
}

void UpdateButtons(float dt) {
    // On the buttons screen the client should not be in a room; a room it still names is left here
    // every frame.
    if (netClient && ClientInRoomByName()) {
        LeaveRoom();
    }
    // The dismissing input is not consumed: the same click or key is still seen by the button code
    // below in this frame.
    if (opponentLeftNotice && AnyInput()) {
        ClearNotice();
    }
    if (mainMenu.quitConfirmOpen) {
        UpdateQuitConfirm();
        return;
    }

    float x = 0.0f;
    float y = 0.0f;
    CursorInWorld(&x, &y);
    const bool pressed = OBInputCheckTriggered(VK_MouseLeft);
    // Any left click decides focus: inside the name box focuses it and restarts the caret,
    // anywhere else unfocuses it.
    if (pressed) {
        if (InsideNameBox(x, y)) {
            mainMenu.nameBoxFocused = true;
            mainMenu.caretTimer = 0.0f;
        } else {
            mainMenu.nameBoxFocused = false;
        }
    }
    // While the box has focus, typed keys go only to the name; navigation and buttons are skipped.
    if (mainMenu.nameBoxFocused) {
        EditName(dt);
        return;
    }
    if (OBInputCheckTriggered(VK_Up) || PadActionPressed(PadAction::MenuUp)) {
        // With MenuButtonCount at 6, the table's six rows, adding 5 is one step up with
        // wrap-around: 0 becomes 5. From no selection (-1) Up gives 4 and Down gives 0.
        mainMenu.menuSelection = (mainMenu.menuSelection + 5) % MenuButtonCount;
    }
    if (OBInputCheckTriggered(VK_Down) || PadActionPressed(PadAction::MenuDown)) {
        mainMenu.menuSelection = (mainMenu.menuSelection + 1) % MenuButtonCount;
    }

    // Hovering selects a button; moving the pointer off all buttons clears the selection, but a
    // pointer at rest leaves a keyboard choice alone.
    const bool moved = x != mainMenu.lastMenuPointerX || y != mainMenu.lastMenuPointerY;
    mainMenu.lastMenuPointerX = x;
    mainMenu.lastMenuPointerY = y;
    const int hovered = HoveredButton(x, y);
    if (hovered >= 0) {
        mainMenu.menuSelection = hovered;
    } else if (moved) {
        mainMenu.menuSelection = -1;
    }

    const int selection = mainMenu.menuSelection;
    // Enter, the pad's choose action and a left click all run the current selection; hover has
    // already updated it this frame.
    const bool chosen = OBInputCheckTriggered(VK_Enter) || pressed || PadActionPressed(PadAction::Choose);
    if (chosen && selection >= 0 && selection < MenuButtonCount) {
        menuButtonTable[selection].action();
    } else if (PadActionPressed(PadAction::OpenSettings)) {
        OpenSettings();
    }
    // Esc opens the quit question only if nothing chosen this frame has already requested another
    // screen.
    if (LeavePressed() && nextState == MainMenu) {
        mainMenu.quitConfirmOpen = true;
    }
}

void StartCountdown() {
    mainMenu.countdownTimer = 0.0f;
    mainMenu.countdownValue = CountdownStart;
    mainMenu.lobbyState = MenuCountdown;
    mainMenu.countdownRunning = true;
}

void CancelSearch() {
    if (netClient) {
        LeaveRoom();
    }
    mainMenu.randomRoomRequested = false;
    mainMenu.lobbyState = MenuButtons;
}

bool CancelClicked() {
    if (!OBInputCheckTriggered(VK_MouseLeft)) {
        return false;
    }
    int x = 0;
    int y = 0;
    OBInputGetCursorPosition(&x, &y);
    return x >= CancelLeft && x <= CancelRight && y >= CancelTop && y <= CancelBottom;
}

void UpdateSearching() {
    if (netClient) {
        NetClient& client = *netClient;
        // When no room was found to join, one random room is hosted; randomRoomRequested stops
        // this from repeating every frame, and the host becomes player 0.
        if (client.noRoomFound && !mainMenu.randomRoomRequested) {
            mainMenu.randomRoomRequested = true;
            HostRandomRoom();
            battle.currentPlayer = 0;
        }
        if (client.isHost) {
            if (client.opponentJoined.exchange(false)) {
                battle.currentPlayer = 0;
                // The host arms the READY retry fields before sending READY, then starts its
                // countdown straight away.
                client.readyRetrying.exchange(true);
                client.readyAcked.exchange(false);
                client.readyRetryTimer = 0.0f;
                SendPlain("READY");
                std::printf("[Menu] Opponent joined! Starting countdown as host...\n");
                StartCountdown();
            }
        } else if (client.readyReceived.exchange(false)) {
            battle.currentPlayer = 1;
            std::printf("[Menu] Host is ready! Starting countdown as joiner...\n");
            StartCountdown();
        }
    }
    // A search that has just found its opponent cannot be cancelled.
    if (mainMenu.lobbyState != MenuSearching) {
        return;
    }
    if (LeavePressed() || CancelClicked()) {
        CancelSearch();
    }
}

// The countdown and the launch wait can be left like the search: Esc or CANCEL.
bool LeaveCountdownPressed() {
    if (!(LeavePressed() || CancelClicked())) {
        return false;
    }
    if (netClient) {
        LeaveRoom();
    }
    ResetCountdown();
    // The player left on purpose, so any deferred departure is dropped and no notice is shown.
    mainMenu.abortAfterCountdown = false;
    mainMenu.randomRoomRequested = false;
    mainMenu.lobbyState = MenuButtons;
    std::printf("[Menu] Lobby left during the countdown.\n");
    return true;
}

// Three ways out: a confirmed launch goes to the battle, a departing opponent breaks the lobby,
// and LaunchWaitSeconds without an answer breaks it too.
void UpdateLaunchWait(float dt) {
    if (!netClient) {
        return;
    }
    mainMenu.launchWaitTimer += dt;
    if (netClient->launchConfirmed.exchange(false)) {
        mainMenu.awaitingLaunch = false;
        nextState = Battle;
    } else if (netClient->opponentLeft.exchange(false)) {
        const bool serverLost = TakeServerLost();
        BreakLobby(serverLost);
        std::printf(serverLost ? "[Menu] Connection to server lost during launch.\n"
                               : "[Menu] Opponent disconnected during launch.\n");
    } else if (mainMenu.launchWaitTimer >= LaunchWaitSeconds) {
        // Reported as a server problem, so the notice reads "Connection to server lost", or
        // "Cannot reach the server at ..." when nothing was ever heard from the relay.
        BreakLobby(true);
        std::printf("[Menu] No answer to LAUNCH_READY; giving up.\n");
    }
}

void UpdateCountdown(float dt) {
    // Leaving is checked first, so Esc or CANCEL works during the countdown and the launch wait
    // alike.
    if (LeaveCountdownPressed()) {
        return;
    }
    if (mainMenu.awaitingLaunch) {
        UpdateLaunchWait(dt);
        return;
    }
    if (!mainMenu.countdownRunning) {
        return;
    }
    mainMenu.countdownTimer += dt;
    if (mainMenu.countdownTimer < 1.0f) {
        return;
    }
    mainMenu.countdownValue -= 1;
    // The timer goes back to 0 rather than subtracting a second, so a long frame takes off at most
    // one count.
    mainMenu.countdownTimer = 0.0f;
    // The countdown ends when the value reaches 0, e.g. from 3 after three ticks of one second.
    if (mainMenu.countdownValue >= 1) {
        return;
    }
    mainMenu.countdownRunning = false;
    // A departure deferred by HandleOpponentGone is acted on here, in place of the launch.
    if (mainMenu.abortAfterCountdown) {
        mainMenu.abortAfterCountdown = false;
        BreakLobby(mainMenu.abortServerLost);
        mainMenu.abortServerLost = false;
        return;
    }
    // From now on UpdateCountdown sends each frame to UpdateLaunchWait, and HandleOpponentGone
    // stops reacting.
    mainMenu.awaitingLaunch = true;
    mainMenu.launchWaitTimer = 0.0f;
    if (netClient) {
        netClient->launchRetrying.exchange(true);
        netClient->launchRetryTimer = 0.0f;
        SendPlain("LAUNCH_READY");
        std::printf("[Network] Sent LAUNCH_READY. Waiting for opponent...\n");
    }
}

// ---------------------------------------------------------------- draw --

float HalfWidth() {
    // World pixels become print units by dividing by these halves, e.g. 400 / 800 = 0.5.
    return OBGfxGetWindowWidth() / 2.0f;
}

float HalfHeight() {
    return OBGfxGetWindowHeight() / 2.0f;
}

void DrawSplash() {
    // Without the shared quad mesh nothing is drawn, not even the black cover.
    if (!unitTexturedQuadMesh) {
        return;
    }
    OBGfxSetRenderMode(1);
    // A black quad covering the whole window is drawn first, then the logo is blended over it with
    // splashOpacity.
    OBGfxSetColorToMultiply(0.0f, 0.0f, 0.0f, 1.0f);
    DrawMeshAt(unitTexturedQuadMesh, static_cast<float>(OBGfxGetWindowWidth()),
               static_cast<float>(OBGfxGetWindowHeight()), 0.0f, 0.0f);
    OBGfxSetRenderMode(2);
    OBGfxSetBlendMode(1);
    OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
    OBGfxSetColorToAdd(0.0f, 0.0f, 0.0f, 0.0f);
    OBGfxSetTransparency(mainMenu.splashOpacity);
    OBGfxTextureSet(mainMenuResources.splashLogoTexture, 0.0f, 0.0f);
    DrawMeshAt(unitTexturedQuadMesh, 700.0f, 300.0f, 0.0f, 0.0f);
    // Transparency is restored so later draws in the frame are not faded.
    OBGfxSetTransparency(1.0f);
}

void DrawQuitConfirm();

void DrawButtonsScreen() {
    const MainMenuResources& res = mainMenuResources;
    DrawMenuButtons();
    if (res.menuTitleFont != -1) {
        OBGfxSetColorToAdd(0.0f, 0.0f, 0.0f, 0.0f);
        // The title starts 0.19 print units left of the button column's centre.
        OBGfxPrint(res.menuTitleFont, "KRATERRA", ButtonCentreX / HalfWidth() - 0.19f, 0.5f, 1.0f, Gold[0],
                   Gold[1], Gold[2], Gold[3]);
    }
    DrawNameBox();
    if (opponentLeftNotice) {
        OBGfxPrint(res.menuFont, NoticeText().c_str(), NoticeX / HalfWidth(), NoticeY / HalfHeight(), NoticeScale,
                   1.0f, 0.3f, 0.3f, 1.0f);
    }
    if (mainMenu.quitConfirmOpen) {
        DrawQuitConfirm();
    }
}

void DrawQuitAnswer(const char* label, float x, bool hover) {
    const MainMenuResources& res = mainMenuResources;
    const float* fill = hover ? Gold : nullptr;
    if (fill) {
        DrawColouredRect(res.menuSquareMesh, QuitAnswerWidth, QuitAnswerHeight, x, QuitAnswerY, fill[0], fill[1],
                         fill[2], 1.0f);
    } else {
        DrawColouredRect(res.menuSquareMesh, QuitAnswerWidth, QuitAnswerHeight, x, QuitAnswerY, 0.5f, 0.5f, 0.5f, 1.0f);
    }
    OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
    // Centres the label on x using 0.025 print units per character at scale 1, times the 0.8
    // scale: "YES [ENTER]" has 11 characters, so it starts 0.11 left of centre.
    const float labelX = x / HalfWidth() - std::strlen(label) * 0.025f * 0.8f / 2.0f;
    OBGfxPrint(res.menuFont, label, labelX, QuitAnswerY / HalfHeight() - 0.02f, 0.8f, 0.0f, 0.0f, 0.3f, 1.0f);
}

// The question over a dimmed menu.
void DrawQuitConfirm() {
    const MainMenuResources& res = mainMenuResources;
    if (!res.menuSquareMesh) {
        return;
    }
    OBGfxSetRenderMode(1);
    OBGfxSetBlendMode(1);
    // A dark veil at 0.7 alpha over the whole window, then a gold panel 6 pixels larger behind the
    // panel, which leaves a 3-pixel rim on each side.
    DrawColouredRect(res.menuSquareMesh, static_cast<float>(OBGfxGetWindowWidth()),
                     static_cast<float>(OBGfxGetWindowHeight()), 0.0f, 0.0f, 0.0f, 0.0f, 0.05f, 0.7f);
    DrawColouredRect(res.menuSquareMesh, QuitPanelWidth + 6.0f, QuitPanelHeight + 6.0f, 0.0f, 0.0f, Gold[0], Gold[1],
                     Gold[2], 1.0f);
    DrawColouredRect(res.menuSquareMesh, QuitPanelWidth, QuitPanelHeight, 0.0f, 0.0f, 0.07f, 0.07f, 0.14f, 1.0f);
    OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
    static const char question[] = "QUIT KRATERRA?";
    // sizeof counts the terminator, hence the -1: 14 characters * 0.025 * 1.4 / 2 = 0.245 to the
    // left of centre.
    OBGfxPrint(res.menuFont, question, -static_cast<float>(sizeof question - 1) * 0.025f * 1.4f / 2.0f,
               50.0f / HalfHeight(), 1.4f,
               Gold[0], Gold[1], Gold[2], Gold[3]);
    float x = 0.0f;
    float y = 0.0f;
    // Hover is worked out again here from the cursor, so the highlight follows the pointer even in
    // frames where UpdateQuitConfirm saw no click.
    CursorInWorld(&x, &y);
    DrawQuitAnswer("YES [ENTER]", QuitYesX, InsideQuitAnswer(QuitYesX, x, y));
    DrawQuitAnswer("NO [ESC]", QuitNoX, InsideQuitAnswer(QuitNoX, x, y));
}

void DrawLobbyScreen() {
    const MainMenuResources& res = mainMenuResources;
    if (unitTexturedQuadMesh && res.menuTankTexture) {
        OBGfxSetRenderMode(2);
        OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
        OBGfxSetColorToAdd(0.0f, 0.0f, 0.0f, 0.0f);
        OBGfxSetBlendMode(1);
        OBGfxSetTransparency(1.0f);
        OBGfxTextureSet(res.menuTankTexture, 0.0f, 0.0f);
        DrawMeshAt(unitTexturedQuadMesh, 280.0f, 180.0f, 0.0f, 40.0f);
    }
    // The tip sits under the lobby picture while searching; during the
    // countdown it moves below the digit, so the heading and the digit stay
    // together.
    const bool counting = mainMenu.lobbyState == MenuCountdown;
    OBGfxPrint(res.menuFont, LobbyTip, -0.45f, counting ? CountdownTipY : SearchingTipY, 0.75f, 1.0f, 1.0f, 1.0f,
               1.0f);
    if (!counting) {
        OBGfxPrint(res.menuTitleFont, SearchingTitle, LobbyTitleX(SearchingTitle), LobbyTitleY, 0.3f, 1.0f, 0.9f,
                   0.0f, 1.0f);
        OBGfxPrint(res.menuFont, "CANCEL", -0.88f, -0.88f, 1.0f, 1.0f, 0.9f, 0.0f, 1.0f);
        // During the freeze the break notice takes the place of any LobbyProblem text.
        if (mainMenu.lobbyResetPending && opponentLeftNotice) {
            const std::string notice = NoticeText();
            OBGfxPrint(res.menuFont, notice.c_str(), -static_cast<float>(notice.size()) * 0.0125f, -0.5f, 1.0f,
                       1.0f, 0.3f, 0.3f, 1.0f);
        } else if (const std::string problem = LobbyProblem(); !problem.empty()) {
            OBGfxPrint(res.menuFont, problem.c_str(), -static_cast<float>(problem.size()) * 0.0125f, -0.5f, 1.0f,
                       1.0f, 0.3f, 0.3f, 1.0f);
        }
        return;
    }
    OBGfxPrint(res.menuFont, "CANCEL", -0.88f, -0.88f, 1.0f, 1.0f, 0.9f, 0.0f, 1.0f);
    OBGfxPrint(res.menuTitleFont, OpponentFoundTitle, LobbyTitleX(OpponentFoundTitle), LobbyTitleY, 0.3f, 0.3f,
               1.0f, 0.3f, 1.0f);
    OBGfxPrint(res.menuFont, "GAME STARTING IN", -0.16f, -0.25f, 0.8f, 1.0f, 1.0f, 1.0f, 1.0f);
    // Indexed by the countdown value; 0 prints an empty string, so only the heading remains during
    // the launch wait.
    static const char* const digits[] = {"", "1", "2", "3"};
    const int32_t value = mainMenu.countdownValue;
    // Values outside 0..CountdownStart print no digit.
    if (value >= 0 && value <= CountdownStart) {
        OBGfxPrint(res.menuTitleFont, digits[value], -0.05f, -0.65f, 0.5f, Gold[0], Gold[1], Gold[2], Gold[3]);
    }
}

}  // namespace

// ------------------------------------------------------------ handlers --

void MainMenuLoad() {
    MainMenuResources& res = mainMenuResources;
    // Each resource is released before it is made again, so calling Load twice does not leak.
    UnloadTexture(&res.splashLogoTexture);
    res.splashLogoTexture = OBGfxTextureLoad(AssetPath("Assets/velmoralogo.png").c_str());
    LoadSettings();
    FreeMesh(&res.menuSquareMesh);
    UnloadTexture(&res.menuTankTexture);
    res.menuSquareMesh = BuildMenuSquareMesh();
    res.menuTankTexture = OBGfxTextureLoad(AssetPath("Assets/tank.png").c_str());
    DestroyFont(&res.menuFont);
    res.menuFont = OBGfxCreateFont(AssetPath(FontPath).c_str(), 20);
    // The title font is only attempted when the menu font was created.
    if (res.menuFont != -1) {
        DestroyFont(&res.menuTitleFont);
        res.menuTitleFont = OBGfxCreateFont(AssetPath(FontPath).c_str(), 128);
    }
}

void MainMenuInit() {
    OBGfxSetBackgroundColor(0.0f, 0.0f, 0.1f);
    OBSysSetFullScreen(gameSettings.fullscreen);
    StartMusic();
    // The splash starts only on the first entry into the menu; later entries skip it.
    if (!mainMenu.splashShown) {
        mainMenu.splashActive = true;
        mainMenu.splashShown = true;
    }
    mainMenu.lobbyState = MenuButtons;
    mainMenu.menuSelection = 0;
    mainMenu.nameBoxFocused = false;
    mainMenu.caretTimer = 0.0f;
    mainMenu.splashTimer = 0.0f;
    mainMenu.splashOpacity = 1.0f;
    mainMenu.randomRoomRequested = false;
    mainMenu.abortAfterCountdown = false;
    mainMenu.abortServerLost = false;
    mainMenu.noticeTimer = 0.0f;
    mainMenu.quitConfirmOpen = false;
    // A battle or tutorial left with the settings overlay open must not leave
    // the flag behind: the menu's settings screen would then act as an overlay.
    settingsOverlayOpen = false;
}

void MainMenuUpdate() {
    const float dt = static_cast<float>(OBFrameRateControllerGetFrameTime());
    // While the splash runs it takes the whole frame: no volumes, no network pumping, no lobby
    // logic.
    if (mainMenu.splashActive) {
        UpdateSplash(dt);
        return;
    }
    ApplyVolumes();
    if (netClient) {
        PumpNetwork();
    }
    // The freeze is checked first; while it holds, HandleOpponentGone is not reached, so its flags
    // wait until the buttons screen.
    if (UpdateLobbyFreeze(dt) || HandleOpponentGone()) {
        return;
    }
    switch (mainMenu.lobbyState) {
    case MenuButtons:
        UpdateButtons(dt);
        break;
    case MenuSearching:
        UpdateSearching();
        break;
    case MenuCountdown:
        UpdateCountdown(dt);
        break;
    default:
        break;  // MenuToSettings, MenuToCredits: the switch happens next frame
    }
}

void MainMenuDraw() {
    if (mainMenu.splashActive) {
        DrawSplash();
    } else if (mainMenu.lobbyState == MenuSearching || mainMenu.lobbyState == MenuCountdown) {
        DrawLobbyScreen();
    } else {
        DrawButtonsScreen();
    }
    // The multiply colour is restored so the next screen starts unaffected.
    OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
}

void MainMenuFree() {
    MainMenuResources& res = mainMenuResources;
    UnloadTexture(&res.splashLogoTexture);
    UnloadTexture(&res.menuTankTexture);
    FreeMesh(&res.menuSquareMesh);
    DestroyFont(&res.menuFont);
    DestroyFont(&res.menuTitleFont);
}

void MainMenuUnload() {
    // Music stops here; the textures, mesh and fonts are released separately by MainMenuFree.
    StopMusic();
}

void DrawMenuButtons() {
    const MainMenuResources& res = mainMenuResources;
    if (!res.menuSquareMesh) {
        return;
    }
    OBGfxSetRenderMode(1);
    // The buttons are drawn with blend mode 0: gold when selected, half grey otherwise.
    OBGfxSetBlendMode(0);
    OBGfxSetColorToAdd(0.0f, 0.0f, 0.0f, 0.0f);
    const float centreX = ButtonCentreX / HalfWidth();
    for (int i = 0; i < MenuButtonCount; ++i) {
        const MenuButton& button = menuButtonTable[i];
        const bool highlighted = i == mainMenu.menuSelection;
        const float scale = highlighted ? HighlightScale : 1.0f;
        if (highlighted) {
            OBGfxSetColorToMultiply(Gold[0], Gold[1], Gold[2], Gold[3]);
        } else {
            OBGfxSetColorToMultiply(0.5f, 0.5f, 0.5f, 0.5f);
        }
        // The selected button is scaled by HighlightScale to 360 x 72 pixels, around the same
        // centre.
        DrawMeshAt(res.menuSquareMesh, ButtonWidth * scale, ButtonHeight * scale, ButtonCentreX, button.centreY);

        // Labels are centred at 0.025 print units per character: "EXIT" starts 0.05 left of the
        // column's centre.
        const float labelX = centreX - std::strlen(button.label) * 0.025f / 2.0f;
        const float labelY = button.centreY / HalfHeight() - 0.02f;
        if (highlighted) {
            OBGfxPrint(res.menuFont, button.label, labelX, labelY, 1.0f, 1.0f, 0.5f, 0.3f, 1.0f);
            OBGfxPrint(res.menuFont, ">", centreX - 0.3f, labelY, 1.0f, Gold[0], Gold[1], Gold[2], Gold[3]);
            OBGfxPrint(res.menuFont, "<", centreX + 0.28f, labelY, 1.0f, Gold[0], Gold[1], Gold[2], Gold[3]);
        } else {
            OBGfxPrint(res.menuFont, button.label, labelX, labelY, 1.0f, 0.0f, 0.0f, 0.3f, 1.0f);
        }
    }
    OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
}

void DrawNameBox() {
    const MainMenuResources& res = mainMenuResources;
    if (!res.menuSquareMesh) {
        return;
    }
    const bool focused = mainMenu.nameBoxFocused;
    OBGfxSetRenderMode(1);
    OBGfxSetBlendMode(1);
    if (focused) {
        // A 324 x 54 frame under a 320 x 50 fill leaves a 2-pixel border, gold while the box has
        // focus.
        DrawColouredRect(res.menuSquareMesh, 324.0f, 54.0f, 280.0f, 50.0f, Gold[0], Gold[1], Gold[2], Gold[3]);
    } else {
        DrawColouredRect(res.menuSquareMesh, 324.0f, 54.0f, 280.0f, 50.0f, 0.35f, 0.35f, 0.35f, 1.0f);
    }
    DrawColouredRect(res.menuSquareMesh, 320.0f, 50.0f, 280.0f, 50.0f, 0.07f, 0.07f, 0.14f, 1.0f);
    OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);

    const float w = HalfWidth();
    const float h = HalfHeight();
    if (focused) {
        OBGfxPrint(res.menuFont, "MULTIPLAYER NAME", 120.0f / w, 95.0f / h, 0.7f, Gold[0], Gold[1], Gold[2], Gold[3]);
    } else {
        OBGfxPrint(res.menuFont, "MULTIPLAYER NAME", 120.0f / w, 95.0f / h, 0.7f, 0.6f, 0.6f, 0.6f, 1.0f);
        OBGfxPrint(res.menuFont, "click to edit", 120.0f / w, 3.0f / h, 0.6f, 0.45f, 0.45f, 0.45f, 1.0f);
    }
    // The caret is on during the first half of each second of caretTimer; resetting the timer on a
    // click makes it appear at once.
    const bool caret = focused && static_cast<int>(2.0f * mainMenu.caretTimer) % 2 == 0;
    // The buffer leaves room past MaxNameLength for the caret and the terminator; snprintf
    // truncates anything longer.
    char text[MaxNameLength + 8];
    std::snprintf(text, sizeof text, "%s%s", mainMenu.menuPlayerName.c_str(), caret ? "|" : "");
    OBGfxPrint(res.menuFont, text, 136.0f / w, 40.0f / h, 1.0f, Gold[0], Gold[1], Gold[2], Gold[3]);
}
