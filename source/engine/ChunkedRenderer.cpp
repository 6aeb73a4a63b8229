#include "dsp/SampledLanes.h"
#include "engine/NoiseDraws.h"
#include "engine/SoundEngine.h"

// Fills the chunk's mix and voice counts, after each channel's gain through the chunk. Within a chunk the
// voices do not touch each other, so each voice can run through the whole chunk at once: first every envelope
// (which says how many samples each voice still sounds), then CHANT's noise, drawn from the one generator the
// voices share in the order sample by sample rendering draws it, then the voices a lane group at a time side
// by side (see Lanes.h), and last the mix, voice after voice as sample by sample rendering adds them.
void SoundEngine::renderVoices(int numSamples, const BlockSettings& settings, EnvelopeSteps steps)
{
    std::fill_n(chunkMix.begin(), numSamples, 0.0f);
    fillChannelGains(numSamples);

    const VoiceContext context{steps, static_cast<float>(currentSampleRate), modWheel, settings.drift,
                               Chant::vibratoDepth(settings.drift)};
    if (renderPath == RenderPath::sampleBySample)
    {
        std::fill_n(chunkVoiceCount.begin(), numSamples, 0);
        renderVoicesSampleBySample(numSamples, context);
        return;
    }

    if (avx2Lanes && renderPath != RenderPath::baselineLanes)
        renderLanesAvx2(numSamples, context);
    else
        renderLanesBaseline(numSamples, context);
    for (size_t k = 0; k < voices.size(); ++k)
        if (voices[k].active && chunkSamplesSounding[k] < numSamples)
            voices[k].active = false;
}

// Everything after the mix's clearing, compiled into each of the two functions at the end of this
// file for its own instruction set.
template <int maxWidth>
[[gnu::always_inline]] inline void SoundEngine::renderLanes(int numSamples, const VoiceContext& context)
{
    int numLaneVoices = 0, countedThroughout = 0;
    for (size_t k = 0; k < voices.size(); ++k)
    {
        auto& voice = voices[k];
        if (!voice.active)
            continue;
        const int sounding = advanceEnvelopeThroughChunk(voice.envelope, voice.releasing, context.steps,
                                                         chunkLevels[k].data(), numSamples);
        chunkSamplesSounding[k] = sounding;
        // The channel's gain rides on the envelope, so every instrument's voices take it as they do
        // their level.
        if (const auto channel = static_cast<size_t>(voice.channel); channelGained[channel])
            for (int i = 0; i < sounding; ++i)
                chunkLevels[k][static_cast<size_t>(i)] *= channelGains[channel][static_cast<size_t>(i)];
        // A voice still counts in the sample its release runs out.
        if (sounding + 1 >= numSamples)
            ++countedThroughout;
        if (sounding > 0 && branchFor(voice) != Branch::silent)
            laneVoices[static_cast<size_t>(numLaneVoices++)] = static_cast<int>(k);
    }
    std::fill_n(chunkVoiceCount.begin(), numSamples, countedThroughout);
    for (size_t k = 0; k < voices.size(); ++k)
        if (voices[k].active && chunkSamplesSounding[k] + 1 < numSamples)
            for (int i = 0; i <= chunkSamplesSounding[k]; ++i)
                ++chunkVoiceCount[static_cast<size_t>(i)];

    // A lane group costs the same whatever number of its lanes sound, so each group is the narrowest
    // that holds the voices left, up to `maxWidth`: a lone voice runs alone, not with seven empty
    // lanes, and the cost grows with the voices.
    int numGroups = 0;
    for (int first = 0; first < numLaneVoices; ++numGroups)
    {
        int groupWidth = 1;
        while (groupWidth < maxWidth && groupWidth < numLaneVoices - first)
            groupWidth *= 2;
        laneGroups[static_cast<size_t>(numGroups)] = {first, groupWidth};
        first += groupWidth;
    }
    if (currentInstrument == chant)
        drawChantNoise(numSamples, numLaneVoices, numGroups);
    for (int g = 0; g < numGroups; ++g)
    {
        const auto [first, groupWidth] = laneGroups[static_cast<size_t>(g)];
        const int numLanes = std::min(groupWidth, numLaneVoices - first);
        switch (groupWidth)
        {
            case 1:
                renderLaneGroup<1>(first, numLanes, g, numSamples, context);
                break;
            case 2:
                renderLaneGroup<2>(first, numLanes, g, numSamples, context);
                break;
            case 4:
                renderLaneGroup<4>(first, numLanes, g, numSamples, context);
                break;
            default:
                if constexpr (maxWidth > 4)
                    renderLaneGroup<maxWidth>(first, numLanes, g, numSamples, context);
        }
    }

    // The recordings were added as they were read; the synthesised voices are added here.
    const bool synthesised = currentInstrument == chant || currentInstrument == rhodes;
    for (int lane = 0; synthesised && lane < numLaneVoices; ++lane)
    {
        const auto k = static_cast<size_t>(laneVoices[static_cast<size_t>(lane)]);
        const float* values = chunkValues[k].data();
        const float* levels = chunkLevels[k].data();
        const float velocity = voices[k].velocity;
        for (int i = 0; i < chunkSamplesSounding[k]; ++i)
            chunkMix[static_cast<size_t>(i)] += values[i] * levels[i] * velocity;
    }
}

