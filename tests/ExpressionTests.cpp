#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using Msg = juce::MidiMessage;

namespace
{
float largestTrill(int wheelValue, int interval, bool releasing = false)
{
    float phase = 0.0f, largest = 0.0f;
    for (int i = 0; i < 44100; ++i)
        largest =
            std::max(largest, Trill::semitones(phase, wheelValue / 127.0f, releasing, interval, 44100.0f));
    return largest;
}

int glideLength(float ornament)
{
    bool active = true;
    float progress = 0.0f;
    const float rate = Glide::rateFor(ornament);
    int samples = 0;
    while (active)
    {
        Glide::step(active, progress, rate, 0.5, 1.0);
        ++samples;
    }
    return samples;
}
} // namespace

TEST(Trill, StartsAboveWheelThirteenNotAtTwelve)
{
    EXPECT_GT(largestTrill(13, 1), 0.0f);
    EXPECT_EQ(largestTrill(12, 1), 0.0f);
}

TEST(Trill, FullWheelReachesTheSemitoneOrTheWholeTone)
{
    EXPECT_FLOAT_EQ(largestTrill(127, 1), 1.0f);
    EXPECT_FLOAT_EQ(largestTrill(127, 2), 2.0f);
    EXPECT_FLOAT_EQ(largestTrill(64, 2), 2.0f * 64.0f / 127.0f);
}

TEST(Trill, GateHoldsRisesAndHolds)
{
    const std::pair<float, float> cases[] = {{0.0f, 0.0f},  {0.3f, 0.0f},  {0.45f, 0.0f}, {0.5f, 0.5f},
                                             {0.54f, 0.9f}, {0.55f, 1.0f}, {0.99f, 1.0f}};
    for (const auto& [phase, gate] : cases)
        EXPECT_NEAR(Trill::gate(phase), gate, 1e-5) << phase;
}

TEST(Trill, RunsAtEightPlusTwelveTimesTheWheelHertz)
{
    float phase = 0.0f;
    int wraps = 0;
    float previous = 0.0f;
    for (int i = 0; i < 44100; ++i)
    {
        Trill::semitones(phase, 0.5f, false, 1, 44100.0f);
        wraps += phase < previous;
        previous = phase;
    }
    EXPECT_NEAR(wraps, 14, 1);
}

TEST(Trill, ReleasingReturnsToPitchAtOnceAndPausesThePhase)
{
    float phase = 0.7f;
    EXPECT_EQ(Trill::semitones(phase, 1.0f, true, 2, 44100.0f), 0.0f);
    EXPECT_EQ(phase, 0.7f);
}

TEST(Tremolo, StartsAboveWheelSevenNotAtSix)
{
    auto deepest = [](int wheel)
    {
        float phase = 0.0f, lowest = 1.0f;
        for (int i = 0; i < 44100; ++i)
            lowest = std::min(lowest, Tremolo::gain(phase, wheel / 127.0f, 44100.0f));
        return lowest;
    };
    EXPECT_LT(deepest(7), 1.0f);
    EXPECT_EQ(deepest(6), 1.0f);
    EXPECT_NEAR(deepest(127), 0.6f, 1e-4);
}

TEST(Glide, LengthFollowsTheOrnament)
{
    const std::pair<float, int> cases[] = {{0.6f, 51}, {0.05f + 1e-6f, 160}, {0.5f, 58}, {1.0f, 34}};
    for (const auto& [ornament, samples] : cases)
        EXPECT_EQ(glideLength(ornament), samples) << ornament;
}

TEST(Glide, EasesInAndOutBetweenTheIncrements)
{
    bool active = true;
    float progress = 0.0f;
    EXPECT_NEAR(Glide::step(active, progress, 0.25f, 1.0, 2.0), 1.0 + 2 * 0.25 * 0.25, 1e-9);
    EXPECT_NEAR(Glide::step(active, progress, 0.25f, 1.0, 2.0), 1.5, 1e-9);
    EXPECT_NEAR(Glide::step(active, progress, 0.25f, 1.0, 2.0), 1.0 + (1 - 2 * 0.25 * 0.25), 1e-9);
    EXPECT_EQ(Glide::step(active, progress, 0.25f, 1.0, 2.0), 2.0);
    EXPECT_FALSE(active);
    EXPECT_EQ(progress, 1.0f);
}

