// The vectorised engine against its references: each chunk-at-a-time helper against the
// one-sample formula it replaces, and whole renders against the sample-by-sample engine.
#include "EngineHarness.h"
#include "Ulps.h"
#include "dsp/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <tuple>
#include <vector>

namespace
{
struct MathCase
{
    const char* name;
    float from, to;
};

// Every count from 0 to 40 runs through whole vectors and the padded remainder alike.
TEST(VectorMath, MatchesTheCLibraryWithinOneUlpAtEveryLength)
{
    const MathCase cases[] = {{"phases in cycles × 2π", 0.0f, 6.2831855f},
                              {"drift phases after ten seconds", 30.0f, 500.0f},
                              {"drift phases of a note held for minutes", 500.0f, 12000.0f},
                              {"negative", -40.0f, 0.0f},
                              {"CHANT's ramp exponent", -3.0f, 0.0f}};
    for (const auto& c : cases)
        for (int count = 0; count <= 40; ++count)
        {
            std::vector<float> in(static_cast<size_t>(count)), sines(in.size()), exps(in.size());
            for (int i = 0; i < count; ++i)
                in[static_cast<size_t>(i)] = c.from + (c.to - c.from) * static_cast<float>(i) / 40.0f;
            VectorMath::sin(in.data(), sines.data(), count);
            VectorMath::exp(in.data(), exps.data(), count);
            for (int i = 0; i < count; ++i)
            {
                const float x = in[static_cast<size_t>(i)];
                EXPECT_LE(ulpsApart(sines[static_cast<size_t>(i)], std::sin(x)), 1) << c.name << " sin " << x;
                EXPECT_LE(ulpsApart(exps[static_cast<size_t>(i)], std::exp(x)), 1) << c.name << " exp " << x;
            }
        }
}

TEST(VectorMath, Exp2OfSemitoneFractionsAgreesWithTheCLibrary)
{
    for (int count : {1, 2, 3, 4, 5, 9, 256})
    {
        std::vector<double> in(static_cast<size_t>(count)), out(in.size());
        for (int i = 0; i < count; ++i)
            in[static_cast<size_t>(i)] = (-2.15 + 4.3 * i / count) / 12.0; // trill and drift together
        VectorMath::exp2(in.data(), out.data(), count);
        for (int i = 0; i < count; ++i)
            EXPECT_NEAR(out[static_cast<size_t>(i)], std::exp2(in[static_cast<size_t>(i)]), 4e-16);
    }
}

TEST(VectorMath, WorksInPlace)
{
    float values[11];
    for (int i = 0; i < 11; ++i)
        values[i] = 0.3f * static_cast<float>(i);
    VectorMath::sin(values, values, 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_LE(ulpsApart(values[i], std::sin(0.3f * static_cast<float>(i))), 1);
}

//==============================================================================
// Each chunk helper against its one-sample twin: the recurrences must land on exactly the same
// state, the values within a few units in the last place of the C library's.
constexpr int chunk = 203; // an odd length: whole vectors and a remainder
constexpr float rate = 44100.0f;

TEST(ChunkHelpers, DriftAdvancesItsPhaseExactlyAndBendsAsTheFormula)
{
    for (float drift : {0.0f, 0.25f, 1.0f})
    {
        float phase = 5.9f, referencePhase = 5.9f;
        float semitones[chunk], phases[chunk], sines[2 * chunk];
        for (int pass = 0; pass < 50;
             ++pass) // past ten seconds of phase, where the sines' arguments are large
        {
            Drift::semitonesThroughChunk(phase, 6.5f, drift, rate, semitones, phases, sines, chunk);
            for (int i = 0; i < chunk; ++i)
            {
                const float expected = Drift::semitones(referencePhase, 6.5f, drift, rate);
                ASSERT_EQ(phases[i], referencePhase);
                ASSERT_NEAR(semitones[i], expected, 1e-7f) << "drift " << drift;
            }
        }
        EXPECT_EQ(phase, referencePhase);
    }
}

TEST(ChunkHelpers, TrillAndTremoloFollowTheirFormulas)
{
    for (float wheel : {0.0f, 0.05f, 0.5f, 1.0f})
    {
        float trillPhase = 0.3f, referenceTrill = 0.3f, tremoloPhase = 0.9f, referenceTremolo = 0.9f;
        float trill[chunk], gains[chunk];
        Trill::semitonesThroughChunk(trillPhase, wheel, false, 2, rate, trill, chunk);
        Tremolo::gainsThroughChunk(tremoloPhase, wheel, rate, gains, chunk);
        for (int i = 0; i < chunk; ++i)
        {
            EXPECT_EQ(trill[i], Trill::semitones(referenceTrill, wheel, false, 2, rate));
            EXPECT_NEAR(gains[i], Tremolo::gain(referenceTremolo, wheel, rate), 2e-7f);
        }
        EXPECT_EQ(trillPhase, referenceTrill);
        EXPECT_EQ(tremoloPhase, referenceTremolo);
    }
}

TEST(ChunkHelpers, PitchFactorsAreExactlyOneWhereNothingBends)
{
    float trill[chunk], drift[chunk];
    for (int i = 0; i < chunk; ++i)
    {
        trill[i] = i % 3 == 0 ? 0.0f : 1.0f;
        drift[i] = i % 2 == 0 ? 0.0f : 0.01f * static_cast<float>(i - 100);
    }
    drift[3] = -0.0f;
    double factors[chunk];
    pitchFactors(trill, drift, factors, chunk);
    for (int i = 0; i < chunk; ++i)
    {
        if (std::fpclassify(trill[i] + drift[i]) == FP_ZERO)
            EXPECT_EQ(factors[i], 1.0) << i;
        else
            EXPECT_NEAR(factors[i], pitchFactor(trill[i], drift[i]), 4e-16) << i;
    }
}

TEST(ChunkHelpers, RhodesKeepsItsPhasesAndFollowsTheFormula)
{
    float frequencies[chunk], tremolo[chunk], out[chunk], scratch[3 * chunk];
    for (int i = 0; i < chunk; ++i)
    {
        frequencies[i] = 261.6f * (1.0f + 0.001f * std::sin(0.05f * static_cast<float>(i)));
        tremolo[i] = 1.0f - 0.001f * static_cast<float>(i);
    }
    float carrier = 0.0f, mod = 0.05f, depth = 1.0f;
    float refCarrier = 0.0f, refMod = 0.05f, refDepth = 1.0f;
    const float decay = Rhodes::decayFactor(60, rate);
    Rhodes::renderThroughChunk(carrier, mod, depth, 0.8f, frequencies, decay, tremolo, rate, out, scratch,
                               chunk);
    for (int i = 0; i < chunk; ++i)
        EXPECT_NEAR(
            out[i],
            Rhodes::render(refCarrier, refMod, refDepth, 0.8f, frequencies[i], decay, tremolo[i], rate),
            1e-6f);
    EXPECT_EQ(mod, refMod);
    EXPECT_EQ(depth, refDepth);
    EXPECT_NEAR(carrier, refCarrier, 1e-6f);
}

TEST(ChunkHelpers, ChantFollowsTheFormulaWithTheSameNoise)
{
    const auto coefficients = Chant::coefficientsFor(rate);
    float driftPhases[chunk], frequencies[chunk], noise[chunk], out[chunk], scratch[chunk];
    juce::Random random(7);
    for (int i = 0; i < chunk; ++i)
    {
        driftPhases[i] = 3.0f + 0.0002f * static_cast<float>(i);
        frequencies[i] = 196.0f;
        noise[i] = random.nextFloat();
    }
    for (bool high : {false, true})
    {
        float phase = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
        float refPhase = 0.0f, r1 = 0.0f, r2 = 0.0f, r3 = 0.0f;
        Chant::renderThroughChunk(phase, s1, s2, s3, driftPhases, frequencies, 0.005f, noise, high,
                                  coefficients, rate, out, scratch, chunk);
        for (int i = 0; i < chunk; ++i)
            EXPECT_NEAR(out[i],
                        Chant::render(refPhase, r1, r2, r3, driftPhases[i], frequencies[i], 0.005f, noise[i],
                                      high, coefficients, rate),
                        1e-6f);
        EXPECT_NEAR(phase, refPhase, 1e-6f);
        EXPECT_NEAR(s1, r1, 1e-6f);
    }
}

TEST(ChunkHelpers, EnvelopeStopsWhereTheReleaseRunsOut)
{
    const auto steps = envelopeSteps(0.01f, 0.002f, 44100.0);
    struct Case
    {
        float level;
        bool releasing;
    };
    for (const auto& c : {Case{0.0f, false}, Case{0.5f, false}, Case{1.0f, false}, Case{0.9f, true}})
    {
        float level = c.level, reference = c.level;
        float levels[chunk];
        const int sounding = advanceEnvelopeThroughChunk(level, c.releasing, steps, levels, chunk);
        int expectedSounding = chunk;
        for (int i = 0; i < chunk; ++i)
        {
            if (!advanceEnvelope(reference, c.releasing, steps))
            {
                expectedSounding = i;
                break;
            }
            EXPECT_EQ(levels[i], reference);
        }
        EXPECT_EQ(sounding, expectedSounding);
        EXPECT_EQ(level, reference);
    }
}

TEST(ChunkHelpers, SampledReadMatchesReadSampledThroughWrapsAndCrossfades)
{
    std::vector<float> frames(1000);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = std::sin(0.037f * static_cast<float>(i)) + 0.001f * static_cast<float>(i % 7);
    const auto loop = loopRegionFor(static_cast<int>(frames.size()), 2000.0); // a 200-frame crossfade
    float levels[chunk];
    for (int i = 0; i < chunk; ++i)
        levels[i] = 0.5f + 0.001f * static_cast<float>(i);

    for (double step : {0.37, 1.0, 2.9})
    {
        double position = 600.25, reference = 600.25;
        for (int pass = 0; pass < 20; ++pass) // many times round the loop
        {
            float mix[chunk] = {};
            addSampledThroughChunk(
                frames.data(), loop, position, [step](int i) { return step * (1.0 + 1e-4 * i); }, levels,
                0.7f, mix, chunk);
            for (int i = 0; i < chunk; ++i)
                ASSERT_EQ(mix[i], readSampled(frames.data(), loop, reference, step * (1.0 + 1e-4 * i)) *
                                      levels[i] * 0.7f);
            ASSERT_EQ(position, reference);
        }
    }
}

//==============================================================================
// Whole renders: the vectorised engine against the sample-by-sample one.

enum class Setting
{
    plain,      // no drift, wheel down
    defaults,   // the default drift and ornament
    expressive, // default drift and the wheel at full
    tuned,      // Vallotti at A415, default drift and the pitch wheel bent
};

struct RenderCase
{
    int instrument;
    Setting setting;
    double sampleRate;
    // The widest lanes this processor offers, or the baseline's on any processor.
    CloisterProcessor::RenderPath lanes = CloisterProcessor::RenderPath::vectorised;
};

std::string describe(const RenderCase& c)
{
    const char* settings[] = {"plain", "default", "expressive", "tuned"};
    return "instrument " + std::to_string(c.instrument) + ", " + settings[static_cast<int>(c.setting)] +
           ", " + std::to_string(static_cast<int>(c.sampleRate)) + " Hz" +
           (c.lanes == CloisterProcessor::RenderPath::baselineLanes ? ", baseline lanes" : "");
}

// What each voice's exact recurrences leave behind: the same in both engines, bit for bit.
struct VoiceEnd
{
    bool active;
    float envelope, driftPhase, trillPhase;
    bool operator==(const VoiceEnd& other) const
    {
        return std::tie(active, envelope, driftPhase, trillPhase) ==
               std::tie(other.active, other.envelope, other.driftPhase, other.trillPhase);
    }
};

// Ten seconds of sixteen voices in blocks of odd sizes: a chord across the registers, eight notes
// released mid-way whose releases end inside chunks, and eight new notes gliding in after them.
std::vector<float> render(const RenderCase& c, CloisterProcessor::RenderPath path, juce::int64& nextDraw,
                          std::vector<VoiceEnd>& voiceEnds)
{
    Engine engine(c.sampleRate, 11);
    engine.processor.setRenderPath(path);
    engine.set("instrument", static_cast<float>(c.instrument));
    engine.set("reverbMix", 0.0f);
    engine.set("release", 0.15f);
    engine.set("drift", c.setting == Setting::plain ? 0.0f : 25.0f);
    engine.set("droneOn", 0.0f);
    if (c.setting == Setting::tuned)
    {
        TuningSettings tuning;
        tuning.temperament = Temperament::Id::vallotti;
        tuning.referencePitch = 415.0;
        tuning.bendRange = 2;
        engine.processor.tuning.set(tuning);
    }

    const auto total = static_cast<int>(10.0 * c.sampleRate);
    const auto releaseAt = static_cast<int>(3.0 * c.sampleRate),
               strikeAt = static_cast<int>(4.0 * c.sampleRate);
    const int blockSizes[] = {509, 256, 37, 1024, 1, 300};
    std::vector<float> out;
    out.reserve(static_cast<size_t>(total));
    for (int done = 0, block = 0; done < total; ++block)
    {
        const int size = std::min(blockSizes[block % 6], total - done);
        juce::MidiBuffer midi;
        if (done == 0)
        {
            if (c.setting == Setting::expressive)
                midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 127), 0);
            if (c.setting == Setting::tuned)
                midi.addEvent(juce::MidiMessage::pitchWheel(1, 8192 + 3000), 0);
            for (int v = 0; v < 16; ++v)
                midi.addEvent(juce::MidiMessage::noteOn(1, 40 + 3 * v, static_cast<juce::uint8>(60 + 4 * v)),
                              0);
        }
        if (done <= releaseAt && releaseAt < done + size)
            for (int v = 0; v < 16; v += 2)
                midi.addEvent(juce::MidiMessage::noteOff(1, 40 + 3 * v), 0);
        if (done <= strikeAt && strikeAt < done + size)
            for (int v = 0; v < 8; ++v)
                midi.addEvent(juce::MidiMessage::noteOn(1, 43 + 5 * v, static_cast<juce::uint8>(100)), 0);
        const auto buffer = engine.run(size, midi);
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + size);
        done += size;
    }
    nextDraw = ProcessorProbe::random(engine.processor).nextInt64();
    for (const auto& v : ProcessorProbe::voices(engine.processor))
        voiceEnds.push_back({v.active, v.envelope, v.driftPhase, v.trillPhase});
    return out;
}

