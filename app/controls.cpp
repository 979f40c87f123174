#include "app/controls.h"

#include <algorithm>

#include "engine/engine.h"

namespace {

constexpr int MaxBindings = 3;

// The buttons of one action; -1 ends the list.
struct Binding {
    int buttons[MaxBindings];
};

constexpr Binding Bindings[static_cast<int>(PadAction::Count)] = {
    {{OBPadLeft, OBPadLeftStickLeft, -1}},              // DriveLeft
    {{OBPadRight, OBPadLeftStickRight, -1}},            // DriveRight
    {{OBPadSouth, OBPadLeftTrigger, OBPadRightTrigger}},  // Fire
    {{OBPadNorth, -1, -1}},                             // Jump
    {{OBPadLeftShoulder, -1, -1}},                      // PreviousMissile
    {{OBPadRightShoulder, -1, -1}},                     // NextMissile
    {{OBPadStart, -1, -1}},                             // OpenSettings
    {{OBPadBack, -1, -1}},                              // Leave
    {{OBPadUp, OBPadLeftStickUp, -1}},                  // MenuUp
    {{OBPadDown, OBPadLeftStickDown, -1}},              // MenuDown
    {{OBPadLeft, OBPadLeftStickLeft, -1}},              // MenuLeft
    {{OBPadRight, OBPadLeftStickRight, -1}},            // MenuRight
    {{OBPadSouth, -1, -1}},                             // Choose
};

const Binding& BindingOf(PadAction action) {
    const int index = std::clamp(static_cast<int>(action), 0, static_cast<int>(PadAction::Count) - 1);
    return Bindings[index];
}

// Whether a button was held at the end of the previous frame, from its state
// and edges now: a press within this frame (not undone) means it was up, a
// let-go means it was down; down then up within one frame means up.
bool WasHeld(int button) {
    const bool held = OBInputPadCheckCurr(button);
    const bool pressed = OBInputPadCheckTriggered(button);
    const bool let = OBInputPadCheckReleased(button);
    if (held) {
        return !pressed || let;
    }
    return let && !pressed;
}

}  // namespace

bool PadActionHeld(PadAction action) {
    for (int button : BindingOf(action).buttons) {
        if (button >= 0 && OBInputPadCheckCurr(button)) {
            return true;
        }
    }
    return false;
}

bool PadActionPressed(PadAction action) {
    bool pressed = false;
    for (int button : BindingOf(action).buttons) {
        if (button < 0) {
            continue;
        }
        if (WasHeld(button)) {
            return false;
        }
        pressed = pressed || OBInputPadCheckTriggered(button);
    }
    return pressed;
}

bool PadActionReleased(PadAction action) {
    bool released = false;
    for (int button : BindingOf(action).buttons) {
        if (button >= 0) {
            released = released || OBInputPadCheckReleased(button);
        }
    }
    return released && !PadActionHeld(action);
}

float PadAimRate() {
    const float pad = (OBInputPadCheckCurr(OBPadUp) ? 1.0f : 0.0f) - (OBInputPadCheckCurr(OBPadDown) ? 1.0f : 0.0f);
    // The stick's y axis points down.
    return std::clamp(pad - OBInputPadAxis(OBPadLeftY), -1.0f, 1.0f);
}

bool LeavePressed() {
    return OBInputCheckTriggered(VK_Escape) || PadActionPressed(PadAction::Leave);
}

void CursorInWorld(float* x, float* y) {
    int cursorX = 0;
    int cursorY = 0;
    OBInputGetCursorPosition(&cursorX, &cursorY);
    *x = static_cast<float>(cursorX) - OBGfxGetWindowWidth() / 2.0f;
    *y = OBGfxGetWindowHeight() / 2.0f - static_cast<float>(cursorY);
}
