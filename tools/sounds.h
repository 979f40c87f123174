// The game's music and sound effects, synthesised. The music and the engine
// hum are loops: every note, echo and filter wraps around the loop point, so
// the last sample leads into the first like any two neighbours. The effects
// are one-shots with short fades at both ends.
#pragma once

#include <cctype>
#include <string>
#include <vector>

#include "synth.h"

// ================================================================== music ==

constexpr int MusicBars = 16;
constexpr int BeatsPerBar = 4;
constexpr size_t SamplesPerBeat = 18900;  // 140 beats per minute at 44100 Hz
constexpr size_t SamplesPerSixteenth = SamplesPerBeat / 4;

struct MusicNote {
    int start;     // sixteenths from the start of the loop
    int length;    // sixteenths
    float midi;    // note number
};

// Note names like "E4", "G#4", "Bb3" to note numbers; "R" (a rest) gives -1.
inline float NoteNumber(const std::string& name) {
    if (name.empty() || name[0] == 'R') {
        return -1.0f;
    }
    static const int semitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    int n = semitones[name[0] - 'A'];
    size_t i = 1;
    if (i < name.size() && name[i] == '#') {
        ++n;
        ++i;
    } else if (i < name.size() && name[i] == 'b') {
        --n;
        ++i;
    }
    const int octave = name[i] - '0';
    return static_cast<float>(12 * (octave + 1) + n);
}

// A line of "NOTE:SIXTEENTHS" words, bar lines '|' ignored. `totalLength`
// receives the sixteenths the line spans, rests included.
inline std::vector<MusicNote> ParseMelody(const std::string& text, int* totalLength = nullptr) {
    std::vector<MusicNote> notes;
    int at = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == '|') {
            ++i;
            continue;
        }
        const size_t colon = text.find(':', i);
        if (colon == std::string::npos) {
            break;
        }
        size_t end = colon;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end + 1]))) {
            ++end;
        }
        const std::string name = text.substr(i, colon - i);
        const int length = std::stoi(text.substr(colon + 1, end - colon));
        const float midi = NoteNumber(name);
        if (midi >= 0.0f) {
            notes.push_back(MusicNote{at, length, midi});
        }
        at += length;
        i = end + 1;
    }
    if (totalLength) {
        *totalLength = at;
    }
    return notes;
}

// The tune: an A-minor march in two eight-bar halves; the second half ends
// on the dominant and leads back into the first.
inline const char* MusicMelody() {
    return "E4:4 A4:3 A4:1 A4:4 B4:4 | C5:4 B4:2 A4:2 E4:8 | F4:3 F4:1 A4:2 C5:2 F5:4 E5:2 D5:2 | D5:6 C5:2 B4:4 G4:4 |"
           "E4:4 A4:3 A4:1 A4:4 C5:4 | F5:4 E5:2 D5:2 C5:4 A4:4 | D5:3 D5:1 F5:2 D5:2 A4:4 D5:4 | B4:4 G#4:2 B4:2 E5:8 |"
           "C5:6 A4:2 F5:4 C5:4 | D5:6 B4:2 G5:4 D5:4 | E5:3 E5:1 G5:2 E5:2 C5:4 E5:4 | A5:4 G5:2 E5:2 C5:8 |"
           "F5:3 E5:1 D5:2 C5:2 A4:4 C5:4 | D5:3 C5:1 B4:2 A4:2 G4:4 B4:4 | E5:4 D5:2 C5:2 B4:4 G#4:4 | E4:2 G#4:2 B4:2 D5:2 E5:4 R:4";
}

// One chord per bar: the bass root (note number) and the chord's three
// tones an octave or two up for the arpeggio.
struct BarChord {
    float root;
    float tones[3];
};

inline std::vector<BarChord> MusicChords() {
    const BarChord am{45, {57, 60, 64}}, f{41, {53, 57, 60}}, g{43, {55, 59, 62}}, dm{38, {50, 53, 57}},
        e{40, {52, 56, 59}}, c{48, {55, 60, 64}};
    return {am, am, f, g, am, f, dm, e, f, g, c, am, f, g, e, e};
}

