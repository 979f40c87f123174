// The HUD bar: drawing and the three input handlers.
#include "ui/hud.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/controls.h"
#include "app/shared_assets.h"
#include "app/state_manager.h"
#include "battle/battle_state.h"
#include "battle/cpu_player.h"
#include "battle/missile.h"
#include "battle/tank.h"
#include "engine/engine.h"

// Set when a mouse press grabs the angle slider and cleared on any frame the left button is up;
// while it is set, the angle follows the pointer's x even after the pointer leaves the slider's
// hit zone.
bool angleDragActive = false;
bool powerDragActive = false;

namespace {

constexpr float BarColour[4] = {0.12f, 0.12f, 0.1f, 0.9f};
constexpr float SeparatorColour[4] = {0.45f, 0.45f, 0.25f, 0.6f};
// Centres of the thin vertical dividers between the bar's sections, in HUD layout units with x = 0
// at the middle.
constexpr float SeparatorXs[4] = {-560.0f, 0.0f, 320.0f, 580.0f};
constexpr float HudAmber[4] = {1.0f, 0.9f, 0.0f, 1.0f};
constexpr float AngleColour[4] = {0.3f, 0.7f, 1.0f, 1.0f};
constexpr float PowerLabelColour[4] = {1.0f, 0.6f, 0.0f, 1.0f};

constexpr float FuelGaugeX = -610.0f;
constexpr float FuelGaugeWidth = 40.0f;
constexpr float FuelGaugeHeight = 70.0f;
constexpr float FuelTextX = -0.9625f;  // print x

constexpr float AmmoPanelX = 160.0f;

// Print coordinates: world y / 450.
constexpr float PrintY(float worldY) { return worldY / (HudLayoutHeight / 2.0f); }

// DrawHudPanel leaves its colour as the multiply colour, so this restores white before text or
// other drawing is tinted by the last panel.
void ResetMultiply() { OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f); }

void PrintHudText(const char* text, float x, float y, float scale, const float colour[4]) {
    OBGfxPrint(battleFont, text, x, y, scale, colour[0], colour[1], colour[2], colour[3]);
}

void PrintWhite(const char* text, float x, float y, float scale) {
    OBGfxPrint(battleFont, text, x, y, scale, 1.0f, 1.0f, 1.0f, 1.0f);
}

// A float cut toward zero to an int, saturating instead of overflowing.
int TruncateToInt(float value) {
    // Casting NaN to int is undefined, so it reads as 0.
    if (std::isnan(value)) {
        return 0;
    }
    // No float lies between this value and 2^31, and 2^31 does not fit in an int, so every value
    // from here up saturates to the int maximum.
    if (value >= 2147483520.0f) {
        return 2147483647;
    }
    // -2^31 is exactly representable and fits, so it and anything lower map to the int minimum
    // instead of an undefined cast.
    if (value <= -2147483648.0f) {
        return -2147483647 - 1;
    }
    return static_cast<int>(value);
}

// One slider: dark track, a fill up to the knob when the offset is positive,
// and the white knob (also left of the track for values below the range).
void DrawSlider(float offset, float rowY, float fillR, float fillG, float fillB) {
    // The track is centred at SliderLeftX plus half its length, so its left edge sits at
    // SliderLeftX and offsets are measured from there.
    DrawHudPanel(SliderLeftX + SliderLength / 2.0f, rowY, SliderLength, SliderTrackHeight, 0.05f, 0.05f, 0.05f,
                 1.0f);
    if (offset > 0.0f) {
        // A panel of width offset centred at offset / 2 spans from the track's left edge to the
        // knob; it is skipped at zero or below so no negative width is drawn.
        DrawHudPanel(offset / 2.0f + SliderLeftX, rowY, offset, SliderTrackHeight, fillR, fillG, fillB, 1.0f);
    }
    // The knob is not clamped: an offset beyond the track's length or below zero draws it outside
    // the track.
    DrawHudPanel(offset + SliderLeftX, rowY, 8.0f, 20.0f, 1.0f, 1.0f, 1.0f, 1.0f);
}

