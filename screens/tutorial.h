// The Tutorial screen: a one-tank practice battle on a random landscape that
// walks the player through seven tasks, one at a time (move, aim, the HUD
// sliders, collect a supply box, switch the missile kind, fire, rocket-jump).
// It reuses the battle's simulation, drawing and HUD unchanged; it has no
// network, no opponent and no end other than Esc back to the main menu.
#pragma once

#include <cstdint>

#include "engine/engine.h"

constexpr int32_t TutorialStepCount = 8;     // steps 0..7; step 7 only closes
constexpr int32_t LastTutorialStep = 7;
constexpr int32_t TutorialTaskSteps = 7;     // steps 0..6 have a task and a progress square
constexpr float TutorialPlaneWait = 3.0f;    // seconds until the first plane
constexpr float TutorialPlaneInterval = 10.0f;  // seconds at most between two passes

// The tutorial's process-wide record; the Init resets every field.
struct TutorialState {
    int32_t tutorialStep = 0;  // 0..7, the task shown
    float stepTimer = 0.0f;    // seconds since the current step began
    bool stepComplete = false; // the current task is done; Enter moves on
    bool triedMove = false;    // step 0: A or D held
    bool triedAim = false;     // step 1: W or S held
    bool adjustedAim = false;  // step 2: angle and power both set
    bool boxCollected = false; // step 3: tank 0 drove onto a supply box in this step
    bool switchedType = false; // step 4: key 2..5 pressed
    bool triedFire = false;    // step 5: F or the FIRE button
    bool jumped = false;       // step 6: tank 0 in the air moving up
};

extern TutorialState tutorial;

// Made by the tutorial Init, released by its Unload; empty slots are -1 / null.
extern int8_t tutorialFont;         // 28 px
extern OBMesh tutorialQuadMesh;     // private textured unit quad for the panels

// Title and hint of a step (0..7).
const char* TutorialStepTitle(int32_t step);
const char* TutorialStepHint(int32_t step);

void TutorialLoad();
void TutorialInit();
void TutorialUpdate();
void TutorialDraw();
void TutorialFree();
void TutorialUnload();

// One rectangle of the tutorial's overlay, untextured and blended, in the
// multiply colour given.
void DrawTutorialPanel(float x, float y, float width, float height, float r, float g, float b, float a);
