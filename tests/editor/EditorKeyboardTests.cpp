/*
 * Checks how the on-screen keyboard and the processor share one keyboard state. The processor
 * holds that state only while an editor exists. A note set on it is both drawn on the keyboard and
 * heard in the next block, and host MIDI still sounds with no editor. Editors can also come and go
 * while blocks keep running. ProcessorProbe reads the state the processor holds, and key presses
 * are imitated by calling noteOn on that state directly.
 */
#include "../EngineHarness.h"
#include "EditorTestSupport.h"

#include <atomic>
#include <thread>

using namespace editor_test;

namespace
{
// Processes one stereo block of 512 samples from silence and returns its peak, so anything above
// zero means the processor made sound.
float peakOfNextBlock(CloisterProcessor& processor, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    processor.processBlock(buffer, midi);
    return buffer.getMagnitude(0, 0, buffer.getNumSamples());
}

} // namespace

TEST(EditorKeyboard, OnScreenKeyboardShowsTheStateTheProcessorPlays)
{
    OpenEditor open;
    // Without prepareToPlay, the blocks processed below would have no sample rate or block size to
    // run at.
    open.processor.prepareToPlay(44100.0, 512);
    // The keyboard is added only once KEYS is toggled on.
    click(toggleNamed(*open.editor, "KEYS"));
    auto& keyboard = onlyChildOfType<juce::MidiKeyboardComponent>(*open.editor);
    auto* keyboardState = ProcessorProbe::keyboardState(open.processor);
    ASSERT_NE(keyboardState, nullptr);

    const auto before = Rendering(keyboard).image;
    EXPECT_EQ(peakOfNextBlock(open.processor), 0.0f);

    // Middle C: what a press on the on-screen key does to its state.
    keyboardState->noteOn(1, 60, 0.8f);
    EXPECT_FALSE(samePixels(before, Rendering(keyboard).image)) << "the key is drawn down";
    EXPECT_GT(peakOfNextBlock(open.processor), 0.0f) << "and sounds";
    // Releasing the key leaves no note held when the editor is destroyed.
    keyboardState->noteOff(1, 60, 0.0f);
}

TEST(EditorKeyboard, ProcessorHoldsTheKeyboardOnlyWhileAnEditorExists)
{
    CloisterProcessor processor;
    processor.prepareToPlay(44100.0, 512);
    EXPECT_EQ(ProcessorProbe::keyboardState(processor), nullptr);

    // A second round shows the state can be attached again after a detach, and uses a different
    // note (61) so it is a fresh note-on.
    for (int round = 0; round < 2; ++round)
    {
        auto editor = std::make_unique<CloisterEditor>(processor);
        EXPECT_NE(ProcessorProbe::keyboardState(processor), nullptr);
        editor.reset();
        EXPECT_EQ(ProcessorProbe::keyboardState(processor), nullptr);

        // Host MIDI keeps playing with no editor.
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 60 + round, 0.8f), 0);
        EXPECT_GT(peakOfNextBlock(processor, midi), 0.0f);
    }
}

TEST(EditorKeyboard, OpeningAndClosingEditorsWhileBlocksRunIsSafe)
{
    CloisterProcessor processor;
    processor.prepareToPlay(44100.0, 256);
    // Every block starts a note at sample 0 and stops another at sample 100, both cycling through
    // notes 48 to 71, so the engine is busy whenever an editor attaches or detaches.
    RunningAudio audio(processor,
                       [](juce::MidiBuffer& midi, int block)
                       {
                           midi.addEvent(juce::MidiMessage::noteOn(1, 48 + block % 24, 0.5f), 0);
                           midi.addEvent(juce::MidiMessage::noteOff(1, 48 + (block + 12) % 24), 100);
                       });

    // Each editor lives across at least two blocks, so attach and detach both meet a running block.
    for (int round = 0; round < 100; ++round)
    {
        auto editor = std::make_unique<CloisterEditor>(processor);
        // What the on-screen keyboard does with a press, on the state the engine was handed.
        auto* keyboardState = ProcessorProbe::keyboardState(processor);
        // Stopping the loop here avoids calling noteOn through a null pointer.
        if (keyboardState == nullptr)
        {
            ADD_FAILURE() << "no keyboard attached in round " << round;
            break;
        }
        keyboardState->noteOn(1, 60 + round % 12, 0.7f);
        EXPECT_TRUE(audio.waitForBlocks(2)) << "round " << round;
        keyboardState->noteOff(1, 60 + round % 12, 0.0f);
        editor.reset();
        // Once the editor is destroyed, the processor must have let go of the state, even while
        // blocks keep running.
        EXPECT_EQ(ProcessorProbe::keyboardState(processor), nullptr);
    }
}
