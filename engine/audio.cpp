// Sounds, music and volume groups on SDL_mixer. SDL_mixer's own channel groups
// carry no volume, so the engine keeps a table of which group and base volume
// each mixer channel plays with; a channel's volume is always its play volume
// times its group's volume.
#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdio>

#include "engine/engine_private.h"

struct OBAudioRecord {
    Mix_Chunk* chunk;   // null without an audio device
    bool music;         // loaded as music (a WAV loop)
    int playCount;      // OBAudioPlay calls
    float lastVolume;   // volume of the last OBAudioPlay
};

struct OBAudioGroupRecord {
    float volume;  // 0..1, multiplies the play volume of every sound in the group
};

namespace {

constexpr int MixChannels = 32;      // sounds that can play at once
constexpr int MixFrequency = 44100;  // samples per second
constexpr int MixBufferSamples = 1024;

// What one mixer channel was last started with. A channel counts as playing
// while SDL_mixer reports it playing; without a device, a forever loop plays
// until stopped and a single play is over at once (there is nothing to hear).
struct ChannelSlot {
    OBAudioGroup group;   // null when the slot is free
    OBAudio audio;
    float baseVolume;     // 0..1, the play volume
    bool forever;         // loops == -1
    uint64_t started;     // play order; the smallest is the oldest sound
};

// The audio device and channel table; reset by AudioStart and AudioStop.
struct AudioState {
    bool deviceOpen;
    bool subsystemStarted;
    ChannelSlot channels[MixChannels];
    uint64_t plays;  // OBAudioPlay calls that took a channel
};

AudioState audio = {};

int MixVolume(float volume) {
    return static_cast<int>(OBClamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME + 0.5f);
}

bool SlotPlaying(int channel) {
    const ChannelSlot& slot = audio.channels[channel];
    if (!slot.group) {
        return false;
    }
    if (audio.deviceOpen) {
        return Mix_Playing(channel) != 0;
    }
    return slot.forever;
}

// The channel for a new sound: the first one not playing, else the one
// playing the oldest sound. (SDL_mixer's own choice of the oldest counts in
// milliseconds and picks the newest of sounds started together.)
int ChooseChannel() {
    int oldest = 0;
    for (int c = 0; c < MixChannels; ++c) {
        if (!SlotPlaying(c) && !(audio.deviceOpen && Mix_Playing(c))) {
            return c;
        }
        if (audio.channels[c].started < audio.channels[oldest].started) {
            oldest = c;
        }
    }
    return oldest;
}

OBAudio LoadAudio(const char* path, bool music) {
    if (!path) {
        return nullptr;
    }
    Mix_Chunk* chunk = nullptr;
    if (audio.deviceOpen) {
        SDL_RWops* file = SDL_RWFromFile(path, "rb");
        chunk = file ? Mix_LoadWAV_RW(file, 1) : nullptr;
        if (!chunk) {
            std::printf("[Engine] Cannot load sound %s: %s\n", path, Mix_GetError());
            std::fflush(stdout);
            return nullptr;
        }
    } else {
        // No device to convert for: the file is only checked to be a WAV.
        SDL_AudioSpec wavFormat;
        Uint8* buffer = nullptr;
        Uint32 length = 0;
        if (!SDL_LoadWAV(path, &wavFormat, &buffer, &length)) {
            std::printf("[Engine] Cannot load sound %s: %s\n", path, SDL_GetError());
            std::fflush(stdout);
            return nullptr;
        }
        SDL_FreeWAV(buffer);
    }
    return new OBAudioRecord{chunk, music, 0, 0.0f};
}

}  // namespace

void AudioStart(bool headless) {
    audio = {};
    if (headless) {
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::printf("[Engine] No audio device, running silent: %s\n", SDL_GetError());
        std::fflush(stdout);
        return;
    }
    audio.subsystemStarted = true;
    if (Mix_OpenAudio(MixFrequency, AUDIO_S16SYS, 2, MixBufferSamples) != 0) {
        std::printf("[Engine] No audio device, running silent: %s\n", Mix_GetError());
        std::fflush(stdout);
        return;
    }
    Mix_AllocateChannels(MixChannels);
    audio.deviceOpen = true;
}

