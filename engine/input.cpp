// Keyboard and mouse state per frame, event injection and the input script.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_private.h"

namespace {

constexpr int KeyCount = 256;            // virtual-key codes 0..255
constexpr int MaxPendingEvents = 1024;   // events between two frames; more are dropped

enum class EventKind : uint8_t { KeyDown, KeyUp, Cursor, PadDown, PadUp, PadAxis };

struct InputEvent {
    EventKind kind;
    int key;      // virtual-key code (key events); OBPadButton or OBPadAxis (pad events)
    int x, y;     // picture pixels, y down (cursor events); x: the pad's slot (pad events)
    float value;  // pad axis events: -1..1
};

// Key and cursor state; reset by OBInputReset.
struct InputState {
    bool held[KeyCount];
    bool triggered[KeyCount];  // went down in the current frame
    bool released[KeyCount];   // went up in the current frame
    int cursorX;               // picture pixels, y down
    int cursorY;
    InputEvent pending[MaxPendingEvents];  // since the last OBInputNewFrame, in order
    int pendingCount;
    OBTypedKey typed[OBTypedKeyCapacity];  // went down in the current frame, in order
    int typedCount;
};

InputState input = {};

struct ScriptEvent {
    long long frame;    // counted from the start of its segment
    InputEvent event;   // unused for a wait
    std::string mark;   // non-empty: a wait for this mark, which ends the segment
    long long stallMs;  // above 0: the frame loop is blocked this long at this frame
};

// The replayed script: segments separated by waits, each sorted by frame
// (stable, so file order holds within a frame); loaded once at configuration.
struct InputScript {
    std::vector<ScriptEvent> events;
    size_t next;               // first event not yet injected
    long long segmentStart;    // engine frame of the current segment's frame 0
    long long lastFrame;       // the frame most recently injected
    std::string awaitedMark;   // the mark the script is paused on; empty = running
};

InputScript script = {{}, 0, 0, -1, {}};

bool ValidKey(int key) {
    return key > 0 && key < KeyCount;
}

void Push(const InputEvent& event) {
    if (event.kind == EventKind::PadDown || event.kind == EventKind::PadUp) {
        OBInputInjectPadButton(event.x, event.key, event.kind == EventKind::PadDown);
        return;
    }
    if (event.kind == EventKind::PadAxis) {
        OBInputInjectPadAxis(event.x, event.key, event.value);
        return;
    }
    if (input.pendingCount < MaxPendingEvents) {
        input.pending[input.pendingCount++] = event;
    }
}

}  // namespace

// ------------------------------------------------------------------ state --

bool OBInputCheckCurr(int key) {
    return ValidKey(key) && input.held[key];
}

bool OBInputCheckTriggered(int key) {
    return ValidKey(key) && input.triggered[key];
}

bool OBInputCheckReleased(int key) {
    return ValidKey(key) && input.released[key];
}

int OBInputTypedKeyCount() {
    return input.typedCount;
}

OBTypedKey OBInputTypedKey(int index) {
    if (index < 0 || index >= input.typedCount) {
        return {0, false};
    }
    return input.typed[index];
}

void OBInputGetCursorPosition(int* x, int* y) {
    if (x) {
        *x = input.cursorX;
    }
    if (y) {
        *y = input.cursorY;
    }
}

int OBGfxGetWindowWidth() {
    return PictureWidth;
}

int OBGfxGetWindowHeight() {
    return PictureHeight;
}

void OBInputInjectKey(int key, bool down) {
    if (ValidKey(key)) {
        Push({down ? EventKind::KeyDown : EventKind::KeyUp, key, 0, 0, 0.0f});
    }
}

void OBInputInjectCursor(int x, int y) {
    Push({EventKind::Cursor, 0, x, y, 0.0f});
}