class VectorisedRender : public ::testing::TestWithParam<RenderCase>
{
};

TEST_P(VectorisedRender, StaysWithinTheToleranceOfTheSampleBySampleEngine)
{
    const auto c = GetParam();
    juce::int64 fastDraw = 0, referenceDraw = 0;
    std::vector<VoiceEnd> fastEnds, referenceEnds;
    const auto fast = render(c, c.lanes, fastDraw, fastEnds);
    const auto reference =
        render(c, CloisterProcessor::RenderPath::sampleBySample, referenceDraw, referenceEnds);
    for (size_t v = 0; v < fastEnds.size(); ++v)
        EXPECT_TRUE(fastEnds[v] == referenceEnds[v]) << describe(c) << ": voice " << v << " ended elsewhere";

    float worst = 0.0f, loudest = 0.0f;
    size_t worstAt = 0, beyondTolerance = 0;
    for (size_t i = 0; i < fast.size(); ++i)
    {
        loudest = std::max(loudest, std::abs(reference[i]));
        const float d = std::abs(fast[i] - reference[i]);
        beyondTolerance += d > 1e-5f ? 1 : 0;
        if (d > worst)
        {
            worst = d;
            worstAt = i;
        }
    }
    EXPECT_GT(loudest, 0.05f) << describe(c) << ": the render should sound";
    EXPECT_EQ(fastDraw, referenceDraw) << describe(c) << ": the random draws must stay in step";
    std::cout << describe(c) << ": worst " << worst << " at " << worstAt << ", " << beyondTolerance
              << " samples beyond 1e-5\n";

    if (c.instrument == CloisterProcessor::chant)
    {
        // CHANT's ramp jumps by a full step where its phase wraps. Its phase integrates the vibrato
        // and the pitch factor for the whole note, so a last-bit difference in a sine stays in it,
        // and when it falls on a wrap the two engines jump one sample apart: one full-size sample of
        // difference, which the smoothers carry for a few hundred samples. Everywhere else the
        // difference stays within 1e-5.
        // One such sample is at most the ramp's jump through the voice's gain and the mix's
        // division by four: below 0.2.
        EXPECT_LT(static_cast<double>(beyondTolerance), 0.01 * static_cast<double>(fast.size()))
            << describe(c);
        EXPECT_LT(worst, 0.2f) << describe(c);
        return;
    }
    // RHODES's carrier phase integrates its modulator's last-bit differences too, but its sines
    // are continuous across the wrap, so the difference stays small.
    EXPECT_LE(worst, 1e-5f) << describe(c) << ", worst at sample " << worstAt;
}

std::vector<RenderCase> renderCases()
{
    std::vector<RenderCase> cases;
    for (int instrument = 0; instrument < CloisterProcessor::numInstruments; ++instrument)
    {
        for (auto setting : {Setting::plain, Setting::defaults, Setting::expressive})
            for (double sampleRate : {44100.0, 96000.0})
                cases.push_back({instrument, setting, sampleRate});
        cases.push_back({instrument, Setting::tuned, 44100.0});
        for (auto setting : {Setting::defaults, Setting::expressive})
            cases.push_back({instrument, setting, 44100.0, CloisterProcessor::RenderPath::baselineLanes});
    }
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<RenderCase>& test)
{
    auto name = describe(test.param);
    for (auto& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryInstrumentSettingAndRate, VectorisedRender, ::testing::ValuesIn(renderCases()),
                         caseName);
} // namespace
