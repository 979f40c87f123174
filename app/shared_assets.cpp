/*
 * Owns the process-wide sounds, audio groups, fonts, unit meshes and screen-shake state that the
 * screens use. Each sound plays in one of three groups (music, engine loop, effects), so
 * ApplyVolumes sets a group's volume at once and stopping a group silences everything in it; the
 * playing flags make StopMusic, StartEngineLoop and StopEngineLoop safe to repeat. Fonts and
 * meshes are freed before being made again and reset to -1 or null when freed, so the create and
 * free calls can be repeated.
 */
#include "app/paths.h"
#include "app/shared_assets.h"

#include "app/crand.h"
#include "app/settings.h"

SharedSounds sounds;
OBAudioGroup musicGroup = nullptr;
OBAudioGroup engineLoopGroup = nullptr;
OBAudioGroup effectsGroup = nullptr;

bool musicPlaying = false;
bool engineLoopPlaying = false;

int8_t fontNormal = -1;
int8_t fontLarge = -1;

OBMesh unitSquareMesh = nullptr;
OBMesh unitTexturedQuadMesh = nullptr;

ScreenShake screenShake;

// ---------------------------------------------------------------- loading --

void LoadSharedSounds() {
    // AssetPath maps each "Assets/..." name onto the folder FindAssetFolder chose, so these loads
    // follow that search.
    sounds.music = OBAudioLoadMusic(AssetPath("Assets/Audio/BG_Sound.wav").c_str());
    sounds.tankPoof = OBAudioLoadSound(AssetPath("Assets/Audio/Tank_Poof.wav").c_str());
    sounds.tankEngine = OBAudioLoadSound(AssetPath("Assets/Audio/Tank_Sound.wav").c_str());
    sounds.tankLanding = OBAudioLoadSound(AssetPath("Assets/Audio/Tank_Landing.wav").c_str());
    sounds.missileShot = OBAudioLoadSound(AssetPath("Assets/Audio/MissileShot_Sound.wav").c_str());
    sounds.explosion = OBAudioLoadSound(AssetPath("Assets/Audio/Explosion_Sound.wav").c_str());
    sounds.missileLoad = OBAudioLoadSound(AssetPath("Assets/Audio/MissileLoad_Sound.wav").c_str());
    sounds.rainShot = OBAudioLoadSound(AssetPath("Assets/Audio/RainShot_Sound.wav").c_str());
    musicGroup = OBAudioCreateGroup();
    engineLoopGroup = OBAudioCreateGroup();
    effectsGroup = OBAudioCreateGroup();
}

void CreateSharedFonts() {
    // -1 marks an empty font slot; an existing font is destroyed before the new one takes its
    // place, and both sizes come from the same file.
    if (fontNormal != -1) {
        OBGfxDestroyFont(fontNormal);
    }
    fontNormal = OBGfxCreateFont(AssetPath(FontPath).c_str(), 30);
    if (fontLarge != -1) {
        OBGfxDestroyFont(fontLarge);
    }
    fontLarge = OBGfxCreateFont(AssetPath(FontPath).c_str(), 75);
}

OBMesh BuildUnitSquareMesh(uint32_t colour) {
    OBGfxMeshStart();
    // Corners lie at ±0.5, so the square is centred on the origin with side 1 and is scaled and
    // moved when drawn; every corner gets the given colour.
    OBGfxTriAdd(-0.5f, 0.5f, colour, 0.0f, 0.0f,    // top-left
                -0.5f, -0.5f, colour, 1.0f, 0.0f,   // bottom-left
                0.5f, -0.5f, colour, 1.0f, 1.0f);   // bottom-right
    OBGfxTriAdd(-0.5f, 0.5f, colour, 0.0f, 0.0f,    // top-left
                0.5f, -0.5f, colour, 1.0f, 1.0f,    // bottom-right
                0.5f, 0.5f, colour, 0.0f, 1.0f);    // top-right
    return OBGfxMeshEnd();
}

OBMesh BuildTexturedQuadMesh() {
    const uint32_t white = 0xFFFFFFFF;
    OBGfxMeshStart();
    // v is 1 at y = -0.5 and 0 at y = +0.5, so with y pointing up the picture's first row is drawn
    // at the top.
    OBGfxTriAdd(-0.5f, -0.5f, white, 0.0f, 1.0f,
                0.5f, -0.5f, white, 1.0f, 1.0f,
                0.5f, 0.5f, white, 1.0f, 0.0f);
    OBGfxTriAdd(-0.5f, -0.5f, white, 0.0f, 1.0f,
                0.5f, 0.5f, white, 1.0f, 0.0f,
                -0.5f, 0.5f, white, 0.0f, 0.0f);
    return OBGfxMeshEnd();
}