// Square-ish lead voice: 25 % pulse, gentle vibrato on long notes.
inline Samples LeadNote(float hz, float gate) {
    const float release = 0.12f;
    Samples out(SampleCount(gate + release));
    float phase = 0.0f;
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = SecondsAt(i);
        const float vibrato = 1.0f + 0.006f * std::sin(2.0f * Pi * 5.5f * t) * Clamp01((t - 0.18f) / 0.2f);
        const float dt = hz * vibrato / static_cast<float>(SampleRate);
        float env = t < 0.005f ? t / 0.005f : 0.7f + 0.3f * std::exp(-(t - 0.005f) / 0.08f);
        if (t > gate) {
            env *= std::exp(-(t - gate) / 0.022f);
        }
        out[i] = Pulse(phase, dt, 0.25f) * env;
        phase += dt;
        if (phase >= 1.0f) {
            phase -= 1.0f;
        }
    }
    FadeEdges(out, 0.0f, 0.01f);
    return out;
}

// Plucked 50 % pulse for the arpeggio.
inline Samples PluckNote(float hz, float length) {
    Samples out(SampleCount(length + 0.05f));
    float phase = 0.0f;
    const float dt = hz / static_cast<float>(SampleRate);
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = SecondsAt(i);
        out[i] = Pulse(phase, dt, 0.5f) * AttackDecay(t, 0.003f, 0.07f);
        phase += dt;
        if (phase >= 1.0f) {
            phase -= 1.0f;
        }
    }
    FadeEdges(out, 0.0f, 0.01f);
    return out;
}

// Triangle bass.
inline Samples BassNote(float hz, float gate) {
    Samples out(SampleCount(gate + 0.08f));
    float phase = 0.0f;
    const float dt = hz / static_cast<float>(SampleRate);
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = SecondsAt(i);
        float env = t < 0.004f ? t / 0.004f : 0.8f + 0.2f * std::exp(-(t - 0.004f) / 0.2f);
        if (t > gate) {
            env *= std::exp(-(t - gate) / 0.02f);
        }
        out[i] = Triangle(phase) * env;
        phase += dt;
        if (phase >= 1.0f) {
            phase -= 1.0f;
        }
    }
    FadeEdges(out, 0.0f, 0.01f);
    return out;
}

inline Samples KickDrum(Rng& rng) {
    Samples out(SampleCount(0.32f));
    const Sweep sweep{125.0f, 45.0f, 0.12f};
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = SecondsAt(i);
        out[i] = SweepSine(sweep, t) * Decay(t, 0.13f) + WhiteNoise(rng) * Decay(t, 0.002f) * 0.3f;
    }
    FadeEdges(out, 0.0f, 0.02f);
    return out;
}

inline Samples SnareDrum(Rng& rng) {
    Samples out(SampleCount(0.25f));
    Svf band;
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = SecondsAt(i);
        SvfStep(band, WhiteNoise(rng), 1900.0f, 0.8f);
        out[i] = band.band * 1.6f * Decay(t, 0.07f) + 0.45f * std::sin(2.0f * Pi * 190.0f * t) * Decay(t, 0.045f);
    }
    FadeEdges(out, 0.0f, 0.02f);
    return out;
}

inline Samples HiHat(Rng& rng) {
    Samples out(SampleCount(0.06f));
    OnePole hp;
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = HighPass(hp, WhiteNoise(rng), 7000.0f) * Decay(SecondsAt(i), 0.012f);
    }
    FadeEdges(out, 0.0f, 0.01f);
    return out;
}

// Feedback echo over a loop: `delay` samples, each repeat `feedback` as loud.
inline Samples LoopEcho(const Samples& dry, size_t delay, float feedback) {
    const size_t n = dry.size();
    Samples wet(n, 0.0f);
    for (int pass = 0; pass < 6; ++pass) {
        Samples next(n);
        for (size_t i = 0; i < n; ++i) {
            const size_t from = (i + n - delay % n) % n;
            next[i] = dry[from] + feedback * wet[from];
        }
        wet.swap(next);
    }
    return wet;
}