// The current player's tank, or null when currentPlayer is out of range.
Tank* CurrentTank() {
    if (battle.currentPlayer < 0 || battle.currentPlayer >= PlayerCount) {
        return nullptr;
    }
    return &battle.tanks[battle.currentPlayer];
}

// A press near the knob or on the slider's hit zone (twice the track's height).
bool SliderGrabbed(float pointerX, float pointerY, float offset, float rowY) {
    // Euclidean distance from the knob's centre, so a knob drawn outside the track can still be
    // grabbed.
    const float dx = pointerX - (offset + SliderLeftX);
    const float dy = pointerY - rowY;
    if (std::sqrt(dx * dx + dy * dy) <= SliderGrabRadius) {
        return true;
    }
    // The zone covers the whole track length and extends one track height above and below the row.
    return pointerX >= SliderLeftX && pointerX <= SliderLeftX + SliderLength &&
           pointerY >= rowY - SliderTrackHeight && pointerY <= rowY + SliderTrackHeight;
}

// Print x that centres a text of n characters at a scale on the FIRE face
// (about 0.035 print units per character at scale 1).
float FaceTextX(size_t characters, float scale) {
    // FireButtonX is turned into print units by dividing by half the layout width, then half the
    // text's width is subtracted; for example 4 characters at scale 0.8 shift left by 4 * 0.035 *
    // 0.8 / 2 = 0.056.
    return FireButtonX / (HudLayoutWidth / 2.0f) - static_cast<float>(characters) * 0.035f * scale / 2.0f;
}

// While the computer plays, the FIRE face goes dark and names it: the
// button does nothing for the person then.
void DrawComputerFace(int32_t player) {
    DrawHudPanel(FireButtonX, FireButtonY, 2.0f * FireHalfWidth, 2.0f * FireHalfHeight, 0.22f, 0.22f, 0.28f, 1.0f);
    // When the other tank is also computer-played the two faces are numbered, player 0 reading
    // "CPU 1"; otherwise just "CPU".
    const std::string who = ComputerPlaysTank(1 - player) ? "CPU " + std::to_string(player + 1) : "CPU";
    const char* level = CpuLevelLabel(ComputerLevelOf(player));
    PrintWhite(who.c_str(), FaceTextX(who.size(), 0.8f), PrintY(FireButtonY) - 0.005f, 0.8f);
    PrintHudText(level, FaceTextX(std::strlen(level), 0.55f), PrintY(FireButtonY) - 0.07f, 0.55f, HudAmber);
}

}  // namespace

// ------------------------------------------------------------- drawing --

void DrawHudPanel(float x, float y, float width, float height, float r, float g, float b, float a) {
    if (!battleQuadMesh) {
        return;
    }
    OBMtx33 scale;
    OBMtx33 translate;
    OBMtx33 transform;
    OBMtx33Scale(&scale, width, height);
    OBMtx33Trans(&translate, x, y);
    // Translate times scale applies the size before the move, so callers pass the panel's centre
    // and full size.
    OBMtx33Concat(&transform, &translate, &scale);
    OBGfxSetTransform(transform);
    OBGfxSetColorToMultiply(r, g, b, a);
    OBGfxSetRenderMode(1);
    OBGfxMeshDraw(battleQuadMesh, 3);
}

float AngleSliderOffset(float aimAngle) {
    // MinAimDegrees maps to 0 and MinAimDegrees + AimDegreesRange to SliderLength; the result is
    // not clamped.
    const float degrees = aimAngle * DegreesPerRadian;
    return (degrees - MinAimDegrees) / AimDegreesRange * SliderLength;
}

float PowerSliderOffset(float power) { return power / MaxPower * SliderLength; }

