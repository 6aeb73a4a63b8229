/*
 * Checks the processor's real-time behaviour through the Engine harness: that processBlock
 * allocates no memory under heavy MIDI, and that an on-screen keyboard state can be attached and
 * detached while blocks run. allocationCounter brackets a single processBlock call, so building
 * the MIDI and pressing keys happen outside the count. setKeyboardState links a
 * juce::MidiKeyboardState to the processor, and each test detaches it with nullptr before the
 * state is destroyed.
 */
#include "AllocationCounter.h"
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Msg = juce::MidiMessage;

namespace
{
// A busy block: notes on and off, wheel, controllers and pedals, and some noise the engine ignores.
juce::MidiBuffer stormFor(juce::Random& random, int numSamples)
{
    juce::MidiBuffer midi;
    // Reserves room up front so adding 300 events doesn't keep regrowing the buffer.
    midi.ensureSize(32 * 1024);
    for (int e = 0; e < 300; ++e)
    {
        const int position = random.nextInt(numSamples);
        const int note = random.nextInt(128);
        // Seven choices; the default branch takes only value 6 and adds a channel-1 note-on at a
        // fixed velocity.
        switch (random.nextInt(7))
        {
            case 0:
                midi.addEvent(Msg::noteOn(1 + random.nextInt(16), note, (juce::uint8)random.nextInt(128)),
                              position);
                break;
            case 1:
                midi.addEvent(Msg::noteOff(1 + random.nextInt(16), note), position);
                break;
            case 2:
                midi.addEvent(Msg::controllerEvent(1, 1, random.nextInt(128)), position);
                break;
            case 3:
                // Controllers 120 and 123 are the MIDI all-sound-off and all-notes-off messages.
                midi.addEvent(Msg::controllerEvent(1, random.nextBool() ? 120 : 123, 0), position);
                break;
            case 4:
                midi.addEvent(Msg::pitchWheel(1, random.nextInt(16384)), position);
                break;
            case 5:
            {
                // Breath, volume, expression, sustain and sostenuto pedals and
                // reset-all-controllers, sent on any of the 16 channels.
                const int controllers[] = {2, 7, 11, 64, 66, 121};
                midi.addEvent(Msg::controllerEvent(1 + random.nextInt(16), controllers[random.nextInt(6)],
                                                   random.nextInt(128)),
                              position);
                break;
            }
            default:
                midi.addEvent(Msg::noteOn(1, note, 0.9f), position);
                break;
        }
    }
    return midi;
}
} // namespace

TEST(RealTime, ProcessingAllocatesNothingForAnyInstrumentOrStorm)
{
    Engine engine;
    engine.set("droneOn", 1.0f);
    juce::MidiKeyboardState keyboard;
    engine.processor.setKeyboardState(&keyboard);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::Random random(99);

    // The first block may let JUCE settle; from the second on nothing may allocate.
    juce::MidiBuffer none;
    // The same 2×512 buffer is reused for every block.
    engine.processor.processBlock(buffer, none);

    for (int instrument = 0; instrument < CloisterProcessor::numInstruments; ++instrument)
    {
        engine.set("instrument", static_cast<float>(instrument));
        for (int block = 0; block < 40; ++block)
        {
            // Half the blocks with the pedals and gains acting, switching mode as a user might.
            engine.processor.controllers.set(block % 20 < 10 ? ControllerMode::expressive
                                                             : ControllerMode::design);
            {
                auto midi = stormFor(random, 512);
                // Key presses queue in the keyboard state and reach the processor inside the
                // counted processBlock call.
                keyboard.noteOn(1, 60 + block % 12, 0.7f);
                keyboard.noteOff(1, 60 + (block + 5) % 12, 0.0f);
                allocationCounter::start();
                engine.processor.processBlock(buffer, midi);
                EXPECT_EQ(allocationCounter::stop(), 0u) << "instrument " << instrument << " block " << block;
            }
        }
    }
    // keyboard was declared after engine and is destroyed first, so it must be detached before
    // that.
    engine.processor.setKeyboardState(nullptr);
}

TEST(RealTime, KeyboardStateCanComeAndGoWhileBlocksRun)
{
    Engine engine;
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 64);
            while (!stop.load())
            {
                juce::MidiBuffer midi;
                engine.processor.processBlock(buffer, midi);
                ++blocks;
            }
        });

    // Keep swapping until the audio thread has run plenty of blocks, however the threads are scheduled.
    for (int i = 0; i < 5000 || blocks.load() < 500; ++i)
    {
        // Each pass attaches a new state, presses and releases a key, detaches it, and frees it
        // when the pass ends, while the audio thread may be in the middle of a block.
        auto keyboard = std::make_unique<juce::MidiKeyboardState>();
        engine.processor.setKeyboardState(keyboard.get());
        keyboard->noteOn(1, 60 + i % 24, 0.8f);
        keyboard->noteOff(1, 60 + i % 24, 0.0f);
        engine.processor.setKeyboardState(nullptr);
        // Destroying the state right after detaching is exactly what the editor does.
    }
    stop = true;
    audio.join();
    // The test passes if nothing crashes and at least 500 blocks ran alongside the swaps.
    EXPECT_GE(blocks.load(), 500);
}

TEST(RealTime, OnScreenKeysPlayOnlyWhileAttached)
{
    Engine engine;
    juce::MidiKeyboardState keyboard;
    engine.processor.setKeyboardState(&keyboard);
    keyboard.noteOn(1, 67, 0.8f);
    engine.run(64);
    // A key pressed on the attached keyboard before the block reaches the processor as a note and
    // starts the first voice.
    EXPECT_TRUE(engine.voices()[0].active);
    EXPECT_EQ(engine.voices()[0].note, 67);

    // Host notes light the on-screen keys while attached.
    engine.run(64, Engine::notesOn({72}));
    // Notes from the host's MIDI buffer are written back into the attached keyboard state.
    EXPECT_TRUE(keyboard.isNoteOn(1, 72));

    engine.processor.setKeyboardState(nullptr);
    keyboard.noteOn(1, 74, 0.8f);
    engine.run(64);
    // After detaching, presses on the old keyboard no longer reach the processor, so the voice
    // checked here stays idle.
    EXPECT_FALSE(engine.voices()[2].active);
}
