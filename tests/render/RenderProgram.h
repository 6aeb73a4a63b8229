#pragma once

#include "PluginProcessor.h"
#include "SpawnProgram.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/wait.h>
#include <utility>
#include <vector>

// The built cloister-render program, started as a user starts it, and what it writes.
namespace RenderProgram
{
// A folder of its own for each test, removed afterwards. Its listings include hidden files.
struct Workspace
{
    Workspace() { folder.createDirectory(); }
    ~Workspace() { folder.deleteRecursively(); }

    juce::String path(const char* name) const { return folder.getChildFile(name).getFullPathName(); }

    juce::StringArray fileNames() const
    {
        juce::StringArray names;
        for (const auto& entry :
             juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFilesAndDirectories))
            names.add(entry.getFile().getFileName());
        names.sort(false);
        return names;
    }

    juce::String writeMidi(const char* name, const juce::MidiFile& midi, int type = 1) const
    {
        const auto file = folder.getChildFile(name);
        file.deleteFile(); // a FileOutputStream would append to it
        juce::FileOutputStream stream(file);
        EXPECT_TRUE(stream.openedOk() && midi.writeTo(stream, type)) << name;
        return file.getFullPathName();
    }

    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("cloister-render-test-" + juce::Uuid().toString());
};

// The program started with its stdout and stderr going to a log file.
class Render
{
public:
    explicit Render(const juce::StringArray& arguments)
        : pid(spawnProgram(QLC_RENDER_PROGRAM, arguments, log.getFile().getFullPathName().toRawUTF8()))
    {
    }

    // A test that gives up early does not leave its render running.
    ~Render()
    {
        if (pid > 0)
        {
            kill(pid, SIGKILL);
            exitCode();
        }
    }

    void send(int signal) const { kill(pid, signal); }
    pid_t processId() const { return pid; }

    // Waits for the program to end; a program ended by a signal counts as 128 + the signal.
    int exitCode()
    {
        if (pid > 0)
        {
            int status = 0;
            waitpid(pid, &status, 0);
            pid = 0;
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return code;
    }

    juce::String output()
    {
        exitCode();
        return log.getFile().loadFileAsString();
    }

private:
    juce::TemporaryFile log{".log"};
    pid_t pid = -1;
    int code = -1;
};

// Runs a render to its end, failing the test if the program fails.
inline void renderOrFail(const juce::StringArray& arguments)
{
    Render render(arguments);
    ASSERT_EQ(render.exitCode(), 0) << render.output();
}

struct Wav
{
    double sampleRate = 0.0;
    int numChannels = 0;
    int bitsPerSample = 0;
    bool isFloat = false;
    juce::AudioBuffer<float> audio;
};

inline Wav readWav(const juce::File& file)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(new juce::FileInputStream(file), true));
    Wav wav;
    if (reader == nullptr)
    {
        ADD_FAILURE() << file.getFullPathName() << " is no readable WAV file";
        return wav;
    }
    wav.sampleRate = reader->sampleRate;
    wav.numChannels = static_cast<int>(reader->numChannels);
    wav.bitsPerSample = static_cast<int>(reader->bitsPerSample);
    wav.isFloat = reader->usesFloatingPointData;
    wav.audio.setSize(wav.numChannels, static_cast<int>(reader->lengthInSamples));
    reader->read(&wav.audio, 0, wav.audio.getNumSamples(), 0, true, true);
    return wav;
}

inline bool sameBytes(const juce::String& a, const juce::String& b)
{
    juce::MemoryBlock first, second;
    return juce::File(a).loadFileAsData(first) && juce::File(b).loadFileAsData(second) && first == second;
}

// A refused render: one line saying `message`, and the folder's files, the earlier output
// `earlierOutput` among them, as they were.
inline void expectRefusedInOneLine(Render& render, const juce::String& message, const Workspace& workspace,
                                   const juce::StringArray& filesBefore, const juce::String& earlierOutput)
{
    const auto output = render.output();
    EXPECT_TRUE(output.startsWith("cloister-render: ")) << output;
    EXPECT_TRUE(output.contains(message)) << output;
    EXPECT_EQ(juce::StringArray::fromLines(output.trim()).size(), 1) << output;
    EXPECT_EQ(workspace.fileNames(), filesBefore);
    EXPECT_EQ(juce::File(earlierOutput).loadFileAsString(), "an earlier take");
}

inline juce::StringArray join(juce::StringArray first, const juce::StringArray& second)
{
    first.addArray(second);
    return first;
}

// What a host does with the same events: the processor, set up as the renderer sets it up, given
// each event in the block holding its frame, at its offset in that block.
inline juce::AudioBuffer<float>
playDirectly(int instrument, juce::int64 seed, int blockSize, juce::int64 totalFrames,
             const std::vector<std::pair<juce::int64, juce::MidiMessage>>& events, int numChannels = 2)
{
    constexpr double sampleRate = 44100.0;
    CloisterProcessor processor;
    auto* control = processor.parameters.getParameter("instrument");
    control->setValueNotifyingHost(control->convertTo0to1(static_cast<float>(instrument)));
    auto layout = processor.getBusesLayout();
    layout.getChannelSet(false, 0) =
        numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    EXPECT_TRUE(processor.setBusesLayout(layout));
    processor.setNonRealtime(true);
    processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor.seedRandom(seed);
    processor.prepareToPlay(sampleRate, blockSize);

    juce::AudioBuffer<float> output(numChannels, static_cast<int>(totalFrames));
    juce::AudioBuffer<float> block(numChannels, blockSize);
    juce::MidiBuffer midi;
    size_t next = 0;
    for (juce::int64 start = 0; start < totalFrames; start += blockSize)
    {
        const auto numFrames = static_cast<int>(std::min<juce::int64>(blockSize, totalFrames - start));
        block.setSize(numChannels, numFrames, false, false, true);
        midi.clear();
        for (; next < events.size() && events[next].first < start + numFrames; ++next)
            midi.addEvent(events[next].second, static_cast<int>(events[next].first - start));
        processor.processBlock(block, midi);
        for (int channel = 0; channel < numChannels; ++channel)
            output.copyFrom(channel, static_cast<int>(start), block, channel, 0, numFrames);
    }
    return output;
}
} // namespace RenderProgram
