#include "WavOutput.h"

#include <gtest/gtest.h>

namespace
{
juce::StringArray namesIn(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFiles))
        names.add(entry.getFile().getFileName());
    return names;
}
} // namespace

TEST(RenderOutput, TheFileAppearsWhenFinishedAndAnAbandonedOneLeavesTheEarlierFileAsItWas)
{
    struct Case
    {
        WavOutput::Staging staging;
        int namesWhileWriting; // the destination, and the hidden file if there is one
    };
    const Case cases[] = {{WavOutput::Staging::unnamedWherePossible, 1}, {WavOutput::Staging::hiddenFile, 2}};

    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("wav-output-test-" + juce::Uuid().toString());
    ASSERT_TRUE(folder.createDirectory());
    const auto destination = folder.getChildFile("out.wav");
    juce::AudioBuffer<float> block(2, 100);
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill(block.getWritePointer(channel), 0.5f, 100);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.namesWhileWriting);
        ASSERT_TRUE(destination.replaceWithText("an earlier take"));
        {
            WavOutput abandoned(destination, 44100.0, 2, 16, c.staging);
            abandoned.write(block);
            EXPECT_EQ(namesIn(folder).size(), c.namesWhileWriting);
        }
        EXPECT_EQ(namesIn(folder), juce::StringArray({"out.wav"}));
        EXPECT_EQ(destination.loadFileAsString(), "an earlier take");

        WavOutput finished(destination, 44100.0, 2, 16, c.staging);
        finished.write(block);
        finished.write(block);
        EXPECT_EQ(destination.loadFileAsString(), "an earlier take");
        finished.finish();
        EXPECT_EQ(namesIn(folder), juce::StringArray({"out.wav"}));
        std::unique_ptr<juce::AudioFormatReader> reader(
            juce::WavAudioFormat().createReaderFor(new juce::FileInputStream(destination), true));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->lengthInSamples, 200);
        juce::AudioBuffer<float> read(2, 200);
        reader->read(&read, 0, 200, 0, true, true);
        EXPECT_NEAR(read.getSample(1, 199), 0.5f, 1.0f / 32768);
    }
    folder.deleteRecursively();
}
