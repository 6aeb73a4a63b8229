#include "EngineHarness.h"

#include <gtest/gtest.h>

using Msg = juce::MidiMessage;

TEST(Voices, TwentyNoteOnsInOneBlockFillThenStealVoiceZero)
{
    Engine engine;
    juce::MidiBuffer midi;
    for (int note = 1; note <= 20; ++note)
        midi.addEvent(Msg::noteOn(1, 40 + note, 0.8f), note);
    engine.run(64, midi);

    EXPECT_EQ(engine.voices()[0].note, 40 + 20);
    for (int v = 1; v < 16; ++v)
        EXPECT_EQ(engine.voices()[static_cast<size_t>(v)].note, 40 + v + 1) << v;
}

TEST(Voices, WhenAllAreBusyTheQuietestLowestNumberedIsStolen)
{
    Engine engine;
    engine.run(8, Engine::notesOn({60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75}));
    for (int v = 0; v < 16; ++v)
        engine.voices()[static_cast<size_t>(v)].envelope = 0.5f;
    engine.voices()[9].envelope = 0.2f;
    engine.voices()[12].envelope = 0.2f;

    engine.run(0, Engine::notesOn({80}));
    EXPECT_EQ(engine.voices()[9].note, 80);
    EXPECT_EQ(engine.voices()[12].note, 72);
    EXPECT_EQ(engine.voices()[9].envelope, 0.0f);
}

TEST(Voices, VelocityZeroReleasesLikeANoteOff)
{
    Engine engine;
    engine.run(16, Engine::notesOn({60}));
    engine.run(0, Engine::events({Msg::noteOn(1, 60, static_cast<juce::uint8>(0))}));
    EXPECT_TRUE(engine.voices()[0].active);
    EXPECT_TRUE(engine.voices()[0].releasing);
}

TEST(Voices, ARepeatedNoteTakesASecondVoiceAndOneNoteOffReleasesBoth)
{
    Engine engine;
    engine.run(16, Engine::notesOn({60, 60}));
    EXPECT_TRUE(engine.voices()[0].active && engine.voices()[1].active);
    engine.run(0, Engine::events({Msg::noteOff(1, 60)}));
    EXPECT_TRUE(engine.voices()[0].releasing);
    EXPECT_TRUE(engine.voices()[1].releasing);
}

TEST(Voices, NoteOffForAnUnplayedNoteChangesNothing)
{
    Engine engine;
    engine.run(16, Engine::notesOn({60}));
    engine.run(0, Engine::events({Msg::noteOff(5, 61)}));
    EXPECT_FALSE(engine.voices()[0].releasing);
    EXPECT_EQ(ProcessorProbe::lastNote(engine.processor), 60);
}

TEST(Voices, ChannelsAreAllAlike)
{
    Engine engine;
    engine.run(0, Engine::events({Msg::noteOn(3, 60, 0.5f), Msg::noteOn(16, 62, 0.5f)}));
    engine.run(0, Engine::events({Msg::noteOff(9, 60)}));
    EXPECT_TRUE(engine.voices()[0].releasing);
    EXPECT_FALSE(engine.voices()[1].releasing);
}

TEST(Voices, AllNotesOffAndAllSoundOffFreeEveryVoiceWithoutRelease)
{
    for (int controller : {120, 123})
    {
        Engine engine;
        engine.set("reverbMix", 100.0f);
        engine.run(2048, Engine::notesOn({60, 64, 67}), 2);
        engine.run(0, Engine::events({Msg::controllerEvent(1, controller, 0)}), 2);
        for (const auto& voice : engine.voices())
            EXPECT_FALSE(voice.active) << controller;
        // The reverb's tail rings on after the voices are gone.
        EXPECT_GT(engine.run(512, {}, 2).getMagnitude(0, 512), 1e-4f) << controller;
    }
}

TEST(Voices, InstrumentChangeReleasesHeldNotesAndTheSameBlocksNoteUsesTheNewOne)
{
    Engine engine;
    engine.run(64, Engine::notesOn({60, 64}));
    engine.set("instrument", CloisterProcessor::harp);
    engine.run(64, Engine::notesOn({67}));

    EXPECT_EQ(ProcessorProbe::currentInstrument(engine.processor), CloisterProcessor::harp);
    EXPECT_TRUE(engine.voices()[0].releasing);
    EXPECT_TRUE(engine.voices()[1].releasing);
    EXPECT_FALSE(engine.voices()[2].releasing);
    const auto& harpSet = ProcessorProbe::set(engine.processor, CloisterProcessor::harp);
    EXPECT_EQ(engine.voices()[2].sample, chooseSample(harpSet, 67, 44100.0).sample);

    engine.set("instrument", CloisterProcessor::chant);
    engine.run(0, Engine::notesOn({50}));
    EXPECT_EQ(engine.voices()[3].sample, nullptr);
    EXPECT_EQ(engine.voices()[3].targetIncrement, 1.0);
}

TEST(Voices, ZeroSampleBlocksStillHandleTheirMidi)
{
    Engine engine;
    engine.run(0, Engine::events({Msg::noteOn(1, 62, 0.5f), Msg::controllerEvent(1, 1, 64)}));
    EXPECT_TRUE(engine.voices()[0].active);
    EXPECT_EQ(engine.voices()[0].note, 62);
    EXPECT_FLOAT_EQ(ProcessorProbe::modWheel(engine.processor), 64.0f / 127.0f);
}