// Applies the pending events in order. A key pressed and let go within one
// frame is both triggered and released in it; a repeated press of a held key
// (keyboard auto-repeat) is no new trigger. Every new press is also listed
// for typing, with the Shift state the events before it left.
void OBInputNewFrame() {
    std::memset(input.triggered, 0, sizeof input.triggered);
    std::memset(input.released, 0, sizeof input.released);
    input.typedCount = 0;
    for (int i = 0; i < input.pendingCount; ++i) {
        const InputEvent& event = input.pending[i];
        switch (event.kind) {
        case EventKind::KeyDown:
            if (!input.held[event.key]) {
                if (input.typedCount < OBTypedKeyCapacity) {
                    const bool shift = input.held[VK_LeftShift] || input.held[VK_RightShift];
                    input.typed[input.typedCount++] = {event.key, shift};
                }
                input.held[event.key] = true;
                input.triggered[event.key] = true;
            }
            break;
        case EventKind::KeyUp:
            if (input.held[event.key]) {
                input.held[event.key] = false;
                input.released[event.key] = true;
            }
            break;
        case EventKind::Cursor:
            input.cursorX = event.x;
            input.cursorY = event.y;
            break;
        default:
            break;
        }
    }
    input.pendingCount = 0;
    PadNewFrame();
}

void OBInputReset() {
    input = {};
    PadReset();
}

// ----------------------------------------------------------- input script --
//
// One event per line: "FRAME key_down VK", "FRAME key_up VK",
// "FRAME mouse_move X Y", "FRAME mouse_down", "FRAME mouse_up",
// "FRAME pad_down BUTTON [PAD]", "FRAME pad_up BUTTON [PAD]",
// "FRAME pad_axis AXIS VALUE [PAD]", "FRAME wait MARK", "FRAME stall MS".
// '#' starts a comment; blank lines are ignored. Frames count from 0, at
// first from the start of the run; a wait pauses the script at its frame
// until the game raises MARK (OBInputScriptMark) in that frame or a later
// one, and the frames of the lines after it count from the frame after the
// mark. A stall blocks the frame loop for MS milliseconds of wall-clock time
// when its frame is injected, as a starved machine or a window held by the
// window manager would: the game's other threads run on meanwhile.

namespace {

// Reads a whole number token; false unless the token is all digits (with an
// optional leading '-') within [low, high].
bool TakeNumber(const std::string& token, long long low, long long high, long long* out) {
    if (token.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(token.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) {
        return false;
    }
    *out = value;
    return true;
}

// Reads an axis value token: a decimal number from -1 to 1.
bool TakeAxisValue(const std::string& token, float* out) {
    if (token.empty()) {
        return false;
    }
    char* end = nullptr;
    const double value = std::strtod(token.c_str(), &end);
    if (*end != '\0' || !(value >= -1.0 && value <= 1.0)) {
        return false;
    }
    *out = static_cast<float>(value);
    return true;
}

// The optional controller slot that ends a pad event; slot 0 when absent.
bool TakePadSlot(const std::vector<std::string>& words, size_t at, int* slot) {
    long long value = 0;
    if (words.size() == at) {
        *slot = 0;
        return true;
    }
    if (words.size() != at + 1 || !TakeNumber(words[at], 0, OBPadMaxPads - 1, &value)) {
        return false;
    }
    *slot = static_cast<int>(value);
    return true;
}

bool ParsePadEvent(const std::vector<std::string>& words, InputEvent* out) {
    const std::string& verb = words[1];
    int slot = 0;
    if ((verb == "pad_down" || verb == "pad_up") && words.size() >= 3) {
        const int button = OBPadButtonFromName(words[2].c_str());
        if (button < 0 || !TakePadSlot(words, 3, &slot)) {
            return false;
        }
        *out = {verb == "pad_down" ? EventKind::PadDown : EventKind::PadUp, button, slot, 0, 0.0f};
        return true;
    }
    float value = 0.0f;
    if (verb == "pad_axis" && words.size() >= 4) {
        const int axis = OBPadAxisFromName(words[2].c_str());
        if (axis < 0 || !TakeAxisValue(words[3], &value) || !TakePadSlot(words, 4, &slot)) {
            return false;
        }
        *out = {EventKind::PadAxis, axis, slot, 0, value};
        return true;
    }
    return false;
}

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
            ++i;
        }
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            ++i;
        }
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

