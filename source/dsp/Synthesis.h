#pragma once

#include "Expression.h"
#include "LaneMath.h"

#include <algorithm>
#include <cmath>

// Frequency of a pitch in semitones above MIDI note 0 at A4 = 440 Hz, before any pitch bend: a
// note number in equal temperament, a fractional one when tuned otherwise.
inline float noteFrequency(double pitch)
{
    return std::exp2(static_cast<float>(pitch - 69.0) / 12.0f) * 440.0f;
}

// CHANT: a buzzing ramp source plus three smoothed copies weighted by the note's register.
struct Chant
{
    // Smoother coefficients and branch weights depend only on the sample rate (and register).
    struct Coefficients
    {
        float smoothing[3];
        float lowWeights[3];
        float highWeights[3];
    };

    static Coefficients coefficientsFor(float sampleRate)
    {
        Coefficients c{};
        const float smootherProducts[3] = {251.32742f, 376.99112f, 502.65485f}; // 2π × 40, 60, 80 Hz
        const float lowProducts[3] = {3769.9114f, 6283.1855f, 15707.964f};      // 2π × 600, 1000, 2500 Hz
        const float highProducts[3] = {5026.5483f, 7539.8228f, 17592.92f};      // 2π × 800, 1200, 2800 Hz
        for (int k = 0; k < 3; ++k)
        {
            c.smoothing[k] = std::clamp(1.0f - smootherProducts[k] / sampleRate, 0.0f, 0.999f);
            c.lowWeights[k] = std::cos(lowProducts[k] / sampleRate);
            c.highWeights[k] = std::cos(highProducts[k] / sampleRate);
        }
        return c;
    }

    static float vibratoDepth(float drift) { return 0.003f + 0.008f * drift; }

    // The source's ramp (2p - 1) e^(-3p) averages -(1 + 5e^-3) / 9 over a period; it is taken out so
    // that the voice carries no constant offset.
    static constexpr float rampMean = -0.138770594f;

    // One sample. `noise` is a fresh uniform draw in [0, 1).
    static float render(float& phase, float& smooth1, float& smooth2, float& smooth3, float driftPhase,
                        float frequency, float depth, float noise, bool highRegister, const Coefficients& c,
                        float sampleRate)
    {
        const float vibrato = std::sin(driftPhase * (0.1f * driftPhase + 5.5f) * twoPi * 0.1f);
        const float f = frequency * (1.0f + depth * vibrato);
        phase += f / sampleRate;
        if (phase >= 1.0f)
            phase -= 1.0f;

        const float x =
            (2.0f * phase - 1.0f) * std::exp(-3.0f * phase) - rampMean + 0.03f * (2.0f * noise - 1.0f);
        smooth1 = (1.0f - c.smoothing[0]) * x + c.smoothing[0] * smooth1;
        smooth2 = (1.0f - c.smoothing[1]) * x + c.smoothing[1] * smooth2;
        smooth3 = (1.0f - c.smoothing[2]) * x + c.smoothing[2] * smooth3;

        const float* w = highRegister ? c.highWeights : c.lowWeights;
        return 0.7f *
               (0.5f * (x + w[0] * smooth1) + 0.3f * (x + w[1] * smooth2) + 0.2f * (x + w[2] * smooth3));
    }

    // The state of a lane group of voices side by side (see Lanes.h), lane k's branch weights chosen by its
    // register.
    struct Lanes
    {
        float phase[maxLaneWidth], smooth1[maxLaneWidth], smooth2[maxLaneWidth], smooth3[maxLaneWidth];
        float weights[3][maxLaneWidth];
    };

