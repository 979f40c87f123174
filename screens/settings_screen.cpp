#include "screens/settings_screen.h"

#include <cmath>
#include <cstdio>

#include "app/controls.h"
#include "app/paths.h"
#include "app/settings.h"
#include "app/shared_assets.h"
#include "app/state_manager.h"
#include "battle/battle_state.h"
#include "battle/terrain.h"
#include "engine/engine.h"
#include "screens/screen_draw.h"

namespace {

// A clickable area in world pixels; clicks count only strictly inside.
struct ClickArea {
    float left, right, bottom, top;
};

constexpr ClickArea MuteToggleArea = {270.0f, 410.0f, -47.5f, -2.5f};
constexpr ClickArea FullscreenToggleArea = {270.0f, 410.0f, -172.5f, -127.5f};
constexpr ClickArea ResetArea = {-175.0f, 175.0f, -282.5f, -237.5f};
constexpr ClickArea CloseArea = {-100.0f, 100.0f, -372.5f, -327.5f};

// The sliders: drawn and dragged over the same span, x from -130 to 370.
constexpr float SliderCentreX = 120.0f;
constexpr float SliderWidth = 500.0f;
constexpr float SliderHeight = 25.0f;
constexpr float SliderLeft = SliderCentreX - SliderWidth / 2.0f;
constexpr float SliderRight = SliderCentreX + SliderWidth / 2.0f;
constexpr int SliderSegments = 20;
constexpr float SliderGap = 5.0f;

struct VolumeRow {
    const char* label;
    float GameSettings::*field;
    float labelY;    // print units
    float percentY;  // print units
    float centreY;   // world pixels; the drag row is centreY +- 12.5, edges included
};

constexpr VolumeRow VolumeRows[] = {
    {"MASTER VOLUME", &GameSettings::masterVolume, 0.25f, 0.2525f, 124.0f},
    {"SFX VOLUME", &GameSettings::sfxVolume, 0.14f, 0.14f, 74.0f},
    {"MUSIC VOLUME", &GameSettings::musicVolume, 0.0275f, 0.0275f, 24.0f},
};

const float Gold[4] = {1.0f, 0.9f, 0.3f, 1.0f};

// Pointer in world pixels from the real window size; refreshed by the update,
// read by the draw for hovering.
float cursorX = 0.0f;
float cursorY = 0.0f;

// Gamepad navigation: the rows in the order the d-pad walks them.
enum SettingsRow : int {
    RowMaster,
    RowSfx,
    RowMusic,
    RowMute,
    RowFullscreen,
    RowReset,
    RowClose,
    RowCount,
};

// Where the marker of the gamepad's row sits (print units).
struct RowMarker {
    float x, y;
};

constexpr RowMarker RowMarkers[RowCount] = {
    {-0.55f, 0.25f}, {-0.55f, 0.14f}, {-0.55f, 0.0275f}, {-0.55f, -0.08f},
    {-0.55f, -0.35f}, {-0.275f, -0.6f}, {-0.15f, -0.8f},
};

// The keys' hint at the foot of the screen (print units per character).
constexpr float KeysHintScale = 0.45f;
constexpr float KeysHintCharWidth = 0.03f * KeysHintScale;

constexpr float VolumeStep = 0.05f;         // one slider segment
constexpr float PadRepeatDelay = 0.4f;      // seconds left or right is held before it repeats
constexpr float PadRepeatInterval = 0.1f;   // seconds between repeats

int padRow = -1;             // the row of the keyboard and gamepad; -1 until either is used here
float padRepeatTimer = 0.0f; // seconds left or right has been held

bool normalFontFailed = false;  // the refill of fontNormal failed once
bool largeFontFailed = false;   // the refill of fontLarge failed once

bool Inside(const ClickArea& area, float x, float y) {
    return x > area.left && x < area.right && y > area.bottom && y < area.top;
}

// A shared font slot found empty is filled again. A font file that cannot
// be opened is tried once, not every frame.
void RefillFont(int8_t* slot, int pixelSize, bool* failedBefore) {
    if (*slot != -1 || *failedBefore) {
        return;
    }
    *slot = OBGfxCreateFont(AssetPath(FontPath).c_str(), pixelSize);
    *failedBefore = *slot == -1;
}

void ToggleFullscreen() {
    gameSettings.fullscreen = !gameSettings.fullscreen;
    OBSysSetFullScreen(gameSettings.fullscreen);
}

void ResetAll() {
    ResetSettingsToDefaults();
    OBSysSetFullScreen(false);
}

void CloseSettings() {
    SaveSettings();
    if (settingsOverlayOpen) {
        settingsOverlayOpen = false;
    } else {
        nextState = MainMenu;
    }
}

void HandleClick() {
    if (Inside(MuteToggleArea, cursorX, cursorY)) {
        gameSettings.muteAll = !gameSettings.muteAll;
    } else if (Inside(FullscreenToggleArea, cursorX, cursorY)) {
        ToggleFullscreen();
    } else if (Inside(ResetArea, cursorX, cursorY)) {
        ResetAll();
    } else if (Inside(CloseArea, cursorX, cursorY)) {
        CloseSettings();
    }
}

// -1 or 1 in a frame where left or right moves the slider: when it goes
// down, and while it is held, again after a delay and then at a steady rate.
int PadSliderStep() {
    const int direction = PadActionHeld(PadAction::MenuRight) ? 1 : (PadActionHeld(PadAction::MenuLeft) ? -1 : 0);
    if (PadActionPressed(PadAction::MenuLeft) || PadActionPressed(PadAction::MenuRight)) {
        padRepeatTimer = 0.0f;
        return direction;
    }
    if (direction == 0) {
        padRepeatTimer = 0.0f;
        return 0;
    }
    const float before = padRepeatTimer;
    padRepeatTimer += static_cast<float>(OBFrameRateControllerGetFrameTime());
    if (padRepeatTimer < PadRepeatDelay) {
        return 0;
    }
    const int repeatsBefore = before < PadRepeatDelay ? -1 : static_cast<int>((before - PadRepeatDelay) / PadRepeatInterval);
    const int repeatsNow = static_cast<int>((padRepeatTimer - PadRepeatDelay) / PadRepeatInterval);
    return repeatsNow != repeatsBefore ? direction : 0;
}

// A slider moves by whole segments from what it shows (a value beyond the
// range read from the file counts as its end).
void StepVolume(float* volume, int step) {
    const float segments = std::round(OBClamp(*volume, 0.0f, 1.0f) / VolumeStep) + static_cast<float>(step);
    *volume = OBClamp(segments * VolumeStep, 0.0f, 1.0f);
}

void ChooseRow(int row) {
    switch (row) {
    case RowMute:
        gameSettings.muteAll = !gameSettings.muteAll;
        break;
    case RowFullscreen:
        ToggleFullscreen();
        break;
    case RowReset:
        ResetAll();
        break;
    case RowClose:
        CloseSettings();
        break;
    default:
        break;
    }
}

// The d-pad walks the rows, left and right move a slider, south chooses,
// back or start closes the screen.
void HandlePad() {
    if (PadActionPressed(PadAction::MenuUp)) {
        padRow = padRow < 0 ? 0 : (padRow + RowCount - 1) % RowCount;
    }
    if (PadActionPressed(PadAction::MenuDown)) {
        padRow = padRow < 0 ? 0 : (padRow + 1) % RowCount;
    }
    const int step = PadSliderStep();
    if (step != 0 && padRow >= RowMaster && padRow <= RowMusic) {
        StepVolume(&(gameSettings.*VolumeRows[padRow].field), step);
    }
    if (PadActionPressed(PadAction::Choose)) {
        ChooseRow(padRow);
    } else if (PadActionPressed(PadAction::Leave) || PadActionPressed(PadAction::OpenSettings)) {
        CloseSettings();
    }
}

// The keyboard works the rows like the gamepad: Up and Down walk them, Left
// and Right move a slider or flip a toggle, Enter chooses, Esc closes the
// screen. Over a battle Esc stays the battle's, and an open chat line keeps
// the keys.
void HandleKeys() {
    if (settingsOverlayOpen && chatOpen) {
        return;
    }
    if (OBInputCheckTriggered(VK_Up)) {
        padRow = padRow < 0 ? 0 : (padRow + RowCount - 1) % RowCount;
    }
    if (OBInputCheckTriggered(VK_Down)) {
        padRow = padRow < 0 ? 0 : (padRow + 1) % RowCount;
    }
    const int step = OBInputCheckTriggered(VK_Right) ? 1 : (OBInputCheckTriggered(VK_Left) ? -1 : 0);
    if (step != 0 && padRow >= RowMaster && padRow <= RowMusic) {
        StepVolume(&(gameSettings.*VolumeRows[padRow].field), step);
    } else if (step != 0 && (padRow == RowMute || padRow == RowFullscreen)) {
        ChooseRow(padRow);
    }
    if (OBInputCheckTriggered(VK_Enter)) {
        ChooseRow(padRow);
    } else if (!settingsOverlayOpen && OBInputCheckTriggered(VK_Escape)) {
        CloseSettings();
    }
}

// Dragging is not captured: only the row under the pointer changes.
void HandleDrag() {
    if (cursorX < SliderLeft || cursorX > SliderRight) {
        return;
    }
    for (const VolumeRow& row : VolumeRows) {
        if (cursorY >= row.centreY - SliderHeight / 2.0f && cursorY <= row.centreY + SliderHeight / 2.0f) {
            gameSettings.*row.field = OBClamp((cursorX - SliderLeft) / SliderWidth, 0.0f, 1.0f);
        }
    }
}

float Clamp01(float value) {
    return OBClamp(value, 0.0f, 1.0f);
}

// The bar and the percentage show the value the audio uses: the engine
// clamps every volume to 0..1, so a value outside that range read from the
// file (1e30, -3) shows as full or empty.
void DrawSlider(float centreX, float centreY, float width, float height, float value) {
    if (!unitSquareMesh) {
        return;
    }
    const float segmentWidth = (width - 95.0f) / SliderSegments;
    const int filled = static_cast<int>(Clamp01(value) * SliderSegments + 0.5f);
    for (int i = 0; i < SliderSegments; ++i) {
        const float x = centreX - width / 2.0f + i * (segmentWidth + SliderGap) + segmentWidth / 2.0f;
        if (i < filled) {
            OBGfxSetColorToMultiply(1.0f, 1.0f, 0.2f, 1.0f);
        } else {
            OBGfxSetColorToMultiply(0.25f, 0.25f, 0.25f, 1.0f);
        }
        DrawMeshAt(unitSquareMesh, segmentWidth, height, x, centreY);
    }
    OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
}

void DrawToggle(bool on, float x, float y) {
    if (!unitSquareMesh) {
        return;
    }
    if (on) {
        OBGfxPrint(fontNormal, "[ O N ]", x, y, 0.6f, 0.3f, 1.0f, 0.3f, 1.0f);
    } else {
        OBGfxPrint(fontNormal, "[ OFF ]", x, y, 0.6f, 1.0f, 0.0f, 0.0f, 1.0f);
    }
}

void PrintHoverable(const char* text, const ClickArea& area, int row, float x, float y) {
    if (Inside(area, cursorX, cursorY) || padRow == row) {
        OBGfxPrint(fontNormal, text, x, y, 0.6f, Gold[0], Gold[1], Gold[2], Gold[3]);
    } else {
        OBGfxPrint(fontNormal, text, x, y, 0.6f, 1.0f, 1.0f, 1.0f, 1.0f);
    }
}

}  // namespace