TEST(Glide, OnlyNewDifferentNotesAboveFivePercentGlide)
{
    struct Case
    {
        float ornament;
        std::vector<int> notes;
        bool lastGlides;
    };
    const Case cases[] = {
        {60.0f, {64}, false},     // first note after prepare
        {60.0f, {64, 64}, false}, // repeated note
        {5.0f, {60, 64}, false},  // exactly at the threshold
        {5.1f, {60, 64}, true},   {60.0f, {60, 64}, true},
    };
    for (const auto& c : cases)
    {
        Engine engine;
        engine.set("ornament", c.ornament);
        for (int note : c.notes)
            engine.run(0, Engine::notesOn({note}));
        const auto& voice = engine.voices()[c.notes.size() - 1];
        EXPECT_EQ(voice.ornamentActive, c.lastGlides) << c.ornament << " " << c.notes.size();
        if (c.lastGlides)
        {
            EXPECT_EQ(voice.ornamentFromNote, c.notes[0]);
        }
    }
}

TEST(Glide, FromTheLastNoteStruckEvenAfterItWasReleased)
{
    Engine engine;
    engine.run(64, Engine::notesOn({67}));
    engine.run(64, Engine::events({Msg::noteOff(1, 67)}));
    engine.run(20000);
    engine.run(0, Engine::notesOn({72}));
    EXPECT_TRUE(engine.voices()[1].ornamentActive || engine.voices()[0].ornamentActive);
    EXPECT_EQ(ProcessorProbe::lastNote(engine.processor), 72);
}

TEST(Glide, BothEndsAreComputedOnTheNewNotesRecording)
{
    Engine engine;
    engine.set("instrument", CloisterProcessor::guitar);
    engine.run(0, Engine::notesOn({60}));
    engine.run(0, Engine::notesOn({75}));
    const auto& voice = engine.voices()[1];
    ASSERT_EQ(voice.sample->rootNote, 75);
    EXPECT_EQ(voice.targetIncrement, 1.0);
    EXPECT_NEAR(voice.currentIncrement, std::pow(2.0, (60 - 75) / 12.0), 1e-12);
}

TEST(Drift, OffAtOnePercentOnJustAbove)
{
    float phase = 1.0f;
    EXPECT_EQ(Drift::semitones(phase, 5.0f, 1.0f / 100.0f, 44100.0f), 0.0f);
    EXPECT_EQ(phase, 1.0f);
    EXPECT_NE(Drift::semitones(phase, 5.0f, 1.1f / 100.0f, 44100.0f), 0.0f);
}

TEST(Drift, DefaultStaysWithinItsDepth)
{
    juce::Random random(3);
    for (int note = 0; note < 50; ++note)
    {
        float phase = random.nextFloat() * twoPi;
        const float rate = 3.0f + 4.0f * random.nextFloat();
        for (int i = 0; i < 44100; ++i)
            ASSERT_LE(std::abs(Drift::semitones(phase, rate, 0.25f, 44100.0f)), 0.0375f);
    }
}

TEST(PitchFactor, IsExactlyOneWithoutBendAndTwoToTheSemitonesOverTwelve)
{
    EXPECT_EQ(pitchFactor(0.0f, 0.0f), 1.0);
    EXPECT_EQ(pitchFactor(0.0f, -0.0f), 1.0);
    EXPECT_DOUBLE_EQ(pitchFactor(1.0f, 0.0f), std::pow(2.0, 1.0 / 12.0));
    EXPECT_DOUBLE_EQ(pitchFactor(0.5f, -0.25f), std::pow(2.0, 0.25 / 12.0));
}

TEST(Chant, CoefficientsAt44k)
{
    const auto c = Chant::coefficientsFor(44100.0f);
    const float smoothing[] = {0.994301f, 0.991451f, 0.988602f};
    const float low[] = {0.996348f, 0.989867f, 0.937232f};
    const float high[] = {0.993511f, 0.98542f, 0.921476f};
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_NEAR(c.smoothing[k], smoothing[k], 1e-6);
        EXPECT_NEAR(c.lowWeights[k], low[k], 1e-6);
        EXPECT_NEAR(c.highWeights[k], high[k], 1e-6);
    }
    EXPECT_EQ(Chant::coefficientsFor(100.0f).smoothing[0], 0.0f);
}

