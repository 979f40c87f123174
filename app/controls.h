// The gamepad's controls. The keyboard and mouse are read where they always
// were; each screen adds the gamepad's way of doing the same thing through
// these actions:
//
//   battle: left stick or d-pad drives (left, right) and aims (up, down);
//           south or either trigger charges and fires; the shoulders choose
//           the missile; north rocket-jumps; start opens the settings;
//           back leaves (like Esc)
//   menus:  d-pad or left stick moves the highlight, south chooses, back
//           leaves (like Esc), start opens the settings
#pragma once

enum class PadAction : int {
    DriveLeft,        // d-pad left, left stick left
    DriveRight,       // d-pad right, left stick right
    Fire,             // south, left trigger, right trigger
    Jump,             // north
    PreviousMissile,  // left shoulder
    NextMissile,      // right shoulder
    OpenSettings,     // start
    Leave,            // back
    MenuUp,           // d-pad up, left stick up
    MenuDown,         // d-pad down, left stick down
    MenuLeft,         // d-pad left, left stick left
    MenuRight,        // d-pad right, left stick right
    Choose,           // south
    Count,
};

// Held by any of its buttons now.
bool PadActionHeld(PadAction action);
// Went down this frame: one of its buttons went down while none was held
// before (a second button joining a held one is no new press).
bool PadActionPressed(PadAction action);
// Went up this frame: one of its buttons went up and none is held now.
bool PadActionReleased(PadAction action);
// How fast the barrel turns, -1 (down) .. 1 (up): the d-pad at full rate,
// the left stick in proportion to how far it is pushed.
float PadAimRate();
// Esc went down, or the gamepad's back button: the "leave" of every screen.
bool LeavePressed();
// The pointer in world pixels (origin at the window's centre, y up), from
// the real window size.
void CursorInWorld(float* x, float* y);