    // `render` through a chunk for the voices of a lane group side by side, each sample with its own
    // bent frequency, drift phase and noise draw: the recurrences sample by sample, the vibrato's
    // sines from each lane's first (see ChunkAnchors.h), the exponentials all at once. `driftPhases`,
    // `frequencies` and `noise` are lane arrays; lane k's values go to `out[k][i]`, which has room for
    // `count` values of which the first `sounding[k]` count. `scratch` needs room for three lane arrays.
    template <int width>
    [[gnu::always_inline]] static void
    renderThroughLanes(Lanes& lanes, const float* driftPhases, const float* frequencies, float depth,
                       const float* noise, const Coefficients& c, float sampleRate, const int* sounding,
                       float* const* out, float* scratch, int count)
    {
        using Floats = LaneFloats<width>;
        using Ints = LaneInts<width>;
        const int values = count * width;
        float* vibrato = scratch;
        float* phases = scratch + values;
        float* ramps = scratch + 2 * values;
        // The vibrato's arguments wait in the ramps' room.
        for (int at = 0; at < values; ++at)
            ramps[at] = driftPhases[at] * (0.1f * driftPhases[at] + 5.5f) * twoPi * 0.1f;
        ChunkAnchors::sinesOfSmoothArguments<width>(ramps, vibrato, count);
        const auto soundingFor = loadLanes<Ints>(sounding);
        auto p = loadLanes<Floats>(lanes.phase);
        for (int i = 0; i < count; ++i)
        {
            const int at = i * width;
            const Floats f =
                loadLanes<Floats>(frequencies + at) * (1.0f + depth * loadLanes<Floats>(vibrato + at));
            Floats next = p + f / sampleRate;
            next = next >= 1.0f ? next - 1.0f : next;
            p = soundingAt<width>(i, soundingFor) ? next : p;
            storeLanes(phases + at, p);
            storeLanes(ramps + at, -3.0f * p);
        }
        storeLanes(lanes.phase, p);
        expsInPlace(ramps, values);

        auto s1 = loadLanes<Floats>(lanes.smooth1), s2 = loadLanes<Floats>(lanes.smooth2),
             s3 = loadLanes<Floats>(lanes.smooth3);
        const auto w0 = loadLanes<Floats>(lanes.weights[0]), w1 = loadLanes<Floats>(lanes.weights[1]),
                   w2 = loadLanes<Floats>(lanes.weights[2]);
        for (int i = 0; i < count; ++i)
        {
            const int at = i * width;
            const Ints live = soundingAt<width>(i, soundingFor);
            const Floats x = (2.0f * loadLanes<Floats>(phases + at) - 1.0f) * loadLanes<Floats>(ramps + at) -
                             rampMean + 0.03f * (2.0f * loadLanes<Floats>(noise + at) - 1.0f);
            const Floats next1 = (1.0f - c.smoothing[0]) * x + c.smoothing[0] * s1;
            const Floats next2 = (1.0f - c.smoothing[1]) * x + c.smoothing[1] * s2;
            const Floats next3 = (1.0f - c.smoothing[2]) * x + c.smoothing[2] * s3;
            s1 = live ? next1 : s1;
            s2 = live ? next2 : s2;
            s3 = live ? next3 : s3;
            const Floats value =
                0.7f * (0.5f * (x + w0 * next1) + 0.3f * (x + w1 * next2) + 0.2f * (x + w2 * next3));
            for (int k = 0; k < width; ++k)
                out[k][i] = value[k];
        }
        storeLanes(lanes.smooth1, s1);
        storeLanes(lanes.smooth2, s2);
        storeLanes(lanes.smooth3, s3);
    }
};

// RHODES: 1:1 frequency modulation whose index decays after the note starts.
struct Rhodes
{
    static float registerFactor(int note)
    {
        return std::clamp(static_cast<float>(note - 40) / 40.0f, 0.5f, 2.0f);
    }

    // Per-sample factor of the index decay: faster for higher notes.
    static float decayFactor(int note, float sampleRate)
    {
        return 1.0f - (8.0f * registerFactor(note) + 3.0f) / sampleRate;
    }

    static float render(float& carrierPhase, float& modPhase, float& modDepth, float velocity,
                        float frequency, float decay, float tremolo, float sampleRate)
    {
        const float increment = frequency / sampleRate;
        modDepth = std::max(modDepth * decay, 0.001f);
        const float index = (4.0f * velocity + 1.5f) * modDepth;

        modPhase += increment;
        if (modPhase >= 1.0f)
            modPhase -= 1.0f;
        const float modulator = std::sin(twoPi * modPhase) + 0.15f * std::sin(7.0f * modPhase * twoPi);

        carrierPhase += increment + (index * modulator) * increment;
        if (carrierPhase >= 1.0f)
            carrierPhase -= std::floor(carrierPhase);
        if (carrierPhase < 0.0f)
            carrierPhase += 1.0f;

        const float p = carrierPhase;
        return (std::sin(twoPi * p) + 0.08f * std::sin(2.0f * p * twoPi)) * 0.7f * tremolo;
    }

