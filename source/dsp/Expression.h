#pragma once

#include "ChunkAnchors.h"
#include "LaneMath.h"
#include "Lanes.h"

#include <algorithm>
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

    // The increment of each sample of a chunk while the glide runs, `current` carried from sample to sample.
    static void incrementsThroughChunk(bool& active, float& progress, float rate, double start, double target,
                                       double& current, double* increments, int count)
    {
        bool gliding = active;
        float p = progress;
        double increment = current;
        for (int i = 0; i < count; ++i)
        {
            if (gliding)
                increment = step(gliding, p, rate, start, target);
            increments[i] = increment;
        }
        active = gliding;
        progress = p;
        current = increment;
    }
};

// Mod-wheel trill: holds the note, rises over 10 % of a cycle to the upper note, drops back at the wrap.
struct Trill
{

    static constexpr float threshold = 0.1f;

    // The trill pauses below the threshold and while the note is releasing.
    static bool runs(float modWheel, bool releasing) { return modWheel > threshold && !releasing; }

    static float gate(float phase)
    {
        if (phase > 0.45f && phase < 0.55f)
            return (phase - 0.45f) / 0.1f;
        return phase < 0.5f ? 0.0f : 1.0f;
    }

    // Semitones above the note for this sample; paused below the threshold and while releasing.
    static float semitones(float& phase, float modWheel, bool releasing, float interval, float sampleRate)
    {
        if (!runs(modWheel, releasing))
            return 0.0f;
        phase += (12.0f * modWheel + 8.0f) / sampleRate;
        if (phase >= 1.0f)
            phase -= 1.0f;
        return modWheel * gate(phase) * interval;
    }