void DrawFuelGauge(float fuel, float barY) {
    const float rowY = barY - 5.0f;
    char text[HudTextBufferSize];
    // TruncateToInt keeps a NaN or huge fuel value from an undefined cast; 57.9 prints as "57%".
    std::snprintf(text, sizeof text, "%d%%", TruncateToInt(fuel));

    DrawHudPanel(FuelGaugeX, rowY, FuelGaugeWidth, FuelGaugeHeight, 0.05f, 0.05f, 0.05f, 1.0f);
    const float maxFuel = CurrentTank(battle).maxFuel;
    // A zero or negative maximum gives an empty gauge rather than a division by zero.
    const float ratio = maxFuel > 0.0f ? fuel / maxFuel : 0.0f;
    // For fuel 50 of 100, the ratio 0.5 gives a fill 35 high centred 17.5 below rowY, so fill and
    // background share their bottom edge at rowY - 35; the green part fades with the ratio,
    // turning the fill from yellow toward red.
    const float fillHeight = ratio * FuelGaugeHeight;
    if (fillHeight > 0.0f) {
        // The fill grows upward from the background's bottom edge.
        DrawHudPanel(FuelGaugeX, rowY - (FuelGaugeHeight - fillHeight) / 2.0f, FuelGaugeWidth, fillHeight, 1.0f,
                     0.9f * ratio, 0.0f, 1.0f);
    }
    // Small panel 40 above the gauge's centre, just over its top edge at rowY + 35.
    DrawHudPanel(FuelGaugeX, rowY + 40.0f, 15.0f, 10.0f, 0.45f, 0.45f, 0.25f, 1.0f);

    // The texts stand left of the can.
    PrintHudText(text, FuelTextX, PrintY(rowY) - 0.07f, 0.8f, HudAmber);
    PrintHudText("FUEL", FuelTextX, PrintY(rowY) + 0.02f, 1.0f, HudAmber);
}

void DrawAimSliders(float aimAngle, float power, float barY) {
    // The two rows sit 20 above and 20 below the bar's content line, 40 apart.
    const float angleRow = barY - 5.0f + 20.0f;
    const float powerRow = barY - 5.0f - 20.0f;
    const float powerFraction = power / MaxPower;

    DrawSlider(AngleSliderOffset(aimAngle), angleRow, AngleColour[0], AngleColour[1], AngleColour[2]);
    // The power fill's red rises and its green falls with power: pure green at zero, pure red at
    // MaxPower.
    DrawSlider(PowerSliderOffset(power), powerRow, powerFraction, 1.0f - powerFraction, 0.0f);

    char angleText[HudTextBufferSize];
    char powerText[HudTextBufferSize];
    std::snprintf(angleText, sizeof angleText, "%.0f Deg", aimAngle * DegreesPerRadian);
    std::snprintf(powerText, sizeof powerText, "%.0f%%", power);

    PrintHudText("ANGLE", -0.625f, PrintY(angleRow) - 0.02f, 0.65f, AngleColour);
    PrintHudText("POWER", -0.625f, PrintY(powerRow) - 0.02f, 0.65f, PowerLabelColour);
    PrintWhite(angleText, -0.215f, PrintY(angleRow) - 0.02f, 0.65f);
    PrintWhite(powerText, -0.215f, PrintY(powerRow) - 0.02f, 0.65f);
}

void DrawAmmoPanel(int type, float barY) {
    const float rowY = barY - 5.0f;
    DrawHudPanel(AmmoPanelX, rowY, 280.0f, 90.0f, 0.08f, 0.08f, 0.08f, 1.0f);

    // A type outside the table has no ammunition: the fire control refuses it.
    int count = 0;
    // Both indices are checked before the ammo table is read, so a bad type or player shows zero.
    if (type >= 0 && type < AmmoSlots && battle.currentPlayer >= 0 && battle.currentPlayer < PlayerCount) {
        count = battle.ammo[battle.currentPlayer][type];
    }
    const float textRowY = PrintY(rowY - 10.0f) - 0.055f;
    if (count == -1) {
        // Two letters side by side read as an infinity sign.
        PrintWhite("o", 0.215f, textRowY, 0.9f);
        PrintWhite("o", 0.24f, textRowY, 0.9f);
    } else {
        char countText[HudTextBufferSize];
        std::snprintf(countText, sizeof countText, "x%d", count);
        PrintWhite(countText, 0.215f, textRowY, 0.9f);
    }
    PrintHudText(MissileTypeName(type), 0.045f, PrintY(rowY + 22.0f) - 0.04f, 0.9f, HudAmber);
    PrintHudText("Ammo:", 0.045f, textRowY, 0.9f, HudAmber);
    ResetMultiply();
}

