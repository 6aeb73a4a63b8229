#include "engine/SoundEngine.h"

// Fills the chunk's mix and voice counts. Within a chunk the voices do not touch each other, so
// running each voice through the whole chunk adds the same values in the same order as visiting
// every voice sample by sample. CHANT's noise comes from one generator shared by the voices, so its
// draws are made first, in the order sample by sample rendering makes them.
void SoundEngine::renderVoices(int numSamples, const BlockSettings& settings, EnvelopeSteps steps)
{
    std::fill_n(chunkMix.begin(), numSamples, 0.0f);
    std::fill_n(chunkVoiceCount.begin(), numSamples, 0);

    const VoiceContext context{steps, static_cast<float>(currentSampleRate), modWheel, settings.drift,
                               Chant::vibratoDepth(settings.drift)};
    if (renderPath == RenderPath::sampleBySample)
    {
        renderVoicesSampleBySample(numSamples, context);
        return;
    }

    for (size_t k = 0; k < voices.size(); ++k)
    {
        auto& voice = voices[k];
        if (!voice.active)
            continue;
        const int sounding = advanceEnvelopeThroughChunk(voice.envelope, voice.releasing, steps,
                                                         chunkLevels[k].data(), numSamples);
        chunkSamplesSounding[k] = sounding;
        // A voice still counts in the sample its release runs out.
        const int counted = std::min(sounding + 1, numSamples);
        for (int i = 0; i < counted; ++i)
            ++chunkVoiceCount[static_cast<size_t>(i)];
    }
    if (currentInstrument == chant)
        drawChantNoise(numSamples);

    for (size_t k = 0; k < voices.size(); ++k)
        if (voices[k].active)
            renderVoiceThroughChunk(static_cast<int>(k), numSamples, context);
}

// Sample after sample, voice after voice: the noise of every sounding CHANT voice.
void SoundEngine::drawChantNoise(int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        for (size_t k = 0; k < voices.size(); ++k)
            if (voices[k].active && i < chunkSamplesSounding[k])
                chunkNoise[k][static_cast<size_t>(i)] = random.nextFloat();
}

// One voice through the chunk, stage by stage: glide, trill, drift and pitch factor, then the
// instrument, then the mix. The voice's envelope has already been advanced.
void SoundEngine::renderVoiceThroughChunk(int voiceIndex, int numSamples, const VoiceContext& context)
{
    auto& v = voices[static_cast<size_t>(voiceIndex)];
    const int sounding = chunkSamplesSounding[static_cast<size_t>(voiceIndex)];
    const float* levels = chunkLevels[static_cast<size_t>(voiceIndex)].data();
    if (sounding < numSamples)
        v.active = false;

    const auto branch = branchFor(v);
    if (branch == Branch::silent || sounding == 0)
        return;

    // The recording read through the chunk with the read step `stepAt(i)` of each sample.
    const auto addRecording = [&](auto stepAt)
    {
        addSampledThroughChunk(v.sample->buffer.getReadPointer(0), v.loop, v.position, stepAt, levels,
                               v.velocity, chunkMix.data(), sounding);
    };
    const float wheel = bends.semitones(v.channel);
    const bool bent = Trill::runs(context.modWheel, v.releasing) || context.drift > Drift::threshold ||
                      !juce::exactlyEqual(wheel, 0.0f);
    if (branch == Branch::sampled && !v.ornamentActive && !bent)
    {
        // Played at its own pitch: one read step for the whole chunk.
        const double step = v.currentIncrement;
        addRecording([step](int) { return step; });
        return;
    }

    const bool gliding = v.ornamentActive;
    bendThroughChunk(v, sounding, context, bent, wheel);
    const double* pitch = chunkPitchFactors.data();
    if (branch == Branch::sampled)
    {
        if (gliding)
            addRecording([increments = chunkIncrements.data(), pitch](int i)
                         { return increments[i] * pitch[i]; });
        else
            addRecording([increment = v.currentIncrement, pitch](int i) { return increment * pitch[i]; });
        return;
    }

    for (int i = 0; i < sounding; ++i)
        chunkFrequencies[static_cast<size_t>(i)] = v.frequency * static_cast<float>(pitch[i]);
    if (branch == Branch::rhodes)
    {
        Tremolo::gainsThroughChunk(v.tremoloPhase, context.modWheel, context.sampleRate, chunkTremolo.data(),
                                   sounding);
        Rhodes::renderThroughChunk(v.rhodesCarrierPhase, v.rhodesModPhase, v.rhodesModDepth, v.velocity,
                                   chunkFrequencies.data(), v.rhodesDecay, chunkTremolo.data(),
                                   context.sampleRate, chunkValues.data(), chunkScratch.data(), sounding);
    }
    else
    {
        Chant::renderThroughChunk(v.chantPhase, v.chantSmooth1, v.chantSmooth2, v.chantSmooth3,
                                  chunkDriftPhases.data(), chunkFrequencies.data(), context.chantVibratoDepth,
                                  chunkNoise[static_cast<size_t>(voiceIndex)].data(), v.note >= 60,
                                  chantCoefficients, context.sampleRate, chunkValues.data(),
                                  chunkScratch.data(), sounding);
    }
    for (int i = 0; i < sounding; ++i)
        chunkMix[static_cast<size_t>(i)] += chunkValues[static_cast<size_t>(i)] * levels[i] * v.velocity;
}

// Glide increments, trill and drift semitones and the pitch factors of the voice's sounding samples,
// with the pitch wheel's `wheel` semitones.
void SoundEngine::bendThroughChunk(Voice& v, int numSamples, const VoiceContext& context, bool bent,
                                   float wheel)
{
    if (v.ornamentActive) // otherwise the increment stays as it is
        Glide::incrementsThroughChunk(v.ornamentActive, v.ornamentProgress, v.ornamentRate,
                                      v.ornamentStartIncrement, v.targetIncrement, v.currentIncrement,
                                      chunkIncrements.data(), numSamples);
    Trill::semitonesThroughChunk(v.trillPhase, context.modWheel, v.releasing, v.trillInterval,
                                 context.sampleRate, chunkTrill.data(), numSamples);
    Drift::semitonesThroughChunk(v.driftPhase, v.driftRate, context.drift, context.sampleRate,
                                 chunkDrift.data(), chunkDriftPhases.data(), chunkScratch.data(), numSamples);
    if (bent)
        pitchFactors(chunkTrill.data(), chunkDrift.data(), chunkPitchFactors.data(), numSamples, wheel);
    else
        std::fill_n(chunkPitchFactors.begin(), numSamples, 1.0);
}