// Sample after sample, voice after voice: the noise of every sounding CHANT voice, into its lane.
[[gnu::always_inline]] inline void SoundEngine::drawChantNoise(int numSamples, int numLaneVoices,
                                                               int numGroups)
{
    struct Lane
    {
        float* noise;
        int width, sounding;
    };
    std::array<Lane, numVoices> lanes{};
    for (int g = 0; g < numGroups; ++g)
    {
        const auto [first, groupWidth] = laneGroups[static_cast<size_t>(g)];
        for (int k = 0; k < groupWidth && first + k < numLaneVoices; ++k)
            lanes[static_cast<size_t>(first + k)] = {
                laneNoise[static_cast<size_t>(g)].data() + k, groupWidth,
                chunkSamplesSounding[static_cast<size_t>(laneVoices[static_cast<size_t>(first + k)])]};
    }
    // Up to the first voice that stops, every lane draws: the draws run in one sequence, sample after
    // sample, drawn at once and then dealt to the lane groups.
    int everyLaneSounds = numSamples;
    for (int lane = 0; lane < numLaneVoices; ++lane)
        everyLaneSounds = std::min(everyLaneSounds, lanes[static_cast<size_t>(lane)].sounding);
    NoiseDraws draws(random);
    const int sequenceLength = everyLaneSounds * numLaneVoices;
    if (numGroups == 1 && laneGroups[0].width == numLaneVoices)
        draws.fill(laneNoise[0].data(), sequenceLength); // one full group: its lanes are the sequence
    else
    {
        static_assert(std::tuple_size_v<decltype(laneScratch)> >= numVoices * chunkSize);
        float* sequence = laneScratch.data(); // free until the lane groups run
        draws.fill(sequence, sequenceLength);
        for (int g = 0; g < numGroups; ++g)
        {
            const auto [first, groupWidth] = laneGroups[static_cast<size_t>(g)];
            const int lanesInGroup = std::min(groupWidth, numLaneVoices - first);
            float* noise = laneNoise[static_cast<size_t>(g)].data();
            const float* drawn = sequence + first;
            if (lanesInGroup == maxLaneWidth)
                for (int i = 0; i < everyLaneSounds; ++i)
                    storeLanes(noise + i * maxLaneWidth,
                               loadLanes<LaneFloats<maxLaneWidth>>(drawn + i * numLaneVoices));
            else
                for (int i = 0; i < everyLaneSounds; ++i)
                    for (int k = 0; k < lanesInGroup; ++k)
                        noise[i * groupWidth + k] = drawn[i * numLaneVoices + k];
        }
    }
    for (int i = everyLaneSounds; i < numSamples; ++i)
        for (int lane = 0; lane < numLaneVoices; ++lane)
            if (const auto& l = lanes[static_cast<size_t>(lane)]; i < l.sounding)
                l.noise[i * l.width] = draws.next();
}