void SettingsLoad() {
    LoadSettings();
}

void SettingsInit() {
    padRow = -1;
    if (!settingsOverlayOpen) {
        StartMusic();
    }
    OBGfxSetRenderMode(1);
    OBSysSetFullScreen(gameSettings.fullscreen);
    OBGfxSetBackgroundColor(0.0f, 0.0f, 0.1f);
}

void SettingsUpdate() {
    RefillFont(&fontNormal, 30, &normalFontFailed);
    RefillFont(&fontLarge, 75, &largeFontFailed);
    ApplyVolumes();
    CursorInWorld(&cursorX, &cursorY);
    if (OBInputCheckTriggered(VK_MouseLeft)) {
        HandleClick();
    }
    if (OBInputCheckCurr(VK_MouseLeft)) {
        HandleDrag();
    }
    // Over a battle the gamepad works this screen: the battle below must not
    // act on the same presses later in the frame.
    const bool overlay = settingsOverlayOpen;
    HandleKeys();
    HandlePad();
    if (overlay) {
        OBInputPadClearEdges();
    }
}

void SettingsDraw() {
    OBGfxSetRenderMode(1);
    OBGfxSetBlendMode(1);
    OBGfxSetTransparency(1.0f);
    OBGfxSetColorToAdd(0.0f, 0.0f, 0.0f, 0.0f);

    if (settingsOverlayOpen && dirtSquareMesh) {
        DrawColouredRect(dirtSquareMesh, 1600.0f, 900.0f, 0.0f, 0.0f, 0.05f, 0.05f, 0.25f, 0.78f);
        OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
    }

    DrawColouredRect(unitSquareMesh, 725.0f, 3.0f, 90.0f, 170.0f, Gold[0], Gold[1], Gold[2], Gold[3]);

    char percent[16];
    for (const VolumeRow& row : VolumeRows) {
        const float value = gameSettings.*row.field;
        OBGfxPrint(fontNormal, row.label, -0.5f, row.labelY, 0.6f, 1.0f, 1.0f, 1.0f, 1.0f);
        DrawSlider(SliderCentreX, row.centreY, SliderWidth, SliderHeight, value);
        std::snprintf(percent, sizeof percent, "%d%%", 5 * static_cast<int>(Clamp01(value) * 20.0f + 0.5f));
        OBGfxPrint(fontNormal, percent, 0.49f, row.percentY, 0.6f, Gold[0], Gold[1], Gold[2], Gold[3]);
    }

    OBGfxPrint(fontNormal, "MUTE ALL", -0.5f, -0.08f, 0.6f, 1.0f, 1.0f, 1.0f, 1.0f);
    DrawToggle(gameSettings.muteAll, 0.35f, -0.08f);

    OBGfxPrint(fontNormal, "DISPLAY", -0.5225f, -0.25f, 0.7f, Gold[0], Gold[1], Gold[2], Gold[3]);
    DrawColouredRect(unitSquareMesh, 700.0f, 3.0f, 100.0f, -100.0f, Gold[0], Gold[1], Gold[2], Gold[3]);
    OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);

    OBGfxPrint(fontNormal, "FULLSCREEN", -0.5f, -0.35f, 0.6f, 1.0f, 1.0f, 1.0f, 1.0f);
    DrawToggle(gameSettings.fullscreen, 0.35f, -0.35f);

    PrintHoverable("[ RESET TO DEFAULT ] ", ResetArea, RowReset, -0.225f, -0.6f);
    PrintHoverable("[ CLOSE ] ", CloseArea, RowClose, -0.1f, -0.8f);
    if (padRow >= 0 && padRow < RowCount) {
        const RowMarker& marker = RowMarkers[padRow];
        OBGfxPrint(fontNormal, ">", marker.x, marker.y, 0.6f, Gold[0], Gold[1], Gold[2], Gold[3]);
    }

    OBGfxPrint(fontLarge, "SETTINGS", -0.35f, 0.6f, 1.0f, Gold[0], Gold[1], Gold[2], Gold[3]);
    if (!settingsOverlayOpen) {
        static const char keys[] = "UP/DOWN choose   LEFT/RIGHT or ENTER change   ESC close";
        OBGfxPrint(fontNormal, keys, -static_cast<float>(sizeof keys - 1) * KeysHintCharWidth / 2.0f, -0.93f, KeysHintScale, 0.6f,
                   0.6f, 0.6f, 1.0f);
    }
    OBGfxPrint(fontNormal, "AUDIO", -0.52f, 0.35f, 0.7f, Gold[0], Gold[1], Gold[2], Gold[3]);
}
