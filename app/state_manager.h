// The game-state manager: one set of six handlers per screen, switched at the
// start of a frame when another state has been requested.
#pragma once

#include <cstdint>

enum GameStateId : int32_t {
    MainMenu = 0,
    Battle = 1,
    Tutorial = 2,
    Settings = 3,
    Credits = 4,
    NewGame = 5,
    Quit = 6,
};

constexpr int StateCount = 6;  // states with handlers; Quit has none

using StateHandler = void (*)();

// The six handlers of a screen, in this order; an empty slot is skipped.
struct StateHandlers {
    StateHandler load;
    StateHandler init;
    StateHandler update;
    StateHandler draw;
    StateHandler free;
    StateHandler unload;
};

// The table of every screen's handlers, indexed by GameStateId.
extern const StateHandlers stateTable[StateCount];

extern int32_t currentState;  // the state now running; -1 before the first switch
extern int32_t nextState;     // the state requested; takes effect next frame

// Resets both to the start values (-1 and the given first state).
void ResetStateManager(int32_t firstState);

// Step 2 and 3 of a frame: switch if requested (old Free, Unload; new Load,
// Init), then Update and Draw. Returns false when the loop must end: Quit was
// reached by a switch (no Update or Draw ran) or requested by this frame.
bool RunStateFrame(const StateHandlers table[StateCount]);
