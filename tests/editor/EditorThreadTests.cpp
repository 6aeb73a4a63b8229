/*
 * Stress tests that keep a processor's audio thread running while another thread opens and closes
 * editors, restores saved state, or sets parameters from two threads at once. RunningAudio keeps
 * processBlock going in the background. Each test pumps the message queue so posted updates are
 * delivered before the final checks. The shared check reads every parameter's raw value and
 * requires it to be finite and inside its normalisable range.
 */
#include "../EngineHarness.h"
#include "EditorTestSupport.h"

#include <cmath>

using namespace editor_test;

namespace
{
void expectEveryParameterFiniteAndInRange(CloisterProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(p);
        // The value is read by ID from the processor's parameter tree, so it is the raw,
        // unnormalised value that is compared with the range's start and end.
        const float value = processor.parameters.getRawParameterValue(parameter->getParameterID())->load();
        const auto& range = parameter->getNormalisableRange();
        EXPECT_TRUE(std::isfinite(value));
        EXPECT_GE(value, range.start);
        EXPECT_LE(value, range.end);
    }
}
} // namespace

// What hosts do with threads: the audio thread never stops while the rest happens.
TEST(EditorThreads, EditorComesAndGoesAThousandTimesWhileAudioRuns)
{
    CloisterProcessor processor;
    processor.prepareToPlay(44100.0, 256);
    // Each block sends one note-on, cycling through notes 40 to 79 (block 45 plays 40 + 45 % 40 =
    // 45), so voices keep starting while editors are built and torn down.
    RunningAudio audio(processor, [](juce::MidiBuffer& midi, int block)
                       { midi.addEvent(juce::MidiMessage::noteOn(1, 40 + block % 40, 0.6f), 0); });
    for (int round = 0; round < 1000; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        // Rounds 0, 100, …, 900 pump the queue, so messages posted by earlier editors are
        // dispatched while later ones exist.
        if (round % 100 == 0)
            pumpMessages(5);
    }
    // At least two blocks must still run after all rounds, showing the audio thread kept going,
    // and the probe's keyboard state must be null once every editor is gone.
    EXPECT_TRUE(audio.waitForBlocks(2));
    EXPECT_EQ(ProcessorProbe::keyboardState(processor), nullptr);
}

TEST(EditorThreads, StateRestoredFromAnotherThreadWhileEditorsOpen)
{
    CloisterProcessor processor;
    processor.prepareToPlay(44100.0, 256);
    // Two states captured in turn: brightness 100 on instrument 7 (rhodes), then brightness 0 on
    // instrument 2 (harp).
    juce::MemoryBlock bright, dark;
    setFromHost(processor, "brightness", 100.0f);
    setFromHost(processor, "instrument", 7.0f);
    processor.getStateInformation(bright);
    setFromHost(processor, "brightness", 0.0f);
    setFromHost(processor, "instrument", 2.0f);
    processor.getStateInformation(dark);

    RunningAudio audio(processor);
    std::atomic<bool> restoring{true};
    // Alternates between the two states as fast as it can while the main thread opens and closes
    // editors.
    std::thread restorer(
        [&]
        {
            for (int i = 0; restoring.load(); ++i)
            {
                const auto& state = i % 2 == 0 ? bright : dark;
                processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            }
        });
    for (int round = 0; round < 50; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        pumpMessages(2);
    }
    // The restorer is stopped and joined before any check, so no restore is in flight when values
    // are read.
    restoring.store(false);
    restorer.join();
    pumpMessages(20);

    const float brightness = processor.parameters.getRawParameterValue("brightness")->load();
    // Whichever state was applied last, brightness must exactly equal one of the two saved values;
    // a blend of the two would fail.
    EXPECT_TRUE(juce::exactlyEqual(brightness, 100.0f) || juce::exactlyEqual(brightness, 0.0f));
    expectEveryParameterFiniteAndInRange(processor);
}

TEST(EditorThreads, ParametersSetFromTwoThreadsAtOnce)
{
    CloisterProcessor processor;
    processor.prepareToPlay(44100.0, 256);
    auto editor = std::unique_ptr<juce::AudioProcessorEditor>(processor.createEditor());
    RunningAudio audio(processor);

    // Each call sets 20000 randomly chosen parameters to random normalised values; seeds 1 and 2
    // give the threads different sequences that repeat on every run.
    auto automate = [&processor](juce::int64 seed)
    {
        juce::Random random(seed);
        const auto parameters = processor.getParameters();
        for (int i = 0; i < 20000; ++i)
            parameters[random.nextInt(parameters.size())]->setValueNotifyingHost(random.nextFloat());
    };
    std::thread first(automate, 1), second(automate, 2);
    first.join();
    second.join();
    pumpMessages(50);

    EXPECT_TRUE(audio.waitForBlocks(2));
    expectEveryParameterFiniteAndInRange(processor);
}
