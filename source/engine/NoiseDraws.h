#pragma once

#include "dsp/Lanes.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <limits>

// CHANT's noise comes from the engine's juce::Random. A chunk's draws are made here, inline, with
// the generator's own arithmetic, so they are the draws juce::Random::nextFloat makes, bit for bit,
// without a call for each.
class NoiseDraws
{
public:
    explicit NoiseDraws(juce::Random& source) : random(source), seed(source.getSeed()) {}
    ~NoiseDraws() { random.setSeed(seed); }

    // A uniform draw in [0, 1).
    float next()
    {
        seed = static_cast<juce::int64>(step(static_cast<std::uint64_t>(seed)));
        return valueOf(static_cast<std::uint64_t>(seed));
    }

    // The next `count` draws, in order. The generator's state after n steps is a linear function of
    // its state now, so four lanes each holding one of the next four states all jump four steps at
    // once; the draws come out the same, bit for bit.
    void fill(float* out, int count)
    {
        using States = LaneVector<std::uint64_t, 4>;
        using Bits = LaneVector<std::uint32_t, 4>;
        auto state = static_cast<std::uint64_t>(seed);
        int i = 0;
        if (count >= 4)
        {
            States states;
            for (int k = 0; k < 4; ++k)
                states[k] = state = step(state);
            for (;;)
            {
                const auto bits = __builtin_convertvector(states >> 16, Bits);
                const auto values = __builtin_convertvector(bits, LaneFloats<4>) * (1.0f / 4294967296.0f);
                storeLanes(out + i, values < largestDraw ? values : LaneFloats<4>{} + largestDraw);
                i += 4;
                if (i + 4 > count)
                    break;
                states = (states * fourStepMultiplier + fourStepIncrement) & stateMask;
            }
            state = states[3];
        }
        seed = static_cast<juce::int64>(state);
        for (; i < count; ++i)
            out[i] = next();
    }

private:
    static constexpr std::uint64_t multiplier = 0x5deece66dULL, increment = 11, stateMask = 0xffffffffffffULL;
    static constexpr float largestDraw = 1.0f - std::numeric_limits<float>::epsilon();

    static constexpr std::uint64_t step(std::uint64_t state)
    {
        return (state * multiplier + increment) & stateMask;
    }

    // Four steps as one: s ↦ a⁴s + c(a³ + a² + a + 1), modulo 2⁴⁸ (which the products' wrapping
    // modulo 2⁶⁴ keeps).
    static constexpr std::uint64_t fourStepMultiplier =
        multiplier * multiplier * multiplier * multiplier & stateMask;
    static constexpr std::uint64_t fourStepIncrement =
        increment * (multiplier * multiplier * multiplier + multiplier * multiplier + multiplier + 1) &
        stateMask;

    // What juce::Random::nextFloat makes of a state.
    static float valueOf(std::uint64_t state)
    {
        const auto bits = static_cast<std::uint32_t>(static_cast<int>(state >> 16));
        const float value =
            static_cast<float>(bits) / (static_cast<float>(std::numeric_limits<std::uint32_t>::max()) + 1.0f);
        return std::min(value, largestDraw);
    }

    juce::Random& random;
    juce::int64 seed;

    JUCE_DECLARE_NON_COPYABLE(NoiseDraws)
};
