#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The mix that produced a dry output sample at full brightness, with the gate open.
double mixBehind(float out, double drive)
{
    return std::atanh(out / 0.92) / drive;
}

const CloisterProcessor::SampleNote& recordingFor(Engine& engine, int instrument, int note)
{
    const auto& set = ProcessorProbe::set(engine.processor, instrument);
    return *chooseSample(set, note, 44100.0).sample;
}
} // namespace

TEST(SampledOutput, RootNotePlaysTheRecordingShapedByEnvelopeAndVelocity)
{
    Engine engine;
    engine.plain();
    const auto& recording = recordingFor(engine, CloisterProcessor::bagpipes, 69);
    ASSERT_EQ(recording.rootNote, 69);

    const auto out = engine.run(2048, Engine::notesOn({69}, 100));
    const float velocity = 100.0f / 127.0f;
    const float attackStep = 1.0f / (0.01f * 44100.0f);
    float envelope = 0.0f, tone = 0.0f;
    for (int i = 0; i < 2048; ++i)
    {
        envelope = std::min(envelope + attackStep, 1.0f);
        const float mix = recording.buffer.getSample(0, i) * envelope * velocity;
        tone = tone + (mix - tone) * 1.0f;
        const double expected = std::tanh(1.04 * tone) * 0.92;
        ASSERT_NEAR(out.getSample(0, i), expected, 2e-6) << i;
        ASSERT_EQ(out.getSample(1, i), out.getSample(0, i));
        ASSERT_EQ(out.getSample(2, i), out.getSample(0, i));
    }
}

TEST(SampledOutput, At48kTheRootNoteAdvancesByTheRateRatio)
{
    Engine engine(48000.0);
    engine.plain();
    engine.run(1000, Engine::notesOn({69}));
    double expected = 0.0;
    for (int i = 0; i < 1000; ++i)
        expected += 44100.0 / 48000.0;
    EXPECT_NEAR(engine.voices()[0].position, expected, 1e-9);
    EXPECT_NEAR(engine.voices()[0].targetIncrement, 0.91875, 1e-12);
}

TEST(SampledOutput, AHeldNoteLoopsItsLastThirtyPercentForever)
{
    Engine engine;
    engine.plain();
    engine.set("instrument", CloisterProcessor::organ);
    const auto& recording = recordingFor(engine, CloisterProcessor::organ, 60);
    const int length = recording.buffer.getNumSamples();
    engine.run(0, Engine::notesOn({60}));
    for (int block = 0; block < (3 * length) / 4096; ++block)
        engine.run(4096);
    const double position = engine.voices()[0].position;
    EXPECT_GE(position, 7 * length / 10);
    EXPECT_LT(position, length);
    EXPECT_TRUE(engine.voices()[0].active);
}

TEST(SampledOutput, VoicesAreDividedByTheSquareRootOfTheirCount)
{
    auto mixAt = [](int voices)
    {
        Engine engine;
        engine.plain();
        juce::MidiBuffer midi;
        for (int v = 0; v < voices; ++v)
            midi.addEvent(juce::MidiMessage::noteOn(1, 69, 0.5f), 0);
        const auto out = engine.run(600, midi);
        return mixBehind(out.getSample(0, 599), 1.04);
    };
    const double one = mixAt(1);
    ASSERT_GT(std::abs(one), 1e-3);
    for (int voices : {2, 4, 16})
        EXPECT_NEAR(mixAt(voices) / one, voices / std::sqrt(static_cast<double>(voices)), 1e-4) << voices;
}

TEST(OutputStage, EveryChannelCarriesTheSameDrySignalAndOnlyMonoAndStereoGetReverb)
{
    auto render = [](int channels)
    {
        Engine engine;
        engine.run(0, Engine::notesOn({60, 67}));
        return engine.run(4096, {}, channels);
    };
    const auto dry = render(4);
    for (int ch = 1; ch < 4; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ(dry.getSample(ch, i), dry.getSample(0, i));

    const auto mono = render(1), stereo = render(2);
    bool monoDiffers = false, stereoDiffers = false;
    for (int i = 0; i < 4096; ++i)
    {
        monoDiffers = monoDiffers || std::abs(mono.getSample(0, i) - dry.getSample(0, i)) > 1e-6f;
        stereoDiffers = stereoDiffers || std::abs(stereo.getSample(0, i) - dry.getSample(0, i)) > 1e-6f;
    }
    EXPECT_TRUE(monoDiffers);
    EXPECT_TRUE(stereoDiffers);
}

TEST(OutputStage, InputAudioNeverReachesTheOutput)
{
    Engine engine;
    for (int channels : {1, 2, 3})
    {
        juce::AudioBuffer<float> buffer(channels, 256);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), 0.5f, 256);
        juce::MidiBuffer midi;
        engine.processor.processBlock(buffer, midi);
        EXPECT_EQ(buffer.getMagnitude(0, 256), 0.0f) << channels;
    }
}

