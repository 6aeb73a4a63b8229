#include "AllocationCounter.h"
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Any MIDI a host or a broken device may send: every status byte, running notes on all channels,
// the controllers the engine acts on, zero velocities, system messages and the odd sysex.
void addRandomEvents(juce::MidiBuffer& midi, juce::Random& random, int numSamples, int numEvents)
{
    const int lastPosition = std::max(numSamples - 1, 0);
    for (int e = 0; e < numEvents; ++e)
    {
        const int position = random.nextInt(lastPosition + 1);
        juce::uint8 bytes[8];
        switch (random.nextInt(8))
        {
            case 0: // sysex
            {
                const int length = 3 + random.nextInt(5);
                bytes[0] = 0xf0;
                for (int b = 1; b < length - 1; ++b)
                    bytes[b] = static_cast<juce::uint8>(random.nextInt(128));
                bytes[length - 1] = 0xf7;
                midi.addEvent(bytes, length, position);
                break;
            }
            case 1: // the controllers the engine knows
            {
                const int controllers[] = {1, 1, 1, 120, 123, 2, 7, 11, 64, 66, 121};
                bytes[0] = static_cast<juce::uint8>(0xb0 | random.nextInt(16));
                bytes[1] = static_cast<juce::uint8>(controllers[random.nextInt(11)]);
                bytes[2] = static_cast<juce::uint8>(random.nextInt(128));
                midi.addEvent(bytes, 3, position);
                break;
            }
            default: // any status byte with random data
            {
                bytes[0] = static_cast<juce::uint8>(0x80 + random.nextInt(128));
                bytes[1] = static_cast<juce::uint8>(random.nextInt(128));
                bytes[2] = static_cast<juce::uint8>(random.nextInt(4) == 0 ? 0 : random.nextInt(128));
                const int length = juce::MidiMessage::getMessageLengthFromFirstByte(bytes[0]);
                midi.addEvent(bytes, std::max(length, 1), position);
                break;
            }
        }
    }
}

void setRandomParameters(CloisterProcessor& processor, juce::Random& random)
{
    for (auto* parameter : processor.getParameters())
        if (random.nextInt(3) == 0)
            parameter->setValueNotifyingHost(random.nextFloat());
}

// Without the reverb the output stage keeps every sample within ±0.92. The reverb passes the dry
// signal at a gain of at most 1 and adds three times a wet path of eight combs (feedback at most
// 0.98, input gain 0.015 on the sum of both channels) through four allpasses (gain at most 3 each).
constexpr float dryBound = 0.92f;
constexpr float reverbBound = dryBound * (1.0f + 3.0f * 8.0f * (2.0f * 0.015f / (1.0f - 0.98f)) * 81.0f);
} // namespace

TEST(Stress, RandomMidiAndAutomationStayFiniteBoundedAndAllocationFree)
{
    const double sampleRates[] = {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0};
    const int blockSizes[] = {0, 1, 7, 64, 127, 256, 511, 1000, 2048, 4096};

    for (juce::int64 seed : {1, 2, 3})
    {
        juce::Random random(seed);
        CloisterProcessor processor;
        processor.seedRandom(seed);
        // The pedals and gains act for one seed in two.
        processor.controllers.set(seed % 2 == 0 ? ControllerMode::expressive : ControllerMode::design);
        juce::MidiKeyboardState keyboard;

        for (double sampleRate : sampleRates)
        {
            processor.prepareToPlay(sampleRate, 4096);
            const int channels = 1 + random.nextInt(4);
            const bool withKeyboard = random.nextBool();
            processor.setKeyboardState(withKeyboard ? &keyboard : nullptr);
            juce::AudioBuffer<float> buffer(channels, 4096);
            juce::MidiBuffer midi;
            midi.ensureSize(64 * 1024);

            for (int block = 0; block < 30; ++block)
            {
                const int numSamples = blockSizes[random.nextInt(10)];
                buffer.setSize(channels, numSamples, false, false, true);
                midi.clear();
                addRandomEvents(midi, random, numSamples, block % 10 == 9 ? 3000 : random.nextInt(60));
                setRandomParameters(processor, random);
                if (withKeyboard)
                    keyboard.noteOn(1 + random.nextInt(16), random.nextInt(128), random.nextFloat());

                allocationCounter::start();
                processor.processBlock(buffer, midi);
                const auto allocations = allocationCounter::stop();
                // The first block after a new rate may let JUCE settle; none after it may allocate.
                ASSERT_TRUE(block == 0 || allocations == 0u) << allocations << " allocations, seed " << seed
                                                             << " rate " << sampleRate << " block " << block;

                const float bound = channels <= 2 ? reverbBound : dryBound;
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < numSamples; ++i)
                    {
                        const float x = buffer.getSample(ch, i);
                        ASSERT_TRUE(std::isfinite(x)) << "seed " << seed << " block " << block;
                        ASSERT_LE(std::abs(x), bound);
                    }
            }
            processor.setKeyboardState(nullptr);
        }
    }
}

TEST(Stress, LongSilenceLeavesNoDenormals)
{
    for (int instrument : {CloisterProcessor::harp, CloisterProcessor::chant, CloisterProcessor::rhodes})
    {
        Engine engine;
        engine.set("instrument", static_cast<float>(instrument));
        engine.set("reverbSize", 100.0f);
        engine.set("release", 0.01f);
        engine.run(4096, Engine::notesOn({40, 60, 80}), 2);
        engine.run(512, Engine::events({juce::MidiMessage::allNotesOff(1)}), 2);
        for (int block = 0; block < 2000; ++block) // about 23 s of silence
        {
            const auto out = engine.run(512, {}, 2);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_NE(std::fpclassify(out.getSample(ch, i)), FP_SUBNORMAL)
                        << instrument << " " << block;
        }
        EXPECT_NE(std::fpclassify(ProcessorProbe::toneState(engine.processor)), FP_SUBNORMAL);
    }
}
