#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

// The gain a channel's volume, expression or breath controller gives: (value / 127)².
inline float controllerGain(int value)
{
    const float fraction = static_cast<float>(value) / 127.0f;
    return fraction * fraction;
}

// A channel's gain on its way to the controllers' latest product: a straight ramp of a fixed
// length from wherever it stands when the target changes, so a controller swept in one block
// moves the level in steps no larger than 1 / `rampLength` and arrives within the ramp's time.
struct GainRamp
{
    // 5 ms: short enough to follow a breath controller, long enough that no step clicks.
    static constexpr double rampSeconds = 0.005;

    static int rampLengthFor(double sampleRate)
    {
        return std::max(1, static_cast<int>(std::lround(rampSeconds * sampleRate)));
    }

    float current = 1.0f;
    float target = 1.0f;
    float step = 0.0f;
    int remaining = 0;

    // At unity and staying there: the channel's voices need no multiplication.
    bool isUnity() const { return remaining == 0 && juce::exactlyEqual(current, 1.0f); }

    void setTarget(float newTarget, int rampLength)
    {
        target = newTarget;
        remaining = rampLength;
        step = (target - current) / static_cast<float>(rampLength);
    }

    // One sample: the gain to apply in it. Counted back from the target, so that rounding does not
    // pile up along the ramp and the last step lands on the target exactly.
    float next()
    {
        if (remaining > 0)
            current = target - step * static_cast<float>(--remaining);
        return current;
    }

    // `next` through `count` samples, into `gains`.
    void fill(float* gains, int count)
    {
        for (int i = 0; i < count; ++i)
            gains[i] = next();
    }
};