// The voices in lanes `first` to `first + numLanes`, lane group `groupIndex`, side by side through the chunk,
// stage by stage: glide, trill, drift and pitch factor, then the instrument. Recordings are added to the mix
// as they are read; a synthesised voice's values go to its `chunkValues`. Lanes beyond `numLanes` sound
// nothing.
template <int width>
[[gnu::always_inline]] inline void SoundEngine::renderLaneGroup(int first, int numLanes, int groupIndex,
                                                                int numSamples, const VoiceContext& context)
{
    Voice* group[maxLaneWidth] = {};
    int sounding[maxLaneWidth] = {};
    const float* levels[maxLaneWidth] = {};
    float* out[maxLaneWidth];
    for (int k = 0; k < width; ++k)
    {
        const auto voiceIndex =
            k < numLanes ? static_cast<size_t>(laneVoices[static_cast<size_t>(first + k)]) : 0;
        group[k] = k < numLanes ? &voices[voiceIndex] : nullptr;
        sounding[k] = k < numLanes ? chunkSamplesSounding[voiceIndex] : 0;
        levels[k] = chunkLevels[voiceIndex].data();
        out[k] = k < numLanes ? chunkValues[voiceIndex].data() : unusedLaneValues.data();
    }
    const auto branch = branchFor(*group[0]);

    float wheel[maxLaneWidth] = {}, trillPhase[maxLaneWidth] = {}, trillInterval[maxLaneWidth] = {};
    float driftPhase[maxLaneWidth] = {}, driftStep[maxLaneWidth] = {};
    std::int32_t trillRuns[maxLaneWidth] = {}; // all ones where the trill runs
    bool bent = context.drift > Drift::threshold, gliding = false;
    for (int k = 0; k < numLanes; ++k)
    {
        const Voice& v = *group[k];
        wheel[k] = bends.semitones(v.channel);
        trillRuns[k] = Trill::runs(context.modWheel, v.releasing) ? -1 : 0;
        trillPhase[k] = v.trillPhase;
        trillInterval[k] = v.trillInterval;
        driftPhase[k] = v.driftPhase;
        driftStep[k] = v.driftRate / context.sampleRate;
        bent = bent || trillRuns[k] != 0 || !juce::exactlyEqual(wheel[k], 0.0f);
        gliding = gliding || v.ornamentActive;
    }

    if (branch == Branch::sampled && !bent && !gliding)
    {
        // Played at their own pitch: one read step for each voice through the chunk.
        addRecordingsOfLaneGroup<width>(group, levels, numLanes, sounding, nullptr);
    }
    else
    {
        bool glides[maxLaneWidth];
        glideLaneGroup<width>(group, sounding, glides);
        const bool trilled =
            Trill::semitonesThroughLanes<width>(trillPhase, trillRuns, context.modWheel, trillInterval,
                                                context.sampleRate, sounding, laneTrill.data(), numSamples);
        const bool drifted = Drift::semitonesThroughLanes<width>(
            driftPhase, driftStep, context.drift, sounding, laneDrift.data(), laneDriftPhases.data(),
            laneScratch.data(), numSamples);
        const int values = numSamples * width;
        if (bent)
            pitchFactorsThroughLanes<width>(trilled ? laneTrill.data() : nullptr,
                                            drifted ? laneDrift.data() : nullptr, wheel,
                                            lanePitchFactors.data(), numSamples);
        else
            std::fill_n(lanePitchFactors.begin(), values, 1.0);

        if (branch == Branch::sampled)
            addRecordingsOfLaneGroup<width>(group, levels, numLanes, sounding, glides);
        else
        {
            LaneFloats<width> frequency{};
            for (int k = 0; k < numLanes; ++k)
                frequency[k] = group[k]->frequency;
            for (int at = 0; at < values; at += width)
                storeLanes(laneFrequencies.data() + at,
                           frequency * __builtin_convertvector(
                                           loadLanes<LaneDoubles<width>>(lanePitchFactors.data() + at),
                                           LaneFloats<width>));
            if (branch == Branch::rhodes)
                renderRhodesLanes<width>(group, numLanes, sounding, out, numSamples, context);
            else
                renderChantLanes<width>(group, numLanes, groupIndex, sounding, out, numSamples, context);
        }
    }

    for (int k = 0; k < numLanes; ++k)
    {
        Voice& v = *group[k];
        v.trillPhase = trillPhase[k];
        v.driftPhase = driftPhase[k];
    }
}