TEST(OutputStage, ReverbFollowsSizeAndMix)
{
    Engine engine;
    engine.run(16);
    const auto& defaults = ProcessorProbe::reverbParams(engine.processor);
    EXPECT_FLOAT_EQ(defaults.roomSize, 0.5f);
    EXPECT_FLOAT_EQ(defaults.damping, 0.5f);
    EXPECT_FLOAT_EQ(defaults.wetLevel, 0.3f);
    EXPECT_FLOAT_EQ(defaults.dryLevel, 0.85f);
    EXPECT_FLOAT_EQ(defaults.width, 1.0f);
    EXPECT_FLOAT_EQ(defaults.freezeMode, 0.0f);

    const std::pair<float, float> mixToLevels[] = {{0.0f, 1.0f}, {100.0f, 0.5f}};
    for (const auto& [mix, dry] : mixToLevels)
    {
        engine.set("reverbMix", mix);
        engine.set("reverbSize", 20.0f);
        engine.run(16);
        const auto& p = ProcessorProbe::reverbParams(engine.processor);
        EXPECT_FLOAT_EQ(p.wetLevel, mix / 100.0f);
        EXPECT_FLOAT_EQ(p.dryLevel, dry);
        EXPECT_FLOAT_EQ(p.roomSize, 0.2f);
    }
}

// The reverb's dry path passes the output stage at the stored dry level: unity at a mix of 0, 0.85 at
// the default mix. Each case renders the same notes twice, once with three channels (no reverb: the
// output stage alone) and once in stereo through the reverb, and compares them sample by sample over
// frames where the reverb's dry gain has finished its 10 ms glide from JUCE's initial 0.8 and the
// combs, the shortest of which delays by 1116 frames, have not yet sent anything back.
TEST(OutputStage, TheReverbsDryPathCarriesTheOutputStageAtTheStoredDryLevel)
{
    const std::pair<float, float> mixToDryGain[] = {{0.0f, 1.0f}, {30.0f, 0.85f}};
    constexpr int glideEnd = 441, firstEcho = 1116;
    for (const auto& [mix, gain] : mixToDryGain)
    {
        Engine outputStageOnly, throughReverb;
        for (auto* engine : {&outputStageOnly, &throughReverb})
            engine->set("reverbMix", mix);
        const auto chord = Engine::notesOn({48, 60, 64, 67, 72}, 127);
        const auto dry = outputStageOnly.run(firstEcho, chord, 3);
        const auto out = throughReverb.run(firstEcho, chord, 2);
        const float storedGain = ProcessorProbe::reverbParams(throughReverb.processor).dryLevel;
        EXPECT_FLOAT_EQ(storedGain, gain);

        ASSERT_GT(dry.getMagnitude(0, glideEnd, firstEcho - glideEnd), 0.1f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = glideEnd; i < firstEcho; ++i)
                ASSERT_EQ(out.getSample(ch, i), dry.getSample(0, i) * storedGain)
                    << "mix " << mix << ", channel " << ch << ", frame " << i;
    }
}

TEST(OutputStage, JuceIsHandedHalfTheStoredDryLevelAndTheOtherLevelsAsStored)
{
    for (float mix : {0.0f, 30.0f, 100.0f})
    {
        Engine engine;
        engine.set("reverbMix", mix);
        engine.run(16, {}, 2);
        const auto& stored = ProcessorProbe::reverbParams(engine.processor);
        const auto& handed = ProcessorProbe::reverb(engine.processor).getParameters();
        EXPECT_FLOAT_EQ(stored.dryLevel, 1.0f - 0.5f * mix / 100.0f) << mix;
        EXPECT_FLOAT_EQ(handed.dryLevel, stored.dryLevel / 2.0f) << mix;
        EXPECT_EQ(handed.wetLevel, stored.wetLevel) << mix;
        EXPECT_EQ(handed.roomSize, stored.roomSize) << mix;
        EXPECT_EQ(handed.damping, stored.damping) << mix;
        EXPECT_EQ(handed.width, stored.width) << mix;
        EXPECT_EQ(handed.freezeMode, stored.freezeMode) << mix;
    }
}

TEST(OutputStage, VolumeZeroSilencesTheDrySignalWhileTheTailDecays)
{
    Engine engine;
    engine.set("reverbMix", 100.0f);
    engine.run(4096, Engine::notesOn({60, 64}), 2);
    engine.set("volume", 0.0f);
    const auto tail = engine.run(512, {}, 2);
    EXPECT_GT(tail.getMagnitude(0, 512), 0.0f);
    const auto dry = engine.run(512, {}, 3);
    EXPECT_EQ(dry.getMagnitude(0, 512), 0.0f);
}

TEST(OutputStage, FocusModeFollowsTheEditorFlagAndKeepsItsGainAcrossPrepare)
{
    Engine engine;
    engine.set("focusMode", 1.0f);
    engine.processor.editorEngaged.store(false);
    engine.run(1000);
    EXPECT_NEAR(ProcessorProbe::focusGain(engine.processor), std::pow(0.999, 1000), 1e-4);

    engine.processor.prepareToPlay(44100.0, 512);
    EXPECT_NEAR(ProcessorProbe::focusGain(engine.processor), std::pow(0.999, 1000), 1e-4);

    engine.set("focusMode", 0.0f);
    engine.run(1);
    const float reopened = ProcessorProbe::focusGain(engine.processor);
    EXPECT_GT(reopened, static_cast<float>(std::pow(0.999, 1000)));
}
