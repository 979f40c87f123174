// Game controllers: hot-plugging through SDL's game controller interface,
// the merged pad state per frame, and the names input scripts use.
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/engine_private.h"

namespace {

constexpr int MaxPendingPadEvents = 1024;  // events between two frames; more are dropped

enum class PadEventKind : uint8_t { Button, Axis, Removed };

struct PadEvent {
    PadEventKind kind;
    int pad;      // slot
    int index;    // OBPadButton (physical) or OBPadAxis
    float value;  // axis: -1..1; button: 1 down, 0 up
};

// One controller slot: what it holds now.
struct PadSlot {
    bool held[OBPadButtonCount];  // physical buttons and the ones read from axes
    float axis[OBPadAxisCount];   // raw, -1..1
};

// The merged pad; reset by OBInputReset (through PadReset).
struct PadState {
    PadSlot slots[OBPadMaxPads];
    bool held[OBPadButtonCount];       // held on any slot
    bool triggered[OBPadButtonCount];  // went down in the current frame
    bool released[OBPadButtonCount];   // went up in the current frame
    PadEvent pending[MaxPendingPadEvents];
    int pendingCount;
};

PadState pad = {};

// The open controllers, by slot; SDL's instance id says which slot an event
// belongs to.
struct PadDevices {
    bool started;                                  // the game controller subsystem is up
    SDL_GameController* controllers[OBPadMaxPads];
    SDL_JoystickID ids[OBPadMaxPads];
};

PadDevices devices = {};

static_assert(int{SDL_CONTROLLER_BUTTON_A} == int{OBPadSouth} && int{SDL_CONTROLLER_BUTTON_START} == int{OBPadStart} &&
              int{SDL_CONTROLLER_BUTTON_DPAD_RIGHT} == int{OBPadRight});
static_assert(int{SDL_CONTROLLER_AXIS_LEFTY} == int{OBPadLeftY} &&
              int{SDL_CONTROLLER_AXIS_TRIGGERRIGHT} == int{OBPadRightTriggerAxis});

const char* const ButtonNames[OBPadPhysicalButtonCount] = {
    "south", "east", "west", "north", "back", "guide", "start", "leftstick", "rightstick",
    "leftshoulder", "rightshoulder", "dpup", "dpdown", "dpleft", "dpright",
};

const char* const AxisNames[OBPadAxisCount] = {
    "leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger",
};

// A button read from an axis: the axis, and which way it is pushed.
struct AxisButton {
    int button;
    int axis;
    float direction;  // +1 or -1
};

constexpr AxisButton AxisButtons[] = {
    {OBPadLeftStickLeft, OBPadLeftX, -1.0f}, {OBPadLeftStickRight, OBPadLeftX, 1.0f},
    {OBPadLeftStickUp, OBPadLeftY, -1.0f},   {OBPadLeftStickDown, OBPadLeftY, 1.0f},
    {OBPadLeftTrigger, OBPadLeftTriggerAxis, 1.0f}, {OBPadRightTrigger, OBPadRightTriggerAxis, 1.0f},
};

bool ValidSlot(int slot) {
    return slot >= 0 && slot < OBPadMaxPads;
}

void Push(const PadEvent& event) {
    if (pad.pendingCount < MaxPendingPadEvents) {
        pad.pending[pad.pendingCount++] = event;
    }
}

// Sets one slot's button and updates the merged state and its edges.
void SetSlotButton(int slot, int button, bool down) {
    pad.slots[slot].held[button] = down;
    bool any = false;
    for (const PadSlot& other : pad.slots) {
        any = any || other.held[button];
    }
    if (any && !pad.held[button]) {
        pad.triggered[button] = true;
    } else if (!any && pad.held[button]) {
        pad.released[button] = true;
    }
    pad.held[button] = any;
}

// The axis buttons of a slot follow its axes, with a gap between the
// press and release points so a stick resting near one does not flicker.
void UpdateAxisButtons(int slot) {
    const PadSlot& state = pad.slots[slot];
    for (const AxisButton& entry : AxisButtons) {
        const float push = state.axis[entry.axis] * entry.direction;
        if (!state.held[entry.button] && push >= OBPadPressThreshold) {
            SetSlotButton(slot, entry.button, true);
        } else if (state.held[entry.button] && push < OBPadReleaseThreshold) {
            SetSlotButton(slot, entry.button, false);
        }
    }
}

void ApplyEvent(const PadEvent& event) {
    switch (event.kind) {
    case PadEventKind::Button:
        SetSlotButton(event.pad, event.index, event.value != 0.0f);
        break;
    case PadEventKind::Axis:
        pad.slots[event.pad].axis[event.index] = event.value;
        UpdateAxisButtons(event.pad);
        break;
    case PadEventKind::Removed:
        for (float& value : pad.slots[event.pad].axis) {
            value = 0.0f;
        }
        for (int button = 0; button < OBPadButtonCount; ++button) {
            if (pad.slots[event.pad].held[button]) {
                SetSlotButton(event.pad, button, false);
            }
        }
        break;
    }
}

bool ValidButton(int button) {
    return button >= 0 && button < OBPadButtonCount;
}

bool ValidAxis(int axis) {
    return axis >= 0 && axis < OBPadAxisCount;
}

// SDL's raw axis value (-32768..32767) as -1..1.
float AxisValue(Sint16 raw) {
    return std::fmax(-1.0f, static_cast<float>(raw) / 32767.0f);
}

int SlotOf(SDL_JoystickID id) {
    for (int slot = 0; slot < OBPadMaxPads; ++slot) {
        if (devices.controllers[slot] && devices.ids[slot] == id) {
            return slot;
        }
    }
    return -1;
}

void OpenController(int deviceIndex) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    if (SlotOf(id) >= 0) {
        return;  // already open (SDL may announce a controller twice)
    }
    int slot = 0;
    while (slot < OBPadMaxPads && devices.controllers[slot]) {
        ++slot;
    }
    if (slot == OBPadMaxPads) {
        std::printf("[Engine] Gamepad ignored, %d are connected already: %s\n", OBPadMaxPads,
                    SDL_GameControllerNameForIndex(deviceIndex));
        std::fflush(stdout);
        return;
    }
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (!controller) {
        std::printf("[Engine] Cannot open gamepad: %s\n", SDL_GetError());
        std::fflush(stdout);
        return;
    }
    devices.controllers[slot] = controller;
    devices.ids[slot] = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    const char* name = SDL_GameControllerName(controller);
    std::printf("[Engine] Gamepad connected: %s\n", name ? name : "unnamed");
    std::fflush(stdout);
}

