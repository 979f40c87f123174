// Sounds, music and volume groups on SDL_mixer. SDL_mixer's own channel groups
// carry no volume, so the engine keeps a table of which group and base volume
// each mixer channel plays with; a channel's volume is always its play volume
// times its group's volume. Music is streamed from its file as it plays (one
// piece at a time, in a slot of its own after the mixer channels); sounds are
// held decoded in the device's format, in buffers of exactly their length.
#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdio>

#include "engine/engine_private.h"

struct OBAudioRecord {
    Mix_Chunk* chunk;   // a sound; null for music and without an audio device
    Uint8* samples;     // the chunk's samples, owned here (the mixer does not free them)
    Mix_Music* stream;  // music, read from its file while it plays; null without a device
    bool music;         // loaded as music (a WAV loop)
    int playCount;      // OBAudioPlay calls
    float lastVolume;   // volume of the last OBAudioPlay
};

struct OBAudioGroupRecord {
    float volume;  // 0..1, multiplies the play volume of every sound in the group
};

namespace {

constexpr int MixChannels = 32;      // sounds that can play at once
constexpr int MusicSlot = MixChannels;  // the table's slot of the music stream
constexpr int SlotCount = MixChannels + 1;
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
    ChannelSlot channels[SlotCount];
    uint64_t plays;  // OBAudioPlay calls that took a channel
};

AudioState audio = {};

int MixVolume(float volume) {
    return static_cast<int>(OBClamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME + 0.5f);
}

bool DevicePlaying(int slot) {
    return slot == MusicSlot ? Mix_PlayingMusic() != 0 : Mix_Playing(slot) != 0;
}

void DeviceHalt(int slot) {
    if (slot == MusicSlot) {
        Mix_HaltMusic();
    } else {
        Mix_HaltChannel(slot);
    }
}

void DeviceSetVolume(int slot, float volume) {
    if (slot == MusicSlot) {
        Mix_VolumeMusic(MixVolume(volume));
    } else {
        Mix_Volume(slot, MixVolume(volume));
    }
}

bool SlotPlaying(int channel) {
    const ChannelSlot& slot = audio.channels[channel];
    if (!slot.group) {
        return false;
    }
    if (audio.deviceOpen) {
        return DevicePlaying(channel);
    }
    return slot.forever;
}