// "Assets/Audio/BG_Sound.wav": 16 bars at 140 beats per minute (27.4 s).
inline Samples SynthMusic() {
    const size_t length = SamplesPerBeat * BeatsPerBar * MusicBars;
    Rng rng = MakeRng(0x0B6Au);
    Samples lead(length, 0.0f), harmony(length, 0.0f), bass(length, 0.0f), drums(length, 0.0f);
    const float sixteenth = static_cast<float>(SamplesPerSixteenth) / static_cast<float>(SampleRate);

    for (const MusicNote& note : ParseMelody(MusicMelody())) {
        const float gate = sixteenth * static_cast<float>(note.length) * (note.length <= 2 ? 0.8f : 0.88f);
        MixWrapped(lead, LeadNote(MidiToHz(note.midi), gate), static_cast<size_t>(note.start) * SamplesPerSixteenth);
    }
    const std::vector<BarChord> chords = MusicChords();
    const Samples kick = KickDrum(rng);
    for (int bar = 0; bar < MusicBars; ++bar) {
        const BarChord& chord = chords[static_cast<size_t>(bar)];
        const size_t barStart = static_cast<size_t>(bar) * SamplesPerBeat * BeatsPerBar;
        // Oom-pah bass: root on beats 1 and 3, fifth on 2 and 4.
        for (int beat = 0; beat < BeatsPerBar; ++beat) {
            const float note = chord.root + (beat % 2 == 0 ? 0.0f : 7.0f);
            MixWrapped(bass, BassNote(MidiToHz(note), sixteenth * 2.6f), barStart + static_cast<size_t>(beat) * SamplesPerBeat);
        }
        // Arpeggio in sixteenths from the fifth bar on, louder in the second half.
        if (bar >= 4) {
            static const int pattern[4] = {0, 1, 2, 1};
            for (int step = 0; step < 16; ++step) {
                const float note = chord.tones[pattern[step % 4]] + (step % 8 >= 4 ? 12.0f : 0.0f);
                MixWrapped(harmony, PluckNote(MidiToHz(note), sixteenth), barStart + static_cast<size_t>(step) * SamplesPerSixteenth,
                           bar >= 8 ? 1.0f : 0.6f);
            }
        }
        // March drums: kick on 1 and 3, snare on 2 and 4, closed hats on the
        // eighths, and a snare roll into every fourth bar.
        for (int step = 0; step < 16; ++step) {
            const size_t at = barStart + static_cast<size_t>(step) * SamplesPerSixteenth;
            if (step == 0 || step == 8 || (step == 10 && bar % 2 == 1)) {
                MixWrapped(drums, kick, at, step == 10 ? 0.7f : 1.0f);
            }
            if (step == 4 || step == 12) {
                MixWrapped(drums, SnareDrum(rng), at, 0.8f);
            }
            if (step % 2 == 0) {
                MixWrapped(drums, HiHat(rng), at, step % 4 == 0 ? 0.5f : 0.35f);
            }
            const bool roll = bar % 4 == 3 && step >= 13;
            if (roll || (bar == MusicBars - 1 && step >= 9 && step % 2 == 1)) {
                MixWrapped(drums, SnareDrum(rng), at, 0.35f + 0.1f * static_cast<float>(step - 12));
            }
        }
    }
    const Samples echo = LoopEcho(lead, SamplesPerSixteenth * 3, 0.32f);
    Samples mix(length);
    for (size_t i = 0; i < length; ++i) {
        mix[i] = 0.30f * (lead[i] + 0.35f * echo[i]) + 0.11f * harmony[i] + 0.36f * bass[i] + 0.48f * drums[i];
    }
    OnePole tone;
    FilterLoop(mix, [&tone](float x) { return LowPass(tone, x, 7500.0f); });
    RemoveDc(mix);
    NormalizePeak(mix, -3.0f);
    return mix;
}

// ============================================================ engine loop ==

