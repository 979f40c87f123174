#include "chat/chat.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "app/shared_assets.h"
#include "battle/battle_state.h"
#include "battle/missile.h"
#include "battle/tank.h"
#include "engine/engine.h"
#include "net/messages.h"
#include "net/net_client.h"

ChatLog chatLog;

namespace {

constexpr int KeyT = 'T';

// Drawing: smallFont at this scale; a character is about CharWidth print
// units wide at scale 1, which centres each text.
constexpr float ChatTextScale = 0.55f;
constexpr float CharWidth = 0.018f;
constexpr float FirstLineY = 0.95f;
constexpr float LineStep = 0.07f;
constexpr size_t ChatDrawBufferSize = 256;
// The hint's panel (world pixels): around the first line's text.
constexpr float HintPixelsPerUnit = 800.0f;  // print units to world pixels across
constexpr float HintPadding = 24.0f;
constexpr float HintPanelHeight = 24.0f;
constexpr float HintPanelY = 432.0f;  // a longer line is cut for display

// Punctuation keys of the US layout, in the order they are tested.
struct PunctuationKey {
    int key;
    char plain;
    char shifted;
};

constexpr PunctuationKey PunctuationKeys[] = {
    {189, '-', '_'}, {187, '=', '+'}, {219, '[', '{'}, {221, ']', '}'},  {186, ';', ':'}, {222, '\'', '"'},
    {188, ',', '<'}, {190, '.', '>'}, {191, '/', '?'}, {220, '\\', '|'}, {192, '`', '~'},
};

// The symbols above the digits 0 to 9.
constexpr char ShiftedDigits[] = ")!@#$%^&*(";

bool IsOnline() {
    return netClient && netClient->inRoom;
}

const std::string& OwnName() {
    static const std::string you = "You";
    return IsOnline() ? netClient->localName : you;
}

Tank* CurrentTank() {
    if (battle.currentPlayer < 0 || battle.currentPlayer >= PlayerCount) {
        return nullptr;
    }
    return &battle.tanks[battle.currentPlayer];
}

// Adds "name: line" and, online, sends it to the peer first.
void ShowAsChatLine(const std::string& line) {
    const std::string& name = OwnName();
    if (IsOnline()) {
        SendPlain("CHAT " + line);
    }
    AddChatLine(name + ": " + line);
}

// ------------------------------------------------------ moderator commands --
// Each changes the match for both players: applied here, announced with a
// "[CHEAT]" notice and, online, sent with the new value.

struct ModeratorCommand {
    const char* text;
    const char* cheatName;  // the message keyword
    const char* notice;
    // Applies the cheat; returns the player index and value to send.
    bool (*apply)(int32_t* player, float* value);
};

bool ApplyHeal(int32_t* player, float* value) {
    Tank* tank = CurrentTank();
    if (!tank) {
        return false;
    }
    tank->hp = tank->maxHp;
    *player = battle.currentPlayer;
    *value = tank->hp;
    return true;
}

bool ApplyFuel(int32_t* player, float* value) {
    Tank* tank = CurrentTank();
    if (!tank) {
        return false;
    }
    tank->fuel = tank->maxFuel;
    *player = battle.currentPlayer;
    *value = tank->fuel;
    return true;
}

bool ApplyBigBang(int32_t* player, float* value) {
    battle.blastRadius = BigBlastRadius;
    *player = 0;
    *value = BigBlastRadius;
    return true;
}

bool ApplyNormalBang(int32_t* player, float* value) {
    battle.blastRadius = DefaultBlastRadius;
    *player = 0;
    *value = DefaultBlastRadius;
    return true;
}

constexpr ModeratorCommand ModeratorCommands[] = {
    {"/heal", "CHEAT_HEAL", "[CHEAT] Full health restored!", ApplyHeal},
    {"/fuel", "CHEAT_FUEL", "[CHEAT] Full fuel restored!", ApplyFuel},
    {"/bigbang", "CHEAT_BIGBANG", "[CHEAT] Blast radius MAXED!", ApplyBigBang},
    {"/normalbang", "CHEAT_NORMALBANG", "[CHEAT] Blast radius restored.", ApplyNormalBang},
};

// ---------------------------------------------------------- open commands --
// Each is also shown (and sent) as a chat line. The ones that help the player
// (the long aiming line, endless fuel) are moderators' online, like the cheats;
// the ones that only take such help back, or only show the hit boxes, are
// everyone's.

struct OpenCommand {
    const char* text;
    void (*apply)();
    bool moderatorsOnline;
};

void ApplyAimAssist() {
    trajectoryDotSpacing = AimAssistDotSpacing;
    trajectoryDotCount = AimAssistDotCount;
}

void ApplyNormalAim() {
    trajectoryDotSpacing = DefaultTrajectoryDotSpacing;
    trajectoryDotCount = DefaultTrajectoryDotCount;
}

void ToggleHitboxes() {
    showHitboxes = !showHitboxes;
}

void ApplyInfiniteFuel() {
    if (Tank* tank = CurrentTank()) {
        tank->fuel = tank->maxFuel;
        tank->infiniteFuel = true;
    }
}

void ClearInfiniteFuel() {
    if (Tank* tank = CurrentTank()) {
        tank->infiniteFuel = false;
    }
}

constexpr OpenCommand OpenCommands[] = {
    {"/aimbot", ApplyAimAssist, true},       {"/-aimbot", ApplyNormalAim, false},
    {"/hitbox", ToggleHitboxes, false},      {"/inffuel", ApplyInfiniteFuel, true},
    {"/-inffuel", ClearInfiniteFuel, false},
};

constexpr const char* ModeratorsOnlyNotice = "[CHEAT] Moderators only in multiplayer.";

constexpr const char* QuitCommand = "/govgfc";

// ----------------------------------------------------------------- typing --

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Own lines start with the own name and a colon.
bool IsOwnLine(const std::string& text) {
    const std::string& name = OwnName();
    return StartsWith(text, name) && text.size() > name.size() && text[name.size()] == ':';
}

float CentredX(size_t characters) {
    return -static_cast<float>(characters) * CharWidth * ChatTextScale / 2.0f;
}

// A dark rectangle (world pixels, centred on x, y) under the hint.
void DrawHintPanel(float width, float height, float x, float y) {
    if (!unitSquareMesh) {
        return;
    }
    OBGfxSetRenderMode(1);
    OBGfxSetBlendMode(1);
    OBGfxSetColorToAdd(0.0f, 0.0f, 0.0f, 0.0f);
    OBGfxSetColorToMultiply(0.0f, 0.0f, 0.0f, 0.6f);
    OBMtx33 scale;
    OBMtx33 transform;
    OBMtx33Scale(&scale, width, height);
    OBMtx33TransApply(&transform, &scale, x, y);
    OBGfxSetTransform(transform);
    OBGfxMeshDraw(unitSquareMesh, 3);
    OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
}

// The hint where the chat lines will be, on a dark panel so it reads over
// sky, sun and snow. The commands are shown only to a moderator online: an
// ordinary player is not invited to cheat.
void DrawChatHint() {
    const bool commands = BattleIsOnline() && IsModerator();
    const char* hint = commands ? "[T] Chat | /heal /fuel /bigbang /normalbang" : "[T] Chat";
    const size_t length = std::strlen(hint);
    const float width = static_cast<float>(length) * CharWidth * ChatTextScale * HintPixelsPerUnit + HintPadding;
    DrawHintPanel(width, HintPanelHeight, 0.0f, HintPanelY);
    OBGfxPrint(smallFont, hint, CentredX(length), FirstLineY, ChatTextScale, 1.0f, 1.0f, 1.0f, 1.0f);
}

}  // namespace

