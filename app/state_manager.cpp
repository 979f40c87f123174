#include "app/state_manager.h"

#include "engine/engine.h"

int32_t currentState = -1;
int32_t nextState = MainMenu;

namespace {

void Run(StateHandler handler) {
    if (handler) {
        handler();
    }
}

// The mark an input script waits on for a screen: "state:" + its name.
const char* const stateMarks[StateCount] = {
    "state:menu", "state:battle", "state:tutorial", "state:settings", "state:credits", "state:newgame",
};

}  // namespace

void ResetStateManager(int32_t firstState) {
    currentState = -1;
    nextState = firstState;
}

bool RunStateFrame(const StateHandlers table[StateCount]) {
    if (nextState != currentState) {
        if (currentState >= 0 && currentState < StateCount) {
            Run(table[currentState].free);
            Run(table[currentState].unload);
        }
        currentState = nextState;
        if (currentState < 0 || currentState >= StateCount) {
            return false;  // Quit: no Update or Draw in this frame
        }
        Run(table[currentState].load);
        Run(table[currentState].init);
        OBInputScriptMark(stateMarks[currentState]);
    }
    Run(table[currentState].update);
    Run(table[currentState].draw);
    return nextState != Quit;
}