// "Assets/Audio/Tank_Sound.wav": 1.5 s of diesel rumble and track clatter.
// Every periodic part fits a whole number of times into the loop and the
// noise is filtered around it, so it repeats without a seam.
inline Samples SynthEngineLoop() {
    const size_t length = SampleCount(1.5);
    Samples loop(length, 0.0f);
    Rng rng = MakeRng(0xE461u);
    // Firing pops at 40 per second (60 per loop), every fourth a little harder.
    const int pops = 60;
    for (int k = 0; k < pops; ++k) {
        const float strength = (k % 4 == 0 ? 1.0f : 0.8f) * RngRange(rng, 0.85f, 1.0f);
        Samples pop(SampleCount(0.03f));
        for (size_t i = 0; i < pop.size(); ++i) {
            const float t = SecondsAt(i);
            pop[i] = (std::sin(2.0f * Pi * 95.0f * t) + 0.35f * WhiteNoise(rng)) * Decay(t, 0.006f) * strength;
        }
        FadeEdges(pop, 0.0f, 0.005f);
        MixWrapped(loop, pop, static_cast<size_t>(k) * length / static_cast<size_t>(pops));
    }
    // Track clatter, 8 per second.
    const int clanks = 12;
    for (int k = 0; k < clanks; ++k) {
        Samples clank(SampleCount(0.025f));
        Svf band;
        for (size_t i = 0; i < clank.size(); ++i) {
            SvfStep(band, WhiteNoise(rng), 2600.0f, 3.0f);
            clank[i] = band.band * Decay(SecondsAt(i), 0.006f);
        }
        FadeEdges(clank, 0.0f, 0.005f);
        MixWrapped(loop, clank, static_cast<size_t>(k) * length / static_cast<size_t>(clanks) + 900, k % 2 == 0 ? 0.35f : 0.25f);
    }
    // Low rumble and a faint gear whine (330 cycles per loop).
    Samples rumble(length);
    for (size_t i = 0; i < length; ++i) {
        rumble[i] = WhiteNoise(rng);
    }
    OnePole r1, r2;
    FilterLoop(rumble, [&](float x) { return LowPass(r2, LowPass(r1, x, 160.0f), 160.0f); });
    for (size_t i = 0; i < length; ++i) {
        const float t = SecondsAt(i);
        const float wobble = 1.0f + 0.1f * std::sin(2.0f * Pi * 2.0f * t);  // 3 cycles per loop
        loop[i] = (loop[i] + 3.0f * rumble[i] + 0.04f * std::sin(2.0f * Pi * 220.0f * t)) * wobble;
    }
    OnePole tone;
    FilterLoop(loop, [&tone](float x) { return LowPass(tone, x, 2200.0f); });
    RemoveDc(loop);
    NormalizePeak(loop, -6.0f);
    return loop;
}

// ================================================================ effects ==

// "Assets/Audio/Tank_Poof.wav": the rocket jump, a rising then falling whoosh
// on a soft thump.
inline Samples SynthPoof() {
    Samples out(SampleCount(0.9));
    Rng rng = MakeRng(0x9007u);
    Svf band;
    OnePole low;
    const Sweep thump{90.0f, 40.0f, 0.15f};
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = SecondsAt(i);
        const float cutoff = t < 0.22f ? 300.0f * std::pow(2600.0f / 300.0f, t / 0.22f) : 2600.0f * std::pow(700.0f / 2600.0f, (t - 0.22f) / 0.68f);
        const float n = WhiteNoise(rng);
        SvfStep(band, n, cutoff, 1.3f);
        out[i] = band.band * AttackDecay(t, 0.06f, 0.22f) * 1.3f + SweepSine(thump, t) * Decay(t, 0.07f) * 0.8f +
                 LowPass(low, n, 250.0f) * Decay(t, 0.12f) * 2.0f;
    }
    RemoveDc(out);
    FadeEdges(out, 0.002f, 0.05f);
    NormalizePeak(out, -3.0f);
    return out;
}

// Adds ringing partials (hertz, decay seconds, amplitude) from time `at`.
struct Partial {
    float hz, tau, amplitude;
};

