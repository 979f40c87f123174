// Sounds, fonts and unit meshes loaded once at start-up and kept for the
// whole run; the volume rule, the music, the tank-engine loop and the screen
// shake.
#pragma once

#include <cstdint>

#include "engine/engine.h"

// The sounds, loaded at start-up in this order.
struct SharedSounds {
    OBAudio music = nullptr;         // "Assets/Audio/BG_Sound.wav", musicGroup, loops
    OBAudio tankPoof = nullptr;      // rocket jump
    OBAudio tankEngine = nullptr;    // engineLoopGroup, loops while driving
    OBAudio tankLanding = nullptr;   // a tank lands
    OBAudio missileShot = nullptr;   // a shot leaves the barrel
    OBAudio explosion = nullptr;     // an explosion
    OBAudio missileLoad = nullptr;   // fire key goes down; a remote shot arrives
    OBAudio rainShot = nullptr;      // an airstrike is released
};

extern SharedSounds sounds;
extern OBAudioGroup musicGroup;
extern OBAudioGroup engineLoopGroup;
extern OBAudioGroup effectsGroup;

extern bool musicPlaying;       // music started and not stopped
extern bool engineLoopPlaying;  // tank-engine loop started and not stopped

extern int8_t fontNormal;  // 30 px, -1 when empty
extern int8_t fontLarge;   // 75 px, -1 when empty

extern OBMesh unitSquareMesh;         // white square of side 1, drawn untextured
extern OBMesh unitTexturedQuadMesh;   // textured square of side 1 for full pictures

constexpr const char* FontPath = "Assets/buggy-font.ttf";

struct ScreenShake {
    float timer = 0.0f;      // seconds left
    float magnitude = 0.0f;  // pixels
    float offsetX = 0.0f;    // pixels, camera offset this frame
    float offsetY = 0.0f;
};
extern ScreenShake screenShake;

// Start-up steps: sounds then groups; fonts; meshes.
void LoadSharedSounds();
void CreateSharedFonts();
void CreateSharedMeshes();
// Shut-down steps.
void FreeSharedMeshesAndFonts();
void StopMusicAndEngineLoop();
void UnloadSharedSounds();

// Unit square with texture coordinates (0,0) top-left, (1,1) bottom-right,
// corners in the given colour; the shape of unitSquareMesh.
OBMesh BuildUnitSquareMesh(uint32_t colour);
// Textured unit quad: (0,1) bottom-left, (1,0) top-right; the shape of
// unitTexturedQuadMesh and of the screens' private copies.
OBMesh BuildTexturedQuadMesh();

// 0 when muted, else sfxVolume x masterVolume.
float EffectVolume();
// Sets the three group volumes from the settings.
void ApplyVolumes();
void StartMusic();
void StopMusic();
// Plays a one-shot sound in effectsGroup at the effect volume.
void PlayEffect(OBAudio sound);
// The tank-engine loop: started while the current tank drives with fuel.
void StartEngineLoop();
void StopEngineLoop();

// Once per frame: counts the shake down and draws its offsets from the
// shared generator (x first).
void UpdateScreenShake(float frameTime);
// Ends any shake and puts the camera back at the origin. The battle and the
// tutorial leave the camera at the shake's offset at the end of each frame,
// so leaving them calls this: the next screen draws unshaken.
void StopScreenShake();
