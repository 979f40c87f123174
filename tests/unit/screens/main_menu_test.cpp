// The main menu: logo, keyboard and pointer highlight, the name box, the
// button actions, the opponent-left notice and the lobby driven through the
// network client's flags.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>
#include <string>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/opponent.h"
#include "app/options.h"
#include "app/paths.h"
#include "app/shared_assets.h"
#include "app/state_manager.h"
#include "battle/battle_state.h"
#include "engine/engine.h"
#include "net/net_client.h"
#include "screens/main_menu.h"
#include "screens_test_support.h"
#include "unit/scratch_assets.h"

namespace {

constexpr int KeyA = 'A';
constexpr int KeyB = 'B';
constexpr int KeyC = 'C';

// World point outside every button and the name box, where the pointer rests.
constexpr float RestX = 700.0f;
constexpr float RestY = -300.0f;

// Updates needed for a timer counting TestFrameTime per update to pass `seconds`.
int UpdatesFor(double seconds) {
    return static_cast<int>(seconds / TestFrameTime + 1e-9);
}

class MainMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        OBInputReset();
        mainMenu = MainMenuState{};
        mainMenu.splashShown = true;  // the logo has its own test
        opponentLeftNotice = false;
        serverLostNotice = false;
        launchOptions = LaunchOptions{};
        netClient = nullptr;
        currentState = MainMenu;
        nextState = MainMenu;
        MainMenuInit();
        pointerX = RestX;
        pointerY = RestY;
        Frame({});  // the pointer arrives: no button under it, the highlight goes
    }

    void TearDown() override {
        netClient = nullptr;
        launchOptions = LaunchOptions{};
        opponentLeftNotice = false;
        OBInputReset();
    }

    // One menu update in which the given keys go down; they go up again
    // before the next update.
    void Frame(std::initializer_list<int> keys) {
        for (int key : keys) {
            OBInputInjectKey(key, true);
        }
        InputFrameAt(PixelX(pointerX), PixelY(pointerY));
        MainMenuUpdate();
        for (int key : keys) {
            OBInputInjectKey(key, false);
        }
        OBInputNewFrame();
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            Frame({});
        }
    }
    void MoveTo(float x, float y) {
        pointerX = x;
        pointerY = y;
        Frame({});
    }
    void ClickAt(float x, float y) {
        pointerX = x;
        pointerY = y;
        Frame({VK_MouseLeft});
    }

    float pointerX = RestX;
    float pointerY = RestY;
};

TEST_F(MainMenuTest, InitHighlightsStartGameUntilThePointerMoves) {
    mainMenu.lastMenuPointerX = RestX;
    mainMenu.lastMenuPointerY = RestY;
    MainMenuInit();
    EXPECT_EQ(mainMenu.menuSelection, 0);
    Frame({});
    EXPECT_EQ(mainMenu.menuSelection, 0);
    MoveTo(RestX + 1.0f, RestY);
    EXPECT_EQ(mainMenu.menuSelection, -1);
}

TEST_F(MainMenuTest, ArrowKeysWrapAroundTheSixButtons) {
    struct Case {
        int from;
        int key;
        int to;
    };
    const Case cases[] = {
        {-1, VK_Up, 4}, {-1, VK_Down, 0}, {0, VK_Up, 5}, {5, VK_Down, 0}, {2, VK_Up, 1}, {3, VK_Down, 4},
    };
    for (const Case& c : cases) {
        mainMenu.menuSelection = c.from;
        Frame({c.key});
        EXPECT_EQ(mainMenu.menuSelection, c.to) << "from " << c.from << " with key " << c.key;
    }
    EXPECT_EQ(nextState, MainMenu);
}

