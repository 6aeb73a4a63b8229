#include "engine/SoundEngine.h"

#include "dsp/Drone.h"

#include <cmath>

namespace
{
// `reverbParams` holds the levels as gains. juce::Reverb, which the reverb computes bit for bit,
// scales the dry level it is handed by 2 (its internal dryScaleFactor, set beside a wetScaleFactor
// of 3) before applying it, so the dry level is halved on the way in: the dry path then passes at
// the stored gain, 1.0 at a mix of 0.
juce::Reverb::Parameters levelsForJuceReverb(juce::Reverb::Parameters params)
{
    constexpr float juceDryScaleFactor = 2.0f;
    params.dryLevel /= juceDryScaleFactor;
    return params;
}
} // namespace

void SoundEngine::prepare(double sampleRate)
{
    currentSampleRate = sampleRate;
    dronePosition = 0.0;
    lastNote = -1;
    modWheel = 0.0f;
    toneState = 0.0f;
    for (auto& voice : voices)
        voice.active = false;
    bends.reset();
    channelExpression = {};
    gainRampLength = GainRamp::rampLengthFor(sampleRate);
    reverb.setSampleRate(sampleRate);
    chantCoefficients = Chant::coefficientsFor(static_cast<float>(sampleRate));
}

void SoundEngine::seedRandom(juce::int64 seed)
{
    random.setSeed(seed);
}

void SoundEngine::changeInstrument(int instrument)
{
    if (instrument == currentInstrument)
        return;
    for (auto& voice : voices)
        if (voice.active)
            voice.releasing = true;
    currentInstrument = instrument;
}

//==============================================================================
// The block's output: the voices' mix, the drone, the tone lowpass, the drive, the focus gate
// and the reverb.

void SoundEngine::render(float* const* channels, int numChannels, int numSamples,
                         const BlockSettings& settings, const OutputStage& output)
{
    const auto& droneLow = library->droneLow;
    const auto& droneHigh = library->droneHigh;
    const bool droneActive =
        settings.droneOn && currentInstrument == bagpipes && droneLow.loaded && droneHigh.loaded;
    const auto steps = envelopeSteps(settings.attack, settings.release, currentSampleRate);
    // An unloaded drone has no channel to point at, so the recordings are looked at only when it plays.
    const Drone drone = droneActive
                            ? Drone{droneLow.buffer.getReadPointer(0), droneLow.buffer.getNumSamples(),
                                    droneHigh.buffer.getReadPointer(0), droneHigh.buffer.getNumSamples()}
                            : Drone{};

    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += chunkSize)
    {
        const int chunkLength = std::min(chunkSize, numSamples - chunkStart);
        renderVoices(chunkLength, settings, steps);

        for (int i = 0; i < chunkLength; ++i)
        {
            float& mix = chunkMix[static_cast<size_t>(i)];
            if (droneActive)
                mix += drone.next(dronePosition, settings.droneVol, settings.drift);
            if (const int count = chunkVoiceCount[static_cast<size_t>(i)]; count >= 2)
                mix /= std::sqrt(static_cast<float>(count));
        }

        // The reference keeps the C library's tanh, one sample at a time.
        float* const out = chunkMix.data();
        if (renderPath == RenderPath::sampleBySample)
            for (int i = 0; i < chunkLength; ++i)
                out[i] = output.process(out[i], toneState, focusGain);
        else
            output.processChunk(out, out, chunkLength, toneState, focusGain);
        for (int channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::add(channels[channel] + chunkStart, out, chunkLength);
    }
}

void SoundEngine::updateReverb(const BlockSettings& settings)
{
    reverbParams.roomSize = settings.reverbSize;
    reverbParams.damping = 0.5f;
    reverbParams.wetLevel = settings.reverbMix;
    reverbParams.dryLevel = 1.0f - 0.5f * settings.reverbMix;
    reverbParams.width = 1.0f;
    reverb.setParameters(levelsForJuceReverb(reverbParams));
}

void SoundEngine::applyReverb(float* const* channels, int numChannels, int numSamples)
{
    if (numChannels == 2)
        reverb.processStereo(channels[0], channels[1], numSamples);
    else if (numChannels == 1)
        reverb.processMono(channels[0], numSamples);
}