inline void AddRing(Samples& out, float at, const std::vector<Partial>& partials) {
    const size_t start = SampleCount(at);
    for (size_t i = start; i < out.size(); ++i) {
        const float t = SecondsAt(i - start);
        float v = 0.0f;
        for (const Partial& p : partials) {
            v += std::sin(2.0f * Pi * p.hz * t) * p.amplitude * Decay(t, p.tau);
        }
        out[i] += v * Clamp01(t / 0.0005f);
    }
}

// A short burst of filtered noise at time `at`: a click or a rattle.
inline void AddClick(Samples& out, Rng& rng, float at, float tau, float highPass, float amplitude) {
    const size_t start = SampleCount(at);
    OnePole hp;
    for (size_t i = start; i < std::min(out.size(), start + SampleCount(tau * 8.0f)); ++i) {
        out[i] += HighPass(hp, WhiteNoise(rng), highPass) * Decay(SecondsAt(i - start), tau) * amplitude;
    }
}

// "Assets/Audio/Tank_Landing.wav": a heavy thud with a clank of steel.
inline Samples SynthLanding() {
    Samples out(SampleCount(0.6));
    Rng rng = MakeRng(0x7A4Du);
    OnePole low;
    const Sweep thud{75.0f, 38.0f, 0.2f};
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = SecondsAt(i);
        out[i] = SweepSine(thud, t) * AttackDecay(t, 0.003f, 0.12f) + LowPass(low, WhiteNoise(rng), 350.0f) * Decay(t, 0.05f) * 2.5f;
    }
    AddRing(out, 0.004f, {{430.0f, 0.18f, 0.10f}, {1120.0f, 0.10f, 0.08f}, {1930.0f, 0.07f, 0.06f}, {2770.0f, 0.05f, 0.05f}});
    AddClick(out, rng, 0.09f, 0.004f, 1500.0f, 0.15f);
    AddClick(out, rng, 0.14f, 0.003f, 1500.0f, 0.10f);
    RemoveDc(out);
    FadeEdges(out, 0.001f, 0.05f);
    NormalizePeak(out, -3.0f);
    return out;
}

// "Assets/Audio/MissileShot_Sound.wav": the cannon: a sharp crack, a
// falling boom and a short rolling tail.
inline Samples SynthCannon() {
    Samples out(SampleCount(1.4));
    Rng rng = MakeRng(0xCA77u);
    OnePole crackFilter, bodyFilter, tailFilter;
    const Sweep boom{95.0f, 42.0f, 0.3f};
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = SecondsAt(i);
        const float n = WhiteNoise(rng);
        const float cutoff = 1200.0f * std::pow(150.0f / 1200.0f, Clamp01(t / 0.4f));
        out[i] = HighPass(crackFilter, n, 1500.0f) * Decay(t, 0.012f) + LowPass(bodyFilter, n, cutoff) * AttackDecay(t, 0.002f, 0.18f) * 2.2f +
                 SweepSine(boom, t) * AttackDecay(t, 0.002f, 0.22f) * 0.8f + LowPass(tailFilter, n, 400.0f) * AttackDecay(t, 0.05f, 0.5f) * 0.5f;
    }
    RemoveDc(out);
    FadeEdges(out, 0.001f, 0.15f);
    NormalizePeak(out, -1.5f);
    return out;
}