// Stops what the slot plays and frees it.
void ClearSlot(int slot) {
    if (audio.deviceOpen) {
        DeviceHalt(slot);
    }
    audio.channels[slot] = {};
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

void SayCannotLoad(const char* path, const char* why) {
    std::printf("[Engine] Cannot load sound %s: %s\n", path, why);
    std::fflush(stdout);
}

// The samples of a WAV file as stored (free with SDL_FreeWAV); null, with one
// console line, when it cannot be read.
Uint8* ReadWav(const char* path, SDL_AudioSpec* format, Uint32* length) {
    Uint8* samples = nullptr;
    if (!SDL_LoadWAV(path, format, &samples, length)) {
        SayCannotLoad(path, SDL_GetError());
        return nullptr;
    }
    return samples;
}

// A WAV file decoded and converted to the device's format, in a buffer of
// exactly the converted length (SDL_mixer's own loader keeps the conversion's
// working buffer, up to several times the sound). Null when it cannot be read.
Mix_Chunk* LoadConvertedSound(const char* path, Uint8** samples) {
    SDL_AudioSpec wavFormat;
    Uint32 wavLength = 0;
    Uint8* wav = ReadWav(path, &wavFormat, &wavLength);
    if (!wav) {
        return nullptr;
    }
    int frequency = 0;
    Uint16 format = 0;
    int channels = 0;
    Mix_QuerySpec(&frequency, &format, &channels);
    SDL_AudioCVT convert;
    if (SDL_BuildAudioCVT(&convert, wavFormat.format, wavFormat.channels, wavFormat.freq, format,
                          static_cast<Uint8>(channels), frequency) < 0) {
        SayCannotLoad(path, SDL_GetError());
        SDL_FreeWAV(wav);
        return nullptr;
    }
    Uint8* converted = nullptr;
    Uint32 length = wavLength;
    if (convert.needed) {
        convert.len = static_cast<int>(wavLength);
        convert.buf = static_cast<Uint8*>(SDL_malloc(static_cast<size_t>(wavLength) * convert.len_mult));
        if (convert.buf) {
            SDL_memcpy(convert.buf, wav, wavLength);
        }
        if (!convert.buf || SDL_ConvertAudio(&convert) < 0) {
            SayCannotLoad(path, convert.buf ? SDL_GetError() : "out of memory");
            SDL_free(convert.buf);
            SDL_FreeWAV(wav);
            return nullptr;
        }
        length = static_cast<Uint32>(convert.len_cvt);
        converted = static_cast<Uint8*>(SDL_malloc(length > 0 ? length : 1));
        if (converted) {
            SDL_memcpy(converted, convert.buf, length);
        }
        SDL_free(convert.buf);
    } else {
        converted = static_cast<Uint8*>(SDL_malloc(length > 0 ? length : 1));
        if (converted) {
            SDL_memcpy(converted, wav, length);
        }
    }
    SDL_FreeWAV(wav);
    Mix_Chunk* chunk = converted ? Mix_QuickLoad_RAW(converted, length) : nullptr;
    if (!chunk) {
        SayCannotLoad(path, converted ? Mix_GetError() : "out of memory");
        SDL_free(converted);
        return nullptr;
    }
    *samples = converted;
    return chunk;
}

OBAudio LoadAudio(const char* path, bool music) {
    if (!path) {
        return nullptr;
    }
    OBAudio record = new OBAudioRecord{nullptr, nullptr, nullptr, music, 0, 0.0f};
    if (audio.deviceOpen && music) {
        record->stream = Mix_LoadMUS(path);
        if (!record->stream) {
            SayCannotLoad(path, Mix_GetError());
            delete record;
            return nullptr;
        }
    } else if (audio.deviceOpen) {
        record->chunk = LoadConvertedSound(path, &record->samples);
        if (!record->chunk) {
            delete record;
            return nullptr;
        }
    } else {
        // No device to convert for: the file is only checked to be a WAV.
        SDL_AudioSpec wavFormat;
        Uint32 length = 0;
        Uint8* samples = ReadWav(path, &wavFormat, &length);
        if (!samples) {
            delete record;
            return nullptr;
        }
        SDL_FreeWAV(samples);
    }
    return record;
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
        Mix_HaltMusic();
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
// Music plays in its own slot: a second piece replaces the one playing.
void OBAudioPlay(OBAudio sound, OBAudioGroup group, float volume, float /*pitch*/, int loops) {
    if (!sound) {
        return;
    }
    ++sound->playCount;
    sound->lastVolume = volume;
    if (!group) {
        return;
    }
    if (audio.deviceOpen && !sound->chunk && !sound->stream) {
        return;
    }
    const int slot = sound->music ? MusicSlot : ChooseChannel();
    if (audio.deviceOpen) {
        // Silent until the volume is set, so no loud first samples slip out.
        DeviceHalt(slot);
        DeviceSetVolume(slot, 0.0f);
        // A channel's loops are repeats; the music's are plays (-1 forever).
        const int started = sound->music ? Mix_PlayMusic(sound->stream, loops < 0 ? -1 : loops + 1)
                                         : Mix_PlayChannel(slot, sound->chunk, loops < 0 ? -1 : loops);
        if (started < 0) {
            audio.channels[slot] = {};
            return;
        }
    }
    audio.channels[slot] = {group, sound, volume, loops < 0, ++audio.plays};
    if (audio.deviceOpen) {
        DeviceSetVolume(slot, volume * group->volume);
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
    for (int c = 0; c < SlotCount; ++c) {
        const ChannelSlot& slot = audio.channels[c];
        if (slot.group == group) {
            DeviceSetVolume(c, slot.baseVolume * group->volume);
        }
    }
}

void OBAudioStopGroup(OBAudioGroup group) {
    if (!group) {
        return;
    }
    for (int c = 0; c < SlotCount; ++c) {
        if (audio.channels[c].group == group) {
            ClearSlot(c);
        }
    }
}

void OBAudioUnloadAudio(OBAudio sound) {
    if (!sound) {
        return;
    }
    for (int c = 0; c < SlotCount; ++c) {
        if (audio.channels[c].audio == sound) {
            ClearSlot(c);
        }
    }
    if (sound->chunk) {
        Mix_FreeChunk(sound->chunk);
    }
    SDL_free(sound->samples);
    if (sound->stream) {
        Mix_FreeMusic(sound->stream);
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
    for (int c = 0; c < SlotCount; ++c) {
        if (audio.channels[c].group == group && SlotPlaying(c)) {
            ++count;
        }
    }
    return count;
}
