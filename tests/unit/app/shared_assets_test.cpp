/*
 * Tests the audio volume rule over the three global groups, music start and stop, and the
 * per-frame screen shake update. The fixture creates new groups before each audio test and unloads
 * them afterwards. The shake tests seed CRand so the offsets they check can be recomputed from the
 * same draws.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/crand.h"
#include "app/settings.h"
#include "app/shared_assets.h"

// Groups and sounds exist as records even without a sound device, so the
// volume rule and the music start can be checked here.
class SharedAudio : public ::testing::Test {
protected:
    // ApplyVolumes and the music calls work on these global group pointers, so each test gets
    // fresh groups and cleared playing flags.
    void SetUp() override {
        gameSettings = GameSettings{};
        musicGroup = OBAudioCreateGroup();
        engineLoopGroup = OBAudioCreateGroup();
        effectsGroup = OBAudioCreateGroup();
        musicPlaying = false;
        engineLoopPlaying = false;
    }
    // The pointers are nulled after unloading so no later code sees groups that were freed here.
    void TearDown() override {
        OBAudioUnloadAudioGroup(musicGroup);
        OBAudioUnloadAudioGroup(engineLoopGroup);
        OBAudioUnloadAudioGroup(effectsGroup);
        musicGroup = engineLoopGroup = effectsGroup = nullptr;
        gameSettings = GameSettings{};
    }
};

// The table encodes the rule: music group = master × music; engine loop, effects and EffectVolume
// = master × sfx; mute forces 0. For example, master 0.5, sfx 0.2 gives 0.1.
TEST_F(SharedAudio, VolumeRuleTable) {
    struct Case {
        float master, music, sfx;
        bool mute;
        float musicGroupVolume, effectsGroupVolume;
    };
    const Case cases[] = {
        {1.0f, 0.5f, 0.5f, false, 0.5f, 0.5f},
        {0.5f, 1.0f, 0.2f, false, 0.5f, 0.1f},
        {1.5f, 0.5f, 0.5f, false, 0.75f, 0.75f},  // values read from the file are not clamped
        {1.0f, 0.5f, 0.5f, true, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        gameSettings.masterVolume = c.master;
        gameSettings.musicVolume = c.music;
        gameSettings.sfxVolume = c.sfx;
        gameSettings.muteAll = c.mute;
        ApplyVolumes();
        EXPECT_FLOAT_EQ(OBAudioGroupVolume(musicGroup), c.musicGroupVolume);
        EXPECT_FLOAT_EQ(OBAudioGroupVolume(engineLoopGroup), c.effectsGroupVolume);
        EXPECT_FLOAT_EQ(OBAudioGroupVolume(effectsGroup), c.effectsGroupVolume);
        EXPECT_FLOAT_EQ(EffectVolume(), c.effectsGroupVolume);
    }
}

// A second StartMusic while music plays must not start another instance; StopMusic leaves no
// instance playing.
TEST_F(SharedAudio, StartingMusicTwiceLeavesOneInstance) {
    StartMusic();
    StartMusic();
    EXPECT_TRUE(musicPlaying);
    EXPECT_LE(OBAudioGroupPlayingCount(musicGroup), 1);
    StopMusic();
    EXPECT_FALSE(musicPlaying);
    EXPECT_EQ(OBAudioGroupPlayingCount(musicGroup), 0);
}

// Each offset stays within the magnitude the shake had before that frame's decay, which takes 50
// to 45 in one 0.016 s frame.
TEST(ScreenShake, ExplosionShakeDecaysPerFrame) {
    CRandSeed(7u);
    screenShake = ScreenShake{};
    screenShake.timer = 0.5f;
    screenShake.magnitude = 50.0f;

    UpdateScreenShake(0.016f);
    EXPECT_LE(std::fabs(screenShake.offsetX), 50.0f);
    EXPECT_LE(std::fabs(screenShake.offsetY), 50.0f);
    EXPECT_FLOAT_EQ(screenShake.magnitude, 45.0f);
    UpdateScreenShake(0.016f);
    EXPECT_LE(std::fabs(screenShake.offsetX), 45.0f);
    EXPECT_LE(std::fabs(screenShake.offsetY), 45.0f);

    // Left alone, the magnitude reaches 0 only after 81 frames.
    screenShake.timer = 1000.0f;
    screenShake.magnitude = 50.0f;
    int frames = 0;
    // The 1000-frame cap stops the loop if the magnitude never reaches 0; the long timer keeps the
    // shake from ending first.
    while (screenShake.magnitude > 0.0f && frames < 1000) {
        UpdateScreenShake(0.016f);
        ++frames;
    }
    EXPECT_EQ(frames, 81);
}

// Each offset is ((r % 100) / 50 − 1) × magnitude, using the magnitude before decay: r % 100 = 75
// gives 0.5 × 50 = 25. X takes the first draw and Y the second.
TEST(ScreenShake, XUsesTheFirstDrawAndOffsetsDropWhenTimeRunsOut) {
    CRandSeed(99u);
    const int r1 = CRand();
    const int r2 = CRand();
    // Reseeding replays r1 and r2, so the update consumes the same two values.
    CRandSeed(99u);
    screenShake = ScreenShake{};
    // 0.01 − 0.016 leaves the timer below 0 after this frame, yet this frame still sets offsets.
    screenShake.timer = 0.01f;
    screenShake.magnitude = 50.0f;
    UpdateScreenShake(0.016f);
    EXPECT_FLOAT_EQ(screenShake.offsetX, ((r1 % 100) / 50.0f - 1.0f) * 50.0f);
    EXPECT_FLOAT_EQ(screenShake.offsetY, ((r2 % 100) / 50.0f - 1.0f) * 50.0f);
    // The timer is now below 0: the next frame clears the offsets.
    UpdateScreenShake(0.016f);
    EXPECT_EQ(screenShake.timer, 0.0f);
    EXPECT_EQ(screenShake.offsetX, 0.0f);
    EXPECT_EQ(screenShake.offsetY, 0.0f);
}
