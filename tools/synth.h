// Audio building blocks of the asset generator: oscillators, noise,
// envelopes, filters, mixing into one-shot or looping buffers, fades and
// peak normalisation. Samples are floats in -1..1, mono.
#pragma once

#include <cmath>
#include <vector>

#include "paint.h"

constexpr int SampleRate = 44100;

using Samples = std::vector<float>;

inline size_t SampleCount(double seconds) { return static_cast<size_t>(std::llround(seconds * SampleRate)); }

inline float SecondsAt(size_t index) { return static_cast<float>(index) / static_cast<float>(SampleRate); }

inline float MidiToHz(float note) { return 440.0f * std::pow(2.0f, (note - 69.0f) / 12.0f); }

// ================================================================ sources ==

// White noise in -1..1 from the generator's own stream.
inline float WhiteNoise(Rng& rng) { return RngFloat(rng) * 2.0f - 1.0f; }

// Band-limiting correction for a step at phase 0 (PolyBLEP).
inline float PolyBlep(float t, float dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0f;
    }
    if (t > 1.0f - dt) {
        t = (t - 1.0f) / dt;
        return t * t + t + t + 1.0f;
    }
    return 0.0f;
}

// Pulse wave with duty cycle `duty` at phase 0..1, advancing dt per sample.
inline float Pulse(float phase, float dt, float duty) {
    float v = phase < duty ? 1.0f : -1.0f;
    v += PolyBlep(phase, dt);
    float shifted = phase - duty;
    if (shifted < 0.0f) {
        shifted += 1.0f;
    }
    v -= PolyBlep(shifted, dt);
    return v;
}

inline float Triangle(float phase) { return phase < 0.5f ? 4.0f * phase - 1.0f : 3.0f - 4.0f * phase; }

// Sine whose frequency glides exponentially from f0 to f1 over `glide`
// seconds; returns the sample for time t by integrating the phase.
struct Sweep {
    float f0, f1, glide;
};

inline float SweepPhase(const Sweep& s, float t) {
    // Integral of f0 * (f1/f0)^(t/glide) dt, then constant f1.
    const float ratio = s.f1 / s.f0;
    const float k = std::log(ratio) / s.glide;
    if (t <= s.glide) {
        return s.f0 * (std::exp(k * t) - 1.0f) / k;
    }
    return s.f0 * (ratio - 1.0f) / k + s.f1 * (t - s.glide);
}

inline float SweepSine(const Sweep& s, float t) { return std::sin(2.0f * Pi * SweepPhase(s, t)); }

// ============================================================== envelopes ==

inline float Decay(float t, float tau) { return t < 0.0f ? 0.0f : std::exp(-t / tau); }

// Linear rise over `attack` seconds, then exponential decay.
inline float AttackDecay(float t, float attack, float tau) {
    if (t < 0.0f) {
        return 0.0f;
    }
    if (t < attack) {
        return t / attack;
    }
    return std::exp(-(t - attack) / tau);
}

// ================================================================ filters ==

// One-pole low-pass; `cutoff` in hertz.
struct OnePole {
    float state = 0.0f;
};

inline float OnePoleCoefficient(float cutoff) { return 1.0f - std::exp(-2.0f * Pi * cutoff / static_cast<float>(SampleRate)); }

inline float LowPass(OnePole& f, float x, float cutoff) {
    f.state += (x - f.state) * OnePoleCoefficient(cutoff);
    return f.state;
}

inline float HighPass(OnePole& f, float x, float cutoff) { return x - LowPass(f, x, cutoff); }

// State-variable filter (trapezoidal); gives low, band and high outputs.
struct Svf {
    float ic1 = 0.0f;
    float ic2 = 0.0f;
    float low = 0.0f;
    float band = 0.0f;
    float high = 0.0f;
};

inline void SvfStep(Svf& f, float x, float cutoff, float q) {
    const float g = std::tan(Pi * std::min(cutoff, 0.45f * static_cast<float>(SampleRate)) / static_cast<float>(SampleRate));
    const float k = 1.0f / q;
    const float a1 = 1.0f / (1.0f + g * (g + k));
    const float a2 = g * a1;
    const float a3 = g * a2;
    const float v3 = x - f.ic2;
    const float v1 = a1 * f.ic1 + a2 * v3;
    const float v2 = f.ic2 + a2 * f.ic1 + a3 * v3;
    f.ic1 = 2.0f * v1 - f.ic1;
    f.ic2 = 2.0f * v2 - f.ic2;
    f.low = v2;
    f.band = v1;
    f.high = x - k * v1 - v2;
}

// Runs a stateful per-sample filter over a loop as if it had been playing
// forever: one warm-up pass, then the kept pass, so the filter's state at
// the loop's start is the one it has at the loop's end.
template <class Filter>
void FilterLoop(Samples& loop, Filter filter) {
    for (float s : loop) {
        filter(s);
    }
    for (float& s : loop) {
        s = filter(s);
    }
}

// ================================================================= mixing ==

// Adds `source` into `target` from `offset` on, cut at the end (one-shots).
inline void MixAt(Samples& target, const Samples& source, size_t offset, float gain = 1.0f) {
    for (size_t i = 0; i < source.size() && offset + i < target.size(); ++i) {
        target[offset + i] += source[i] * gain;
    }
}

// Adds `source` into the loop `target` from `offset` on, wrapping past the
// end to the start, so a note ringing over the loop point continues there.
inline void MixWrapped(Samples& target, const Samples& source, size_t offset, float gain = 1.0f) {
    const size_t n = target.size();
    for (size_t i = 0; i < source.size(); ++i) {
        target[(offset + i) % n] += source[i] * gain;
    }
}

inline float PeakOf(const Samples& samples) {
    float peak = 0.0f;
    for (float s : samples) {
        peak = std::max(peak, std::fabs(s));
    }
    return peak;
}

// Scales the whole buffer so its peak sits at `peakDb` dBFS (negative).
inline void NormalizePeak(Samples& samples, float peakDb) {
    const float peak = PeakOf(samples);
    if (peak <= 0.0f) {
        return;
    }
    const float gain = std::pow(10.0f, peakDb / 20.0f) / peak;
    for (float& s : samples) {
        s *= gain;
    }
}

// Short fades at both ends of a one-shot so it starts and stops without a click.
inline void FadeEdges(Samples& samples, float fadeIn, float fadeOut) {
    const size_t in = std::min(samples.size(), SampleCount(fadeIn));
    const size_t out = std::min(samples.size(), SampleCount(fadeOut));
    for (size_t i = 0; i < in; ++i) {
        samples[i] *= static_cast<float>(i) / static_cast<float>(in);
    }
    for (size_t i = 0; i < out; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(out);
        samples[samples.size() - 1 - i] *= t * t;
    }
}

// Removes any constant offset (filtered noise can leave one).
inline void RemoveDc(Samples& samples) {
    double sum = 0.0;
    for (float s : samples) {
        sum += s;
    }
    const float mean = static_cast<float>(sum / static_cast<double>(samples.size()));
    for (float& s : samples) {
        s -= mean;
    }
}
