#pragma once

#include <cmath>

// The bagpipe drone: two looped recordings read from one shared position, one frame per sample.
struct Drone
{
    const float* low = nullptr;
    int lowLength = 0;
    const float* high = nullptr;
    int highLength = 0;

    // One sample of the drone; the position wraps at the low drone's length.
    float next(double& position, float volume, float drift) const
    {
        const int index = static_cast<int>(position);
        const float a = low[index % lowLength];
        const float b = high[index % highLength];
        const float wobble = 1.0f + drift * std::sin(static_cast<float>(position) * 0.0001f) * 0.002f;
        position += 1.0;
        if (position >= static_cast<double>(lowLength))
            position = 0.0;
        return (volume * (0.5f * b + 0.5f * a)) * wobble;
    }
};