void CreateSharedMeshes() {
    if (unitSquareMesh) {
        OBGfxMeshFree(unitSquareMesh);
    }
    unitSquareMesh = BuildUnitSquareMesh(0xFFFFFFFF);
    if (unitTexturedQuadMesh) {
        OBGfxMeshFree(unitTexturedQuadMesh);
    }
    unitTexturedQuadMesh = BuildTexturedQuadMesh();
}

void FreeSharedMeshesAndFonts() {
    if (unitSquareMesh) {
        OBGfxMeshFree(unitSquareMesh);
        unitSquareMesh = nullptr;
    }
    if (unitTexturedQuadMesh) {
        OBGfxMeshFree(unitTexturedQuadMesh);
        unitTexturedQuadMesh = nullptr;
    }
    if (fontNormal != -1) {
        OBGfxDestroyFont(fontNormal);
        fontNormal = -1;
    }
    if (fontLarge != -1) {
        OBGfxDestroyFont(fontLarge);
        fontLarge = -1;
    }
}

void StopMusicAndEngineLoop() {
    StopMusic();
    StopEngineLoop();
}

void UnloadSharedSounds() {
    OBAudio* all[] = {&sounds.music, &sounds.tankPoof, &sounds.tankEngine, &sounds.tankLanding,
                      &sounds.missileShot, &sounds.explosion, &sounds.missileLoad, &sounds.rainShot};
    // Each slot is set to null after unloading so later code sees it as empty; the sounds go
    // before the groups that played them.
    for (OBAudio* slot : all) {
        OBAudioUnloadAudio(*slot);
        *slot = nullptr;
    }
    OBAudioGroup* groups[] = {&musicGroup, &engineLoopGroup, &effectsGroup};
    for (OBAudioGroup* slot : groups) {
        OBAudioUnloadAudioGroup(*slot);
        *slot = nullptr;
    }
}

// ---------------------------------------------------------------- volumes --

float EffectVolume() {
    // sfxVolume 0.5 and masterVolume 0.8 give 0.4; muteAll gives 0 whatever the sliders say. The
    // engine loop uses this same value.
    return gameSettings.muteAll ? 0.0f : gameSettings.sfxVolume * gameSettings.masterVolume;
}

static float MusicVolume() {
    return gameSettings.muteAll ? 0.0f : gameSettings.musicVolume * gameSettings.masterVolume;
}

void ApplyVolumes() {
    OBAudioSetGroupVolume(musicGroup, MusicVolume());
    OBAudioSetGroupVolume(engineLoopGroup, EffectVolume());
    OBAudioSetGroupVolume(effectsGroup, EffectVolume());
}

void StartMusic() {
    // A running track is stopped first so a restart never layers two copies of the music.
    if (musicPlaying) {
        OBAudioStopGroup(musicGroup);
        musicPlaying = false;
    }
    OBAudioPlay(sounds.music, musicGroup, MusicVolume(), 1.0f, -1);
    musicPlaying = true;
}

void StopMusic() {
    if (musicPlaying) {
        OBAudioStopGroup(musicGroup);
        musicPlaying = false;
    }
}

void PlayEffect(OBAudio sound) {
    OBAudioPlay(sound, effectsGroup, EffectVolume(), 1.0f, 0);
}

void StartEngineLoop() {
    // The flag makes repeated calls, such as one per frame while driving, start the loop only
    // once.
    if (!engineLoopPlaying) {
        OBAudioPlay(sounds.tankEngine, engineLoopGroup, EffectVolume(), 1.0f, -1);
        engineLoopPlaying = true;
    }
}

void StopEngineLoop() {
    if (engineLoopPlaying) {
        OBAudioStopGroup(engineLoopGroup);
        engineLoopPlaying = false;
    }
}

// ----------------------------------------------------------- screen shake --

void StopScreenShake() {
    screenShake = ScreenShake{};
    OBGfxSetCamPosition(0.0f, 0.0f);
}

void UpdateScreenShake(float frameTime) {
    // Offsets use the magnitude before this frame's decay: r1 % 100 = 75 with magnitude 10 gives
    // offsetX (1.5 - 1) × 10 = 5 px. The magnitude then falls by a tenth per call whatever
    // frameTime is, so from 10 px it drops below 0.01 and becomes 0 on the 66th call.
    if (screenShake.timer > 0.0f) {
        screenShake.timer -= frameTime;
        const int r1 = CRand();
        const int r2 = CRand();
        screenShake.offsetX = ((r1 % 100) / 50.0f - 1.0f) * screenShake.magnitude;
        screenShake.offsetY = ((r2 % 100) / 50.0f - 1.0f) * screenShake.magnitude;
        screenShake.magnitude *= 0.9f;
        if (screenShake.magnitude < 0.01f) {
            screenShake.magnitude = 0.0f;
        }
    } else {
        // Once the timer runs out the offsets become zero; this function never moves the camera,
        // and StopScreenShake is what puts it back at the origin.
        screenShake.timer = 0.0f;
        screenShake.offsetX = 0.0f;
        screenShake.offsetY = 0.0f;
    }
}
