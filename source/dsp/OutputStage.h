#pragma once

#include "VectorMath.h"

#include <juce_core/juce_core.h>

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
        focusGain = nextFocusGain(focusGain);
        return focusGain * (y * 0.92f);
    }

    // `process` through a chunk: the lowpass and the focus gain still one sample after another, the
    // tanh over the whole chunk with the vector functions (within one unit in the last place, where
    // the C library's float tanh is within two). `out` may be `mix`.
    void processChunk(const float* mix, float* out, int count, float& toneState, float& focusGain) const
    {
        for (int i = 0; i < count; ++i)
        {
            toneState = toneState + (mix[i] - toneState) * toneCoefficient;
            out[i] = drive * toneState;
        }
        VectorMath::tanh(out, out, count);

        // Once the gain stands still it stays: then it is one factor for the whole chunk.
        if (juce::exactlyEqual(nextFocusGain(focusGain), focusGain))
            for (int i = 0; i < count; ++i)
                out[i] = focusGain * (out[i] * 0.92f);
        else
            for (int i = 0; i < count; ++i)
            {
                focusGain = nextFocusGain(focusGain);
                out[i] = focusGain * (out[i] * 0.92f);
            }
    }

private:
    float nextFocusGain(float gain) const { return gain + (focusTarget - gain) * 0.001f; }
};
