/*
 * Renders a chunk one sample at a time: for each sample, every active voice in order is sent to
 * the renderVoiceSample instantiation for its branch. That function advances the voice's envelope,
 * glide, trill and drift, computes the instrument's value, and adds it to chunkMix, scaled by
 * envelope, channel gain and velocity. renderVoices clears chunkMix and chunkVoiceCount first.
 */
#include "engine/SoundEngine.h"

// The reference: every voice, every sample, every formula in turn.
void SoundEngine::renderVoicesSampleBySample(int numSamples, const VoiceContext& context)
{
    // Samples are the outer loop and voices the inner loop, so CHANT voices draw from the shared
    // generator interleaved sample by sample; the lane path's noise draws follow this order.
    for (int i = 0; i < numSamples; ++i)
        for (auto& voice : voices)
        {
            if (!voice.active)
                continue;
            switch (branchFor(voice))
            {
                case Branch::chant:
                    renderVoiceSample<Branch::chant>(voice, i, context);
                    break;
                case Branch::rhodes:
                    renderVoiceSample<Branch::rhodes>(voice, i, context);
                    break;
                case Branch::sampled:
                    renderVoiceSample<Branch::sampled>(voice, i, context);
                    break;
                case Branch::silent:
                    renderVoiceSample<Branch::silent>(voice, i, context);
                    break;
            }
        }
}

// One voice, one sample: envelope, glide, trill, drift, then the instrument's branch. A voice
// left without a recording under a sampled instrument (a CHANT or RHODES note still releasing
// after a switch) runs out its envelope in silence.
template <SoundEngine::Branch branch>
inline void SoundEngine::renderVoiceSample(Voice& v, int i, const VoiceContext& context)
{
    // The voice is counted before its envelope is checked, so it still counts in the sample where
    // its release runs out.
    ++chunkVoiceCount[static_cast<size_t>(i)];
    if (!advanceEnvelope(v.envelope, v.releasing, context.steps))
    {
        // Later samples of the chunk skip this voice by the active check above.
        v.active = false;
        return;
    }
    // A silent voice only runs its envelope; it never adds to the mix.
    if constexpr (branch == Branch::silent)
        return;

    // The glide updates currentIncrement before the sampled branch reads with it.
    if (v.ornamentActive)
        v.currentIncrement = Glide::step(v.ornamentActive, v.ornamentProgress, v.ornamentRate,
                                         v.ornamentStartIncrement, v.targetIncrement);
    const float trill =
        Trill::semitones(v.trillPhase, context.modWheel, v.releasing, v.trillInterval, context.sampleRate);
    const float drift = Drift::semitones(v.driftPhase, v.driftRate, context.drift, context.sampleRate);
    const double bend = pitchFactor(trill, drift, bends.semitones(v.channel));

    float value = 0.0f;
    if constexpr (branch == Branch::rhodes)
    {
        const float tremolo = Tremolo::gain(v.tremoloPhase, context.modWheel, context.sampleRate);
        value = Rhodes::render(v.rhodesCarrierPhase, v.rhodesModPhase, v.rhodesModDepth, v.velocity,
                               v.frequency * static_cast<float>(bend), v.rhodesDecay, tremolo,
                               context.sampleRate);
    }
    else if constexpr (branch == Branch::chant)
    {
        // Each sounding CHANT voice takes one draw per sample.
        value = Chant::render(v.chantPhase, v.chantSmooth1, v.chantSmooth2, v.chantSmooth3, v.driftPhase,
                              v.frequency * static_cast<float>(bend), context.chantVibratoDepth,
                              random.nextFloat(), v.note >= 60, chantCoefficients, context.sampleRate);
    }
    else
    {
        value =
            readSampled(v.sample->buffer.getReadPointer(0), v.loop, v.position, v.currentIncrement * bend);
    }
    const auto channel = static_cast<size_t>(v.channel);
    // The channel's gain scales the envelope only when that channel has gain in this chunk.
    const float level =
        channelGained[channel] ? v.envelope * channelGains[channel][static_cast<size_t>(i)] : v.envelope;
    chunkMix[static_cast<size_t>(i)] += value * level * v.velocity;
}