    // The state of a lane group of voices side by side (see Lanes.h), with what each note fixes.
    struct Lanes
    {
        float carrierPhase[maxLaneWidth], modPhase[maxLaneWidth], modDepth[maxLaneWidth];
        float velocity[maxLaneWidth], decay[maxLaneWidth];
    };

    // `render` through a chunk for the voices of a lane group side by side. The carrier's phase
    // follows the modulator, so the modulator's sines are evaluated first, then the phases sample by
    // sample, then the carrier's sines; the sines run over whole arrays (see LaneMath.h), so a
    // narrow group fills its vectors too. `frequencies` and `tremolo` are lane arrays; lane k's values
    // go to `out[k][i]`, which has room for `count` values of which the first `sounding[k]` count.
    // `scratch` needs room for three lane arrays.
    template <int width>
    [[gnu::always_inline]] static void
    renderThroughLanes(Lanes& lanes, const float* frequencies, const float* tremolo, float sampleRate,
                       const int* sounding, float* const* out, float* scratch, int count)
    {
        using Floats = LaneFloats<width>;
        using Ints = LaneInts<width>;
        const int values = count * width;
        float* increments = scratch;
        float* sines = scratch + values;
        const auto soundingFor = loadLanes<Ints>(sounding);
        auto mod = loadLanes<Floats>(lanes.modPhase);
        for (int i = 0; i < count; ++i)
        {
            const int at = i * width;
            const Floats increment = loadLanes<Floats>(frequencies + at) / sampleRate;
            storeLanes(increments + at, increment);
            Floats next = mod + increment;
            next = next >= 1.0f ? next - 1.0f : next;
            mod = soundingAt<width>(i, soundingFor) ? next : mod;
            storeLanes(sines + at, twoPi * mod);
            storeLanes(sines + values + at, 7.0f * mod * twoPi);
        }
        storeLanes(lanes.modPhase, mod);
        sinesInPlace(sines, 2 * values);

        auto depth = loadLanes<Floats>(lanes.modDepth), carrier = loadLanes<Floats>(lanes.carrierPhase);
        const auto decay = loadLanes<Floats>(lanes.decay);
        const Floats indexScale = 4.0f * loadLanes<Floats>(lanes.velocity) + 1.5f;
        for (int i = 0; i < count; ++i)
        {
            const int at = i * width;
            const Ints live = soundingAt<width>(i, soundingFor);
            Floats nextDepth = depth * decay;
            nextDepth = nextDepth < 0.001f ? Floats{} + 0.001f : nextDepth; // std::max(depth × decay, 0.001)
            const Floats index = indexScale * nextDepth;
            const Floats modulator =
                loadLanes<Floats>(sines + at) + 0.15f * loadLanes<Floats>(sines + values + at);
            const auto increment = loadLanes<Floats>(increments + at);
            Floats next = carrier + (increment + (index * modulator) * increment);
            // Truncation is the floor here: the phase is at least 1.
            next = next >= 1.0f ? next - __builtin_convertvector(__builtin_convertvector(next, Ints), Floats)
                                : next;
            next = next < 0.0f ? next + 1.0f : next;
            depth = live ? nextDepth : depth;
            carrier = live ? next : carrier;
            storeLanes(sines + at, twoPi * carrier);
            storeLanes(sines + values + at, 2.0f * carrier * twoPi);
        }
        storeLanes(lanes.modDepth, depth);
        storeLanes(lanes.carrierPhase, carrier);
        sinesInPlace(sines, 2 * values);

        for (int i = 0; i < count; ++i)
        {
            const int at = i * width;
            const Floats value =
                (loadLanes<Floats>(sines + at) + 0.08f * loadLanes<Floats>(sines + values + at)) * 0.7f *
                loadLanes<Floats>(tremolo + at);
            for (int k = 0; k < width; ++k)
                out[k][i] = value[k];
        }
    }
};