TEST_F(MainMenuTest, PointerHoverOverridesKeysAndLeavingClearsTheHighlight) {
    MoveTo(-450.0f, -50.0f);
    EXPECT_EQ(mainMenu.menuSelection, 2);
    Frame({VK_Down});  // the pointer still rests on HOW TO PLAY
    EXPECT_EQ(mainMenu.menuSelection, 2);
    // The hover zones include their edges.
    MoveTo(-600.0f, 120.0f);
    EXPECT_EQ(mainMenu.menuSelection, 0);
    MoveTo(-300.0f, -380.0f);
    EXPECT_EQ(mainMenu.menuSelection, 5);
    MoveTo(-601.0f, 150.0f);
    EXPECT_EQ(mainMenu.menuSelection, -1);
    // Nothing highlighted: Enter does nothing until an arrow key is pressed.
    Frame({VK_Enter});
    EXPECT_EQ(nextState, MainMenu);
    Frame({VK_Down});
    EXPECT_EQ(mainMenu.menuSelection, 0);
    // A press away from every button activates the highlighted one.
    Frame({VK_MouseLeft});
    EXPECT_EQ(nextState, NewGame);
}

TEST_F(MainMenuTest, ButtonActions) {
    struct Case {
        int button;
        int32_t state;
        int32_t lobby;
    };
    const Case cases[] = {
        {2, Tutorial, MenuButtons},
        {3, Credits, MenuToCredits},
        {4, Settings, MenuToSettings},
        {5, Quit, MenuButtons},
    };
    for (const Case& c : cases) {
        nextState = MainMenu;
        mainMenu.lobbyState = MenuButtons;
        mainMenu.menuSelection = c.button;
        Frame({VK_Enter});
        EXPECT_EQ(nextState, c.state) << "button " << c.button;
        EXPECT_EQ(mainMenu.lobbyState, c.lobby) << "button " << c.button;
    }
}

