#pragma once

#include <algorithm>

// A held note plays its recording once, then circles through the last 30 %. Over the last
// `crossfadeLength` frames before each return the tail fades into the frames leading up to the
// loop start, so that playback carries on from the loop start without a jump.
struct LoopRegion
{
    int length = 0;
    int loopStart = 0;
    int crossfadeLength = 0;
};

inline LoopRegion loopRegionFor(int length, double hostSampleRate)
{
    const int loopStart = 7 * length / 10;
    const int crossfadeLength = std::min(static_cast<int>(hostSampleRate * 0.1), (length - loopStart) / 2);
    return {length, loopStart, crossfadeLength};
}

// Reads the linearly interpolated value at `position`, then advances it by `step` frames.
// Needs a recording of at least one frame; every read stays inside it.
inline float readSampled(const float* frames, const LoopRegion& loop, double& position, double step)
{
    int index = static_cast<int>(position);
    int remaining = loop.length - index;
    if (remaining <= 0)
    {
        position = loop.loopStart;
        index = loop.loopStart;
        remaining = loop.length - loop.loopStart;
    }

    const auto fraction = static_cast<float>(position - index);
    const int next = index + 1 < loop.length ? index + 1 : 0;
    float value = frames[index] + (frames[next] - frames[index]) * fraction;

    if (loop.crossfadeLength >= 1 && remaining < loop.crossfadeLength)
    {
        const int incoming = loop.loopStart - remaining;
        if (incoming >= 0)
        {
            const float gain = static_cast<float>(remaining) / static_cast<float>(loop.crossfadeLength);
            value = value * gain + frames[incoming] * (1.0f - gain);
        }
    }

    position += step;
    return value;
}

// `readSampled` through a chunk, adding value × level × velocity into `mix`. `stepAt(i)` is the
// read step of sample i. Away from the end of the recording neither the wrap nor the crossfade
// can apply, so those samples take the bare interpolation, which is the same arithmetic.
template <typename StepAt>
inline void addSampledThroughChunk(const float* frames, const LoopRegion& loop, double& position,
                                   StepAt stepAt, const float* levels, float velocity, float* mix, int count)
{
    const double plainEnd = loop.length - std::max(loop.crossfadeLength, 2) + 1;
    int i = 0;
    while (i < count)
    {
        for (; i < count && position < plainEnd; ++i)
        {
            const int index = static_cast<int>(position);
            const auto fraction = static_cast<float>(position - index);
            const float value = frames[index] + (frames[index + 1] - frames[index]) * fraction;
            position += stepAt(i);
            mix[i] += value * levels[i] * velocity;
        }
        if (i < count)
        {
            mix[i] += readSampled(frames, loop, position, stepAt(i)) * levels[i] * velocity;
            ++i;
        }
    }
}
