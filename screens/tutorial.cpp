/*
 * Runs the tutorial state, a one-tank practice battle that walks the player through numbered
 * tasks. Load prepares the world: textures, terrain, scene, fonts and the quad mesh. Init clears
 * every progress flag and spawns the tanks. Each Update advances the battle systems, checks the
 * current step's task with CurrentTaskDone and sets stepComplete; ENTER or the gamepad's Choose
 * then calls AdvanceStep. Draw renders the shaken world first, then the HUD and the tutorial
 * panels with the camera at the origin, and the settings overlay on top when settingsOverlayOpen
 * is set.
 */
#include "screens/tutorial.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/controls.h"
#include "app/crand.h"
#include "app/options.h"
#include "app/paths.h"
#include "app/shared_assets.h"
#include "app/state_manager.h"
#include "battle/battle_state.h"
#include "battle/effects.h"
#include "battle/missile.h"
#include "screens/battle_controls.h"
#include "battle/tank.h"
#include "battle/terrain.h"
#include "chat/chat.h"
#include "screens/screen_draw.h"
#include "screens/settings_screen.h"
#include "ui/hud.h"
#include "ui/scene.h"

// Shared with the header's users; Init resets every field the steps use.
TutorialState tutorial;
// -1 means no font; created once in Init and destroyed only in Unload, so it survives between
// visits.
int8_t tutorialFont = -1;
// Rebuilt on every Init and freed in Unload.
OBMesh tutorialQuadMesh = nullptr;

