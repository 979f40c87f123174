// Sounds and volume groups, on the dummy audio device of the test engine.
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "unit/engine/engine_test_support.h"

namespace {

// A mono 16-bit WAV of the given length holding a quiet tone.
std::string WriteWav(const std::string& name, double seconds) {
    const std::string path = TempPath(name);
    const uint32_t rate = 22050;
    // The length is truncated to whole samples, so 0.05 s at 22050 Hz gives 1102 samples (not
    // 1102.5) and 2204 data bytes, two per mono 16-bit sample.
    const uint32_t samples = static_cast<uint32_t>(rate * seconds);
    const uint32_t dataBytes = samples * 2;
    std::ofstream out(path, std::ios::binary);
    // Each helper copies the value's bytes as they lie in memory, so the header fields go out in
    // host byte order, one after the other in the order the RIFF/WAVE layout fixes.
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size counts everything after this field: the 36 remaining header bytes plus the
    // samples, e.g. 36 + 44100 = 44136 for one second.
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    // A plain PCM format chunk is 16 bytes long.
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(rate);
    // Bytes per second is the rate times the 2-byte frame: 44100 here.
    u32(rate * 2);
    // Block align of 2 bytes per frame, followed by 16 bits per sample.
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    for (uint32_t i = 0; i < samples; ++i) {
        // A square wave whose sign flips every 25 samples, so one period is 50 samples (441 Hz at
        // 22050 Hz); -1000 cast to uint16 keeps its two's-complement bits, which a 16-bit PCM
        // reader takes as signed.
        u16(static_cast<uint16_t>((i / 25) % 2 ? 1000 : -1000));
    }
    return path;
}

// Mixer volumes (0..128) of the channels and the music now playing.
std::vector<int> PlayingChannelVolumes() {
    std::vector<int> volumes;
    // Passing -1 asks SDL_mixer for the current channel count without changing it.
    const int channels = Mix_AllocateChannels(-1);
    for (int c = 0; c < channels; ++c) {
        if (Mix_Playing(c)) {
            // A volume of -1 reads the channel's volume, on SDL_mixer's 0..128 scale, without
            // setting it.
            volumes.push_back(Mix_Volume(c, -1));
        }
    }
    // Music plays on its own stream rather than on a channel, so it is read separately.
    if (Mix_PlayingMusic()) {
        volumes.push_back(Mix_VolumeMusic(-1));
    }
    // Sorting lets a test compare the set of volumes whatever channel each sound landed on.
    std::sort(volumes.begin(), volumes.end());
    return volumes;
}

// The mixer channel playing now, -1 when none is.
int PlayingChannel() {
    const int channels = Mix_AllocateChannels(-1);
    for (int c = 0; c < channels; ++c) {
        if (Mix_Playing(c)) {
            // The lowest-numbered playing channel is returned, so with several sounds this is not
            // necessarily the newest.
            return c;
        }
    }
    return -1;
}

bool DeviceOpen() {
    int frequency = 0;
    Uint16 format = 0;
    int channels = 0;
    // Mix_QuerySpec returns 0 when no audio device is open; the tests that read mixer state check
    // this first.
    return Mix_QuerySpec(&frequency, &format, &channels) != 0;
}

class AudioTest : public testing::Test {
protected:
    void SetUp() override {
        // Each load reads a fresh WAV written to the temp directory; loop goes through the music
        // loader, hum and blip through the sound loader.
        loop = OBAudioLoadMusic(WriteWav("loop.wav", 1.0).c_str());
        hum = OBAudioLoadSound(WriteWav("hum.wav", 1.0).c_str());
        blip = OBAudioLoadSound(WriteWav("blip.wav", 0.05).c_str());
        // A failed ASSERT ends SetUp and skips the test body, but TearDown still runs, so the
        // handles left at nullptr must be ones the unload calls ignore, as EmptyHandlesAreIgnored
        // expects.
        ASSERT_NE(loop, nullptr);
        ASSERT_NE(hum, nullptr);
        ASSERT_NE(blip, nullptr);
        music = OBAudioCreateGroup();
        effects = OBAudioCreateGroup();
    }
    void TearDown() override {
        OBAudioUnloadAudio(loop);
        OBAudioUnloadAudio(hum);
        OBAudioUnloadAudio(blip);
        OBAudioUnloadAudioGroup(music);
        OBAudioUnloadAudioGroup(effects);
    }
    // Each handle is unloaded in TearDown; a test that unloads one itself sets it back to nullptr.
    OBAudio loop = nullptr;  // music
    OBAudio hum = nullptr;   // a sound as long as the music
    // Only 0.05 s long, so a single play ends within a test.
    OBAudio blip = nullptr;
    OBAudioGroup music = nullptr;
    OBAudioGroup effects = nullptr;
};

TEST_F(AudioTest, PlaysAreCountedWithTheirVolume) {
    EXPECT_EQ(OBAudioPlayCount(loop), 0);
    OBAudioPlay(blip, effects, 0.25f, 1.0f, 0);
    OBAudioPlay(blip, effects, 0.75f, 1.0f, 0);
    OBAudioPlay(blip, nullptr, 0.5f, 1.0f, 0);  // no group: counted, not played
    EXPECT_EQ(OBAudioPlayCount(blip), 3);
    // The last volume is that of the latest play, including the one with no group.
    EXPECT_FLOAT_EQ(OBAudioLastVolume(blip), 0.5f);
    EXPECT_EQ(OBAudioPlayCount(loop), 0);
}

TEST_F(AudioTest, GroupVolumeMultipliesThePlayVolume) {
    ASSERT_TRUE(DeviceOpen()) << "the dummy audio device did not open";
    EXPECT_FLOAT_EQ(OBAudioGroupVolume(music), 1.0f);
    OBAudioSetGroupVolume(music, 0.5f);
    // 0.5 play volume times 0.5 group volume times 128 gives the 32 checked below.
    OBAudioPlay(loop, music, 0.5f, 1.0f, -1);   // 0.5 x 0.5 of 128
    OBAudioPlay(hum, effects, 1.0f, 1.0f, -1);  // full
    EXPECT_EQ(PlayingChannelVolumes(), (std::vector<int>{32, 128}));

    // Changing a group's volume re-applies it to that group's playing sounds only.
    OBAudioSetGroupVolume(music, 1.0f);
    // The music's own play volume of 0.5 is kept, so group 1.0 gives 0.5 × 128 = 64 while the
    // effects sound stays at 128.
    EXPECT_EQ(PlayingChannelVolumes(), (std::vector<int>{64, 128}));
    OBAudioSetGroupVolume(effects, 0.0f);
    // Effects at 0 silences hum: sorted {0, 64}.
    EXPECT_EQ(PlayingChannelVolumes(), (std::vector<int>{0, 64}));
    OBAudioSetGroupVolume(effects, 7.0f);  // clamped
    // The stored value reads back as 1.0, so values above 1 are stored as 1.
    EXPECT_FLOAT_EQ(OBAudioGroupVolume(effects), 1.0f);
    // Both groups are stopped so nothing keeps playing into the next test.
    OBAudioStopGroup(music);
    OBAudioStopGroup(effects);
}

TEST_F(AudioTest, StopGroupHaltsOnlyThatGroup) {
    ASSERT_TRUE(DeviceOpen()) << "the dummy audio device did not open";
    OBAudioPlay(loop, music, 1.0f, 1.0f, -1);
    OBAudioPlay(hum, effects, 1.0f, 1.0f, -1);
    // The same sound played twice takes two channels and counts twice in its group.
    OBAudioPlay(hum, effects, 1.0f, 1.0f, -1);
    EXPECT_EQ(OBAudioGroupPlayingCount(music), 1);
    EXPECT_EQ(OBAudioGroupPlayingCount(effects), 2);
    OBAudioStopGroup(effects);
    EXPECT_EQ(OBAudioGroupPlayingCount(effects), 0);
    EXPECT_EQ(OBAudioGroupPlayingCount(music), 1);
    // Only the music is left; PlayingChannelVolumes counts it through Mix_PlayingMusic.
    EXPECT_EQ(PlayingChannelVolumes().size(), 1u);
    // Unloading playing music stops it first.
    OBAudioUnloadAudio(loop);
    // Set to nullptr so TearDown's unload of loop is ignored rather than repeated.
    loop = nullptr;
    EXPECT_EQ(OBAudioGroupPlayingCount(music), 0);
    EXPECT_TRUE(PlayingChannelVolumes().empty());
}

TEST_F(AudioTest, SinglePlaysEndOnTheirOwn) {
    ASSERT_TRUE(DeviceOpen()) << "the dummy audio device did not open";
    OBAudio shortMusic = OBAudioLoadMusic(WriteWav("short-music.wav", 0.05).c_str());
    ASSERT_NE(shortMusic, nullptr);
    const struct {
        const char* what;
        OBAudio audio;
        OBAudioGroup group;
    } cases[] = {{"sound", blip, effects}, {"music", shortMusic, music}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OBAudioPlay(c.audio, c.group, 1.0f, 1.0f, 0);
        // A play counts in its group as soon as the call returns.
        EXPECT_EQ(OBAudioGroupPlayingCount(c.group), 1);
        // The dummy device consumes samples in real time: 0.05 s of sound.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polls every 10 ms; the 10 s limit keeps a stalled device from hanging the run, and the
        // check below then fails.
        while (OBAudioGroupPlayingCount(c.group) > 0 && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(OBAudioGroupPlayingCount(c.group), 0);
    }
    // shortMusic is not a fixture member, so the test unloads it itself.
    OBAudioUnloadAudio(shortMusic);
}

// Music is one stream beside the channels: a second piece takes over from
// the first, and the sounds keep all the channels.
TEST_F(AudioTest, MusicPlaysOnePieceBesideTheChannels) {
    ASSERT_TRUE(DeviceOpen()) << "the dummy audio device did not open";
    OBAudio other = OBAudioLoadMusic(WriteWav("other.wav", 1.0).c_str());
    ASSERT_NE(other, nullptr);
    OBAudioPlay(loop, music, 1.0f, 1.0f, -1);
    EXPECT_EQ(PlayingChannel(), -1) << "music took a sound channel";
    EXPECT_TRUE(Mix_PlayingMusic());
    // Playing other, even in another group, replaces loop: music's count drops to 0 and the one
    // stream now plays at 0.5 × 1.0 × 128 = 64.
    OBAudioPlay(other, effects, 0.5f, 1.0f, -1);
    EXPECT_EQ(OBAudioGroupPlayingCount(music), 0);
    EXPECT_EQ(OBAudioGroupPlayingCount(effects), 1);
    EXPECT_EQ(PlayingChannelVolumes(), (std::vector<int>{64}));
    for (int i = 0; i < 40; ++i) {
        OBAudioPlay(hum, effects, 1.0f, 1.0f, -1);
    }
    EXPECT_TRUE(Mix_PlayingMusic()) << "the sounds took the music's place";
    // 33 is the music stream plus the 32 channels the 40 sounds compete for; the sounds never
    // displace the music.
    EXPECT_EQ(OBAudioGroupPlayingCount(effects), 33);
    OBAudioUnloadAudio(other);
    EXPECT_FALSE(Mix_PlayingMusic());
    // Unloading the playing music stops it, leaving the 32 channel sounds.
    EXPECT_EQ(OBAudioGroupPlayingCount(effects), 32);
    OBAudioStopGroup(effects);
}

// A sound is held in the device's format (here 22050 Hz mono becomes the
// device's stereo at its own rate) with no room to spare: the conversion's
// working buffer, several times the sound, is not kept.
TEST_F(AudioTest, SoundsAreHeldConvertedWithoutSlack) {
    ASSERT_TRUE(DeviceOpen()) << "the dummy audio device did not open";
    int frequency = 0;
    Uint16 format = 0;
    int channels = 0;
    Mix_QuerySpec(&frequency, &format, &channels);
    OBAudioPlay(hum, effects, 1.0f, 1.0f, -1);
    const int channel = PlayingChannel();
    ASSERT_GE(channel, 0);
    const Mix_Chunk* chunk = Mix_GetChunk(channel);
    ASSERT_NE(chunk, nullptr);
    // Frames are bytes over channels × bytes per sample; e.g. a 44100 Hz stereo 16-bit device
    // would hold 176400 bytes for one second, 44100 frames.
    const double frames = static_cast<double>(chunk->alen) / (channels * SDL_AUDIO_BITSIZE(format) / 8);
    // The 1% tolerance allows for rounding when 22050 Hz is resampled to the device's rate.
    EXPECT_NEAR(frames, frequency * 1.0, frequency * 0.01) << "not one second at the device's rate";
    // glibc's malloc_usable_size reports the allocation's real size; staying under alen plus 4096
    // bytes means the buffer was not left at the conversion's larger working size.
    EXPECT_LT(malloc_usable_size(chunk->abuf), chunk->alen + 4096u);
    OBAudioStopGroup(effects);
}

TEST_F(AudioTest, MoreSoundsThanChannelsReuseTheOldest) {
    ASSERT_TRUE(DeviceOpen()) << "the dummy audio device did not open";
    for (int i = 0; i < 40; ++i) {
        // The first 10 plays go to music, the other 30 to effects; hum is a sound, so these take
        // channels rather than the music stream.
        OBAudioPlay(hum, i < 10 ? music : effects, 1.0f, 1.0f, -1);
    }
    EXPECT_EQ(OBAudioPlayCount(hum), 40);
    EXPECT_EQ(OBAudioGroupPlayingCount(music) + OBAudioGroupPlayingCount(effects),
              static_cast<int>(PlayingChannelVolumes().size()));
    // With 40 plays for 32 channels, the 8 oldest plays, all in music, are the ones replaced:
    // effects keeps all 30 and music keeps 2.
    EXPECT_EQ(OBAudioGroupPlayingCount(effects), 30);
    OBAudioStopGroup(music);
    OBAudioStopGroup(effects);
    EXPECT_TRUE(PlayingChannelVolumes().empty());
}

TEST(AudioEmptyTest, EmptyHandlesAreIgnored) {
    // Each call takes null handles and is expected to do nothing.
    OBAudioPlay(nullptr, nullptr, 1.0f, 1.0f, -1);
    OBAudioSetGroupVolume(nullptr, 0.5f);
    OBAudioStopGroup(nullptr);
    OBAudioUnloadAudio(nullptr);
    OBAudioUnloadAudioGroup(nullptr);
    EXPECT_EQ(OBAudioPlayCount(nullptr), 0);
    EXPECT_EQ(OBAudioGroupPlayingCount(nullptr), 0);

    // A group unloaded while its sound plays leaves nothing behind.
    OBAudio sound = OBAudioLoadSound(WriteWav("short.wav", 0.5).c_str());
    OBAudioGroup group = OBAudioCreateGroup();
    OBAudioPlay(sound, group, 1.0f, 1.0f, -1);
    // Unloading the group while its sound plays is expected to stop that sound's channel.
    OBAudioUnloadAudioGroup(group);
    EXPECT_TRUE(PlayingChannelVolumes().empty());
    OBAudioUnloadAudio(sound);
}

// ------------------------------------------------------ missing files --

TEST(MissingFileTest, EachLoadReportsOneLineAndReturnsEmpty) {
    const std::string notWav = TempPath("not-a-wav.wav");
    // Text files with the right extensions make the loaders fail on their content rather than on a
    // missing path.
    std::ofstream(notWav) << "this is text";
    const std::string notPng = TempPath("not-a-png.png");
    std::ofstream(notPng) << "this is text";
    struct Case {
        const char* what;
        std::string path;
        bool (*load)(const char* path);  // true when the result is empty
    };
    const Case cases[] = {
        {"texture", "Assets/missing.png", [](const char* p) { return OBGfxTextureLoad(p) == nullptr; }},
        {"bad texture", notPng, [](const char* p) { return OBGfxTextureLoad(p) == nullptr; }},
        {"sound", "Assets/missing.wav", [](const char* p) { return OBAudioLoadSound(p) == nullptr; }},
        {"bad sound", notWav, [](const char* p) { return OBAudioLoadSound(p) == nullptr; }},
        {"music", "Assets/missing-music.wav", [](const char* p) { return OBAudioLoadMusic(p) == nullptr; }},
        {"font", "Assets/missing.ttf", [](const char* p) { return OBGfxCreateFont(p, 30) == -1; }},
        {"icon", "Assets/missing.ico",
         [](const char* p) {
             // The icon call returns nothing, so the lambda always reports empty and only the
             // printed message is checked.
             OBSysSetWindowIcon(p, 32, 16);
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // gtest's internal capture collects everything written to stdout during the load.
        testing::internal::CaptureStdout();
        const bool empty = c.load(c.path.c_str());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(empty);
        // Exactly one newline: one line per failed load.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        // rfind at position 0 is a starts-with check for the engine's prefix.
        EXPECT_EQ(out.rfind("[Engine] ", 0), 0u) << out;
        // The message must name the path that failed.
        EXPECT_NE(out.find(c.path), std::string::npos) << out;
    }
    // Empty handles everywhere else are ignored.
    OBGfxTextureUnload(nullptr);
    // Setting a null texture, destroying font ids that were never created (-1 and 100) and
    // printing with -1 are each expected to do nothing.
    OBGfxTextureSet(nullptr, 0.0f, 0.0f);
    OBGfxDestroyFont(-1);
    OBGfxDestroyFont(100);
    OBGfxPrint(-1, "x", 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
}

}  // namespace