// Sounds still loaded keep their records but lose their samples.
void AudioStop() {
    if (audio.deviceOpen) {
        Mix_HaltChannel(-1);
        Mix_CloseAudio();
    }
    if (audio.subsystemStarted) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    audio = {};
}

OBAudio OBAudioLoadMusic(const char* path) {
    return LoadAudio(path, true);
}

OBAudio OBAudioLoadSound(const char* path) {
    return LoadAudio(path, false);
}

OBAudioGroup OBAudioCreateGroup() {
    return new OBAudioGroupRecord{1.0f};
}

// pitch: sounds play at their own speed; other pitches are not supported.
void OBAudioPlay(OBAudio sound, OBAudioGroup group, float volume, float /*pitch*/, int loops) {
    if (!sound) {
        return;
    }
    ++sound->playCount;
    sound->lastVolume = volume;
    if (!group) {
        return;
    }
    if (audio.deviceOpen && !sound->chunk) {
        return;
    }
    int channel = ChooseChannel();
    if (audio.deviceOpen) {
        // Silent until the volume is set, so no loud first samples slip out.
        Mix_HaltChannel(channel);
        Mix_Volume(channel, 0);
        if (Mix_PlayChannel(channel, sound->chunk, loops < 0 ? -1 : loops) < 0) {
            audio.channels[channel] = {};
            return;
        }
    }
    audio.channels[channel] = {group, sound, volume, loops < 0, ++audio.plays};
    if (audio.deviceOpen) {
        Mix_Volume(channel, MixVolume(volume * group->volume));
    }
}

void OBAudioSetGroupVolume(OBAudioGroup group, float volume) {
    if (!group) {
        return;
    }
    group->volume = OBClamp(volume, 0.0f, 1.0f);
    if (!audio.deviceOpen) {
        return;
    }
    for (int c = 0; c < MixChannels; ++c) {
        const ChannelSlot& slot = audio.channels[c];
        if (slot.group == group) {
            Mix_Volume(c, MixVolume(slot.baseVolume * group->volume));
        }
    }
}

void OBAudioStopGroup(OBAudioGroup group) {
    if (!group) {
        return;
    }
    for (int c = 0; c < MixChannels; ++c) {
        if (audio.channels[c].group == group) {
            if (audio.deviceOpen) {
                Mix_HaltChannel(c);
            }
            audio.channels[c] = {};
        }
    }
}

void OBAudioUnloadAudio(OBAudio sound) {
    if (!sound) {
        return;
    }
    for (int c = 0; c < MixChannels; ++c) {
        if (audio.channels[c].audio == sound) {
            if (audio.deviceOpen) {
                Mix_HaltChannel(c);
            }
            audio.channels[c] = {};
        }
    }
    if (sound->chunk) {
        Mix_FreeChunk(sound->chunk);
    }
    delete sound;
}

void OBAudioUnloadAudioGroup(OBAudioGroup group) {
    if (!group) {
        return;
    }
    OBAudioStopGroup(group);
    delete group;
}

int OBAudioPlayCount(OBAudio sound) {
    return sound ? sound->playCount : 0;
}

float OBAudioLastVolume(OBAudio sound) {
    return sound ? sound->lastVolume : 0.0f;
}

float OBAudioGroupVolume(OBAudioGroup group) {
    return group ? group->volume : 0.0f;
}

int OBAudioGroupPlayingCount(OBAudioGroup group) {
    if (!group) {
        return 0;
    }
    int count = 0;
    for (int c = 0; c < MixChannels; ++c) {
        if (audio.channels[c].group == group && SlotPlaying(c)) {
            ++count;
        }
    }
    return count;
}