TEST(Voices, TheLastModWheelValueOfABlockWinsAndStays)
{
    Engine engine;
    engine.run(32, Engine::events({Msg::controllerEvent(1, 1, 20), Msg::controllerEvent(2, 1, 100),
                                   Msg::controllerEvent(1, 1, 7)}));
    EXPECT_EQ(ProcessorProbe::modWheel(engine.processor), 7.0f / 127.0f);
    engine.run(32);
    EXPECT_EQ(ProcessorProbe::modWheel(engine.processor), 7.0f / 127.0f);
}

TEST(Voices, ANoteAtTheEndOfTheBlockSoundsFromItsFirstSample)
{
    Engine engine;
    engine.plain();
    juce::MidiBuffer midi;
    midi.addEvent(Msg::noteOn(1, 69, 1.0f), 63);
    const auto out = engine.run(64, midi);
    float level = 0.0f;
    for (int i = 0; i < 64; ++i)
        level += envelopeSteps(0.01f, 0.3f, 44100.0).attack;
    EXPECT_EQ(engine.voices()[0].envelope, level);
    EXPECT_GT(out.getMagnitude(0, 0, 64), 0.0f);
}

TEST(Voices, PrepareToPlaySilencesAtOnceAndKeepsTheInstrument)
{
    Engine engine;
    engine.set("instrument", CloisterProcessor::organ);
    engine.run(64, Engine::notesOn({60, 72}));
    engine.run(0, Engine::events({Msg::controllerEvent(1, 1, 90)}));
    engine.processor.prepareToPlay(48000.0, 256);

    for (const auto& voice : engine.voices())
        EXPECT_FALSE(voice.active);
    EXPECT_EQ(ProcessorProbe::lastNote(engine.processor), -1);
    EXPECT_EQ(ProcessorProbe::modWheel(engine.processor), 0.0f);
    EXPECT_EQ(ProcessorProbe::currentInstrument(engine.processor), CloisterProcessor::organ);
    EXPECT_EQ(ProcessorProbe::toneState(engine.processor), 0.0f);
}

TEST(Voices, IgnoredMessagesChangeNothing)
{
    Engine engine;
    engine.run(0, Engine::notesOn({60}));
    engine.run(0, Engine::events({Msg::pitchWheel(1, 0), Msg::controllerEvent(1, 64, 127),
                                  Msg::programChange(1, 5), Msg::aftertouchChange(1, 60, 100),
                                  Msg::channelPressureChange(1, 90), Msg::midiClock()}));
    EXPECT_TRUE(engine.voices()[0].active);
    EXPECT_FALSE(engine.voices()[0].releasing);
    EXPECT_FALSE(engine.voices()[1].active);
    EXPECT_EQ(ProcessorProbe::modWheel(engine.processor), 0.0f);
}

TEST(Voices, NoteOnDrawsItsRandomnessInOrder)
{
    Engine engine(44100.0, 1234);
    engine.run(0, Engine::notesOn({60}));

    juce::Random reference(1234);
    const int interval = reference.nextBool() ? 1 : 2;
    const float modPhase = reference.nextFloat() * 0.1f;
    const float driftRate = reference.nextFloat() * 4.0f + 3.0f;
    const float driftPhase = reference.nextFloat() * 6.2831855f;

    const auto& voice = engine.voices()[0];
    EXPECT_EQ(voice.trillInterval, interval);
    EXPECT_EQ(voice.rhodesModPhase, modPhase);
    EXPECT_EQ(voice.driftRate, driftRate);
    EXPECT_EQ(voice.driftPhase, driftPhase);
}

TEST(Voices, SameSeedSameSoundDifferentSeedDifferentSound)
{
    auto render = [](juce::int64 seed)
    {
        Engine engine(44100.0, seed);
        engine.set("instrument", CloisterProcessor::chant);
        engine.run(0, Engine::notesOn({48, 60, 67}));
        return engine.run(4096, {}, 2);
    };
    const auto a = render(7), b = render(7), c = render(8);
    bool sameAsB = true, sameAsC = true;
    for (int i = 0; i < 4096; ++i)
    {
        sameAsB = sameAsB && juce::exactlyEqual(a.getSample(0, i), b.getSample(0, i));
        sameAsC = sameAsC && juce::exactlyEqual(a.getSample(0, i), c.getSample(0, i));
    }
    EXPECT_TRUE(sameAsB);
    EXPECT_FALSE(sameAsC);
}

TEST(Voices, ASynthesisedNoteReleasingAfterASwitchToSamplesEndsSilentlyAndFreesItsVoice)
{
    Engine engine;
    engine.plain();
    engine.set("instrument", CloisterProcessor::chant);
    engine.run(441, Engine::notesOn({60}));
    engine.set("instrument", CloisterProcessor::recorder);
    const auto out = engine.run(512);
    EXPECT_TRUE(engine.voices()[0].active);
    EXPECT_TRUE(engine.voices()[0].releasing);
    EXPECT_EQ(out.getMagnitude(0, 512), 0.0f);

    // It ends with its release time (0.3 s at the default) instead of holding the voice forever.
    engine.run(13232 - 512);
    EXPECT_FALSE(engine.voices()[0].active);
}