    // `semitones` through a chunk for the voices of a lane group side by side (see Lanes.h); lane k's
    // trill runs at all where `runs[k]` is all ones. Returns whether any lane's does; only then is the lane
    // array `semitonesOut` written.
    template <int width>
    [[gnu::always_inline]] static bool
    semitonesThroughLanes(float* phases, const std::int32_t* runs, float modWheel, const float* intervals,
                          float sampleRate, const int* sounding, float* semitonesOut, int count)
    {
        using Floats = LaneFloats<width>;
        using Ints = LaneInts<width>;
        const auto running = loadLanes<Ints>(runs);
        if (!anyLane<width>(running))
            return false;
        const float step = (12.0f * modWheel + 8.0f) / sampleRate;
        const Floats zero{}, one = zero + 1.0f, interval = loadLanes<Floats>(intervals);
        const auto soundingFor = loadLanes<Ints>(sounding);
        auto p = loadLanes<Floats>(phases);
        for (int i = 0; i < count; ++i)
        {
            const Ints live = running & soundingAt<width>(i, soundingFor);
            Floats next = p + step;
            next = next >= 1.0f ? next - 1.0f : next;
            p = live ? next : p;
            const Floats gated = ((p > 0.45f) & (p < 0.55f)) ? (p - 0.45f) / 0.1f : (p < 0.5f ? zero : one);
            storeLanes(semitonesOut + i * width, live ? modWheel * gated * interval : zero);
        }
        storeLanes(phases, p);
        return true;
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

    // `semitones` through a chunk for the voices of a lane group side by side (see Lanes.h): lane k's
    // phase advances by `steps[k]` (its rate ÷ the sample rate) sample by sample, then the sines follow
    // each lane's phase from the chunk's start (see ChunkAnchors.h). Returns whether the drift bends at
    // all; only then is the lane array `semitonesOut` written. The lane array `phasesOut` always is;
    // `sines` needs room for two.
    template <int width>
    [[gnu::always_inline]] static bool semitonesThroughLanes(float* phases, const float* steps, float drift,
                                                             const int* sounding, float* semitonesOut,
                                                             float* phasesOut, float* sines, int count)
    {
        using Floats = LaneFloats<width>;
        using Ints = LaneInts<width>;
        const int values = count * width;
        auto p = loadLanes<Floats>(phases);
        if (drift <= threshold)
        {
            for (int i = 0; i < count; ++i)
                storeLanes(phasesOut + i * width, p);
            return false;
        }
        const auto step = loadLanes<Floats>(steps);
        const auto soundingFor = loadLanes<Ints>(sounding);
        for (int i = 0; i < count; ++i)
        {
            p = soundingAt<width>(i, soundingFor) ? p + step : p;
            storeLanes(phasesOut + i * width, p);
            storeLanes(sines + i * width, p * twoPi);
            storeLanes(sines + values + i * width, twoPi * 0.7f * p);
        }
        storeLanes(phases, p);
        // sin(2πp) into `semitonesOut` until the sum, sin(0.7 × 2πp) over the first arguments.
        ChunkAnchors::sinesOfSmoothArguments<width>(sines, semitonesOut, count);
        ChunkAnchors::sinesOfSmoothArguments<width>(sines + values, sines, count);
        for (int at = 0; at < values; ++at)
            semitonesOut[at] = drift * (0.7f * semitonesOut[at] + 0.3f * sines[at]) * 0.15f;
        return true;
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

    // `gain` through a chunk for the voices of a lane group side by side (see Lanes.h), the sines of
    // the whole chunk at once (see LaneMath.h); `gains` is a lane array.
    template <int width>
    [[gnu::always_inline]] static void gainsThroughLanes(float* phases, float modWheel, float sampleRate,
                                                         const int* sounding, float* gains, int count)
    {
        using Floats = LaneFloats<width>;
        using Ints = LaneInts<width>;
        const int values = count * width;
        if (modWheel <= threshold)
        {
            std::fill_n(gains, values, 1.0f);
            return;
        }
        const float step = (3.0f * modWheel + 4.5f) / sampleRate;
        const auto soundingFor = loadLanes<Ints>(sounding);
        auto p = loadLanes<Floats>(phases);
        for (int i = 0; i < count; ++i)
        {
            Floats next = p + step;
            next = next >= 1.0f ? next - 1.0f : next;
            p = soundingAt<width>(i, soundingFor) ? next : p;
            storeLanes(gains + i * width, p * twoPi);
        }
        storeLanes(phases, p);
        sinesInPlace(gains, values);
        for (int at = 0; at < values; ++at)
            gains[at] = 1.0f + (-0.4f * modWheel) * (0.5f * gains[at] + 0.5f);
    }
};

// 2^(semitones / 12), exactly 1 without computing it when nothing bends the pitch. The pitch wheel's
// bend joins the sum of trill and drift.
inline double pitchFactor(float trillSemitones, float driftSemitones, float bendSemitones = 0.0f)
{
    const float semitones = trillSemitones + driftSemitones + bendSemitones;
    return std::fpclassify(semitones) == FP_ZERO ? 1.0 : std::exp2(static_cast<double>(semitones) / 12.0);
}

// `pitchFactor` through a chunk for the voices of a lane group side by side (see Lanes.h), lane k
// bent by the pitch wheel's `bendSemitones[k]`. The exponentials follow each lane's first one by a short
// polynomial (see ChunkAnchors.h), chosen for how far the chunk's semitones move; where nothing bends,
// the exponent is zero and the factor exactly 1, as `pitchFactor` gives. The trill's and the drift's
// lane arrays are null where they do not bend: leaving out a zero changes no sum that reaches exp2.
template <int width>
[[gnu::always_inline]] inline void
pitchFactorsThroughLanes(const float* trillSemitones, const float* driftSemitones, const float* bendSemitones,
                         double* factors, int count)
{
    using Floats = LaneFloats<width>;
    using Doubles = LaneDoubles<width>;
    const auto bend = loadLanes<Floats>(bendSemitones);
    const auto semitonesAt = [=](int at)
    {
        Floats semitones{};
        if (trillSemitones != nullptr && driftSemitones != nullptr)
            semitones = loadLanes<Floats>(trillSemitones + at) + loadLanes<Floats>(driftSemitones + at);
        else if (trillSemitones != nullptr)
            semitones = loadLanes<Floats>(trillSemitones + at);
        else if (driftSemitones != nullptr)
            semitones = loadLanes<Floats>(driftSemitones + at);
        return semitones + bend;
    };
    const Floats first = semitonesAt(0);
    Floats largest{};
    for (int i = 0; i < count; ++i)
    {
        const int at = i * width;
        const Floats semitones = semitonesAt(at), offset = semitones - first;
        largest = offset > largest ? offset : largest;
        largest = -offset > largest ? -offset : largest;
        storeLanes(factors + at, __builtin_convertvector(semitones, Doubles) / 12.0);
    }
    float largestOffset = 0.0f;
    for (int k = 0; k < width; ++k)
        largestOffset = std::max(largestOffset, largest[k]);
    ChunkAnchors::exp2NearAnchors<width>(factors, static_cast<double>(largestOffset) / 12.0, count);
}