// --------------------------------------------------------------- the log --

void TakePeerChatLines() {
    for (const std::string& line : peerChatLines) {
        AddChatLine(line);
    }
    peerChatLines.clear();
}

void AddChatLine(const std::string& text) {
    if (chatLog.count == ChatLineCount) {
        for (int i = 1; i < ChatLineCount; ++i) {
            chatLog.lines[i - 1] = std::move(chatLog.lines[i]);
        }
        --chatLog.count;
    }
    ChatLine& line = chatLog.lines[chatLog.count];
    line.text = text;
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    std::snprintf(line.time, sizeof line.time, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    ++chatLog.count;
}

// ------------------------------------------------------------- moderators --

bool IsModerator() {
    return !IsOnline() || netClient->moderatorGranted.load();
}

// ---------------------------------------------------------------- typing --

char ChatCharacterForKey(int key, bool shift) {
    if (key >= 'A' && key <= 'Z') {
        return static_cast<char>(shift ? key : key - 'A' + 'a');
    }
    if (key >= '0' && key <= '9') {
        return shift ? ShiftedDigits[key - '0'] : static_cast<char>(key);
    }
    for (const PunctuationKey& entry : PunctuationKeys) {
        if (entry.key == key) {
            return shift ? entry.shifted : entry.plain;
        }
    }
    return 0;
}

void HandleChatLine(const std::string& line) {
    for (const ModeratorCommand& command : ModeratorCommands) {
        if (line != command.text) {
            continue;
        }
        if (!IsModerator()) {
            AddChatLine(ModeratorsOnlyNotice);
            return;
        }
        int32_t player = 0;
        float value = 0.0f;
        if (!command.apply(&player, &value)) {
            return;
        }
        AddChatLine(command.notice);
        if (IsOnline()) {
            SendCheat(command.cheatName, player, value);
        }
        return;
    }
    if (line == QuitCommand) {
        OBSysExit();
    }
    for (const OpenCommand& command : OpenCommands) {
        if (line != command.text) {
            continue;
        }
        if (command.moderatorsOnline && !IsModerator()) {
            AddChatLine(ModeratorsOnlyNotice);
            return;
        }
        command.apply();
        break;
    }
    ShowAsChatLine(line);
}

void CloseChat() {
    chatOpen = false;
    chatLog.input.clear();
}

// The keys of this frame in the order they went down: T opens the line,
// and every key after it is typed, so nothing typed quickly is lost or
// reordered, and each letter keeps the Shift state it was pressed with.
void UpdateChat() {
    const int count = OBInputTypedKeyCount();
    for (int i = 0; i < count; ++i) {
        const OBTypedKey typed = OBInputTypedKey(i);
        if (!chatOpen) {
            if (typed.key == KeyT) {
                chatOpen = true;
                chatLog.input.clear();
            }
            continue;
        }
        std::string& input = chatLog.input;
        if (typed.key == VK_Escape) {
            CloseChat();
        } else if (typed.key == VK_Enter) {
            if (!input.empty()) {
                const std::string line = input;
                HandleChatLine(line);
            }
            CloseChat();
        } else if (typed.key == VK_Backspace) {
            if (!input.empty()) {
                input.pop_back();
            }
        } else if (input.size() < ChatInputLimit) {
            const char character = typed.key == VK_Space ? ' ' : ChatCharacterForKey(typed.key, typed.shift);
            if (character != 0) {
                input.push_back(character);
            }
        }
    }
}

void ClearChat() {
    chatLog = ChatLog{};
}

// ---------------------------------------------------------------- drawing --

void DrawChat() {
    if (smallFont == -1) {
        return;
    }
    char text[ChatDrawBufferSize];
    const int count = chatLog.count;
    for (int i = 0; i < count; ++i) {
        const ChatLine& line = chatLog.lines[i];
        std::snprintf(text, sizeof text, "[%s] %s", line.time, line.text.c_str());
        float r = 1.0f;
        float g = 1.0f;
        float b = 1.0f;
        if (StartsWith(line.text, "[CHEAT]")) {
            r = 0.3f;
            g = 1.0f;
            b = 0.9f;
        } else if (IsOwnLine(line.text)) {
            r = 1.0f;
            g = 0.9f;
            b = 0.3f;
        }
        const float opacity = (i == count - 1) ? 1.0f : 0.65f;
        OBGfxPrint(smallFont, text, CentredX(std::strlen(text)), FirstLineY - LineStep * i, ChatTextScale, r, g, b,
                   opacity);
    }
    if (chatOpen) {
        const bool cursor = static_cast<long long>(animationClock * 2.0f) % 2 == 0;
        std::snprintf(text, sizeof text, "> %s%s", chatLog.input.c_str(), cursor ? "|" : "");
        OBGfxPrint(smallFont, text, CentredX(std::strlen(text)), FirstLineY - LineStep * count - 0.02f,
                   ChatTextScale, 0.4f, 1.0f, 0.4f, 1.0f);
    } else if (count == 0) {
        DrawChatHint();
    }
}
