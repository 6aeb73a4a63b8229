#include "VectorReverb.h"
#include "VectorMath.h"
#include "VectorReverbLanes.h"

#include <algorithm>
#include <cstdint>
#include <memory>

static_assert(VectorReverbKernels::roundsStatesThroughATenth == (JUCE_INTEL != 0),
              "the filter states round as JUCE_UNDENORMALISE does on this processor");

namespace
{
using namespace VectorReverbKernels;

#if defined(__x86_64__) || defined(__i386__)
#define QLC_VECTOR_REVERB_X86 1
using BaselineLanes = Lanes<xsimd::sse2>;
#elif defined(__aarch64__)
using BaselineLanes = Lanes<xsimd::neon64>;
#endif

#if QLC_VECTOR_REVERB_X86
const Kernels baselineKernels = BaselineLanes::kernels("sse2");
#else
const Kernels baselineKernels = BaselineLanes::kernels("neon");
#endif

Kernels chooseKernels()
{
#if QLC_VECTOR_REVERB_X86
    if (VectorMath::processorHasAvx2())
        return avx2Kernels();
#endif
    return baselineKernels;
}

// Chosen during static initialisation, long before any audio runs.
const Kernels widestKernels = chooseKernels();

// juce::Reverb's tunings, in steps at 44.1 kHz, and the right channel's extra length.
constexpr int combTunings[numCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int allPassTunings[numAllPasses] = {556, 441, 341, 225};
constexpr int stereoSpread = 23;

// A line of `tuning` steps at 44.1 kHz scaled to the rate as juce::Reverb scales it. Below 196 Hz
// its shortest all-pass would have no length (juce::Reverb divides by zero there); one step keeps
// the filters defined.
int lineLength(int sampleRate, int tuning)
{
    return std::max(1, sampleRate * tuning / 44100);
}

bool isFrozen(float freezeMode)
{
    return freezeMode >= 0.5f;
}

// The values of a smoothed setting through `count` steps, one per step while `ramping`, else its
// one steady value.
void fill(juce::LinearSmoothedValue<float>& value, float* out, int count, bool ramping) noexcept
{
    if (!ramping)
        *out = value.getTargetValue();
    else
        for (int i = 0; i < count; ++i)
            out[i] = value.getNextValue();
}
} // namespace

VectorReverb::VectorReverb(InstructionSet kernelChoice)
    : kernels(kernelChoice == InstructionSet::baseline ? baselineKernels : widestKernels)
{
    for (size_t channel = 0; channel < 2; ++channel)
        combs[channel].outputs = combOutputs[channel].data();
    setParameters(Parameters());
    setSampleRate(44100.0);
}

void VectorReverb::setParameters(const Parameters& newParameters)
{
    const float wet = newParameters.wetLevel * 3.0f;
    dryGain.setTargetValue(newParameters.dryLevel * 2.0f);
    wetGain1.setTargetValue(0.5f * wet * (1.0f + newParameters.width));
    wetGain2.setTargetValue(0.5f * wet * (1.0f - newParameters.width));

    const bool frozen = isFrozen(newParameters.freezeMode);
    inputGain = frozen ? 0.0f : 0.015f;
    damping.setTargetValue(frozen ? 0.0f : newParameters.damping * 0.4f);
    feedback.setTargetValue(frozen ? 1.0f : newParameters.roomSize * 0.28f + 0.7f);
    parameters = newParameters;
}

void VectorReverb::setSampleRate(double sampleRate)
{
    jassert(sampleRate > 0);
    const int rate = static_cast<int>(sampleRate);

    for (int channel = 0; channel < 2; ++channel)
    {
        const int spread = channel * stereoSpread;

        int longestComb = 0, allPassTotal = 0;
        int combLengths[numCombs], allPassLengths[numAllPasses];
        for (int j = 0; j < numCombs; ++j)
            longestComb = std::max(longestComb, combLengths[j] = lineLength(rate, combTunings[j] + spread));
        for (int j = 0; j < numAllPasses; ++j)
            allPassTotal += allPassLengths[j] = lineLength(rate, allPassTunings[j] + spread);

        // Whole frames of 32 bytes, so that a frame is one aligned store of eight lanes.
        const int frames = static_cast<int>(juce::nextPowerOfTwo(longestComb));
        constexpr size_t floatsPerAlignment = 32 / sizeof(float);
        auto& storage = combStorage[static_cast<size_t>(channel)];
        storage.assign(static_cast<size_t>(frames * numCombs) + floatsPerAlignment, 0.0f);
        void* start = storage.data();
        size_t space = storage.size() * sizeof(float);
        auto& bank = combs[static_cast<size_t>(channel)];
        bank.frames = static_cast<float*>(
            std::align(32, static_cast<size_t>(frames * numCombs) * sizeof(float), start, space));
        bank.wrapMask = frames * numCombs - 1;
        bank.writeOffset = 0;
        for (int j = 0; j < numCombs; ++j)
            bank.readOffsets[j] = ((frames - combLengths[j]) * numCombs + j) & bank.wrapMask;

        auto& lines = allPassStorage[static_cast<size_t>(channel)];
        lines.assign(static_cast<size_t>(allPassTotal), 0.0f);
        for (int j = 0, offset = 0; j < numAllPasses; offset += allPassLengths[j], ++j)
            allPasses[static_cast<size_t>(channel)][static_cast<size_t>(j)] = {lines.data() + offset,
                                                                               allPassLengths[j], 0};
    }
    reset();

    constexpr double smoothTime = 0.01;
    for (auto* value : {&damping, &feedback, &dryGain, &wetGain1, &wetGain2})
        value->reset(sampleRate, smoothTime);
}

void VectorReverb::reset()
{
    for (int channel = 0; channel < 2; ++channel)
    {
        std::fill(combStorage[static_cast<size_t>(channel)].begin(),
                  combStorage[static_cast<size_t>(channel)].end(), 0.0f);
        std::fill(std::begin(combs[static_cast<size_t>(channel)].lowpass),
                  std::end(combs[static_cast<size_t>(channel)].lowpass), 0.0f);
        std::fill(allPassStorage[static_cast<size_t>(channel)].begin(),
                  allPassStorage[static_cast<size_t>(channel)].end(), 0.0f);
    }
}

void VectorReverb::processStereo(float* left, float* right, int numSamples) noexcept
{
    float* io[] = {left, right};
    process(io, 2, numSamples);
}

void VectorReverb::processMono(float* samples, int numSamples) noexcept
{
    process(&samples, 1, numSamples);
}

void VectorReverb::process(float* const* io, int numChannels, int numSamples) noexcept
{
    float* const sumsOfRun[] = {sums[0].data(), sums[1].data()};
    for (int start = 0; start < numSamples; start += maxRun)
    {
        const int count = std::min(maxRun, numSamples - start);
        float* const run[] = {io[0] + start, numChannels == 2 ? io[1] + start : nullptr};

        if (numChannels == 2)
            for (int i = 0; i < count; ++i)
                input[static_cast<size_t>(i)] = (run[0][i] + run[1][i]) * inputGain;
        else
            for (int i = 0; i < count; ++i)
                input[static_cast<size_t>(i)] = run[0][i] * inputGain;

        const bool filtersRamp = damping.isSmoothing() || feedback.isSmoothing();
        fill(damping, dampings.data(), count, filtersRamp);
        fill(feedback, feedbacks.data(), count, filtersRamp);
        kernels.runCombs(combs.data(), numChannels, input.data(), dampings.data(), feedbacks.data(),
                         filtersRamp, sumsOfRun, count);

        for (int channel = 0; channel < numChannels; ++channel)
            kernels.runAllPasses(allPasses[static_cast<size_t>(channel)].data(), sumsOfRun[channel], count);

        // The mono path leaves the second wet gain where it is, as juce::Reverb does.
        const bool gainsRamp =
            dryGain.isSmoothing() || wetGain1.isSmoothing() || (numChannels == 2 && wetGain2.isSmoothing());
        fill(dryGain, dryGains.data(), count, gainsRamp);
        fill(wetGain1, wetGains1.data(), count, gainsRamp);
        if (numChannels == 2)
            fill(wetGain2, wetGains2.data(), count, gainsRamp);
        kernels.mix(run, numChannels, sumsOfRun, dryGains.data(), wetGains1.data(), wetGains2.data(),
                    gainsRamp, count);
    }
}
