#pragma once

#include <algorithm>

// Linear attack/release envelope: up to 1 in `attack` seconds, flat while held, down in `release`.
struct EnvelopeSteps
{
    float attack;
    float release;
};

inline EnvelopeSteps envelopeSteps(float attackSeconds, float releaseSeconds, double sampleRate)
{
    const auto rate = static_cast<float>(sampleRate);
    return {1.0f / (attackSeconds * rate), 1.0f / (releaseSeconds * rate)};
}

// One sample's step. Returns false when a release has run out: the voice ends silently in this sample.
inline bool advanceEnvelope(float& level, bool releasing, EnvelopeSteps steps)
{
    if (releasing)
    {
        level -= steps.release;
        return level > 0.0f;
    }
    level = std::min(level + steps.attack, 1.0f);
    return true;
}

// `advanceEnvelope` through a chunk: writes the level of each sample the voice sounds in and
// returns how many that is. Fewer than `count` means the release ran out in the sample after them.
inline int advanceEnvelopeThroughChunk(float& level, bool releasing, EnvelopeSteps steps, float* levels,
                                       int count)
{
    if (!releasing && level >= 1.0f)
    {
        std::fill_n(levels, count, level); // held: min(1 + attack, 1) stays 1
        return count;
    }
    float current = level;
    int sounding = count;
    for (int i = 0; i < count; ++i)
    {
        if (!advanceEnvelope(current, releasing, steps))
        {
            sounding = i;
            break;
        }
        levels[i] = current;
    }
    level = current;
    return sounding;
}
