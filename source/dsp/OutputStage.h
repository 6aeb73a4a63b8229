#pragma once

#include <cmath>

// Tone lowpass, tanh drive and the focus gate: mix in, one output sample out.
struct OutputStage
{
    float toneCoefficient;
    float drive;
    float focusTarget;

    static OutputStage forBlock(float brightness, float volume, bool focusMode, bool editorEngaged)
    {
        return {0.05f + 0.95f * brightness, 1.3f * volume, focusMode && !editorEngaged ? 0.0f : 1.0f};
    }

    float process(float mix, float& toneState, float& focusGain) const
    {
        toneState = toneState + (mix - toneState) * toneCoefficient;
        const float y = std::tanh(drive * toneState);
        focusGain = focusGain + (focusTarget - focusGain) * 0.001f;
        return focusGain * (y * 0.92f);
    }
};