// The recordings of a lane group, added to the mix. The read step of sample i is the voice's own
// increment, or its glide's increment where `glides[k]` says lane k glides, times the pitch factor;
// without `glides` nothing bends and the step is the voice's own increment. With AVX2 the eight
// lanes read side by side, with gathers; in the baseline's lanes the gathers would cost more than
// the reads themselves, so there each voice reads on its own.
template <int width>
[[gnu::always_inline]] inline void
SoundEngine::addRecordingsOfLaneGroup(Voice* const* group, const float* const* levels, int numLanes,
                                      const int* sounding, const bool* glides)
{
#if defined(__x86_64__)
    if constexpr (width == SampledLanes::width)
    {
        const float* frames[maxLaneWidth] = {};
        LoopRegion loops[maxLaneWidth];
        double positions[maxLaneWidth] = {}, increments[maxLaneWidth] = {};
        float velocities[maxLaneWidth] = {};
        int longest = 0;
        for (int k = 0; k < numLanes; ++k)
        {
            const Voice& v = *group[k];
            frames[k] = v.sample->buffer.getReadPointer(0);
            loops[k] = v.loop;
            positions[k] = v.position;
            velocities[k] = v.velocity;
            increments[k] = v.currentIncrement;
            longest = std::max(longest, sounding[k]);
        }
        SampledLanes::addThroughChunk(frames, loops, positions, increments, glides, laneIncrements.data(),
                                      lanePitchFactors.data(), levels, velocities, sounding, numLanes,
                                      chunkMix.data(), longest);
        for (int k = 0; k < numLanes; ++k)
            group[k]->position = positions[k];
        return;
    }
#endif
    for (int k = 0; k < numLanes; ++k)
    {
        Voice& v = *group[k];
        const auto add = [&](auto stepAt)
        {
            addSampledThroughChunk(v.sample->buffer.getReadPointer(0), v.loop, v.position, stepAt, levels[k],
                                   v.velocity, chunkMix.data(), sounding[k]);
        };
        const double* pitch = lanePitchFactors.data() + k;
        if (glides == nullptr)
            add([step = v.currentIncrement](int) { return step; });
        else if (glides[k])
            add([increments = laneIncrements.data() + k, pitch](int i)
                { return increments[i * width] * pitch[i * width]; });
        else
            add([increment = v.currentIncrement, pitch](int i) { return increment * pitch[i * width]; });
    }
}

// The read steps, before the pitch factor, of each voice whose glide runs; `glides[k]` says whether
// lane k's did at the start of the chunk. The glide advances whatever the instrument, as it does
// sample by sample.
template <int width>
[[gnu::always_inline]] inline void SoundEngine::glideLaneGroup(Voice* const* group, const int* sounding,
                                                               bool* glides)
{
    for (int k = 0; k < width; ++k)
    {
        Voice* v = group[k];
        glides[k] = v != nullptr && v->ornamentActive;
        if (!glides[k])
            continue;
        Glide::incrementsThroughChunk(v->ornamentActive, v->ornamentProgress, v->ornamentRate,
                                      v->ornamentStartIncrement, v->targetIncrement, v->currentIncrement,
                                      chunkIncrements.data(), sounding[k]);
        for (int i = 0; i < sounding[k]; ++i)
            laneIncrements[static_cast<size_t>(i * width + k)] = chunkIncrements[static_cast<size_t>(i)];
    }
}