namespace {

constexpr int TutorialFontSize = 28;
constexpr int SmallFontSize = 18;
constexpr int BattleFontSize = 30;

// Letter keys are polled by their uppercase character code.
constexpr int KeyA = 'A';
constexpr int KeyD = 'D';
constexpr int KeyW = 'W';
constexpr int KeyS = 'S';
constexpr int KeyF = 'F';

// stepTimer restarts at each AdvanceStep, so the time counts from the start of the step, not from
// the first key press.
constexpr float MoveStepSeconds = 2.0f;  // step 0 lasts longer than this
constexpr float AimStepSeconds = 1.5f;   // step 1 lasts longer than this

struct TutorialStepText {
    const char* title;
    const char* hint;
};

// Indexed by tutorialStep; the last entry is the closing step, which has no task.
constexpr TutorialStepText StepTexts[TutorialStepCount] = {
    {"MOVE YOUR TANK", "Press A or D to move!"},
    {"AIM YOUR TURRET", "Press W or S to aim!"},
    {"ADJUST YOUR POWER & ANGLE", "Drag the ANGLE and POWER sliders in the bottom HUD!"},
    {"GO AND COLLECT THE BOX", "Move your tank on top of the supply box!"},
    {"SWITCH YOUR MISSILE", "Press 1 - 5 to switch between missile!"},
    {"FIRE YOUR SHOT", "Press F or click on the FIRE button in HUD to shoot!"},
    {"DO A JUMP", "Press SPACE to do a rocket jump"},
    {"TUTORIAL COMPLETE", "Press ESC to return to MAIN MENU"},
};

// Progress squares and the panel behind the texts (world pixels).
constexpr float SquareSize = 14.0f;
constexpr float SquareSpacing = 40.0f;
constexpr float FirstSquareX = -120.0f;
constexpr float SquareY = 400.0f;
constexpr float PanelX = -300.0f;
constexpr float PanelY = 300.0f;

// -1 marks an empty slot; resetting it makes a second call do nothing.
void DestroyFont(int8_t* slot) {
    if (*slot != -1) {
        OBGfxDestroyFont(*slot);
        *slot = -1;
    }
}

void FreeMesh(OBMesh* slot) {
    if (*slot) {
        OBGfxMeshFree(*slot);
        *slot = nullptr;
    }
}

// The previous texture is released first, so loading again on a new visit does not keep the old
// one.
void LoadTexture(OBTexture* slot, const char* path) {
    if (*slot) {
        OBGfxTextureUnload(*slot);
    }
    *slot = OBGfxTextureLoad(path);
}

void UnloadTexture(OBTexture* slot) {
    if (*slot) {
        OBGfxTextureUnload(*slot);
        *slot = nullptr;
    }
}

// The task of the current step, tested while it is not yet done.
bool CurrentTaskDone() {
    TutorialState& t = tutorial;
    const Tank& tank = battle.tanks[0];
    switch (t.tutorialStep) {
    case 0:
        if (OBInputCheckCurr(KeyA) || OBInputCheckCurr(KeyD) || PadActionHeld(PadAction::DriveLeft) ||
            PadActionHeld(PadAction::DriveRight)) {
            t.triedMove = true;
        }
        // triedMove latches, so the key need not still be held: press A at 0.5 s and the step is
        // done on the first frame after 2.0 s.
        return t.triedMove && t.stepTimer > MoveStepSeconds;
    case 1:
        if (OBInputCheckCurr(KeyW) || OBInputCheckCurr(KeyS) || PadAimRate() != 0.0f) {
            t.triedAim = true;
        }
        return t.triedAim && t.stepTimer > AimStepSeconds;
    case 2:
        // AdvanceStep zeroes angle and power, so both sliders must be moved away from zero during
        // this step.
        if (tank.aimAngle != 0.0f && tank.power > 0.0f) {
            t.adjustedAim = true;
        }
        return t.adjustedAim;
    case 3:
        return t.boxCollected;
    case 4:
        // '1' is not counted; AdvanceStep has just set the selection back to Standard.
        for (int key = '2'; key <= '5'; ++key) {
            if (OBInputCheckTriggered(key)) {
                t.switchedType = true;
            }
        }
        if (PadActionPressed(PadAction::PreviousMissile) || PadActionPressed(PadAction::NextMissile)) {
            t.switchedType = true;
        }
        return t.switchedType;
    case 5:
        // fireRequested also counts the HUD FIRE button; AdvanceStep clears it, so a click from an
        // earlier step does not count.
        if (OBInputCheckTriggered(KeyF) || PadActionPressed(PadAction::Fire) || fireRequested) {
            t.triedFire = true;
        }
        return t.triedFire;
    case 6:
        // Only a tank that is airborne and rising counts, so falling off a slope does not.
        if (!tank.onGround && tank.vy > 0.0f) {
            t.jumped = true;
        }
        return t.jumped;
    // The closing step and any other value are never done.
    default:
        return false;
    }
}

void AdvanceStep() {
    TutorialState& t = tutorial;
    Tank& tank = battle.tanks[0];
    // Refuelling at each step keeps the tank from being stranded by driving done in earlier steps.
    tank.fuel = tank.maxFuel;
    t.stepComplete = false;
    t.boxCollected = false;
    fireRequested = false;
    t.stepTimer = 0.0f;
    tank.aimAngle = 0.0f;
    tank.power = 0.0f;
    battle.selectedMissileType = Standard;
    // The clamp keeps the step at LastTutorialStep however often ENTER is pressed at the end.
    t.tutorialStep = std::min(t.tutorialStep + 1, LastTutorialStep);
}

// Squares of the tasks done are gold, the current one pulses; at the closing
// step every square is gold.
void DrawProgressSquares() {
    const int32_t reached = tutorial.tutorialStep;
    for (int i = 0; i < TutorialTaskSteps; ++i) {
        const float x = SquareSpacing * i + FirstSquareX;
        if (i < reached) {
            DrawTutorialPanel(x, SquareY, SquareSize, SquareSize, 1.0f, 0.8f, 0.0f, 1.0f);
        } else if (i == reached) {
            // The sine term runs from 0 to 2, so the opacity pulses between 0.5 and 1.0.
            const float opacity = 0.5f + 0.25f * (std::sin(4.0f * animationClock) + 1.0f);
            DrawTutorialPanel(x, SquareY, SquareSize, SquareSize, 1.0f, 1.0f, 1.0f, opacity);
        } else {
            DrawTutorialPanel(x, SquareY, SquareSize, SquareSize, 0.3f, 0.3f, 0.3f, 1.0f);
        }
    }
}

void DrawStepTexts() {
    // The darker 900 x 80 panel behind the 896 x 76 one leaves a 2-pixel border on each side.
    DrawTutorialPanel(PanelX, PanelY, 900.0f, 80.0f, 0.08f, 0.08f, 0.08f, 0.5f);
    DrawTutorialPanel(PanelX, PanelY, 896.0f, 76.0f, 0.15f, 0.15f, 0.12f, 0.5f);
    // The white multiply colour undoes the panels' tint before the text is printed.
    OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
    const int32_t step = tutorial.tutorialStep;
    OBGfxPrint(tutorialFont, TutorialStepTitle(step), -0.925f, 0.6766667f, 1.0f, 1.0f, 0.9f, 0.0f, 1.0f);
    OBGfxPrint(tutorialFont, TutorialStepHint(step), -0.925f, 0.6066667f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f);
    if (tutorial.stepComplete) {
        // The opacity runs from 0 to 1, so the prompt blinks fully in and out.
        const float opacity = (std::sin(5.0f * animationClock) + 1.0f) / 2.0f;
        OBGfxPrint(tutorialFont, "STEP COMPLETE!  Press ENTER to continue", -0.48f, -0.5f, 0.65f, 0.0f, 1.0f, 0.4f,
                   opacity);
    }
}

}  // namespace

