#include "OutputStageScenario.h"

#include <cmath>

OutputStageScenario::OutputStageScenario(Path p) : path(p)
{
    const juce::Reverb::Parameters defaults{0.5f, 0.5f, 0.3f, 0.85f, 1.0f, 0.0f};
    juceReverb.setSampleRate(sampleRate);
    juceReverb.setParameters(defaults);
    vectorReverb.setSampleRate(sampleRate);
    vectorReverb.setParameters(defaults);

    // A second of a chord with some noise, at the level sixteen voices reach after the division.
    juce::Random random(1);
    for (int i = 0; i < static_cast<int>(sampleRate); ++i)
    {
        const double phase = juce::MathConstants<double>::twoPi * i / sampleRate;
        mix.push_back(static_cast<float>(0.3 * std::sin(220 * phase) + 0.2 * std::sin(330 * phase)) +
                      0.05f * (random.nextFloat() - 0.5f));
    }
    // Past the settings' 10 ms glide, so the measurement sees the steady state.
    for (int i = 0; i < 8; ++i)
        renderBlock();
}

void OutputStageScenario::renderBlock()
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
    float* left = buffer.getWritePointer(0);
    float* right = buffer.getWritePointer(1);
    const float* in = mix.data() + mixPosition;
    mixPosition = (mixPosition + blockSize) % (static_cast<int>(mix.size()) - blockSize);

    if (path == Path::sampleBySample)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float out = stage.process(in[i], toneState, focusGain);
            left[i] += out;
            right[i] += out;
        }
        juceReverb.processStereo(left, right, blockSize);
        return;
    }

    stage.processChunk(in, chunk.data(), blockSize, toneState, focusGain);
    juce::FloatVectorOperations::add(left, chunk.data(), blockSize);
    juce::FloatVectorOperations::add(right, chunk.data(), blockSize);
    vectorReverb.processStereo(left, right, blockSize);
}