// "Assets/Audio/Explosion_Sound.wav": a noise burst darkening as it decays,
// a long low rumble, crackles and falling debris.
inline Samples SynthExplosion() {
    Samples out(SampleCount(2.6));
    Rng rng = MakeRng(0xB00Au);
    OnePole crackFilter, body1, body2, rumble1, rumble2;
    float brown = 0.0f;
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = SecondsAt(i);
        const float n = WhiteNoise(rng);
        brown = brown * 0.995f + n * 0.1f;
        const float cutoff = 2500.0f * std::pow(180.0f / 2500.0f, Clamp01(t / 1.2f));
        const float body = LowPass(body2, LowPass(body1, n, cutoff), cutoff);
        const float rumble = LowPass(rumble2, LowPass(rumble1, brown, 90.0f), 90.0f);
        out[i] = HighPass(crackFilter, n, 800.0f) * Decay(t, 0.02f) + body * AttackDecay(t, 0.008f, 0.45f) * 2.0f +
                 rumble * AttackDecay(t, 0.03f, 0.9f) * 6.0f;
    }
    for (int k = 0; k < 40; ++k) {
        const float at = 0.02f + 1.2f * RngFloat(rng) * RngFloat(rng);
        AddClick(out, rng, at, 0.0015f, 2000.0f, RngRange(rng, 0.1f, 0.35f) * Decay(at, 0.5f));
    }
    for (int k = 0; k < 14; ++k) {
        const float at = RngRange(rng, 0.6f, 1.7f);
        AddClick(out, rng, at, 0.004f, 600.0f, RngRange(rng, 0.03f, 0.08f));
    }
    RemoveDc(out);
    FadeEdges(out, 0.001f, 0.3f);
    NormalizePeak(out, -1.5f);
    return out;
}

// "Assets/Audio/MissileLoad_Sound.wav": the breech: a light click, a slide,
// and a heavy clack as the shell seats.
inline Samples SynthLoad() {
    Samples out(SampleCount(0.45));
    Rng rng = MakeRng(0x10ADu);
    AddRing(out, 0.0f, {{1850.0f, 0.03f, 0.5f}, {2950.0f, 0.02f, 0.35f}, {4700.0f, 0.012f, 0.25f}});
    AddClick(out, rng, 0.0f, 0.002f, 2000.0f, 0.6f);
    Svf slide;
    for (size_t i = SampleCount(0.03); i < SampleCount(0.14); ++i) {
        const float t = SecondsAt(i) - 0.03f;
        SvfStep(slide, WhiteNoise(rng), 1200.0f, 2.0f);
        out[i] += slide.band * 0.25f * Clamp01(t / 0.09f) * Clamp01((0.11f - t) / 0.01f);
    }
    AddRing(out, 0.15f, {{720.0f, 0.06f, 0.6f}, {1430.0f, 0.045f, 0.4f}, {2380.0f, 0.03f, 0.3f}, {160.0f, 0.03f, 0.6f}});
    AddClick(out, rng, 0.15f, 0.003f, 900.0f, 0.7f);
    RemoveDc(out);
    FadeEdges(out, 0.001f, 0.05f);
    NormalizePeak(out, -4.0f);
    return out;
}

// "Assets/Audio/RainShot_Sound.wav": the airstrike release, a clunk then
// three falling whistles one after another.
inline Samples SynthRainShot() {
    Samples out(SampleCount(2.0));
    Rng rng = MakeRng(0x5A17u);
    AddRing(out, 0.0f, {{520.0f, 0.05f, 0.4f}, {1310.0f, 0.03f, 0.25f}, {140.0f, 0.04f, 0.5f}});
    AddClick(out, rng, 0.0f, 0.003f, 900.0f, 0.5f);
    const float starts[3] = {0.05f, 0.30f, 0.55f};
    const float tops[3] = {2300.0f, 2100.0f, 2500.0f};
    const float whistle = 1.3f;
    for (int w = 0; w < 3; ++w) {
        const size_t start = SampleCount(starts[w]);
        Svf breath;
        float phase = 0.0f;
        for (size_t i = start; i < std::min(out.size(), start + SampleCount(whistle)); ++i) {
            const float t = SecondsAt(i - start);
            const float env = Clamp01(t / 0.08f) * Clamp01((whistle - t) / 0.3f);
            const float hz = tops[w] * std::pow(0.28f, t / whistle) * (1.0f + 0.015f * std::sin(2.0f * Pi * 6.0f * t));
            phase += hz / static_cast<float>(SampleRate);
            phase -= std::floor(phase);
            SvfStep(breath, WhiteNoise(rng), hz, 8.0f);
            out[i] += (std::sin(2.0f * Pi * phase) * 0.3f + breath.band * 0.15f) * env;
        }
    }
    RemoveDc(out);
    FadeEdges(out, 0.001f, 0.05f);
    NormalizePeak(out, -4.0f);
    return out;
}
