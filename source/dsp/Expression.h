#pragma once

#include <cmath>

// Pitch and level modulations of a sounding note: grace-note glide, mod-wheel trill,
// per-note drift and the RHODES tremolo. Phases are in cycles; 2π is the float below.
constexpr float twoPi = 6.2831855f;

// Grace-note glide: the read step eases from the previous note's increment to the note's own.
struct Glide
{
    static constexpr float threshold = 0.05f;

    static float rateFor(float ornament) { return 0.005f + 0.025f * ornament; }

    // One sample of the glide; returns the increment to use and clears `active` when it arrives.
    static double step(bool& active, float& progress, float rate, double start, double target)
    {
        const float p = progress + rate;
        progress = p;
        if (p >= 1.0f)
        {
            active = false;
            progress = 1.0f;
            return target;
        }
        const float eased = p < 0.5f ? 2.0f * p * p : 1.0f - 2.0f * (1.0f - p) * (1.0f - p);
        return start + eased * (target - start);
    }
};

// Mod-wheel trill: holds the note, rises over 10 % of a cycle to the upper note, drops back at the wrap.
struct Trill
{
    static constexpr float threshold = 0.1f;

    static float gate(float phase)
    {
        if (phase > 0.45f && phase < 0.55f)
            return (phase - 0.45f) / 0.1f;
        return phase < 0.5f ? 0.0f : 1.0f;
    }

    // Semitones above the note for this sample; paused below the threshold and while releasing.
    static float semitones(float& phase, float modWheel, bool releasing, int interval, float sampleRate)
    {
        if (modWheel <= threshold || releasing)
            return 0.0f;
        phase += (12.0f * modWheel + 8.0f) / sampleRate;
        if (phase >= 1.0f)
            phase -= 1.0f;
        return modWheel * gate(phase) * static_cast<float>(interval);
    }
};

// Per-note drift: a blend of two slow sines at the note's own random rate, at most ±0.15 semitone.
struct Drift
{
    static constexpr float threshold = 0.01f;

    static float semitones(float& phase, float rate, float drift, float sampleRate)
    {
        if (drift <= threshold)
            return 0.0f;
        phase += rate / sampleRate;
        return drift * (0.7f * std::sin(phase * twoPi) + 0.3f * std::sin(twoPi * 0.7f * phase)) * 0.15f;
    }
};

// RHODES tremolo on the mod wheel: the gain dips by up to 40 % at 4.5 to 7.5 Hz.
struct Tremolo
{
    static constexpr float threshold = 0.05f;

    static float gain(float& phase, float modWheel, float sampleRate)
    {
        if (modWheel <= threshold)
            return 1.0f;
        phase += (3.0f * modWheel + 4.5f) / sampleRate;
        if (phase >= 1.0f)
            phase -= 1.0f;
        return 1.0f + (-0.4f * modWheel) * (0.5f * std::sin(phase * twoPi) + 0.5f);
    }
};

// 2^(semitones / 12), exactly 1 without computing it when nothing bends the pitch.
inline double pitchFactor(float trillSemitones, float driftSemitones)
{
    const float semitones = trillSemitones + driftSemitones;
    return std::fpclassify(semitones) == FP_ZERO ? 1.0 : std::exp2(static_cast<double>(semitones) / 12.0);
}