bool ParseScriptLine(const std::vector<std::string>& words, ScriptEvent* out) {
    long long frame = 0;
    if (words.size() < 2 || !TakeNumber(words[0], 0, 1000000000000LL, &frame)) {
        return false;
    }
    out->frame = frame;
    const std::string& verb = words[1];
    long long a = 0;
    long long b = 0;
    if ((verb == "key_down" || verb == "key_up") && words.size() == 3 && TakeNumber(words[2], 1, KeyCount - 1, &a)) {
        out->event = {verb == "key_down" ? EventKind::KeyDown : EventKind::KeyUp, static_cast<int>(a), 0, 0, 0.0f};
        return true;
    }
    if (verb == "mouse_move" && words.size() == 4 && TakeNumber(words[2], -100000, 100000, &a) &&
        TakeNumber(words[3], -100000, 100000, &b)) {
        out->event = {EventKind::Cursor, 0, static_cast<int>(a), static_cast<int>(b), 0.0f};
        return true;
    }
    if ((verb == "mouse_down" || verb == "mouse_up") && words.size() == 2) {
        out->event = {verb == "mouse_down" ? EventKind::KeyDown : EventKind::KeyUp, VK_MouseLeft, 0, 0, 0.0f};
        return true;
    }
    if (verb == "wait" && words.size() == 3) {
        out->mark = words[2];
        return true;
    }
    if (verb == "stall" && words.size() == 3 && TakeNumber(words[2], 1, 600000, &a)) {
        out->stallMs = a;
        return true;
    }
    return ParsePadEvent(words, &out->event);
}

}  // namespace

bool InputScriptParse(const char* text, const char* fileName) {
    InputScriptClear();
    std::vector<ScriptEvent> events;
    const std::string all = text ? text : "";
    size_t lineStart = 0;
    int lineNumber = 0;
    while (lineStart < all.size()) {
        size_t lineEnd = all.find('\n', lineStart);
        if (lineEnd == std::string::npos) {
            lineEnd = all.size();
        }
        ++lineNumber;
        std::string line = all.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) {
            line.resize(hash);
        }
        const std::vector<std::string> words = SplitWords(line);
        if (words.empty()) {
            continue;
        }
        ScriptEvent event = {};
        if (!ParseScriptLine(words, &event)) {
            std::printf("[Engine] Input script %s line %d is not an event: %s\n", fileName, lineNumber,
                        line.c_str());
            std::fflush(stdout);
            return false;
        }
        events.push_back(event);
    }
    // Each segment sorted on its own, stable: events of one frame keep their
    // file order, and nothing moves across a wait.
    auto segmentBegin = events.begin();
    for (auto it = events.begin(); it != events.end(); ++it) {
        if (!it->mark.empty()) {
            std::stable_sort(segmentBegin, it,
                             [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
            segmentBegin = it + 1;
        }
    }
    std::stable_sort(segmentBegin, events.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
    script.events = std::move(events);
    script.next = 0;
    return true;
}

bool InputScriptLoad(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::printf("[Engine] Cannot read input script %s: %s\n", path, std::strerror(errno));
        std::fflush(stdout);
        return false;
    }
    std::string text;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, got);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        std::printf("[Engine] Cannot read input script %s\n", path);
        std::fflush(stdout);
        return false;
    }
    return InputScriptParse(text.c_str(), path);
}

void InputScriptClear() {
    script.events.clear();
    script.next = 0;
    script.segmentStart = 0;
    script.lastFrame = -1;
    script.awaitedMark.clear();
}

void InputScriptInjectFrame(long long frame) {
    script.lastFrame = frame;
    while (script.awaitedMark.empty() && script.next < script.events.size()) {
        const ScriptEvent& next = script.events[script.next];
        const long long at = script.segmentStart + next.frame;
        if (at > frame) {
            return;
        }
        ++script.next;
        if (!next.mark.empty()) {
            script.awaitedMark = next.mark;
        } else if (next.stallMs > 0 && at == frame) {
            std::printf("[Engine] Frame loop stalled for %lld ms at frame %lld\n", next.stallMs, frame);
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(next.stallMs));
            std::printf("[Engine] Frame loop resumes\n");
            std::fflush(stdout);
        } else if (at == frame) {
            Push(next.event);
        }
        // Events of frames already passed (none in a normal run) are dropped.
    }
}

void OBInputScriptMark(const char* name) {
    if (script.events.empty() || !name) {
        return;
    }
    std::printf("[Engine] Mark %s at frame %lld\n", name, script.lastFrame);
    std::fflush(stdout);
    if (!script.awaitedMark.empty() && script.awaitedMark == name) {
        script.awaitedMark.clear();
        script.segmentStart = script.lastFrame + 1;
    }
}

int InputScriptEventCount() {
    return static_cast<int>(script.events.size());
}