const char* TutorialStepTitle(int32_t step) {
    // An out-of-range step gives an empty string rather than reading past the table.
    return (step >= 0 && step < TutorialStepCount) ? StepTexts[step].title : "";
}

const char* TutorialStepHint(int32_t step) {
    return (step >= 0 && step < TutorialStepCount) ? StepTexts[step].hint : "";
}

// Setting render and blend mode on every call lets a panel follow any other drawing.
void DrawTutorialPanel(float x, float y, float width, float height, float r, float g, float b, float a) {
    OBGfxSetRenderMode(1);
    OBGfxSetBlendMode(1);
    DrawColouredRect(tutorialQuadMesh, width, height, x, y, r, g, b, a);
}

// ------------------------------------------------------------ handlers --

void TutorialLoad() {
    LoadTexture(&tankTexture, AssetPath("Assets/tanks.png").c_str());
    LoadTexture(&tankDeathTexture, AssetPath("Assets/tankDeath.png").c_str());
    LoadTexture(&planeTexture, AssetPath("Assets/plane_sprite.png").c_str());
    // The clouds seed the shared generator from the clock, so every visit
    // gets a different landscape, unless --seed fixes it.
    InitClouds();
    // Because InitClouds runs first, CRand here reads the generator it has just seeded.
    GenerateTerrain(launchOptions.seedGiven ? launchOptions.seed : static_cast<unsigned>(CRand()));
    BuildBattleScene();
    // The old small font is destroyed first so that loading again does not leave it behind.
    DestroyFont(&smallFont);
    smallFont = OBGfxCreateFont(AssetPath(FontPath).c_str(), SmallFontSize);
    ClearParticles();
    FreeMesh(&battleQuadMesh);
    battleQuadMesh = BuildTexturedQuadMesh();
    // Created only if missing; TutorialFree destroys it.
    if (battleFont == -1) {
        battleFont = OBGfxCreateFont(AssetPath(FontPath).c_str(), BattleFontSize);
    }
}

void TutorialInit() {
    // Every progress flag is cleared so each visit starts at the first task.
    tutorial.tutorialStep = 0;
    tutorial.stepTimer = 0.0f;
    tutorial.stepComplete = false;
    tutorial.triedMove = false;
    tutorial.triedAim = false;
    tutorial.adjustedAim = false;
    tutorial.boxCollected = false;
    tutorial.switchedType = false;
    tutorial.triedFire = false;
    tutorial.jumped = false;

    if (tutorialFont == -1) {
        tutorialFont = OBGfxCreateFont(AssetPath(FontPath).c_str(), TutorialFontSize);
    }
    FreeMesh(&tutorialQuadMesh);
    tutorialQuadMesh = BuildTexturedQuadMesh();
    OBGfxSetBackgroundColor(0.3f, 0.3f, 0.3f);

    // The tutorial has no chat: a line left open by a battle would freeze the tank.
    CloseChat();
    // Each visit starts with the settings overlay closed.
    settingsOverlayOpen = false;

    SpawnTanks();
    ResetShots();
    ResetSupplyPlane(battle);
    // The first supply pass waits TutorialPlaneWait, so step 3 soon has a box.
    battle.supplyPlane.nextPassTimer = TutorialPlaneWait;
    battle.currentPlayer = 0;
    // The second tank is dead, leaving player 0 the only one who acts.
    battle.tanks[1].alive = false;
}