// The first sample of a CHANT note, worked out from the formulas with the same random draws.
TEST(Chant, FirstSampleUsesTheRegistersWeights)
{
    for (int note : {59, 60})
    {
        Engine engine(44100.0, 42);
        engine.plain();
        engine.set("instrument", CloisterProcessor::chant);
        const auto out = engine.run(1, Engine::notesOn({note}, 127));

        juce::Random random(42);
        random.nextBool();
        random.nextFloat();
        random.nextFloat();
        const double driftPhase = random.nextFloat() * 6.2831855f;
        const double noise = random.nextFloat();
        const double pi2 = 2.0 * M_PI;
        const double f0 = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        const double vibrato = std::sin(driftPhase * (0.1 * driftPhase + 5.5) * pi2 * 0.1);
        const double phase = f0 * (1.0 + 0.003 * vibrato) / 44100.0;
        // The ramp less its mean over a period, the integral of (2p - 1) e^(-3p) from 0 to 1.
        const double rampMean = -(1.0 + 5.0 * std::exp(-3.0)) / 9.0;
        const double x = (2 * phase - 1) * std::exp(-3 * phase) - rampMean + 0.03 * (2 * noise - 1);
        const double freqs[2][3] = {{600, 1000, 2500}, {800, 1200, 2800}};
        const double smootherHz[3] = {40, 60, 80};
        const double branchWeights[3] = {0.5, 0.3, 0.2};
        double value = 0.0;
        for (int k = 0; k < 3; ++k)
        {
            const double a = 1.0 - pi2 * smootherHz[k] / 44100.0;
            const double c = std::cos(pi2 * freqs[note >= 60][k] / 44100.0);
            value += branchWeights[k] * (x + c * (1.0 - a) * x);
        }
        value *= 0.7;
        const double mix = value * (1.0 / 441.0);
        EXPECT_NEAR(out.getSample(0, 0), std::tanh(1.04 * mix) * 0.92, 1e-6) << note;
    }
}

TEST(Chant, AVoiceCarriesNoDcOffset)
{
    // 100 Hz at 44.1 kHz: periods of exactly 441 samples, without vibrato. A second to settle, then
    // the mean over the next second: the ramp's mean over a period, (1 + 5e^-3) / 9, weighed by
    // the branches, was an offset of about -0.19 before it was taken out. What remains is the
    // sampled ramp's difference from its integral, about a thousandth, and the noise.
    const auto c = Chant::coefficientsFor(44100.0f);
    for (const bool highRegister : {false, true})
    {
        float phase = 0.0f, smooth1 = 0.0f, smooth2 = 0.0f, smooth3 = 0.0f;
        juce::Random random(3);
        double sum = 0.0;
        for (int i = 0; i < 2 * 44100; ++i)
        {
            const float value = Chant::render(phase, smooth1, smooth2, smooth3, 0.0f, 100.0f, 0.0f,
                                              random.nextFloat(), highRegister, c, 44100.0f);
            sum += i >= 44100 ? value : 0.0;
        }
        EXPECT_NEAR(sum / 44100.0, 0.0, 0.005) << (highRegister ? "high" : "low");
    }
}

TEST(Chant, TwoNotesStruckTogetherDiffer)
{
    Engine engine;
    engine.set("instrument", CloisterProcessor::chant);
    engine.run(256, Engine::notesOn({60, 60}));
    const auto& a = engine.voices()[0];
    const auto& b = engine.voices()[1];
    EXPECT_NE(a.driftPhase, b.driftPhase);
    EXPECT_NE(a.chantSmooth1, b.chantSmooth1);
}