void DrawHud(float fuel, float aimAngle, float power) {
    OBMtx33 identity;
    OBMtx33Identity(&identity);
    OBGfxSetTransform(identity);
    OBGfxSetRenderMode(1);
    OBGfxSetBlendMode(1);

    // The full-width background; its alpha of 0.9 lets the scene show through faintly under blend
    // mode 1.
    DrawHudPanel(0.0f, HudBarY, HudLayoutWidth, hudBarHeight, BarColour[0], BarColour[1], BarColour[2],
                 BarColour[3]);
    for (const float x : SeparatorXs) {
        DrawHudPanel(x, HudBarY, 2.0f, hudBarHeight - 10.0f, SeparatorColour[0], SeparatorColour[1],
                     SeparatorColour[2], SeparatorColour[3]);
    }

    DrawFuelGauge(fuel, HudBarY);
    DrawAimSliders(aimAngle, power, HudBarY);
    DrawAmmoPanel(battle.selectedMissileType, HudBarY);

    // A dark red panel larger than the FIRE face, which shows as its border.
    DrawHudPanel(FireButtonX, FireButtonY, 156.0f, 96.0f, 0.5f, 0.0f, 0.0f, 1.0f);
    // The computer face is used only offline; online both tanks show the pulsing FIRE face.
    if (!BattleIsOnline() && ComputerPlaysTank(battle.currentPlayer)) {
        DrawComputerFace(battle.currentPlayer);
    } else {
        // FIRE pulses between half and full red, about once every 2.1 seconds.
        const float pulse = 0.5f + 0.25f * (std::sin(3.0f * animationClock) + 1.0f);
        DrawHudPanel(FireButtonX, FireButtonY, 2.0f * FireHalfWidth, 2.0f * FireHalfHeight, pulse, 0.0f, 0.0f,
                     1.0f);
        PrintWhite("FIRE", 0.4925f, PrintY(FireButtonY) - 0.04f, 1.0f);
    }
    ResetMultiply();

    // Each menu button is a darker outer panel under a lighter inner one, which gives it a border.
    DrawHudPanel(MenuButtonX, MainMenuButtonY, 186.0f, 42.0f, 0.0f, 0.0f, 0.2f, 1.0f);
    DrawHudPanel(MenuButtonX, MainMenuButtonY, 2.0f * MenuButtonHalfWidth, 2.0f * MenuButtonHalfHeight, 0.2f, 0.2f,
                 0.5f, 1.0f);
    DrawHudPanel(MenuButtonX, SettingButtonY, 186.0f, 42.0f, 0.2f, 0.0f, 0.0f, 1.0f);
    DrawHudPanel(MenuButtonX, SettingButtonY, 2.0f * MenuButtonHalfWidth, 2.0f * MenuButtonHalfHeight, 0.5f, 0.2f,
                 0.2f, 1.0f);
    PrintWhite("MAIN MENU", 0.7725f, PrintY(MainMenuButtonY) - 0.02f, 0.5f);
    PrintWhite("SETTINGS", 0.77875f, PrintY(SettingButtonY) - 0.02f, 0.5f);
    ResetMultiply();
}

// --------------------------------------------------------------- input --