// Esc asks "QUIT KRATERRA?"; only a yes quits, a no goes back to the
// buttons, which work again.
TEST_F(MainMenuTest, EscOnTheButtonsAsksBeforeQuitting) {
    struct Case {
        const char* answer;
        int key;           // 0: a click at (x, y) instead
        float x, y;
        bool quits;
    };
    const Case cases[] = {
        {"Enter", VK_Enter, RestX, RestY, true},  {"Y", 'Y', RestX, RestY, true},
        {"click YES", 0, -130.0f, -40.0f, true},   {"Esc", VK_Escape, RestX, RestY, false},
        {"N", 'N', RestX, RestY, false},           {"click NO", 0, 130.0f, -40.0f, false},
        {"click beside", 0, 0.0f, -40.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        nextState = MainMenu;
        mainMenu.quitConfirmOpen = false;
        pointerX = RestX;
        pointerY = RestY;
        Frame({VK_Escape});
        ASSERT_TRUE(mainMenu.quitConfirmOpen);
        EXPECT_EQ(nextState, MainMenu);
        Frame({VK_Down});  // the buttons sleep under the question
        EXPECT_EQ(mainMenu.menuSelection, -1);
        if (c.key != 0) {
            Frame({c.key});
        } else {
            ClickAt(c.x, c.y);
        }
        EXPECT_EQ(nextState, c.quits ? Quit : MainMenu);
        const bool stillAsking = !c.quits && std::string(c.answer) == "click beside";
        EXPECT_EQ(mainMenu.quitConfirmOpen, c.quits || stillAsking);
    }
    nextState = MainMenu;
    mainMenu.quitConfirmOpen = false;
    MoveTo(RestX, RestY);
    Frame({VK_Down});
    EXPECT_EQ(mainMenu.menuSelection, 0) << "the buttons work again";
}

TEST_F(MainMenuTest, StartGameOpensTheNewGameScreen) {
    mainMenu.menuSelection = 0;
    Frame({VK_Enter});
    EXPECT_EQ(nextState, NewGame);
    nextState = MainMenu;
    ClickAt(-450.0f, 150.0f);
    EXPECT_EQ(nextState, NewGame);
}

TEST_F(MainMenuTest, EmptiedNameBecomesPlayerAndEscOnlyEndsEditing) {
    ClickAt(280.0f, 50.0f);
    ASSERT_TRUE(mainMenu.nameBoxFocused);
    for (int i = 0; i < 8; ++i) {
        Frame({VK_Backspace});
    }
    EXPECT_EQ(mainMenu.menuPlayerName, "");
    Frame({VK_Enter});
    EXPECT_FALSE(mainMenu.nameBoxFocused);
    EXPECT_EQ(mainMenu.menuPlayerName, "Player");
    EXPECT_EQ(nextState, MainMenu);

    ClickAt(440.0f, 75.0f);  // the corner of the zone still focuses
    ASSERT_TRUE(mainMenu.nameBoxFocused);
    Frame({VK_Escape});
    EXPECT_FALSE(mainMenu.nameBoxFocused);
    EXPECT_EQ(nextState, MainMenu);
}

TEST_F(MainMenuTest, NameBoxTypesEveryKeyOfAFrameInPressOrder) {
    struct Case {
        std::initializer_list<int> keys;
        const char* typed;
    };
    const Case cases[] = {
        {{KeyA, KeyB}, "ab"},
        {{KeyB, KeyA}, "ba"},
        {{VK_LeftShift, '2'}, "@"},
        {{VK_RightShift, '9'}, "("},
        {{KeyA, '1'}, "a1"},
        {{VK_LeftShift, KeyB, '3'}, "B#"},
        {{'5', '4'}, "54"},
        {{189}, ""},       // punctuation is not accepted
        {{VK_Space}, ""},
    };
    ClickAt(280.0f, 50.0f);
    for (const Case& c : cases) {
        mainMenu.menuPlayerName.clear();
        Frame(c.keys);
        EXPECT_EQ(mainMenu.menuPlayerName, c.typed);
    }
}

// Whole strokes within one frame, as a fast typist or xdotool gives them:
// "Tank" keeps its capital although Shift went up before the frame ended,
// and the Enter after the letters ends editing with all of them.
TEST_F(MainMenuTest, NameBoxKeepsEveryStrokeOfAFrameWithItsShift) {
    ClickAt(280.0f, 50.0f);
    mainMenu.menuPlayerName.clear();
    const struct {
        int key;
        bool shift;
    } strokes[] = {{'T', true}, {'A', false}, {'N', false}, {'K', false}, {'2', true}, {VK_Enter, false}};
    for (const auto& stroke : strokes) {
        if (stroke.shift) {
            OBInputInjectKey(VK_RightShift, true);
        }
        OBInputInjectKey(stroke.key, true);
        OBInputInjectKey(stroke.key, false);
        if (stroke.shift) {
            OBInputInjectKey(VK_RightShift, false);
        }
    }
    InputFrameAt(PixelX(pointerX), PixelY(pointerY));
    MainMenuUpdate();
    EXPECT_EQ(mainMenu.menuPlayerName, "Tank@");
    EXPECT_FALSE(mainMenu.nameBoxFocused);
}

TEST_F(MainMenuTest, NameNeverGrowsPastSixteen) {
    ClickAt(280.0f, 50.0f);
    const std::string fifteen(15, 'x');
    mainMenu.menuPlayerName = fifteen;
    Frame({KeyA, '1'});  // the letter fills the last place; the digit finds no room
    EXPECT_EQ(mainMenu.menuPlayerName, fifteen + "a");
    Frame({KeyB});
    EXPECT_EQ(mainMenu.menuPlayerName, fifteen + "a");
    Frame({VK_Backspace, KeyB});  // Backspace first makes room
    EXPECT_EQ(mainMenu.menuPlayerName, fifteen + "b");
    Frame({KeyC, VK_Backspace});  // too late: the C found no room
    EXPECT_EQ(mainMenu.menuPlayerName, fifteen);
    mainMenu.menuPlayerName = std::string(14, 'x');
    Frame({KeyA, '2', KeyB});
    EXPECT_EQ(mainMenu.menuPlayerName, std::string(14, 'x') + "a2");
}

TEST_F(MainMenuTest, ClickOutsideTheBoxEndsEditingAndHitsTheButton) {
    ClickAt(280.0f, 50.0f);
    ASSERT_TRUE(mainMenu.nameBoxFocused);
    ClickAt(-450.0f, -250.0f);
    EXPECT_FALSE(mainMenu.nameBoxFocused);
    EXPECT_EQ(nextState, Settings);
}

TEST_F(MainMenuTest, LogoShowsOncePerRunAndHoldsTheInput) {
    mainMenu = MainMenuState{};
    MainMenuInit();
    ASSERT_TRUE(mainMenu.splashActive);
    Frames(UpdatesFor(0.5));
    EXPECT_EQ(mainMenu.splashOpacity, 1.0f);
    Frames(UpdatesFor(1.5) - UpdatesFor(0.5));
    EXPECT_NEAR(mainMenu.splashOpacity, 0.5f, 0.02f);
    Frames(UpdatesFor(2.0) - UpdatesFor(1.5) - 1);
    EXPECT_TRUE(mainMenu.splashActive);
    Frames(2);
    EXPECT_FALSE(mainMenu.splashActive);
    EXPECT_EQ(mainMenu.splashOpacity, 1.0f);

    MainMenuInit();  // a later visit
    EXPECT_FALSE(mainMenu.splashActive);
    Frame({VK_Escape});
    EXPECT_TRUE(mainMenu.quitConfirmOpen);
}

// A key, a click or a pad button ends the logo at once, and that press does
// nothing in the menu (Esc would quit, a click or south would press START).
TEST_F(MainMenuTest, AnyPressSkipsTheLogoAndNothingElse) {
    const struct {
        const char* what;
        int key;     // 0: none
        int button;  // -1: none
    } cases[] = {
        {"Esc", VK_Escape, -1}, {"Enter", VK_Enter, -1}, {"click", VK_MouseLeft, -1},
        {"pad south", 0, OBPadSouth}, {"pad start", 0, OBPadStart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mainMenu = MainMenuState{};
        nextState = MainMenu;
        MainMenuInit();
        pointerX = 0.0f;  // over START GAME's column, in case a click went through
        pointerY = 150.0f;
        Frames(UpdatesFor(0.25));
        ASSERT_TRUE(mainMenu.splashActive);
        if (c.button >= 0) {
            OBInputInjectPadButton(0, c.button, true);
            Frame({});
            OBInputInjectPadButton(0, c.button, false);
        } else {
            Frame({c.key});
        }
        EXPECT_FALSE(mainMenu.splashActive);
        Frames(3);
        EXPECT_EQ(nextState, MainMenu);
        EXPECT_EQ(mainMenu.lobbyState, MenuButtons);
        EXPECT_FALSE(mainMenu.nameBoxFocused);
    }
}

// The notice stays until the player does something: a key or a click.
TEST_F(MainMenuTest, OpponentLeftNoticeStaysUntilAKeyOrClick) {
    for (const int key : {static_cast<int>('X'), static_cast<int>(VK_MouseLeft)}) {
        opponentLeftNotice = true;
        serverLostNotice = true;
        mainMenu.serverUnreachable = true;
        MainMenuInit();
        Frames(UpdatesFor(10.0));
        EXPECT_TRUE(opponentLeftNotice);
        MoveTo(RestX + 1.0f, RestY);  // moving the pointer is no answer
        EXPECT_TRUE(opponentLeftNotice);
        Frame({key});
        EXPECT_FALSE(opponentLeftNotice) << key;
        EXPECT_FALSE(serverLostNotice);
        EXPECT_FALSE(mainMenu.serverUnreachable);
    }
}

TEST_F(MainMenuTest, MusicPlaysWhileTheMenuIsUpAndALeftOverOverlayIsClosed) {
    settingsOverlayOpen = true;  // a battle left with its settings overlay open
    MainMenuInit();
    EXPECT_TRUE(musicPlaying);
    EXPECT_FALSE(settingsOverlayOpen);
    MainMenuUnload();
    EXPECT_FALSE(musicPlaying);
}

TEST_F(MainMenuTest, MultiplayerWithoutAClientStaysOnTheButtons) {
    mainMenu.menuPlayerName.clear();
    mainMenu.menuSelection = 1;
    Frame({VK_Enter});
    EXPECT_EQ(mainMenu.lobbyState, MenuButtons);
    EXPECT_EQ(mainMenu.menuPlayerName, "Player");
    EXPECT_EQ(nextState, MainMenu);
}

// The lobby against a client without a socket: the receive thread's part is
// played by setting the client's flags.
class LobbyTest : public MainMenuTest {
protected:
    void SetUp() override {
        MainMenuTest::SetUp();
        netClient = &client;
    }

    void StartSearch() {
        mainMenu.menuSelection = 1;
        Frame({VK_Enter});
        ASSERT_EQ(mainMenu.lobbyState, MenuSearching);
    }

    void ReachCountdownAsHost() {
        StartSearch();
        client.noRoomFound = true;
        Frame({});
        client.opponentJoined = true;
        Frame({});
        ASSERT_EQ(mainMenu.lobbyState, MenuCountdown);
    }

    // Runs the countdown until its value changes; returns the updates it took.
    int UpdatesUntilValueChanges() {
        const int32_t value = mainMenu.countdownValue;
        int updates = 0;
        while (mainMenu.countdownValue == value && updates < 1000) {
            Frame({});
            ++updates;
        }
        return updates;
    }

    NetClient client;
};

TEST_F(LobbyTest, MultiplayerJoinsAnyRoomWithTheTypedName) {
    mainMenu.menuPlayerName.clear();
    StartSearch();
    EXPECT_EQ(client.localName, "Player");
    EXPECT_EQ(battle.currentPlayer, 1);
    EXPECT_FALSE(client.isHost);
}

TEST_F(LobbyTest, NoRoomHostsExactlyOneRandomRoomPerSearch) {
    mainMenu.menuPlayerName = "Ace";
    StartSearch();
    EXPECT_EQ(client.localName, "Ace");
    client.noRoomFound = true;
    Frame({});
    EXPECT_TRUE(client.isHost);
    EXPECT_EQ(battle.currentPlayer, 0);
    const std::string room = client.roomName;
    EXPECT_EQ(room.rfind("ROOM", 0), 0u) << room;
    client.noRoomFound = true;  // NO_ROOM again
    Frames(3);
    EXPECT_EQ(client.roomName, room);
    EXPECT_TRUE(client.noRoomFound);
}

TEST_F(LobbyTest, EscOrCancelLeaveTheSearch) {
    StartSearch();
    Frame({VK_Escape});
    EXPECT_EQ(mainMenu.lobbyState, MenuButtons);
    EXPECT_EQ(nextState, MainMenu);  // Esc here does not quit

    StartSearch();
    client.noRoomFound = true;
    Frame({});
    ASSERT_TRUE(client.inRoom);
    // CANCEL is tested on raw cursor pixels.
    OBInputInjectKey(VK_MouseLeft, true);
    InputFrameAt(150, 840);
    MainMenuUpdate();
    OBInputInjectKey(VK_MouseLeft, false);
    OBInputNewFrame();
    EXPECT_EQ(mainMenu.lobbyState, MenuButtons);
    EXPECT_FALSE(client.inRoom);
    EXPECT_EQ(client.roomName, "");
}

TEST_F(LobbyTest, CountdownShowsThreeTwoOneThenWaitsForTheLaunch) {
    ReachCountdownAsHost();
    EXPECT_EQ(battle.currentPlayer, 0);
    EXPECT_TRUE(client.readyRetrying);
    EXPECT_EQ(mainMenu.countdownValue, 3);

    const int second = UpdatesFor(1.0) + 1;
    EXPECT_EQ(UpdatesUntilValueChanges(), second);
    EXPECT_EQ(mainMenu.countdownValue, 2);
    EXPECT_EQ(UpdatesUntilValueChanges(), second);
    EXPECT_EQ(mainMenu.countdownValue, 1);
    EXPECT_FALSE(client.launchRetrying);
    EXPECT_EQ(UpdatesUntilValueChanges(), second);
    EXPECT_EQ(mainMenu.countdownValue, 0);
    EXPECT_TRUE(mainMenu.awaitingLaunch);
    EXPECT_TRUE(client.launchRetrying);
    Frames(10);
    EXPECT_EQ(nextState, MainMenu);

    client.launchConfirmed = true;
    Frame({});
    EXPECT_EQ(nextState, Battle);
    EXPECT_FALSE(client.launchConfirmed);
}

TEST_F(LobbyTest, EscOrCancelLeaveTheCountdownAndTheLaunchWait) {
    struct Case {
        const char* what;
        bool launchWait;  // after the countdown, while LAUNCH_READY waits
        bool click;       // CANCEL rather than Esc
    };
    const Case cases[] = {
        {"Esc in the countdown", false, false},
        {"CANCEL in the countdown", false, true},
        {"Esc in the launch wait", true, false},
        {"CANCEL in the launch wait", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mainMenu.lobbyState = MenuButtons;
        ReachCountdownAsHost();
        if (c.launchWait) {
            for (int i = 0; i < 3; ++i) {
                UpdatesUntilValueChanges();
            }
            ASSERT_TRUE(mainMenu.awaitingLaunch);
        }
        ASSERT_TRUE(client.isHost);
        if (c.click) {
            OBInputInjectKey(VK_MouseLeft, true);
            InputFrameAt(150, 840);
            MainMenuUpdate();
            OBInputInjectKey(VK_MouseLeft, false);
            OBInputNewFrame();
        } else {
            Frame({VK_Escape});
        }
        EXPECT_EQ(mainMenu.lobbyState, MenuButtons);
        EXPECT_EQ(nextState, MainMenu) << "leaving the lobby does not quit";
        EXPECT_FALSE(mainMenu.countdownRunning);
        EXPECT_FALSE(mainMenu.awaitingLaunch);
        EXPECT_FALSE(mainMenu.lobbyResetPending);
        EXPECT_FALSE(client.isHost);
        EXPECT_EQ(client.roomName, "");
        // A late launch confirmation of the room left starts nothing.
        client.launchConfirmed = true;
        Frames(3);
        EXPECT_EQ(nextState, MainMenu);
        client.launchConfirmed = false;
    }
}

TEST_F(LobbyTest, TheLaunchWaitGivesUpAfterTenSecondsWithTheNotice) {
    ReachCountdownAsHost();
    for (int i = 0; i < 3; ++i) {
        UpdatesUntilValueChanges();
    }
    ASSERT_TRUE(mainMenu.awaitingLaunch);
    Frames(UpdatesFor(LaunchWaitSeconds) - 2);
    EXPECT_TRUE(mainMenu.awaitingLaunch);
    Frames(3);
    EXPECT_FALSE(mainMenu.awaitingLaunch);
    EXPECT_TRUE(mainMenu.lobbyResetPending);
    EXPECT_TRUE(opponentLeftNotice);
    EXPECT_TRUE(serverLostNotice);
    EXPECT_FALSE(client.isHost);
    Frames(UpdatesFor(2.0) + 1);
    EXPECT_EQ(mainMenu.lobbyState, MenuButtons);
    EXPECT_EQ(nextState, MainMenu);
    // The notice stays on the buttons until a key.
    Frames(UpdatesFor(2.0) + 1);
    EXPECT_TRUE(opponentLeftNotice);
    Frame({'X'});
    EXPECT_FALSE(opponentLeftNotice);
    EXPECT_FALSE(serverLostNotice);
}

TEST_F(LobbyTest, ALostRelayEndsEveryLobbyStageWithTheConnectionNotice) {
    const char* const stages[] = {"searching", "countdown", "launch wait"};
    for (const char* stage : stages) {
        SCOPED_TRACE(stage);
        mainMenu.lobbyState = MenuButtons;
        opponentLeftNotice = serverLostNotice = false;
        if (stage == stages[0]) {
            StartSearch();
        } else {
            ReachCountdownAsHost();
        }
        if (stage == stages[2]) {
            for (int i = 0; i < 3; ++i) {
                UpdatesUntilValueChanges();
            }
        }
        // What the client's silence check or a GONE does.
        client.serverLost = true;
        client.opponentLeft = true;
        client.inRoom = false;
        Frames(UpdatesFor(CountdownStart) + 2);
        EXPECT_TRUE(mainMenu.lobbyResetPending || mainMenu.lobbyState == MenuButtons);
        EXPECT_TRUE(opponentLeftNotice);
        EXPECT_TRUE(serverLostNotice);
        EXPECT_FALSE(client.serverLost);
        Frames(UpdatesFor(2.0) + 1);
        EXPECT_EQ(mainMenu.lobbyState, MenuButtons);
    }
}

// A relay that never answered this search was not reached: its notice names
// the address tried. Once anything came from it, the same silence is a lost
// connection.
TEST_F(LobbyTest, ASilentRelayThatNeverAnsweredWasNotReached) {
    for (const bool heard : {false, true}) {
        SCOPED_TRACE(heard ? "answered before" : "never answered");
        mainMenu.lobbyState = MenuButtons;
        opponentLeftNotice = serverLostNotice = mainMenu.serverUnreachable = false;
        StartSearch();
        client.serverHeard = heard;
        client.serverLost = true;
        client.opponentLeft = true;
        Frame({});
        EXPECT_TRUE(opponentLeftNotice);
        EXPECT_TRUE(serverLostNotice);
        EXPECT_EQ(mainMenu.serverUnreachable, !heard);
        Frames(UpdatesFor(2.0) + 1);
        ASSERT_EQ(mainMenu.lobbyState, MenuButtons);
        Frame({'X'});
    }
}

TEST_F(LobbyTest, JoinerStartsItsCountdownWhenTheHostIsReady) {
    StartSearch();
    Frames(2);
    EXPECT_EQ(mainMenu.lobbyState, MenuSearching);
    client.readyReceived = true;
    Frame({});
    EXPECT_EQ(mainMenu.lobbyState, MenuCountdown);
    EXPECT_EQ(battle.currentPlayer, 1);
    EXPECT_FALSE(client.readyReceived);
}

TEST_F(LobbyTest, OpponentLeavingDuringTheCountdownAbortsAtItsEnd) {
    ReachCountdownAsHost();
    Frames(5);
    client.opponentLeft = true;
    Frame({});
    EXPECT_TRUE(mainMenu.abortAfterCountdown);
    EXPECT_EQ(mainMenu.lobbyState, MenuCountdown);
    UpdatesUntilValueChanges();
    UpdatesUntilValueChanges();
    EXPECT_EQ(mainMenu.countdownValue, 1);  // the digits go on
    UpdatesUntilValueChanges();
    EXPECT_FALSE(mainMenu.awaitingLaunch);
    EXPECT_TRUE(mainMenu.lobbyResetPending);
    EXPECT_TRUE(opponentLeftNotice);
    EXPECT_FALSE(client.inRoom);

    // Frozen for two seconds, then back to the buttons with the notice.
    Frames(UpdatesFor(2.0) - 1);
    EXPECT_EQ(mainMenu.lobbyState, MenuCountdown);
    Frames(2);
    EXPECT_EQ(mainMenu.lobbyState, MenuButtons);
    EXPECT_TRUE(opponentLeftNotice);
    EXPECT_EQ(mainMenu.countdownValue, 3);
    EXPECT_EQ(nextState, MainMenu);
}

TEST_F(LobbyTest, OpponentLeavingWhileTheLaunchWaitsEndsTheLobby) {
    ReachCountdownAsHost();
    for (int i = 0; i < 3; ++i) {
        UpdatesUntilValueChanges();
    }
    ASSERT_TRUE(mainMenu.awaitingLaunch);
    client.opponentLeft = true;
    Frame({});
    EXPECT_FALSE(mainMenu.awaitingLaunch);
    EXPECT_TRUE(mainMenu.lobbyResetPending);
    EXPECT_TRUE(opponentLeftNotice);
    EXPECT_FALSE(client.opponentLeft);
    Frames(UpdatesFor(2.0) + 1);
    EXPECT_EQ(mainMenu.lobbyState, MenuButtons);
    EXPECT_EQ(nextState, MainMenu);
}

TEST_F(LobbyTest, OpponentLeavingWhileSearchingFreezesThenReturns) {
    StartSearch();
    client.noRoomFound = true;
    Frame({});
    client.opponentLeft = true;
    Frame({});
    EXPECT_TRUE(mainMenu.lobbyResetPending);
    EXPECT_TRUE(opponentLeftNotice);
    EXPECT_FALSE(client.inRoom);
    client.opponentJoined = true;  // ignored while frozen
    Frames(UpdatesFor(2.0) + 1);
    EXPECT_EQ(mainMenu.lobbyState, MenuButtons);
    EXPECT_FALSE(mainMenu.countdownRunning);
}

// The lobby's picture, read back from the drawing: window rows and columns
// of the 1600 x 900 picture.
class LobbyPicture : public ::testing::Test {
protected:
    void SetUp() override {
        mainMenu = MainMenuState{};
        mainMenu.splashShown = true;
        CreateSharedMeshes();
        MainMenuLoad();
    }
    void TearDown() override {
        MainMenuFree();
        FreeSharedMeshesAndFonts();
        mainMenu = MainMenuState{};
    }

    std::vector<uint8_t> Draw(int32_t state) {
        mainMenu.lobbyState = state;
        mainMenu.countdownValue = 2;
        OBSysFrameStart();
        OBGfxSetBackgroundColor(0.0f, 0.0f, 0.1f);
        MainMenuDraw();
        std::vector<uint8_t> picture = OBGfxReadPixels();
        OBSysFrameEnd();
        return picture;
    }

    // Pixels of the rectangle (edges included) that differ from the dark
    // blue background; bright ones only when brightOnly.
    static int Ink(const std::vector<uint8_t>& picture, int x0, int y0, int x1, int y1) {
        int count = 0;
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const uint8_t* p = &picture[(static_cast<size_t>(y) * 1600 + x) * 3];
                count += (p[0] > 60 || p[1] > 60 || p[2] > 60) ? 1 : 0;
            }
        }
        return count;
    }
    // The first and last column of the rectangle holding ink.
    static std::pair<int, int> InkColumns(const std::vector<uint8_t>& picture, int y0, int y1) {
        int first = -1;
        int last = -1;
        for (int x = 0; x < 1600; ++x) {
            if (Ink(picture, x, y0, x, y1) > 0) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        return {first, last};
    }
};

// The countdown reads top to bottom: a title saying the opponent was found,
// the picture, "GAME STARTING IN", the digit right after it, and the tip
// below the digit; nothing sits between the heading and the digit.
TEST_F(LobbyPicture, CountdownHeadingDigitAndTipInThatOrder) {
    ASSERT_FALSE(OBGfxReadPixels().empty()) << "no drawing context";
    const std::vector<uint8_t> searching = Draw(MenuSearching);
    const std::vector<uint8_t> counting = Draw(MenuCountdown);

    // Rows: heading 545..562, digit 690..742, tip on the search screen 590..607.
    EXPECT_GT(Ink(counting, 600, 545, 1000, 562), 200) << "GAME STARTING IN";
    EXPECT_EQ(Ink(counting, 0, 566, 1599, 680), 0) << "something between the heading and the digit";
    EXPECT_GT(Ink(counting, 700, 690, 900, 742), 200) << "the digit";
    EXPECT_GT(Ink(counting, 400, 780, 1100, 820), 500) << "the tip below the digit";
    EXPECT_GT(Ink(searching, 400, 585, 1100, 610), 500) << "the tip under the picture while searching";
    EXPECT_EQ(Ink(searching, 0, 640, 1599, 820), 0);

    // Titles: the search one where it always was; the countdown's is another,
    // shorter text, near the middle of the window.
    const auto [searchLeft, searchRight] = InkColumns(searching, 100, 160);
    const auto [foundLeft, foundRight] = InkColumns(counting, 100, 160);
    EXPECT_NEAR(searchLeft, 275, 6);
    EXPECT_GT(foundLeft, searchLeft + 100);
    EXPECT_LT(foundRight, searchRight - 100);
    EXPECT_NEAR((foundLeft + foundRight) / 2.0, 800.0, 60.0);
    const uint8_t* green = nullptr;
    for (int x = foundLeft; x <= foundRight && !green; ++x) {
        for (int y = 100; y <= 160 && !green; ++y) {
            const uint8_t* p = &counting[(static_cast<size_t>(y) * 1600 + x) * 3];
            green = p[1] > 200 ? p : nullptr;
        }
    }
    ASSERT_NE(green, nullptr);
    EXPECT_LT(green[0], 120) << "the countdown title is green";
}

}  // namespace
