// The HUD: the control strip along the bottom edge of the battle screen. One
// dark bar 120 pixels high holding, left to right, the fuel gauge, the ANGLE
// and POWER sliders, the ammunition panel, the pulsing FIRE button and the
// MAIN MENU and SETTING buttons. It is the mouse alternative to the tank's
// keyboard controls; the battle and the tutorial draw it and run its three
// input handlers every frame.
//
// Everything is drawn in screen space (the caller has put the camera at the
// origin) with battleQuadMesh and battleFont, which the battle and tutorial
// Load make; while the quad is absent every rectangle is skipped.
#pragma once

// --------------------------------------------------------------- layout --
// World coordinates: pixels, origin at the window centre, y up. Every
// position below names the centre of a rectangle.

constexpr float HudLayoutWidth = 1600.0f;   // width of the bar
constexpr float HudLayoutHeight = 900.0f;   // gives the bar's position
constexpr float hudBarHeight = 120.0f;      // height of the bar
constexpr float HudBarY = hudBarHeight / 2.0f - HudLayoutHeight / 2.0f;  // -390, centre line of the bar
constexpr float HudRowY = HudBarY - 5.0f;                                 // -395, the control row

// Both sliders run 200 pixels from x = -380 to x = -180.
constexpr float SliderLeftX = -380.0f;
constexpr float SliderLength = 200.0f;
constexpr float SliderTrackHeight = 14.0f;
constexpr float SliderGrabRadius = 10.0f;  // a press this close to a knob grabs it
constexpr float AngleSliderY = HudRowY + 20.0f;  // -375
constexpr float PowerSliderY = HudRowY - 20.0f;  // -415
constexpr float MinAimDegrees = -15.0f;
constexpr float AimDegreesRange = 60.0f;    // -15 to +45 degrees
constexpr float MaxPower = 100.0f;
constexpr float DegreesPerRadian = 57.295784f;
constexpr float RadiansPerDegree = 0.017453292f;

// The FIRE face and the two small buttons (centre, half extents of the hit area).
constexpr float FireButtonX = 450.0f;
constexpr float FireButtonY = HudRowY;
constexpr float FireHalfWidth = 75.0f;
constexpr float FireHalfHeight = 45.0f;
constexpr float MenuButtonX = 690.0f;
constexpr float MainMenuButtonY = HudBarY + 24.0f;  // -366
constexpr float SettingButtonY = HudBarY - 24.0f;   // -414
constexpr float MenuButtonHalfWidth = 90.0f;
constexpr float MenuButtonHalfHeight = 18.0f;

constexpr float FirePowerFloor = 5.0f;     // a FIRE click below this power ...
constexpr float FireDefaultPower = 50.0f;  // ... fires at this power instead

constexpr int HudTextBufferSize = 16;  // bytes per formatted HUD text; longer results are cut

// ----------------------------------------------------------------- state --
// Process-wide for the whole run; cleared by any frame in which the left
// button is not held and the settings overlay is closed.

extern bool angleDragActive;  // the ANGLE slider holds the mouse
extern bool powerDragActive;  // the POWER slider holds the mouse

// --------------------------------------------------------------- drawing --

// One solid rectangle of the given size centred at (x, y) in the multiply
// colour (r, g, b, a). Nothing while battleQuadMesh is absent.
void DrawHudPanel(float x, float y, float width, float height, float r, float g, float b, float a);

// The whole bar. The battle passes the current player's fuel and power and
// the aim angle (radians) of the local tank online, else of the current tank.
void DrawHud(float fuel, float aimAngle, float power);

// The three sub-panels, drawn by DrawHud; barY is the bar's centre line.
void DrawFuelGauge(float fuel, float barY);
void DrawAimSliders(float aimAngle, float power, float barY);
void DrawAmmoPanel(int type, float barY);

// Pixel offset of a slider knob from the track's left end.
float AngleSliderOffset(float aimAngle);  // (degrees + 15) / 60 x 200
float PowerSliderOffset(float power);     // power / 100 x 200

// ----------------------------------------------------------------- input --

// The pointer in world coordinates: x - 800 and 450 - y of the cursor. The
// constants stay fixed whatever the window size.
void HudPointer(float* x, float* y);

// True when the left button went down this frame and the pointer lies inside
// the rectangle, edges included.
bool HudButtonClicked(float centreX, float centreY, float halfWidth, float halfHeight);

// Once per frame, in this order, right after the tank and plane updates.
// The sliders act on the aim angle (radians) and power passed in, which the
// battle takes from the current player's tank.
void HandleAimSliders(float& aimAngle, float& power);
// FIRE: charges the current tank, raises a power below 5 to 50 and asks the
// fire control for a shot.
void HandleFireButton();
// MAIN MENU leaves the battle; SETTING opens the settings overlay.
void HandleHudButtons();