TEST(SynthesisedNotes, StartAtTheirOwnPitchWhateverTheOrnament)
{
    const float ownStep = 440.0f * std::exp2(3.0f / 12.0f) / 44100.0f; // note 72 for one sample
    for (int instrument : {CloisterProcessor::chant, CloisterProcessor::rhodes})
    {
        Engine engine(44100.0, 5);
        engine.plain();
        engine.set("ornament", 100.0f);
        engine.set("instrument", static_cast<float>(instrument));
        engine.run(0, Engine::notesOn({48}));
        engine.run(1, Engine::notesOn({72}));
        const auto& voice = engine.voices()[1];
        EXPECT_TRUE(voice.ornamentActive);
        if (instrument == CloisterProcessor::rhodes)
        {
            juce::Random random(5);
            for (int draw = 0; draw < 4; ++draw)
                random.nextFloat();
            random.nextBool();
            const float startPhase = random.nextFloat() * 0.1f;
            EXPECT_NEAR(voice.rhodesModPhase, startPhase + ownStep, 1e-6);
        }
        else
        {
            // CHANT's own vibrato may detune its start by at most 0.3 %.
            EXPECT_NEAR(voice.chantPhase, ownStep, ownStep * 0.004);
        }
    }
}

TEST(Rhodes, RegisterFactorPerNote)
{
    const std::pair<int, float> cases[] = {{0, 0.5f},  {30, 0.5f},  {60, 0.5f}, {61, 0.525f},
                                           {80, 1.0f}, {120, 2.0f}, {127, 2.0f}};
    for (const auto& [note, k] : cases)
        EXPECT_FLOAT_EQ(Rhodes::registerFactor(note), k) << note;
}

TEST(Rhodes, FirstSampleDecaysTheIndexOnceAndStartsNearFiveAndAHalf)
{
    for (int note : {40, 80, 125})
    {
        const double k = std::clamp((note - 40) / 40.0, 0.5, 2.0);
        float carrier = 0.0f, mod = 0.0f, depth = 1.0f;
        const float frequency = 440.0f * std::exp2((note - 69) / 12.0f);
        Rhodes::render(carrier, mod, depth, 1.0f, frequency, Rhodes::decayFactor(note, 44100.0f), 1.0f,
                       44100.0f);
        EXPECT_NEAR(depth, 1.0 - (8 * k + 3) / 44100.0, 1e-6) << note;
        EXPECT_NEAR((4.0 * 1.0 + 1.5) * depth, 5.5, 0.01) << note;
    }
}

TEST(Rhodes, OneSampleFollowsTheFrequencyModulation)
{
    const float frequency = 261.6256f, velocity = 0.8f, decay = Rhodes::decayFactor(60, 44100.0f);
    float carrier = 0.25f, mod = 0.05f, depth = 1.0f;
    const float out = Rhodes::render(carrier, mod, depth, velocity, frequency, decay, 0.9f, 44100.0f);

    const double pi2 = 2.0 * M_PI;
    const double inc = frequency / 44100.0;
    const double index = (4 * 0.8 + 1.5) * (1.0 - 7.0 / 44100.0);
    const double modPhase = 0.05 + inc;
    const double m = std::sin(pi2 * modPhase) + 0.15 * std::sin(7 * modPhase * pi2);
    const double p = 0.25 + inc + index * m * inc;
    EXPECT_NEAR(carrier, p, 1e-6);
    EXPECT_NEAR(out, (std::sin(pi2 * p) + 0.08 * std::sin(2 * p * pi2)) * 0.7 * 0.9, 1e-5);
}

TEST(Rhodes, NegativeInstantaneousFrequencyWrapsBackIntoTheCycle)
{
    float carrier = 0.001f, mod = 0.7f, depth = 1.0f;
    for (int i = 0; i < 2000; ++i)
    {
        Rhodes::render(carrier, mod, depth, 1.0f, 2000.0f, 1.0f, 1.0f, 44100.0f);
        ASSERT_GE(carrier, 0.0f);
        ASSERT_LT(carrier, 1.0f);
    }
}

TEST(SynthesisedNotes, ASampledNoteReleasingAfterASwitchIsSynthesisedAtItsOwnNote)
{
    Engine engine;
    engine.plain();
    engine.set("instrument", CloisterProcessor::recorder);
    engine.run(512, Engine::notesOn({76}));
    engine.set("instrument", CloisterProcessor::chant);
    const auto out = engine.run(256);
    const auto& voice = engine.voices()[0];
    EXPECT_TRUE(voice.releasing);
    EXPECT_NE(voice.sample, nullptr);
    EXPECT_GT(voice.chantPhase, 0.0f);
    EXPECT_GT(out.getMagnitude(0, 256), 0.0f);
}