void CloseController(SDL_JoystickID id) {
    const int slot = SlotOf(id);
    if (slot < 0) {
        return;
    }
    const char* name = SDL_GameControllerName(devices.controllers[slot]);
    std::printf("[Engine] Gamepad disconnected: %s\n", name ? name : "unnamed");
    std::fflush(stdout);
    SDL_GameControllerClose(devices.controllers[slot]);
    devices.controllers[slot] = nullptr;
    OBInputInjectPadRemoved(slot);
}

}  // namespace

// ------------------------------------------------------------------ state --

bool OBInputPadCheckCurr(int button) {
    return ValidButton(button) && pad.held[button];
}

bool OBInputPadCheckTriggered(int button) {
    return ValidButton(button) && pad.triggered[button];
}

bool OBInputPadCheckReleased(int button) {
    return ValidButton(button) && pad.released[button];
}

float OBInputPadAxis(int axis) {
    if (!ValidAxis(axis)) {
        return 0.0f;
    }
    float furthest = 0.0f;
    for (const PadSlot& slot : pad.slots) {
        if (std::fabs(slot.axis[axis]) > std::fabs(furthest)) {
            furthest = slot.axis[axis];
        }
    }
    if (axis == OBPadLeftTriggerAxis || axis == OBPadRightTriggerAxis) {
        return furthest;
    }
    const float travel = std::fabs(furthest);
    if (travel <= OBPadStickDeadZone) {
        return 0.0f;
    }
    const float scaled = std::fmin(1.0f, (travel - OBPadStickDeadZone) / (1.0f - OBPadStickDeadZone));
    return furthest < 0.0f ? -scaled : scaled;
}

