// The in-battle chat box: T opens a one-line input, Enter sends it, Esc
// drops it. Lines that are slash commands change the match (heal, refuel,
// blast radius, aim assist, hitboxes, infinite fuel, quitting); every other
// line, and some commands, is shown in the box and, online, sent to the peer.
// The last ChatLineCount lines stay on screen with the local time each was
// added.
//
// `chatOpen` and `showHitboxes` are battle globals (battle/battle_state.h):
// the battle reads them, the chat changes them.
#pragma once

#include <string>
#include <vector>

constexpr int ChatLineCount = 5;        // lines kept; the oldest is dropped first
constexpr int ChatTimeLength = 8;       // "HH:MM:SS"

struct ChatLine {
    std::string text;
    char time[ChatTimeLength + 1] = {};  // local time of day the line was added
};

// Process-wide; emptied by ClearChat when a new match is set up, so one
// match's lines do not show in the next.
struct ChatLog {
    ChatLine lines[ChatLineCount];  // oldest first
    int count = 0;                  // lines in use, 0..ChatLineCount
    std::string input;              // the line being typed, at most ChatInputLimit characters
};

extern ChatLog chatLog;

// Adds a line stamped with the local time; the sixth line drops the oldest.
// Used by the chat itself and for the peer's lines and cheat notices.
void AddChatLine(const std::string& text);

// Adds the peer's lines the battle has received since the last call.
void TakePeerChatLines();

// Once per battle frame while the battle is not over: opening, typing,
// sending and closing.
void UpdateChat();

// Closes the input line and drops what was typed (Esc, Enter, and every new
// battle or tutorial).
void CloseChat();

// Forgets every line and what was being typed.
void ClearChat();

// Once per battle frame, camera at the origin: the log, the input line with
// its cursor, or the hint. Nothing while smallFont is empty.
void DrawChat();

// Handles one entered line: a command, or a chat line. UpdateChat calls it
// on Enter with a non-empty input.
void HandleChatLine(const std::string& line);

// True when cheats are allowed: always offline; online only once the relay
// has answered MODERATOR in this room (its grants tie a name to the addresses
// it may play from). Nothing on this machine grants them online.
bool IsModerator();

// The character a key press types in the chat, or 0 for a key the chat
// ignores (United States layout).
char ChatCharacterForKey(int key, bool shift);
