#pragma once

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
        seed = static_cast<juce::int64>((static_cast<std::uint64_t>(seed) * 0x5deece66dULL + 11) &
                                        0xffffffffffffULL);
        const auto bits = static_cast<std::uint32_t>(static_cast<int>(seed >> 16));
        const float value =
            static_cast<float>(bits) / (static_cast<float>(std::numeric_limits<std::uint32_t>::max()) + 1.0f);
        return std::min(value, 1.0f - std::numeric_limits<float>::epsilon());
    }

private:
    juce::Random& random;
    juce::int64 seed;

    JUCE_DECLARE_NON_COPYABLE(NoiseDraws)
};