void OBInputPadClearEdges() {
    std::memset(pad.triggered, 0, sizeof pad.triggered);
    std::memset(pad.released, 0, sizeof pad.released);
}

int OBInputPadCount() {
    int count = 0;
    for (SDL_GameController* controller : devices.controllers) {
        count += controller ? 1 : 0;
    }
    return count;
}

void OBInputInjectPadButton(int slot, int button, bool down) {
    if (ValidSlot(slot) && button >= 0 && button < OBPadPhysicalButtonCount) {
        Push({PadEventKind::Button, slot, button, down ? 1.0f : 0.0f});
    }
}

void OBInputInjectPadAxis(int slot, int axis, float value) {
    if (ValidSlot(slot) && ValidAxis(axis) && std::isfinite(value)) {
        Push({PadEventKind::Axis, slot, axis, std::fmax(-1.0f, std::fmin(1.0f, value))});
    }
}

void OBInputInjectPadRemoved(int slot) {
    if (ValidSlot(slot)) {
        Push({PadEventKind::Removed, slot, 0, 0.0f});
    }
}

const char* OBPadButtonName(int button) {
    return button >= 0 && button < OBPadPhysicalButtonCount ? ButtonNames[button] : "";
}

const char* OBPadAxisName(int axis) {
    return ValidAxis(axis) ? AxisNames[axis] : "";
}

int OBPadButtonFromName(const char* name) {
    for (int button = 0; name && button < OBPadPhysicalButtonCount; ++button) {
        if (std::strcmp(name, ButtonNames[button]) == 0) {
            return button;
        }
    }
    return -1;
}

int OBPadAxisFromName(const char* name) {
    for (int axis = 0; name && axis < OBPadAxisCount; ++axis) {
        if (std::strcmp(name, AxisNames[axis]) == 0) {
            return axis;
        }
    }
    return -1;
}

// ------------------------------------------------------------------ frames --

void PadNewFrame() {
    OBInputPadClearEdges();
    for (int i = 0; i < pad.pendingCount; ++i) {
        ApplyEvent(pad.pending[i]);
    }
    pad.pendingCount = 0;
}

void PadReset() {
    pad = {};
}

// ----------------------------------------------------------------- devices --

void PadStartDevices(bool headless) {
    if (devices.started) {
        return;
    }
    // South is the bottom face button on every controller, whatever it says.
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    // A window without the focus gets no controller input; a headless run
    // has no window that could get it.
    if (headless) {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    }
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        std::printf("[Engine] Gamepads unavailable: %s\n", SDL_GetError());
        std::fflush(stdout);
        return;
    }
    devices.started = true;
}

void PadStopDevices() {
    for (SDL_GameController*& controller : devices.controllers) {
        if (controller) {
            SDL_GameControllerClose(controller);
            controller = nullptr;
        }
    }
    if (devices.started) {
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    devices = {};
}

bool PadHandleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
        OpenController(event.cdevice.which);
        return true;
    case SDL_CONTROLLERDEVICEREMOVED:
        CloseController(event.cdevice.which);
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        const int slot = SlotOf(event.cbutton.which);
        if (slot >= 0 && event.cbutton.button < OBPadPhysicalButtonCount) {
            // SDL's buttons up to the d-pad are in the same order as ours.
            OBInputInjectPadButton(slot, event.cbutton.button, event.type == SDL_CONTROLLERBUTTONDOWN);
        }
        return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
        const int slot = SlotOf(event.caxis.which);
        if (slot >= 0 && event.caxis.axis < OBPadAxisCount) {
            OBInputInjectPadAxis(slot, event.caxis.axis, AxisValue(event.caxis.value));
        }
        return true;
    }
    default:
        return false;
    }
}
