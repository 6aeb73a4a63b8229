#pragma once

#include "VectorReverbKernels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

// juce::Reverb, sample for sample and bit for bit, with a channel's eight combs side by side in
// vector lanes and its all-passes a vector of steps at a time. The same interface: parameters,
// sample rate, reset and in-place mono or stereo processing, each with juce::Reverb's meaning (the
// mono path runs the left channel's filters, and a setting change glides over 10 ms).
class VectorReverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    // The kernels for the widest instruction set this processor offers, or for its architecture's
    // baseline (SSE2, NEON), which tests and benchmarks can ask for on any processor.
    enum class InstructionSet
    {
        widest,
        baseline,
    };

    explicit VectorReverb(InstructionSet = InstructionSet::widest);

    const Parameters& getParameters() const noexcept { return parameters; }
    void setParameters(const Parameters& newParameters);

    // Sizes and clears the delay lines: allocates, so not on the audio thread.
    void setSampleRate(double sampleRate);
    void reset();

    void processStereo(float* left, float* right, int numSamples) noexcept;
    void processMono(float* samples, int numSamples) noexcept;

    // Which kernels this reverb runs, for benchmarks and reports.
    const char* instructionSet() const noexcept { return kernels.name; }

private:
    void process(float* const* io, int numChannels, int numSamples) noexcept;

    const VectorReverbKernels::Kernels& kernels;
    Parameters parameters;
    float inputGain = 0.0f;
    // Left and right: the mono path uses the left ones.
    std::array<VectorReverbKernels::CombBank, 2> combs;
    std::array<std::array<VectorReverbKernels::AllPass, VectorReverbKernels::numAllPasses>, 2> allPasses;
    std::array<std::vector<float>, 2> combStorage, allPassStorage;
    juce::LinearSmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;

    // The block goes through in runs of this many steps: the settings of a run, then its combs,
    // all-passes and mix.
    static constexpr int maxRun = 256;
    std::array<float, maxRun> input{}, dampings{}, feedbacks{}, dryGains{}, wetGains1{}, wetGains2{};
    std::array<std::array<float, maxRun>, 2> sums{};
    alignas(32) std::array<std::array<float, maxRun * VectorReverbKernels::numCombs>, 2> combOutputs{};
};
