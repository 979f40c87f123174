/*
 * Tests RunStateFrame against a table of recording handlers. The tests show the frame order:
 * switch if nextState differs, then Update, then Draw. Switching runs Free and Unload of the old
 * state (skipped on the very first frame), then Load and Init of the new one. A request made
 * during Update takes effect on the next frame. Quit set inside Update still draws and returns
 * false without switching; Quit set before a frame frees the current state and returns false.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state_manager.h"

// A table whose handlers record their calls; a state's update may request the
// next state to test the switching rules.
namespace {

// Shared log of handler calls in order; cleared before each test and between steps of a test.
std::vector<std::string> calls;
int32_t requestFromUpdate = -1;  // state the current update requests, -1 none

// Builds the six handlers for one state name; Update hands the pending request to nextState once
// and clears it, so only the frame the request was set for asks to switch.
#define RECORDING_STATE(Name)                                                                  \
    void Name##Load() { calls.push_back(#Name ".Load"); }                                   \
    void Name##Init() { calls.push_back(#Name ".Init"); }                                   \
    void Name##Update() {                                                                    \
        calls.push_back(#Name ".Update");                                                    \
        if (requestFromUpdate >= 0) {                                                        \
            nextState = requestFromUpdate;                                                   \
            requestFromUpdate = -1;                                                          \
        }                                                                                    \
    }                                                                                        \
    void Name##Draw() { calls.push_back(#Name ".Draw"); }                                   \
    void Name##Free() { calls.push_back(#Name ".Free"); }                                   \
    void Name##Unload() { calls.push_back(#Name ".Unload"); }

// Table rows follow the state numbering: MainMenu uses the Menu handlers and Battle the Fight
// ones; the three remaining rows, Settings among them, have no handlers.
RECORDING_STATE(Menu)
RECORDING_STATE(Fight)

const StateHandlers table[StateCount] = {
    {MenuLoad, MenuInit, MenuUpdate, MenuDraw, MenuFree, MenuUnload},
    {FightLoad, FightInit, FightUpdate, FightDraw, FightFree, FightUnload},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

class StateManagerTest : public ::testing::Test {
protected:
    // ResetStateManager makes MainMenu the state to enter, so the first frame loads it.
    void SetUp() override {
        calls.clear();
        requestFromUpdate = -1;
        ResetStateManager(MainMenu);
    }
};

}  // namespace

TEST_F(StateManagerTest, FirstFrameEntersTheMenuWithoutFreeing) {
    EXPECT_TRUE(RunStateFrame(table));
    EXPECT_EQ(calls, (std::vector<std::string>{"Menu.Load", "Menu.Init", "Menu.Update", "Menu.Draw"}));
    EXPECT_EQ(currentState, MainMenu);
}

// The request made in Menu's Update does not switch that frame: Menu still draws, and the switch
// happens at the start of the next frame.
TEST_F(StateManagerTest, RequestTakesEffectNextFrameAfterOneMoreDraw) {
    RunStateFrame(table);
    calls.clear();
    requestFromUpdate = Battle;
    EXPECT_TRUE(RunStateFrame(table));
    EXPECT_EQ(calls, (std::vector<std::string>{"Menu.Update", "Menu.Draw"}));
    calls.clear();
    EXPECT_TRUE(RunStateFrame(table));
    EXPECT_EQ(calls, (std::vector<std::string>{"Menu.Free", "Menu.Unload", "Fight.Load", "Fight.Init",
                                               "Fight.Update", "Fight.Draw"}));
}

// Requesting the state already current causes no Free, Unload, Load or Init.
TEST_F(StateManagerTest, RequestingTheCurrentStateDoesNotReload) {
    RunStateFrame(table);
    calls.clear();
    requestFromUpdate = MainMenu;
    RunStateFrame(table);
    RunStateFrame(table);
    EXPECT_EQ(calls, (std::vector<std::string>{"Menu.Update", "Menu.Draw", "Menu.Update", "Menu.Draw"}));
}

// currentState stays MainMenu because Quit is never entered as a state.
TEST_F(StateManagerTest, QuitFromUpdateEndsTheSameFrameWithoutSwitching) {
    RunStateFrame(table);
    calls.clear();
    requestFromUpdate = Quit;
    EXPECT_FALSE(RunStateFrame(table));
    EXPECT_EQ(calls, (std::vector<std::string>{"Menu.Update", "Menu.Draw"}));
    EXPECT_EQ(currentState, MainMenu);
}

// A Quit already pending when the frame begins frees and unloads the current state, and neither
// Update nor Draw runs.
TEST_F(StateManagerTest, QuitRequestedBeforeAFrameFreesTheCurrentState) {
    RunStateFrame(table);
    calls.clear();
    nextState = Quit;  // e.g. the window was closed
    EXPECT_FALSE(RunStateFrame(table));
    EXPECT_EQ(calls, (std::vector<std::string>{"Menu.Free", "Menu.Unload"}));
}

// The switch into a state with all-null handlers still returns true, and leaving it calls nothing
// of its own before Menu's Load and Init.
TEST_F(StateManagerTest, EmptyHandlersAreSkipped) {
    RunStateFrame(table);
    nextState = Settings;  // a state with no handlers in this table
    EXPECT_TRUE(RunStateFrame(table));
    calls.clear();
    nextState = MainMenu;
    EXPECT_TRUE(RunStateFrame(table));
    EXPECT_EQ(calls, (std::vector<std::string>{"Menu.Load", "Menu.Init", "Menu.Update", "Menu.Draw"}));
}