void TutorialUpdate() {
    // The overlay runs first; while it is open it clears the gamepad's edges, so the tank below
    // does not act on the same presses.
    if (settingsOverlayOpen) {
        SettingsUpdate();
    }
    // Capping the frame time keeps a long frame from making the physics and the step timer jump.
    frameTime = std::min(static_cast<float>(OBFrameRateControllerGetFrameTime()), MaxFrameTime);
    animationClock += frameTime;
    tutorial.stepTimer += frameTime;

    // The gamepad's south button both fires and continues: a press that
    // continues is not also the start of a shot.
    if (tutorial.stepComplete && !settingsOverlayOpen && PadActionPressed(PadAction::Choose)) {
        AdvanceStep();
        OBInputPadClearEdges();
    }

    // A collected box shows only as a change in the count across UpdateTanks.
    const int32_t boxesBefore = battle.tanks[0].boxesCollected;
    UpdateTanks();
    if (battle.tanks[0].boxesCollected != boxesBefore) {
        tutorial.boxCollected = true;
    }
    HandleAimSliders(battle.tanks[0].aimAngle, battle.tanks[0].power);
    HandleFireButton();

    // The task is tested only while the step is unfinished and is a task step, so the closing step
    // never completes.
    if (!tutorial.stepComplete && tutorial.tutorialStep < TutorialTaskSteps && CurrentTaskDone()) {
        tutorial.stepComplete = true;
        std::printf("[Tutorial] Task done: %s\n", TutorialStepTitle(tutorial.tutorialStep));
    }

    UpdateFiring();
    UpdateMissiles();
    UpdateParticles();
    UpdateSupplyPlane();
    if (!battle.supplyPlane.active) {
        // While no plane is flying, its wait is capped at TutorialPlaneInterval so another box
        // comes soon.
        battle.supplyPlane.nextPassTimer = std::min(battle.supplyPlane.nextPassTimer, TutorialPlaneInterval);
    }
    UpdateClouds();
    UpdateScreenShake(frameTime);

    // The keyboard's continue is checked after the world update, so this frame's keys have already
    // reached the tank.
    if (tutorial.stepComplete && OBInputCheckTriggered(VK_Enter)) {
        AdvanceStep();
    }
    if (LeavePressed()) {
        nextState = MainMenu;
    }
    HandleHudButtons();
}

void TutorialDraw() {
    DrawBackground();
    OBGfxSetCamPosition(screenShake.offsetX, screenShake.offsetY);
    // On leaving, the camera goes back to the origin and the shake stops.
    if (LeavePressed()) {
        OBGfxSetCamPosition(0.0f, 0.0f);
        screenShake.timer = 0.0f;
    }
    DrawClouds();
    DrawTerrain();
    DrawMissiles();
    DrawParticles();
    DrawTanks();
    DrawPlaneAndBox();

    // The HUD and tutorial panels are drawn with the camera at the origin so they do not shake.
    OBGfxSetCamPosition(0.0f, 0.0f);
    const Tank& tank = battle.tanks[0];
    DrawHud(tank.fuel, tank.aimAngle, tank.power);
    DrawProgressSquares();
    DrawStepTexts();
    // Drawn last so the overlay covers everything else.
    if (settingsOverlayOpen) {
        SettingsDraw();
    }
    OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
    OBGfxSetCamPosition(screenShake.offsetX, screenShake.offsetY);
}

void TutorialFree() {
    // Frees what Load set up for this visit: shake, shots, plane, scene, small and battle fonts,
    // terrain texture and battle quad mesh.
    StopScreenShake();
    ResetShots();
    ResetSupplyPlane(battle);
    FreeBattleScene();
    DestroyFont(&smallFont);
    UnloadTerrainTexture();
    DestroyFont(&battleFont);
    FreeMesh(&battleQuadMesh);
    // Leaving with the settings overlay open must not leave the flag behind.
    settingsOverlayOpen = false;
}

// Releases what lasts across visits: tank meshes, engine loop sound, plane texture, tutorial font
// and quad mesh.
void TutorialUnload() {
    FreeTankMeshes();
    StopEngineLoop();
    UnloadTexture(&planeTexture);
    DestroyFont(&tutorialFont);
    FreeMesh(&tutorialQuadMesh);
}
