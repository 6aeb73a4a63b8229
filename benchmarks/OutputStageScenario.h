#pragma once

#include "dsp/OutputStage.h"
#include "dsp/VectorReverb.h"

#include <vector>

// The output stage alone, stereo at 44.1 kHz in blocks of 256, at the instrument's default settings
// (brightness 70 %, volume 80 %, focus open, reverb size 50 % and mix 30 %): a mix that stands in
// for the voices goes through the tone lowpass, the drive and the focus gain into both channels,
// then the reverb runs over the block.
struct OutputStageScenario
{
    enum class Path
    {
        sampleBySample, // OutputStage::process each sample, then juce::Reverb
        lanes,          // OutputStage::processChunk, then VectorReverb
    };

    static constexpr int blockSize = 256;
    static constexpr double sampleRate = 44100.0;

    explicit OutputStageScenario(Path);

    // Not inlined, so that callgrind can count exactly this.
    void renderBlock();

    Path path;
    OutputStage stage = OutputStage::forBlock(0.7f, 0.8f, false, true);
    float toneState = 0.0f, focusGain = 1.0f;
    juce::Reverb juceReverb;
    VectorReverb vectorReverb;
    std::vector<float> mix;
    int mixPosition = 0;
    juce::AudioBuffer<float> buffer{2, blockSize};
    std::vector<float> chunk = std::vector<float>(blockSize);
};