template <int width>
[[gnu::always_inline]] inline void SoundEngine::renderRhodesLanes(Voice* const* group, int numLanes,
                                                                  const int* sounding, float* const* out,
                                                                  int numSamples, const VoiceContext& context)
{
    Rhodes::Lanes lanes{};
    float tremoloPhase[maxLaneWidth] = {};
    for (int k = 0; k < numLanes; ++k)
    {
        const Voice& v = *group[k];
        lanes.carrierPhase[k] = v.rhodesCarrierPhase;
        lanes.modPhase[k] = v.rhodesModPhase;
        lanes.modDepth[k] = v.rhodesModDepth;
        lanes.velocity[k] = v.velocity;
        lanes.decay[k] = v.rhodesDecay;
        tremoloPhase[k] = v.tremoloPhase;
    }
    Tremolo::gainsThroughLanes<width>(tremoloPhase, context.modWheel, context.sampleRate, sounding,
                                      laneTremolo.data(), numSamples);
    Rhodes::renderThroughLanes<width>(lanes, laneFrequencies.data(), laneTremolo.data(), context.sampleRate,
                                      sounding, out, laneScratch.data(), numSamples);
    for (int k = 0; k < numLanes; ++k)
    {
        Voice& v = *group[k];
        v.rhodesCarrierPhase = lanes.carrierPhase[k];
        v.rhodesModPhase = lanes.modPhase[k];
        v.rhodesModDepth = lanes.modDepth[k];
        v.tremoloPhase = tremoloPhase[k];
    }
}

template <int width>
[[gnu::always_inline]] inline void
SoundEngine::renderChantLanes(Voice* const* group, int numLanes, int groupIndex, const int* sounding,
                              float* const* out, int numSamples, const VoiceContext& context)
{
    Chant::Lanes lanes{};
    for (int k = 0; k < numLanes; ++k)
    {
        const Voice& v = *group[k];
        lanes.phase[k] = v.chantPhase;
        lanes.smooth1[k] = v.chantSmooth1;
        lanes.smooth2[k] = v.chantSmooth2;
        lanes.smooth3[k] = v.chantSmooth3;
        const float* weights = v.note >= 60 ? chantCoefficients.highWeights : chantCoefficients.lowWeights;
        for (int w = 0; w < 3; ++w)
            lanes.weights[w][k] = weights[w];
    }
    Chant::renderThroughLanes<width>(lanes, laneDriftPhases.data(), laneFrequencies.data(),
                                     context.chantVibratoDepth,
                                     laneNoise[static_cast<size_t>(groupIndex)].data(), chantCoefficients,
                                     context.sampleRate, sounding, out, laneScratch.data(), numSamples);
    for (int k = 0; k < numLanes; ++k)
    {
        Voice& v = *group[k];
        v.chantPhase = lanes.phase[k];
        v.chantSmooth1 = lanes.smooth1[k];
        v.chantSmooth2 = lanes.smooth2[k];
        v.chantSmooth3 = lanes.smooth3[k];
    }
}

void SoundEngine::renderLanesBaseline(int numSamples, const VoiceContext& context)
{
    renderLanes<baselineLaneWidth>(numSamples, context);
}

#if defined(__x86_64__)
// Flattened, so that the narrower lane groups are compiled for AVX2 too rather than called out of line
// in the baseline's instructions.
__attribute__((target("avx2"), flatten)) void SoundEngine::renderLanesAvx2(int numSamples,
                                                                           const VoiceContext& context)
{
    renderLanes<maxLaneWidth>(numSamples, context);
}
#else
void SoundEngine::renderLanesAvx2(int numSamples, const VoiceContext& context)
{
    renderLanesBaseline(numSamples, context);
}
#endif