void HudPointer(float* x, float* y) {
    int cursorX = 0;
    int cursorY = 0;
    // Window cursor pixels become HUD layout units with the origin at the middle and y up; a
    // cursor at the window's top row gives y = HudLayoutHeight / 2, which is 450.
    OBInputGetCursorPosition(&cursorX, &cursorY);
    *x = static_cast<float>(cursorX) - HudLayoutWidth / 2.0f;
    *y = HudLayoutHeight / 2.0f - static_cast<float>(cursorY);
}

bool HudButtonClicked(float centreX, float centreY, float halfWidth, float halfHeight) {
    // Only the frame the button goes down counts as a click, so holding it does not click again.
    if (!OBInputCheckTriggered(VK_MouseLeft)) {
        return false;
    }
    float x = 0.0f;
    float y = 0.0f;
    HudPointer(&x, &y);
    return centreX - halfWidth <= x && x <= centreX + halfWidth && centreY - halfHeight <= y &&
           y <= centreY + halfHeight;
}

void HandleAimSliders(float& aimAngle, float& power) {
    if (settingsOverlayOpen) {
        return;
    }
    float x = 0.0f;
    float y = 0.0f;
    HudPointer(&x, &y);
    const bool held = OBInputCheckCurr(VK_MouseLeft);
    const bool pressed = OBInputCheckTriggered(VK_MouseLeft);
    // Releasing ends both drags; this runs before the grab checks, and a press always counts as
    // held, so a new grab is not cleared on its own frame.
    if (!held) {
        angleDragActive = false;
        powerDragActive = false;
    }
    // t is clamped so dragging past either end pins the value; a pointer halfway along gives the
    // middle angle and MaxPower / 2.
    const float t = OBClamp((x - SliderLeftX) / SliderLength, 0.0f, 1.0f);
    const float angleFromPointer = (t * AimDegreesRange + MinAimDegrees) * RadiansPerDegree;
    const float powerFromPointer = t * MaxPower;

    if (pressed && SliderGrabbed(x, y, AngleSliderOffset(aimAngle), AngleSliderY)) {
        angleDragActive = true;
        aimAngle = angleFromPointer;
    }
    // Once grabbed, the angle tracks the pointer on every held frame regardless of where the
    // pointer is.
    if (angleDragActive && held) {
        aimAngle = angleFromPointer;
    }
    if (pressed && SliderGrabbed(x, y, PowerSliderOffset(power), PowerSliderY)) {
        powerDragActive = true;
        power = powerFromPointer;
    }
    if (powerDragActive && held) {
        power = powerFromPointer;
    }
}

void HandleFireButton() {
    if (settingsOverlayOpen) {
        return;
    }
    if (!HudButtonClicked(FireButtonX, FireButtonY, FireHalfWidth, FireHalfHeight)) {
        return;
    }
    // Online, the opponent's turn belongs to the opponent: a click then would
    // charge their tank here and leave a request that fires at the start of
    // this player's next turn.
    if (BattleIsOnline() && battle.currentPlayer != battle.localPlayer) {
        return;
    }
    Tank* tank = CurrentTank();
    if (!tank) {
        return;
    }
    tank->charging = true;
    PlayEffect(sounds.missileShot);
    // A click with power below FirePowerFloor fires at FireDefaultPower instead, so a nearly empty
    // charge is never fired.
    if (tank->power < FirePowerFloor) {
        tank->power = FireDefaultPower;
    }
    // The shot itself is not fired here; this flag, the charging state and the sound are all this
    // handler sets.
    fireRequested = true;
}

void HandleHudButtons() {
    if (settingsOverlayOpen) {
        return;
    }
    if (HudButtonClicked(MenuButtonX, MainMenuButtonY, MenuButtonHalfWidth, MenuButtonHalfHeight)) {
        // Only records the next state; the switch happens wherever nextState is read.
        nextState = MainMenu;
    }
    if (HudButtonClicked(MenuButtonX, SettingButtonY, MenuButtonHalfWidth, MenuButtonHalfHeight) ||
        PadActionPressed(PadAction::OpenSettings)) {
        settingsOverlayOpen = true;
    }
}
