// The built cloister-render program, run as a user runs it, on MIDI files made here.

#include "../StateBytes.h"
#include "MidiFiles.h"
#include "PluginProcessor.h"
#include "RenderProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace RenderProgram;

namespace
{
using namespace MidiFiles;

// With no tempo event a MIDI file plays at 120 bpm.
constexpr double secondsPerTick = 0.5 / ticksPerQuarter;
// The instrument's defaults that shape a dry note: volume 80 % drives tanh by 1.3 × 0.8.
constexpr double drive = 1.3 * 0.8;
// The factor applied after tanh in the hand-worked dry signal below. The file rendered in 32-bit
// float keeps it unrounded.
constexpr double outputGain = 0.92;
// The envelope rises by 1 / (0.01 × 44100) = 1/441 a frame. It is added before its first use, so
// frame 0 already carries 1/441 and frame 440 reaches 1.
constexpr double attackSeconds = 0.01;
// Settings under which a note's dry signal can be worked out by hand.
const auto plainSettings = juce::StringArray::fromTokens(
    "--set drift=0 --set reverbMix=0 --set ornament=0 --set brightness=100 --bits 32f", false);

// A recording as the instrument plays it: its channels averaged into one.
std::vector<double> recording(const char* name)
{
    // A file that cannot be read gives an empty buffer after readWav records the failure, and so
    // an empty vector here.
    const auto wav = readWav(juce::File(QLC_RECORDINGS_DIR).getChildFile(name));
    // The vector starts at zero so the loop below can add each channel's share. A mono recording
    // comes back unchanged, and in a stereo one each frame is (left + right) / 2.
    std::vector<double> frames(static_cast<size_t>(wav.audio.getNumSamples()));
    for (int channel = 0; channel < wav.numChannels; ++channel)
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] += wav.audio.getSample(channel, static_cast<int>(i)) / wav.numChannels;
    return frames;
}

// The index of the first sample that is not silent, or -1.
template <typename Sample> int firstSound(const Sample* samples, size_t numSamples)
{
    // Any sample of non-zero magnitude counts as sound, however small. A buffer that is empty or
    // entirely zero gives -1.
    const auto found = std::find_if(samples, samples + numSamples, [](Sample x) { return std::abs(x) > 0; });
    return found == samples + numSamples ? -1 : static_cast<int>(found - samples);
}

// The note-on is on channel 1 at tick 0 and the note-off at offTick. The velocity is cast to
// juce::uint8 so that the byte overload of noteOn is chosen, not the float one.
juce::MidiFile singleNote(int note, double offTick, int velocity = 100)
{
    return fileOf({sequenceOf({at(juce::MidiMessage::noteOn(1, note, static_cast<juce::uint8>(velocity)), 0),
                               at(juce::MidiMessage::noteOff(1, note), offTick)})});
}

// A change takes effect at its tick and holds until the next one.
struct TempoChange
{
    double tick;
    double beatsPerMinute;
};

// The moment of a tick under a tempo map; before its first change a file plays at 120 bpm.
double secondsAtTick(double tick, int ticksPerQuarterNote, const std::vector<TempoChange>& tempoMap)
{
    // Time starts at tick 0 at 120 bpm. Each change before the tick adds the length of the segment
    // it closes, then sets the tempo for the next segment.
    double seconds = 0.0, segmentStart = 0.0, bpm = 120.0;
    for (const auto& change : tempoMap)
    {
        // A change at or after the tick cannot move it. The map must be sorted by tick, since the
        // loop stops at the first change it meets that is not earlier.
        if (change.tick >= tick)
            break;
        // For example, at 480 ticks a quarter with one change to 60 bpm at tick 480, tick 1440
        // lies 480 / 480 × 60 / 120 = 0.5 s into the first segment plus (1440 − 480) / 480 × 60 /
        // 60 = 2 s into the second: 2.5 s in all.
        seconds += (change.tick - segmentStart) / ticksPerQuarterNote * 60.0 / bpm;
        segmentStart = change.tick;
        bpm = change.beatsPerMinute;
    }
    return seconds + (tick - segmentStart) / ticksPerQuarterNote * 60.0 / bpm;
}

// The size of what a running render has open for writing in `folder`, named or not.
juce::int64 bytesBeingWritten(pid_t pid, const juce::File& folder)
{
    // Linux-only: each entry in /proc/<pid>/fd is a link to a file the process has open. The sum
    // covers every descriptor whose target lies in the folder.
    juce::int64 total = 0;
    const auto descriptors = juce::File("/proc/" + juce::String(pid) + "/fd");
    for (const auto& entry : juce::RangedDirectoryIterator(descriptors, false, "*", juce::File::findFiles))
    {
        const auto link = entry.getFile().getFullPathName();
        // A target longer than the buffer is cut short by readlink, and such a path would then
        // miss the folder test.
        char target[4096];
        // readlink writes no terminating zero, so the returned length bounds the string built from
        // the buffer below.
        const auto length = readlink(link.toRawUTF8(), target, sizeof(target));
        struct stat status = {};
        // The trailing "/" keeps a sibling folder whose name merely begins like this one from
        // counting. stat on the descriptor's link follows it to the open file, so its size is read
        // even when that file has no name in the folder.
        if (length > 0 &&
            juce::String(target, static_cast<size_t>(length)).startsWith(folder.getFullPathName() + "/") &&
            stat(link.toRawUTF8(), &status) == 0)
            total += status.st_size;
    }
    return total;
}

} // namespace

// Expected length is the last event's frame plus the tail's frames, each rounded on its own. With
// 960 ticks a quarter, tick 1440 is 0.75 s. At 48000 Hz with a 0.5 s tail that gives 36000 + 24000
// = 60000 frames.
TEST(RenderFile, LengthIsTheLastEventPlusTheTailInTheChosenFormat)
{
    struct Case
    {
        juce::StringArray options;
        double sampleRate;
        int channels;
        int bits;
        bool isFloat;
        double tailSeconds;
    };
    // The cases take values both as a separate argument and after "=", and cover mono, 16-bit,
    // 32-bit float, a block size that does not divide the length, a zero tail, and --quiet. The
    // first case shows the defaults: 44100 Hz, stereo, 24-bit integer.
    const Case cases[] = {
        {{}, 44100.0, 2, 24, false, 2.0}, // the instrument's own two-second tail
        {{"--sample-rate", "48000", "--channels", "1", "--bits", "16", "--tail", "0.5"},
         48000.0,
         1,
         16,
         false,
         0.5},
        {{"--sample-rate=22050", "--bits=32f", "--block-size", "100", "--tail", "0"},
         22050.0,
         2,
         32,
         true,
         0.0},
        {{"--block-size", "1", "--tail", "0.25", "--quiet"}, 44100.0, 2, 24, false, 0.25},
    };

    Workspace workspace;
    constexpr double lastTick = 1440;
    const auto midi = workspace.writeMidi("note.mid", singleNote(69, lastTick));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.options.joinIntoString(" "));
        const auto out = workspace.path("out.wav");
        // The same out.wav is rendered over in every case, and the seed is fixed so only the
        // options differ.
        Render render(join({midi, out, "--seed", "3"}, c.options));
        ASSERT_EQ(render.exitCode(), 0) << render.output();

        const auto wav = readWav(out);
        EXPECT_EQ(wav.sampleRate, c.sampleRate);
        EXPECT_EQ(wav.numChannels, c.channels);
        EXPECT_EQ(wav.bitsPerSample, c.bits);
        EXPECT_EQ(wav.isFloat, c.isFloat);
        const auto expectedFrames = std::llround(lastTick * secondsPerTick * c.sampleRate) +
                                    std::llround(c.tailSeconds * c.sampleRate);
        EXPECT_EQ(wav.audio.getNumSamples(), expectedFrames);
        // After each render the folder holds just the input and the output: no temporary or
        // partial file stays beside them.
        EXPECT_EQ(workspace.fileNames(), juce::StringArray({"note.mid", "out.wav"}));
    }
}

// The summary must be the last line, so any warnings printed earlier do not disturb the check.
TEST(RenderFile, TheFinalLineGivesLengthTimeSpeedAndSeedUnlessQuiet)
{
    Workspace workspace;
    const auto midi = workspace.writeMidi("note.mid", singleNote(60, 960));
    Render loud({midi, workspace.path("out.wav"), "--seed", "42", "--tail", "1"});
    // Trimming drops the final newline, so the last entry of the list is the summary itself and
    // not an empty line.
    const auto lines = juce::StringArray::fromLines(loud.output().trim());
    // 960 ticks at 120 bpm is half a second, then the one-second tail.
    EXPECT_TRUE(lines[lines.size() - 1].startsWith("Rendered 1.50 s of audio in "))
        << lines.joinIntoString("|");
    EXPECT_TRUE(lines[lines.size() - 1].contains("x real time)")) << lines.joinIntoString("|");
    EXPECT_TRUE(lines[lines.size() - 1].endsWith(", seed 42")) << lines.joinIntoString("|");

    // --quiet silences even a successful render's summary: both stdout and stderr, which share the
    // log, stay empty.
    Render quiet({midi, workspace.path("out.wav"), "--quiet"});
    EXPECT_EQ(quiet.exitCode(), 0);
    EXPECT_EQ(quiet.output(), "");
}

// With plainSettings every output sample can be rebuilt from the raw recording: envelope,
// velocity, tanh drive, output gain and the reverb's dry gain. The cases cover mono and stereo
// output and instruments named in capitals and in lower case.
TEST(RenderFile, ARootNotePlaysItsRecordingThroughEnvelopeDriveAndTheReverbsDryGain)
{
    struct Case
    {
        const char* instrument;
        int note;
        const char* recordingName;
        const char* channels;
    };
    const Case cases[] = {
        {"BAGPIPES", 69, "A4_31.wav", "2"},
        {"ORGAN", 60, "organ_C4.wav", "1"},
        {"horn", 60, "horn_C4.wav", "2"},
    };

    // juce::Reverb begins at its own default dry level 0.4, which it scales by 2, and glides in a
    // straight line to the instrument's dry gain, 1 with reverbMix 0, over floor(0.01 s × 44100)
    // frames. Its wet path stays silent meanwhile: the shortest comb delay, 1116 frames, outlasts the glide.
    const auto dryGain = [](int frame)
    {
        // For example, frame 0 gives 0.8 + 1 × 0.2 / 441 ≈ 0.80045, and from frame 440 on the gain
        // is exactly 1.
        constexpr double start = 2.0 * 0.4, end = 1.0;
        // floor(0.01 × 44100) = 441.
        constexpr int glideFrames = 441;
        return start + std::min(frame + 1, glideFrames) * (end - start) / glideFrames;
    };

    Workspace workspace;
    const int velocity = 100;
    const double heldSeconds = 1.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.instrument);
        // One second at 120 bpm is 1920 ticks, which the file holds as the note-off tick.
        const auto midi =
            workspace.writeMidi("note.mid", singleNote(c.note, heldSeconds / secondsPerTick, velocity));
        const auto out = workspace.path("out.wav");
        // With --tail 0 the file ends at the note-off, so its length is exactly the held second.
        renderOrFail(join({midi, out, "--instrument", c.instrument, "--channels", c.channels, "--tail", "0"},
                          plainSettings));

        const auto frames = recording(c.recordingName);
        const auto wav = readWav(out);
        // 44100 frames, the count the file must hold.
        const int heldFrames = static_cast<int>(heldSeconds * 44100.0);
        ASSERT_EQ(wav.audio.getNumSamples(), heldFrames);
        // The expected signal reads the recording straight from its start, which holds only while
        // the note stays within the first 70 % of the recording.
        ASSERT_LT(heldFrames, static_cast<int>(frames.size()) * 7 / 10) << "the note would reach its loop";

        double envelope = 0.0;
        for (int i = 0; i < heldFrames; ++i)
        {
            // Stepping before use matches dryGain's frame + 1, so both ramps run in step from
            // frame 0.
            envelope = std::min(envelope + 1.0 / (attackSeconds * 44100.0), 1.0);
            // The velocity scales linearly: 100 / 127 of the recording's level.
            const double mix = frames[static_cast<size_t>(i)] * envelope * velocity / 127.0;
            const double expected = std::tanh(drive * mix) * outputGain * dryGain(i);
            // Every output channel must match the one averaged expected value; 2e-5 leaves room
            // for float rounding along the chain.
            for (int channel = 0; channel < wav.numChannels; ++channel)
                ASSERT_NEAR(wav.audio.getSample(channel, i), expected, 2e-5)
                    << "frame " << i << " channel " << channel;
        }
    }
}

// The two instruments are each driven by randomness, so a seed that did nothing would show up as
// identical takes.
TEST(RenderFile, TheSameSeedGivesTheSameBytesAndAnotherSeedADifferentPerformance)
{
    // Default drift bends every sampled note by its own random rate; CHANT breathes random noise.
    const juce::StringArray instruments{"BAGPIPES", "CHANT"};
    Workspace workspace;
    const auto midi = workspace.writeMidi(
        "phrase.mid", fileOf({sequenceOf({at(juce::MidiMessage::noteOn(1, 67, (juce::uint8)90), 0),
                                          at(juce::MidiMessage::noteOn(1, 71, (juce::uint8)90), 480),
                                          at(juce::MidiMessage::noteOff(1, 67), 1440),
                                          at(juce::MidiMessage::noteOff(1, 71), 1920)})}));
    for (const auto& instrument : instruments)
    {
        SCOPED_TRACE(instrument);
        const auto render = [&](const char* seed, const char* name)
        {
            renderOrFail(
                {midi, workspace.path(name), "--instrument", instrument, "--seed", seed, "--tail", "0.3"});
            return workspace.path(name);
        };
        // Two renders share seed 11 and a third uses 12, each into a file of its own so all three
        // can be compared.
        const auto first = render("11", "a.wav"), again = render("11", "b.wav"),
                   other = render("12", "c.wav");
        // The same seed must give byte-identical files, header included, not merely close audio.
        EXPECT_TRUE(sameBytes(first, again));

        const auto a = readWav(first).audio, c = readWav(other).audio;
        ASSERT_EQ(a.getNumSamples(), c.getNumSamples());
        int differing = 0;
        // Only channel 0 is compared. A frame counts as different when the two takes part by more
        // than 1e-4.
        for (int i = 0; i < a.getNumSamples(); ++i)
            differing += std::abs(a.getSample(0, i) - c.getSample(0, i)) > 1e-4f;
        // More than a quarter of all frames must differ, so another seed changes the performance
        // throughout, not in a few samples.
        EXPECT_GT(differing, a.getNumSamples() / 4);
    }
}

TEST(RenderFile, WithoutASeedThePrintedOneRepeatsTheRender)
{
    Workspace workspace;
    const auto midi = workspace.writeMidi("note.mid", singleNote(62, 960));
    Render unseeded({midi, workspace.path("first.wav"), "--instrument", "CHANT", "--tail", "0.2"});
    ASSERT_EQ(unseeded.exitCode(), 0);
    // The seed is whatever follows the last "seed " in the trimmed output, that is the end of the
    // summary line.
    const auto seed = unseeded.output().trim().fromLastOccurrenceOf("seed ", false, false);
    // Digits and a minus sign only, so a negative seed passes too; an empty string would mean no
    // seed was printed.
    ASSERT_TRUE(seed.containsOnly("-0123456789") && seed.isNotEmpty()) << unseeded.output();

    // The printed seed goes back in as an ordinary --seed, and the second take must match the
    // first byte for byte.
    renderOrFail(
        {midi, workspace.path("again.wav"), "--instrument", "CHANT", "--tail", "0.2", "--seed", seed});
    EXPECT_TRUE(sameBytes(workspace.path("first.wav"), workspace.path("again.wav")));
}

TEST(RenderTempo, TempoChangesInATypeOneFileMoveTheNotes)
{
    struct Case
    {
        const char* name;
        std::vector<TempoChange> tempoMap; // the file starts at 120 bpm until its first change
    };
    const Case cases[] = {
        {"no tempo event", {}},
        {"slower after a quarter", {{960, 60}}},
        {"fast, then slow", {{0, 240}, {960, 60}}},
        {"three changes", {{0, 90}, {480, 150}, {1440, 45}}},
    };
    // At 960 ticks a quarter the note starts two quarters in and lasts one quarter.
    constexpr double onTick = 1920, offTick = 2880;
    const auto organ = recording("organ_C4.wav");
    Workspace workspace;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::MidiMessageSequence tempoTrack;
        for (const auto& change : c.tempoMap)
            tempoTrack.addEvent(
                at(juce::MidiMessage::tempoMetaEvent(juce::roundToInt(60.0e6 / change.beatsPerMinute)),
                   change.tick));
        const auto notes = sequenceOf({at(juce::MidiMessage::noteOn(2, 60, (juce::uint8)100), onTick),
                                       at(juce::MidiMessage::noteOff(2, 60), offTick)});
        // Type 1 puts the tempo changes in a track of their own, apart from the note on channel 2,
        // so changes from another track must still move the note.
        const auto midi = workspace.writeMidi("tempo.mid", fileOf({tempoTrack, notes}), 1);
        const auto out = workspace.path("out.wav");
        // One-frame blocks: the instrument starts a block's notes at the block's first frame.
        renderOrFail(
            join({midi, out, "--instrument", "ORGAN", "--tail", "0", "--block-size", "1"}, plainSettings));

        const auto audio = readWav(out).audio;
        // For "slower after a quarter", tick 1920 is 0.5 s at 120 bpm plus 1 s at 60 bpm: 1.5 s,
        // frame 66150. The first sound then comes the recording's own leading silence later.
        const auto onFrame = std::llround(secondsAtTick(onTick, ticksPerQuarter, c.tempoMap) * 44100.0);
        EXPECT_EQ(firstSound(audio.getReadPointer(0), static_cast<size_t>(audio.getNumSamples())),
                  onFrame + firstSound(organ.data(), organ.size()));
        // With --tail 0 the length is the note-off's frame.
        EXPECT_EQ(audio.getNumSamples(),
                  std::llround(secondsAtTick(offTick, ticksPerQuarter, c.tempoMap) * 44100.0));
    }
}

// The state saved in the block below must act like spelling its values out on the command line.
// Options given after --state override it.
TEST(RenderState, ASavedStateAppliesFirstAndInstrumentAndSetChangeIt)
{
    Workspace workspace;
    {
        CloisterProcessor saved;
        const std::pair<const char*, float> values[] = {
            {"instrument", CloisterProcessor::organ}, {"reverbMix", 0.0f}, {"drift", 0.0f}, {"attack", 0.2f}};
        for (const auto& [id, value] : values)
        {
            auto* parameter = saved.parameters.getParameter(id);
            // setValueNotifyingHost takes a value from 0 to 1, so each plain value is first
            // normalised by its parameter's range.
            parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
        }
        juce::MemoryBlock state;
        // The processor goes out of scope with the block below, so only the file on disk links
        // this state to the renders.
        saved.getStateInformation(state);
        ASSERT_TRUE(
            juce::File(workspace.path("organ.state")).replaceWithData(state.getData(), state.getSize()));
    }
    const auto midi =
        workspace.writeMidi("chord.mid", fileOf({sequenceOf({
                                             at(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0),
                                             at(juce::MidiMessage::noteOn(1, 67, (juce::uint8)100), 0),
                                             at(juce::MidiMessage::noteOff(1, 60), 960),
                                             at(juce::MidiMessage::noteOff(1, 67), 960),
                                         })}));

    struct Case
    {
        juce::StringArray withState;
        juce::StringArray spelledOut;
    };
    // In the second case --instrument and --set replace two of the saved values, while reverbMix
    // and drift still come from the state.
    const Case cases[] = {
        {{"--state", workspace.path("organ.state")},
         {"--instrument", "ORGAN", "--set", "reverbMix=0", "--set", "drift=0", "--set", "attack=0.2"}},
        {{"--state", workspace.path("organ.state"), "--instrument", "HARP", "--set", "attack=0.05"},
         {"--instrument", "HARP", "--set", "reverbMix=0", "--set", "drift=0", "--set", "attack=0.05"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.withState.joinIntoString(" "));
        // Both takes share seed and tail, so any difference between them comes from how the
        // settings were applied.
        const juce::StringArray common{midi, "--seed", "9", "--tail", "0.5"};
        renderOrFail(join(join(common, {workspace.path("state.wav")}), c.withState));
        renderOrFail(join(join(common, {workspace.path("options.wav")}), c.spelledOut));
        EXPECT_TRUE(sameBytes(workspace.path("state.wav"), workspace.path("options.wav")));
    }
}

TEST(RenderControllers, TheSustainPedalHoldsNotesOnlyInExpressiveModeAndDesignModeSaysSo)
{
    Workspace workspace;
    // The note lasts 480 ticks, 0.25 s. With the pedal it is pressed at tick 0 and lifted at 1920,
    // 1 s.
    const auto note = [](bool pedal)
    {
        auto track = sequenceOf({at(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 0),
                                 at(juce::MidiMessage::noteOff(1, 60), 480)}); // 0.25 s
        if (pedal)
        {
            track.addEvent(at(juce::MidiMessage::controllerEvent(1, 64, 127), 0));
            track.addEvent(at(juce::MidiMessage::controllerEvent(1, 64, 0), 1920)); // 1 s
        }
        else // the same length: the mod wheel at rest, which changes nothing
            track.addEvent(at(juce::MidiMessage::controllerEvent(1, 1, 0), 1920));
        // Links each note-on with its note-off within the sequence before it is written.
        track.updateMatchedPairs();
        return fileOf({track});
    };
    const auto pedalled = workspace.writeMidi("pedalled.mid", note(true));
    const auto plain = workspace.writeMidi("plain.mid", note(false));
    const auto render = [&](const juce::String& midi, const char* wav, const char* mode)
    {
        // The options come before the two file names, so the positional arguments are accepted
        // after options.
        Render program(join(plainSettings, {"--instrument", "ORGAN", "--seed", "4", "--tail", "0.5",
                                            "--controllers", mode, midi, workspace.path(wav)}));
        EXPECT_EQ(program.exitCode(), 0) << program.output();
        return program.output();
    };
    // Only the pedalled file in design mode should warn; its output is kept for the check below.
    const auto designOutput = render(pedalled, "design.wav", "design");
    render(plain, "unpedalled.wav", "design");
    render(pedalled, "expressive.wav", "expressive");

    EXPECT_TRUE(designOutput.contains("warning: the file uses the sustain pedal on channel 1; it is ignored "
                                      "unless --controllers expressive"))
        << designOutput;
    // Design mode ignores the pedal so completely that its take matches, byte for byte, the take
    // of the file without one.
    EXPECT_TRUE(sameBytes(workspace.path("design.wav"), workspace.path("unpedalled.wav")));

    // With the default release of 0.3 s, a note let go at 0.25 s is silent from 0.55 s on unless the
    // pedal holds it to 1 s.
    const auto design = readWav(juce::File(workspace.path("design.wav")));
    const auto expressive = readWav(juce::File(workspace.path("expressive.wav")));
    // Peak magnitude on channel 0 between two times, each converted to a frame at the file's
    // sample rate.
    const auto peakBetween = [](const Wav& wav, double from, double to)
    {
        return wav.audio.getMagnitude(0, static_cast<int>(from * wav.sampleRate),
                                      static_cast<int>((to - from) * wav.sampleRate));
    };
    // 0.56 s is just past the 0.55 s at which the released note falls silent.
    EXPECT_EQ(peakBetween(design, 0.56, 1.0), 0.0f);
    EXPECT_GT(peakBetween(expressive, 0.56, 1.0), 0.1f);
    // The pedal lifts at 1 s and the release ends 0.3 s later, so from 1.31 s to the end of the
    // file at 1.5 s (1 s plus the 0.5 s tail) all is silent.
    EXPECT_EQ(peakBetween(expressive, 1.31, 1.5), 0.0f);
}

// Every refusal leaves the folder as it was, including the earlier out.wav. The messages are
// checked as parts of the one line, not as the whole of it.
TEST(RenderErrors, EachProblemStopsTheRenderWithOneLineSayingWhatAndLeavesNoFile)
{
    Workspace workspace;
    const auto song = workspace.writeMidi("song.mid", singleNote(64, 960));
    // The last argument writes a type 2 file, which the renderer refuses to play.
    const auto patterns = workspace.writeMidi(
        "patterns.mid", fileOf({sequenceOf({at(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0)})}), 2);
    juce::File(workspace.path("notes.txt")).replaceWithText("four crotchets and a minim\n");
    juce::File(workspace.path("folder")).createDirectory();
    // A directory whose name ends in .wav checks that the output's kind is tested, not only its
    // name.
    juce::File(workspace.path("folder.wav")).createDirectory();
    const auto out = workspace.path("out.wav");

    struct Case
    {
        juce::StringArray arguments;
        const char* message;
    };
    const Case cases[] = {
        {{workspace.path("missing.mid"), out}, "cannot find the MIDI file"},
        {{workspace.path("folder"), out}, "is a directory, not a MIDI file"},
        {{workspace.path("notes.txt"), out},
         "notes.txt': not a Standard MIDI File: it does not begin with the header"},
        {{patterns, out}, "patterns.mid': a type 2 MIDI file (separate patterns)"},
        {{song, workspace.path("nowhere/out.wav")}, "its folder does not exist"},
        {{song, workspace.path("folder.wav")}, "it is a directory"},
        {{song, "/proc/cloister-render-test.wav"}, "cannot write in the folder of"},
        {{song, out, "--set", "wobble=3"}, "unknown control 'wobble'; the controls are instrument, attack,"},
        {{song, out, "--set", "attack=5"}, "attack takes 0.001 to 1, not '5'"},
        {{song, out, "--set", "reverbMix=-1"}, "reverbMix takes 0 to 100, not '-1'"},
        {{song, out, "--set", "drift=lots"}, "drift takes 0 to 100, not 'lots'"},
        {{song, out, "--set", "droneOn=maybe"}, "droneOn takes on or off, not 'maybe'"},
        {{song, out, "--instrument", "LUTE"},
         "instrument takes BAGPIPES, RECORDER, HARP, GUITAR, ORGAN, HORN, CHANT, "
         "RHODES or 0 to 7, not 'LUTE'"},
        {{song, out, "--instrument", "8"}, "instrument takes BAGPIPES"},
        {{song, out, "--set", "drift"}, "--set needs ID=VALUE"},
        {{song, out, "--state", workspace.path("notes.txt")}, "is not a saved Quince Lantern Cloister state"},
        {{song, out, "--state", workspace.path("missing.state")}, "cannot read the state file"},
        {{song, out, "--sample-rate", "fast"}, "--sample-rate must be a whole number from 8000 to 384000"},
        {{song, out, "--sample-rate", "44100.5"}, "--sample-rate must be a whole number"},
        {{song, out, "--block-size", "0"}, "--block-size must be a whole number from 1 to 65536"},
        {{song, out, "--channels", "3"}, "--channels must be a whole number from 1 to 2"},
        {{song, out, "--bits", "20"}, "--bits must be 16, 24 or 32f, not '20'"},
        {{song, out, "--tail", "-1"}, "--tail must be a number of seconds, 0 or more"},
        {{song, out, "--seed", "soon"}, "--seed must be a whole number, not 'soon'"},
        {{song, out, "--loud"}, "unknown option '--loud'"},
        {{song, out, "--tail"}, "--tail needs a value"},
        {{song}, "expected a MIDI file and an output WAV file"},
    };

    // An earlier render's file of the same name survives every failed one untouched.
    juce::File(out).replaceWithText("an earlier take");
    // The snapshot is taken after the earlier take is written, so every refused case is held to
    // it.
    const auto filesBefore = workspace.fileNames();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments.joinIntoString(" "));
        Render render(c.arguments);
        // Any non-zero code passes here; which code goes with which error is tested further down.
        EXPECT_NE(render.exitCode(), 0);
        // Checks the prefix, the message, a single line, unchanged file names and the untouched
        // earlier take.
        expectRefusedInOneLine(render, c.message, workspace, filesBefore, out);
    }
}

// SIGINT and SIGTERM are caught: the program prints a line and exits 1. SIGKILL ends it at once,
// which Render reports as 128 + 9.
TEST(RenderErrors, ARenderStoppedBySignalOrKilledLeavesNoFileAndTheEarlierOneUntouched)
{
    struct Case
    {
        int signal;
        int exitCode;
    };
    // A kill cannot be caught: the unnamed file being written goes with the process.
    const Case cases[] = {{SIGINT, 1}, {SIGTERM, 1}, {SIGKILL, 128 + SIGKILL}};

    Workspace workspace;
    // Sixteen notes held for twenty minutes: long enough to be caught in the middle.
    juce::MidiMessageSequence notes;
    // Sixteen notes, 48 to 78 in steps of two, all struck at tick 0.
    for (int note = 48; note < 80; note += 2)
    {
        notes.addEvent(at(juce::MidiMessage::noteOn(1, note, (juce::uint8)100), 0));
        // 1200 s converted to ticks at the default 120 bpm.
        notes.addEvent(at(juce::MidiMessage::noteOff(1, note), 1200.0 / secondsPerTick));
    }
    const auto midi = workspace.writeMidi("long.mid", fileOf({notes}));
    const auto out = juce::File(workspace.path("long.wav"));
    out.replaceWithText("an earlier take");

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.signal);
        Render render({midi, out.getFullPathName()});
        // Wait, for at most half a minute, until a good part of the audio is on disk.
        for (int wait = 0; wait < 300 && bytesBeingWritten(render.processId(), workspace.folder) < 4'000'000;
             ++wait)
            juce::Thread::sleep(100);
        ASSERT_GE(bytesBeingWritten(render.processId(), workspace.folder), 4'000'000);
        // Midway through, the folder still shows only the two original names, so the audio being
        // written has no name of its own there.
        EXPECT_EQ(workspace.fileNames(), juce::StringArray({"long.mid", "long.wav"}))
            << "the file being written is visible";

        render.send(c.signal);
        EXPECT_EQ(render.exitCode(), c.exitCode);
        // Only a caught signal leaves time to print; the killed process says nothing.
        if (c.exitCode == 1)
        {
            EXPECT_TRUE(render.output().contains("interrupted; no file was written")) << render.output();
        }
        EXPECT_EQ(workspace.fileNames(), juce::StringArray({"long.mid", "long.wav"}));
        EXPECT_EQ(out.loadFileAsString(), "an earlier take");
    }
}

TEST(RenderErrors, ASignalStopsTheRenderWhileItWaitsForTheMidiFile)
{
    // The MIDI file comes through a pipe that delivers its header and then nothing more, as a slow
    // disk or network might: the render is stuck in its read when the signal comes.
    for (const int signal : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(signal);
        Workspace workspace;
        const auto pipe = workspace.path("song.mid");
        // A named pipe, readable and writable by its owner only.
        ASSERT_EQ(mkfifo(pipe.toRawUTF8(), 0600), 0);
        Render render({pipe, workspace.path("out.wav")});
        // Opening a FIFO for writing blocks until a reader opens it, so once this returns the
        // render has begun reading.
        const int writeEnd = open(pipe.toRawUTF8(), O_WRONLY); // waits for the render to open it
        ASSERT_GE(writeEnd, 0);
        // Only these 14 bytes are sent and the write end stays open, so the reader waits for more
        // instead of seeing the file end.
        ASSERT_EQ(write(writeEnd, "MThd\0\0\0\6\0\0\0\1\1\xe0", 14), 14);
        // Gives the render time to block in its read before the signal arrives.
        juce::Thread::sleep(300);

        render.send(signal);
        EXPECT_EQ(render.exitCode(), 1);
        // The write end is closed only after the exit code is in, so the reader could not have
        // seen end-of-file before the signal.
        close(writeEnd);
        EXPECT_TRUE(render.output().contains("interrupted; no file was written")) << render.output();
        // Only the pipe remains: no output file was left, named or otherwise.
        EXPECT_EQ(workspace.fileNames(), juce::StringArray({"song.mid"}));
    }
}

namespace
{
// Reads the escaped bytes of the literal as UTF-8, so a name holding a letter such as ü has the
// same bytes on disk as in the expected messages.
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

// A named pipe in place of a file, as the shell's <(...) gives one: the test writes into it what
// the program reads.
struct Pipe
{
    // A failed mkfifo is recorded but the test goes on with no pipe at that path.
    explicit Pipe(const juce::String& pathToUse) : path(pathToUse)
    {
        EXPECT_EQ(mkfifo(path.toRawUTF8(), 0600), 0) << path;
    }

    // Waits for the program to open the pipe, then gives it `bytes` and closes it.
    void deliver(const juce::MemoryBlock& bytes) const
    {
        // Blocks until the program opens the pipe for reading, so deliver must be called after the
        // Render has started.
        const int writeEnd = open(path.toRawUTF8(), O_WRONLY);
        ASSERT_GE(writeEnd, 0);
        // A single write must hand over every byte.
        EXPECT_EQ(write(writeEnd, bytes.getData(), bytes.getSize()), static_cast<ssize_t>(bytes.getSize()));
        // Closing the write end gives the reader end-of-file, which ends the input.
        close(writeEnd);
    }

    const juce::String path;
};

// A file that cannot be read is recorded as a failure and gives an empty block.
juce::MemoryBlock contentsOf(const juce::String& path)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE(juce::File(path).loadFileAsData(bytes)) << path;
    return bytes;
}

// Every input a render can take, small and valid, in one workspace.
struct Inputs
{
    // Each input is created at its own path in the workspace: a 480-tick note, a scale, a keyboard
    // mapping and a saved state.
    explicit Inputs(const Workspace& workspace)
        : song(workspace.writeMidi("song.mid", singleNote(60, 480))), scale(workspace.path("scale.scl")),
          mapping(workspace.path("keys.kbm")), state(workspace.path("saved.state"))
    {
        juce::File(scale).replaceWithText("thirds\n3\n5/4\n8/5\n2/1\n");
        juce::File(mapping).replaceWithText("0\n0\n127\n60\n69\n440\n0\n");
        // The saved state is that of a freshly built processor.
        CloisterProcessor processor;
        juce::MemoryBlock bytes;
        processor.getStateInformation(bytes);
        juce::File(state).replaceWithData(bytes.getData(), bytes.getSize());
    }

    const juce::String song, scale, mapping, state;
};
} // namespace

// Every way of naming an input as the output is refused with exit code 2, and no file is changed
// or added.
TEST(RenderInputs, AnOutputThatIsAnInputIsRefusedHoweverItsPathIsSpelledAndNothingIsTouched)
{
    Workspace workspace;
    const Inputs inputs(workspace);
    // A MIDI file whose name ends in .wav passes the output's extension check, so only the
    // identity test can refuse it.
    const auto midiNamedWav = workspace.writeMidi("take.wav", singleNote(62, 480));
    juce::File(workspace.path("sub")).createDirectory();
    // "sub/../take.wav", relative to the working directory, names the same file by another
    // spelling.
    const auto relativeSpelling =
        juce::File(workspace.path("sub")).getRelativePathFrom(juce::File::getCurrentWorkingDirectory()) +
        "/../take.wav";
    // Symbolic links and hard links give other names to the same files, so comparing path text
    // alone cannot catch them.
    ASSERT_EQ(symlink(inputs.song.toRawUTF8(), workspace.path("song-link.wav").toRawUTF8()), 0);
    ASSERT_EQ(link(inputs.scale.toRawUTF8(), workspace.path("scale-copy.wav").toRawUTF8()), 0);
    ASSERT_EQ(symlink(inputs.mapping.toRawUTF8(), workspace.path("keys-link.wav").toRawUTF8()), 0);
    ASSERT_EQ(link(inputs.state.toRawUTF8(), workspace.path("state-copy.wav").toRawUTF8()), 0);

    struct Case
    {
        juce::StringArray arguments;
        juce::String message;
    };
    const Case cases[] = {
        {{midiNamedWav, relativeSpelling}, "is the MIDI file '" + midiNamedWav + "'"},
        {{inputs.song, workspace.path("song-link.wav")}, "is the MIDI file '" + inputs.song + "'"},
        {{inputs.song, workspace.path("scale-copy.wav"), "--scl", inputs.scale},
         "is the --scl file '" + inputs.scale + "'"},
        {{inputs.song, workspace.path("keys-link.wav"), "--scl", inputs.scale, "--kbm", inputs.mapping},
         "is the --kbm file '" + inputs.mapping + "'"},
        {{inputs.song, workspace.path("state-copy.wav"), "--state", inputs.state},
         "is the --state file '" + inputs.state + "'"},
    };
    const auto namesBefore = workspace.fileNames();
    std::vector<juce::MemoryBlock> contentsBefore;
    // The directory has no contents to load; the remaining files are read in the order of the
    // names list so the two snapshots line up.
    for (const auto& name : namesBefore)
        if (name != "sub")
            contentsBefore.push_back(contentsOf(workspace.path(name.toRawUTF8())));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments.joinIntoString(" "));
        Render render(c.arguments);
        // 2 marks a usage error, as against 1 for an input that cannot be read.
        EXPECT_EQ(render.exitCode(), 2);
        const auto output = render.output();
        // The message names which input the output would overwrite, under the path as given to
        // that input's option.
        EXPECT_TRUE(output.startsWith("cloister-render: the output '") &&
                    output.contains(c.message + "; writing it would destroy the input, so give the WAV file "
                                                "another name (see cloister-render --help)\n"))
            << output;
        EXPECT_EQ(workspace.fileNames(), namesBefore);
        std::vector<juce::MemoryBlock> contentsAfter;
        for (const auto& name : namesBefore)
            if (name != "sub")
                contentsAfter.push_back(contentsOf(workspace.path(name.toRawUTF8())));
        // Every file, links included, still holds exactly what it held before the render.
        EXPECT_TRUE(contentsAfter == contentsBefore);
    }
}

// Non-ASCII names must work from end to end, and in messages every control character in a name
// appears escaped, so a name cannot move the cursor, recolour the terminal or break the message
// across lines.
TEST(RenderInputs, NamesAreReadAsUtf8AndShownAsTypedWithControlCharactersEscaped)
{
    Workspace workspace;
    const auto song = workspace.writeMidi(utf8("lied-f\xc3\xbcr.mid").toRawUTF8(), singleNote(60, 480));
    const auto scale = workspace.path(utf8("gr\xc3\xb6\xc3\x9f"
                                           "e.scl")
                                          .toRawUTF8());
    ASSERT_TRUE(juce::File(scale).replaceWithText("thirds\n3\n5/4\n8/5\n2/1\n"));
    // All three paths hold non-ASCII letters; the render must succeed and write its file under
    // exactly the name given.
    renderOrFail({song, workspace.path(utf8("ausgabe-\xc3\xa4.wav").toRawUTF8()), "--scl", scale, "--quiet"});
    EXPECT_TRUE(workspace.fileNames().contains(utf8("ausgabe-\xc3\xa4.wav")))
        << workspace.fileNames().joinIntoString("|");

    struct Case
    {
        juce::String typed, shown;
    };
    const Case cases[] = {
        {utf8("fehlt-\xc3\xb6.mid"), utf8("fehlt-\xc3\xb6.mid")},
        {"red\x1b[31mtext.mid", "red\\x1b[31mtext.mid"},
        {"two\nlines.mid", "two\\x0alines.mid"},
        {"bell\x07.mid", "bell\\x07.mid"},
        {utf8("c1-\xc2\x9b"
              "2J.mid"),
         "c1-\\x9b2J.mid"},
        {utf8("evil\xe2\x80\xae"
              "dim.mid"),
         "evil\\u202edim.mid"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shown);
        // None of these files exists, so each run ends in the same one-line not-found message, and
        // the whole output is compared.
        Render render({workspace.folder.getFullPathName() + "/" + c.typed, workspace.path("out.wav")});
        EXPECT_EQ(render.exitCode(), 1);
        EXPECT_EQ(render.output(), "cloister-render: cannot find the MIDI file '" +
                                       workspace.folder.getFullPathName() + "/" + c.shown + "'\n");
    }
}

TEST(RenderInputs, AnInputThatIsNoRegularFileIsReadOnlyUpToItsLimitAndADirectoryOrEmptyFileIsNamedSo)
{
    Workspace workspace;
    const Inputs inputs(workspace);
    juce::File(workspace.path("directory")).createDirectory();
    // Each role gets an empty file of its own, so the message can name it.
    for (const char* name : {"empty.mid", "empty.state", "empty.scl", "empty.kbm"})
        juce::File(workspace.path(name)).create();
    const auto out = workspace.path("out.wav");

    struct Role
    {
        const char* option; // nullptr for the MIDI file
        const char* emptyFile;
        // Only the ending of each message is checked. The three endings follow the order of the
        // pairs in the loop below: too large, directory, empty.
        juce::String tooLarge, directory, empty; // what each message ends with
    };
    // 209,715,200 bytes is 200 × 1,048,576, the limit for a MIDI file; /dev/zero never ends, so
    // only a read limit can stop it.
    const auto directory = workspace.path("directory");
    const Role roles[] = {
        {nullptr, "empty.mid", "' is larger than 209,715,200 bytes, too large for a MIDI file",
         "' is a directory, not a MIDI file", "' is empty, not a MIDI file"},
        {"--state", "empty.state", "': it is larger than any saved state", "': it is a directory",
         "': it is empty"},
        {"--scl", "empty.scl", "zero: the file is larger than 64 KiB", directory + " is a directory",
         "empty.scl: the file is empty"},
        {"--kbm", "empty.kbm", "zero: the file is larger than 64 KiB", directory + " is a directory",
         "empty.kbm: the file is empty"},
    };
    for (const auto& role : roles)
        for (const auto& [path, ending] :
             {std::pair{juce::String("/dev/zero"), role.tooLarge}, std::pair{directory, role.directory},
              std::pair{workspace.path(role.emptyFile), role.empty}})
        {
            SCOPED_TRACE(juce::String(role.option == nullptr ? "MIDI file" : role.option) + " " + path);
            // The MIDI role puts the tested path first; the other roles keep the valid song and
            // pass the path after their option.
            juce::StringArray arguments{role.option == nullptr ? path : inputs.song, out};
            if (role.option != nullptr)
                arguments.addArray(juce::StringArray{role.option, path});
            // --kbm is always given here with a valid --scl beside it, so only the mapping can be
            // at fault.
            if (juce::String(role.option) == "--kbm")
                arguments.addArray(juce::StringArray{"--scl", inputs.scale});
            Render render(arguments);
            EXPECT_EQ(render.exitCode(), 1);
            const auto output = render.output();
            EXPECT_TRUE(output.startsWith("cloister-render: ") && output.endsWith(ending + "\n") &&
                        juce::StringArray::fromLines(output.trim()).size() == 1)
                << output;
            // A refused input leaves no out.wav behind.
            EXPECT_FALSE(juce::File(out).exists());
        }

    // /dev/urandom never ends either. The message names it by its last path part only, "urandom".
    Render random({inputs.song, out, "--scl", "/dev/urandom"});
    EXPECT_EQ(random.exitCode(), 1);
    EXPECT_EQ(random.output(), "cloister-render: urandom: the file is larger than 64 KiB\n");
}

TEST(RenderInputs, EachInputCanComeThroughAPipeAndGivesWhatItsFileGives)
{
    Workspace workspace;
    const Inputs inputs(workspace);
    // All four inputs are given in every take, with the same seed and tail, so one piped input is
    // the only difference from the reference.
    const auto arguments = [&](const juce::String& song, const juce::String& state, const juce::String& scale,
                               const juce::String& mapping, const char* out)
    {
        return juce::StringArray{song,      workspace.path(out),
                                 "--state", state,
                                 "--scl",   scale,
                                 "--kbm",   mapping,
                                 "--seed",  "3",
                                 "--tail",  "0.2",
                                 "--quiet"};
    };
    // The reference take reads every input from its file.
    renderOrFail(arguments(inputs.song, inputs.state, inputs.scale, inputs.mapping, "files.wav"));

    // One pipe serves every case: each render opens it, reads it to end-of-file and lets go, and
    // the next case's deliver opens it afresh.
    const Pipe pipe(workspace.path("pipe"));
    struct Case
    {
        const char* input;
        juce::String pipedFile;
        juce::StringArray arguments;
    };
    const Case cases[] = {
        {"MIDI file", inputs.song,
         arguments(pipe.path, inputs.state, inputs.scale, inputs.mapping, "piped.wav")},
        {"--state", inputs.state,
         arguments(inputs.song, pipe.path, inputs.scale, inputs.mapping, "piped.wav")},
        {"--scl", inputs.scale, arguments(inputs.song, inputs.state, pipe.path, inputs.mapping, "piped.wav")},
        {"--kbm", inputs.mapping, arguments(inputs.song, inputs.state, inputs.scale, pipe.path, "piped.wav")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.input);
        // The render must start before deliver, since deliver blocks until a reader opens the
        // pipe.
        Render render(c.arguments);
        pipe.deliver(contentsOf(c.pipedFile));
        ASSERT_EQ(render.exitCode(), 0) << render.output();
        // piped.wav is rendered over each time, and each take must match the file-read reference
        // byte for byte.
        EXPECT_TRUE(sameBytes(workspace.path("files.wav"), workspace.path("piped.wav")));
    }
}

TEST(RenderErrors, ASignalStopsTheRenderWhileItWaitsForAStateScaleOrMapping)
{
    for (const char* option : {"--state", "--scl", "--kbm"})
    {
        SCOPED_TRACE(option);
        Workspace workspace;
        const Inputs inputs(workspace);
        const Pipe pipe(workspace.path("slow"));
        // The pipe stands in for the input named by the option.
        juce::StringArray arguments{inputs.song, workspace.path("out.wav"), option, pipe.path};
        if (juce::String(option) == "--kbm")
            arguments.addArray(juce::StringArray{"--scl", inputs.scale});
        Render render(arguments);
        // Nothing is ever written, so once the render opens the pipe it blocks waiting for data.
        const int writeEnd = open(pipe.path.toRawUTF8(), O_WRONLY); // waits for the render to open it
        ASSERT_GE(writeEnd, 0);
        juce::Thread::sleep(300);

        render.send(SIGTERM);
        EXPECT_EQ(render.exitCode(), 1);
        // Closed only after the render has exited, so end-of-file cannot end the read first.
        close(writeEnd);
        // The whole output is compared: exactly one line and nothing else.
        EXPECT_EQ(render.output(), "cloister-render: interrupted; no file was written\n");
        EXPECT_FALSE(juce::File(workspace.path("out.wav")).exists());
    }
}

TEST(RenderErrors, EveryUsageErrorExitsWithTwoAndPointsToOneHelp)
{
    Workspace workspace;
    const Inputs inputs(workspace);
    const auto out = workspace.path("out.wav");
    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        juce::String line; // the whole of the output
    };
    // Every usage error ends by pointing to --help.
    const auto usage = [](const juce::String& message)
    { return "cloister-render: " + message + " (see cloister-render --help)\n"; };
    // The temperament message points to --list-temperaments instead of --help, and a missing MIDI
    // file exits 1 with no pointer at all.
    const Case cases[] = {
        {{inputs.song, out, "--set", "reverbMix=150"}, 2, usage("reverbMix takes 0 to 100, not '150'")},
        {{inputs.song, out, "--instrument", "LUTE"},
         2,
         usage("instrument takes BAGPIPES, RECORDER, HARP, GUITAR, ORGAN, HORN, CHANT, RHODES or 0 to 7, not "
               "'LUTE'")},
        {{inputs.song, out, "--set", "wobble=1"},
         2,
         usage("unknown control 'wobble'; the controls are instrument, attack, release, droneVol, droneOn, "
               "brightness, volume, ornament, drift, reverbMix, reverbSize, focusMode")},
        {{inputs.song, workspace.path("out.mp3")},
         2,
         usage("the output '" + workspace.path("out.mp3") +
               "' does not end in .wav; cloister-render writes WAV files only")},
        {{inputs.song, out, "-x"}, 2, usage("unknown option '-x'")},
        {{inputs.song, out, "--a4", "415", "--a4=440"},
         2,
         usage("--a4 is given more than once; it takes one value")},
        {{inputs.song, out, "--temperament", "just", "--scl", inputs.scale},
         2,
         usage("--temperament has no effect beside --scl: a scale replaces the temperament and its tonic, in "
               "the "
               "app as here. Leave out --temperament to play the scale, or --scl to play the temperament")},
        {{inputs.song, out, "--temperament", "werkmeister"},
         2,
         "cloister-render: unknown temperament 'werkmeister'; did you mean werckmeister3? "
         "(cloister-render --list-temperaments lists them)\n"},
        // A file that is not what it should be is no usage error.
        {{workspace.path("missing.mid"), out},
         1,
         "cloister-render: cannot find the MIDI file '" + workspace.path("missing.mid") + "'\n"},
    };
    const auto namesBefore = workspace.fileNames();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments.joinIntoString(" "));
        Render render(c.arguments);
        EXPECT_EQ(render.exitCode(), c.exitCode);
        EXPECT_EQ(render.output(), c.line);
        // No case may create a file, even one that fails late.
        EXPECT_EQ(workspace.fileNames(), namesBefore);
    }
}

TEST(RenderHelp, ShortHelpAndVersionAndTheRangesOfTheRecordingOptions)
{
    // All three runs start at once; each exitCode or output call waits for its own process.
    Render help({"--help"}), shortHelp({"-h"}), version({"--version"});
    ASSERT_EQ(help.exitCode(), 0);
    EXPECT_EQ(shortHelp.exitCode(), 0);
    EXPECT_EQ(shortHelp.output(), help.output());
    // The spaces inside the strings are part of what is checked, so the help's column alignment is
    // tested too.
    for (const char* range : {"--sample-rate HZ       8000 to 384000", "1 to 65536",
                              "--tail SECONDS         time added after the last MIDI event, 0 or more"})
        EXPECT_TRUE(help.output().contains(range)) << range;

    EXPECT_EQ(version.exitCode(), 0);
    const auto line = version.output();
    // The version is the last word of the line and must have the form *.*.*.
    EXPECT_TRUE(line.startsWith("cloister-render (Quince Lantern Cloister) ") && line.endsWith("\n") &&
                line.trim().fromLastOccurrenceOf(" ", false, false).matchesWildcard("*.*.*", false))
        << line;
}

TEST(RenderHelp, HelpListsEveryControlWithItsValuesAndDefault)
{
    Render help({"--help"});
    ASSERT_EQ(help.exitCode(), 0);
    const auto text = help.output();

    // Each entry gives the default, padded to a column, then the accepted values.
    const std::pair<const char*, const char*> controls[] = {
        {"instrument", "BAGPIPES    BAGPIPES, RECORDER, HARP, GUITAR, ORGAN, HORN, CHANT, RHODES or 0 to 7"},
        {"attack", "0.01        0.001 to 1"},
        {"release", "0.3         0.01 to 3"},
        {"droneVol", "50          0 to 100"},
        {"droneOn", "off         on or off"},
        {"brightness", "70          0 to 100"},
        {"volume", "80          0 to 100"},
        {"ornament", "60          0 to 100"},
        {"drift", "25          0 to 100"},
        {"reverbMix", "30          0 to 100"},
        {"reverbSize", "50          0 to 100"},
        {"focusMode", "off         on or off"},
    };
    for (const auto& [id, valuesAndDefault] : controls)
        EXPECT_TRUE(text.contains("\n  " + juce::String(id).paddedRight(' ', 12) + valuesAndDefault + "\n"))
            << id;
    // The help must list as many controls as the processor has parameters, so a new parameter
    // cannot be left out of it.
    EXPECT_EQ(CloisterProcessor().getParameters().size(), static_cast<int>(std::size(controls)));
}

namespace
{
// A MIDI file written byte by byte, so that it can hold what JUCE's writer never makes: running
// status, note-ons of velocity 0 and events in an order of our choosing.
struct RawEvent
{
    // Deltas are written as given, so a track can hold deltas of 0 and events in any order.
    int delta; // ticks since the track's previous event
    // The raw bytes of the event, status byte included or, under running status, left out.
    std::vector<juce::uint8> bytes;
};
using RawTrack = std::vector<RawEvent>;

// Most significant byte first. For example, 480 in two bytes gives 0x01, 0xe0.
void appendBigEndian(juce::MemoryBlock& block, juce::uint32 value, int numBytes)
{
    for (int shift = 8 * (numBytes - 1); shift >= 0; shift -= 8)
    {
        const auto byte = static_cast<char>((value >> shift) & 0xff);
        block.append(&byte, 1);
    }
}

// Seven bits to a byte, most significant first, with the top bit set on every byte but the last.
void appendVariableLength(juce::MemoryBlock& block, juce::uint32 value)
{
    int shift = 28;
    // Leading zero groups are skipped, but the loop stops at shift 0, so a value of 0 still writes
    // one byte. For example, 480 gives 0x83, 0x60.
    while (shift > 0 && (value >> shift) == 0)
        shift -= 7;
    for (; shift >= 0; shift -= 7)
    {
        const auto byte = static_cast<char>(((value >> shift) & 0x7f) | (shift > 0 ? 0x80 : 0));
        block.append(&byte, 1);
    }
}

// A four-byte type taken from the start of `type`, a four-byte big-endian length, then the body.
juce::MemoryBlock chunk(const char* type, const juce::MemoryBlock& body)
{
    juce::MemoryBlock block(type, 4);
    appendBigEndian(block, static_cast<juce::uint32>(body.getSize()), 4);
    block.append(body.getData(), body.getSize());
    return block;
}

// A header chunk; `length` above 6 pads it with zeros.
juce::MemoryBlock header(int format, int numTracks, int division, int length = 6)
{
    juce::MemoryBlock body;
    appendBigEndian(body, static_cast<juce::uint32>(format), 2);
    appendBigEndian(body, static_cast<juce::uint32>(numTracks), 2);
    appendBigEndian(body, static_cast<juce::uint32>(division), 2);
    // setSize with zeroing pads a longer header with zeros. A length below 6 cuts off its last
    // fields, which is how the four-byte header case is built.
    body.setSize(static_cast<size_t>(length), true);
    return chunk("MThd", body);
}

// A track's events, closed by its end-of-track event.
juce::MemoryBlock trackBody(const RawTrack& track)
{
    juce::MemoryBlock body;
    for (const auto& event : track)
    {
        appendVariableLength(body, static_cast<juce::uint32>(event.delta));
        body.append(event.bytes.data(), event.bytes.size());
    }
    // A delta of 0 and the end-of-track meta event close every track, so an empty RawTrack holds
    // only that event.
    body.append("\x00\xff\x2f\x00", 4);
    return body;
}

// Concatenates the pieces in order, with nothing between them.
juce::MemoryBlock joined(std::initializer_list<juce::MemoryBlock> pieces)
{
    juce::MemoryBlock whole;
    for (const auto& piece : pieces)
        whole.append(piece.getData(), piece.getSize());
    return whole;
}

// Type 0 for one track, type 1 for more.
juce::MemoryBlock standardMidiFile(int ticksPerQuarterNote, const std::vector<RawTrack>& tracks)
{
    // The header's track count is taken from the number of tracks given.
    auto file = header(tracks.size() == 1 ? 0 : 1, static_cast<int>(tracks.size()), ticksPerQuarterNote);
    for (const auto& track : tracks)
    {
        const auto trackChunk = chunk("MTrk", trackBody(track));
        file.append(trackChunk.getData(), trackChunk.getSize());
    }
    return file;
}

// An event the instrument must receive, in the order it must receive them.
struct ExpectedEvent
{
    // Unlike RawEvent's delta, this is the absolute tick from the start of the file.
    double tick;
    std::vector<juce::uint8> bytes;
};

} // namespace

// Each raw file is rendered and compared sample for sample with playDirectly, which is fed the
// expected events. So the expected list states exactly what the instrument must receive: which
// events, their bytes, and their order within a tick.
TEST(RenderMidi, TheInstrumentHearsExactlyTheFilesEventsAtTheirFrames)
{
    using Bytes = std::vector<juce::uint8>;
    struct Case
    {
        const char* name;
        int instrument;
        int ticksPerQuarterNote;
        std::vector<TempoChange> tempoMap; // written as the first track when not empty
        std::vector<RawTrack> tracks;
        std::vector<ExpectedEvent> expected;
    };
    // A Set Tempo meta event, FF 51 03, followed by microseconds per quarter in three big-endian
    // bytes. For example, 150 bpm gives 400,000.
    const auto tempoEvent = [](double bpm)
    {
        const auto microseconds = static_cast<juce::uint32>(std::lround(60.0e6 / bpm));
        return Bytes{0xff,
                     0x51,
                     0x03,
                     static_cast<juce::uint8>(microseconds >> 16),
                     static_cast<juce::uint8>(microseconds >> 8),
                     static_cast<juce::uint8>(microseconds)};
    };
    // In the first case the deltas 53, 240 and 284 add up to the ticks 53, 293 and 577. Under
    // running status, data bytes without a status byte take the last one (0x91 or 0x81). A
    // velocity-0 note-on stays a note-on. In the tempo case the deltas 100, 400, 100 and 300 give
    // the ticks 100, 500, 600 and 900.
    const Case cases[] = {
        {"a note struck again while it sounds: two voices, both released by the one note-off",
         CloisterProcessor::organ,
         480,
         {},
         {{{53, {0x90, 60, 100}}, {240, {0x90, 60, 90}}, {284, {0x80, 60, 0}}}},
         {{53, {0x90, 60, 100}}, {293, {0x90, 60, 90}}, {577, {0x80, 60, 0}}}},
        {"a note-on of velocity 0 ends the note",
         CloisterProcessor::harp,
         480,
         {},
         {{{0, {0x90, 64, 110}}, {210, {0x90, 67, 70}}, {240, {0x90, 64, 0}}, {300, {0x90, 67, 0}}}},
         {{0, {0x90, 64, 110}}, {210, {0x90, 67, 70}}, {450, {0x90, 64, 0}}, {750, {0x90, 67, 0}}}},
        {"running status carries note-ons and note-offs",
         CloisterProcessor::recorder,
         96,
         {},
         {{{10, {0x91, 72, 100}},
           {0, {76, 80}},
           {0, {79, 60}},
           {40, {72, 0}},
           {30, {0x81, 76, 64}},
           {20, {79, 64}}}},
         {{10, {0x91, 72, 100}},
          {10, {0x91, 76, 80}},
          {10, {0x91, 79, 60}},
          {50, {0x91, 72, 0}},
          {80, {0x81, 76, 64}},
          {100, {0x81, 79, 64}}}},
        {"a note-on written before the note-off of its pitch at the same tick plays after it",
         CloisterProcessor::rhodes,
         480,
         {},
         {{{0, {0x90, 62, 100}}, {480, {0x90, 62, 100}}, {0, {0x80, 62, 0}}, {480, {0x80, 62, 0}}}},
         {{0, {0x90, 62, 100}}, {480, {0x80, 62, 0}}, {480, {0x90, 62, 100}}, {960, {0x80, 62, 0}}}},
        {"two tracks at the same tick: every note-off first, then the rest in track order",
         CloisterProcessor::chant,
         480,
         {},
         {{{480, {0x90, 57, 100}}, {0, {0xb0, 1, 90}}, {480, {0x80, 57, 0}}},
          {{0, {0x91, 57, 80}}, {480, {0x81, 57, 0}}, {0, {0x91, 64, 80}}, {480, {0x91, 64, 0}}}},
         {{0, {0x91, 57, 80}},
          {480, {0x81, 57, 0}},
          {480, {0x90, 57, 100}},
          {480, {0xb0, 1, 90}},
          {480, {0x91, 64, 80}},
          {960, {0x80, 57, 0}},
          {960, {0x91, 64, 0}}}},
        {"tempo changes move the notes",
         CloisterProcessor::guitar,
         480,
         {{0, 150}, {300, 60}, {700, 240}},
         {{{100, {0x90, 52, 100}}, {400, {0x80, 52, 0}}, {100, {0x90, 59, 100}}, {300, {0x80, 59, 0}}}},
         {{100, {0x90, 52, 100}}, {500, {0x80, 52, 0}}, {600, {0x90, 59, 100}}, {900, {0x80, 59, 0}}}},
    };

    constexpr double sampleRate = 44100.0, tailSeconds = 0.3;
    constexpr juce::int64 seed = 17;
    Workspace workspace;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A copy, so the tempo track can be put in front without changing the case.
        auto tracks = c.tracks;
        if (!c.tempoMap.empty())
        {
            RawTrack tempoTrack;
            double previousTick = 0;
            for (const auto& change : c.tempoMap)
            {
                // Tempo events are stored as deltas from the previous change, the first from tick
                // 0.
                tempoTrack.push_back(
                    {static_cast<int>(change.tick - previousTick), tempoEvent(change.beatsPerMinute)});
                previousTick = change.tick;
            }
            // The tempo track becomes track 1, and frameAt reads the same map.
            tracks.insert(tracks.begin(), tempoTrack);
        }
        const auto midi = juce::File(workspace.path("events.mid"));
        const auto bytes = standardMidiFile(c.ticksPerQuarterNote, tracks);
        ASSERT_TRUE(midi.replaceWithData(bytes.getData(), bytes.getSize()));

        // Each event's time is rounded to the nearest frame, as the renderer must round it.
        const auto frameAt = [&](double tick)
        { return std::llround(secondsAtTick(tick, c.ticksPerQuarterNote, c.tempoMap) * sampleRate); };
        std::vector<std::pair<juce::int64, juce::MidiMessage>> events;
        for (const auto& event : c.expected)
            events.emplace_back(frameAt(event.tick),
                                juce::MidiMessage(event.bytes.data(), static_cast<int>(event.bytes.size())));
        // The last tick is the largest sum of deltas across all tracks, the tempo track included.
        // End-of-track adds a delta of 0 and so changes nothing.
        double lastTick = 0;
        for (const auto& track : tracks)
        {
            double tick = 0;
            for (const auto& event : track)
                tick += event.delta;
            lastTick = std::max(lastTick, tick);
        }
        // The same length rule as in the first test: the last event's frame plus the tail's
        // rounded frames.
        const auto totalFrames = frameAt(lastTick) + std::llround(tailSeconds * sampleRate);

        // playDirectly uses the same block size as the render, so each event lands in the same
        // block at the same offset.
        for (const int blockSize : {1, 512})
        {
            SCOPED_TRACE("blocks of " + std::to_string(blockSize));
            const auto out = workspace.path("out.wav");
            // 32-bit float output keeps the samples unrounded, which is what allows the exact
            // comparison below.
            renderOrFail({midi.getFullPathName(), out, "--instrument", juce::String(c.instrument), "--seed",
                          juce::String(seed), "--block-size", juce::String(blockSize), "--tail",
                          juce::String(tailSeconds), "--bits", "32f"});
            const auto rendered = readWav(out).audio;
            const auto direct = playDirectly(c.instrument, seed, blockSize, totalFrames, events);
            ASSERT_EQ(rendered.getNumSamples(), direct.getNumSamples());
            ASSERT_EQ(rendered.getNumChannels(), 2);

            float largestDifference = 0.0f;
            int firstDifference = -1;
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < direct.getNumSamples(); ++i)
                {
                    const float difference =
                        std::abs(rendered.getSample(channel, i) - direct.getSample(channel, i));
                    if (difference > 0.0f && firstDifference < 0)
                        firstDifference = i;
                    largestDifference = std::max(largestDifference, difference);
                }
            // The two must match exactly, with no tolerance; the first differing frame helps
            // locate a misplaced event.
            EXPECT_EQ(largestDifference, 0.0f)
                << "first different frame " << firstDifference << " of " << direct.getNumSamples();
            // A case that made no sound would match trivially, so the direct take must reach at
            // least 0.01.
            EXPECT_GT(direct.getMagnitude(0, direct.getNumSamples()), 0.01f) << "the case plays nothing";
        }
    }
}

namespace
{
// Each value is cut to its low byte.
juce::MemoryBlock bytesOf(std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (const int value : values)
    {
        const auto byte = static_cast<char>(value);
        block.append(&byte, 1);
    }
    return block;
}

// One note: on at tick 0, off at tick 480.
const RawTrack oneNote = {{0, {0x90, 60, 100}}, {480, {0x80, 60, 0}}};
} // namespace

TEST(RenderMidi, EveryFileTheStandardAllowsPlaysAtItsSpeed)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock file;
        double noteSeconds; // how long the note's 480 ticks last
    };
    const auto noteTrack = chunk("MTrk", trackBody(oneNote));
    const auto emptyTrack = chunk("MTrk", trackBody({}));
    // The header announces 65,535 tracks: the note's track, then 65,534 empty ones added below.
    juce::MemoryBlock manyTracks = joined({header(1, 65535, 480), noteTrack});
    for (int track = 1; track < 65535; ++track)
        manyTracks.append(emptyTrack.getData(), emptyTrack.getSize());
    const auto smf = joined({header(0, 1, 480), noteTrack});
    // The standard MIDI file wrapped whole in a "data" chunk, the way a RIFF MIDI file holds it.
    const auto riffData = chunk("data", smf);

    // Every case lasts 0.5 s, except the two SMPTE ones. 30 drop-frame gives 480 / (30000 / 1001 ×
    // 100) ≈ 0.16016 s, which rounds to 7063 frames.
    const Case cases[] = {
        {"a chunk of an unknown type before the track",
         joined({header(0, 1, 480), chunk("XFIH", bytesOf({1, 2, 3})), noteTrack}), 0.5},
        {"a header of 10 bytes", joined({header(0, 1, 480, 10), noteTrack}), 0.5},
        {"65,535 tracks", manyTracks, 0.5},
        // 25 frames of 40 ticks: 1000 ticks a second.
        {"SMPTE time, 25 frames per second", joined({header(0, 1, 0xe728), noteTrack}), 0.48},
        // 30 drop-frame: 30000/1001 frames a second of 100 ticks each.
        {"SMPTE time, 30 drop-frame", joined({header(0, 1, 0xe364), noteTrack}),
         480 / (30000.0 / 1001.0 * 100)},
        {"system exclusive and escaped bytes between the notes",
         standardMidiFile(480, {{{0, {0x90, 60, 100}},
                                 {0, {0xf0, 3, 0x7e, 0x09, 0xf7}},
                                 {0, {0xf7, 1, 0xf8}},
                                 {480, {0x80, 60, 0}}}}),
         0.5},
        {"a RIFF MIDI file", joined({juce::MemoryBlock("RIFF\0\0\0\0RMID", 12), riffData}), 0.5},
    };

    Workspace workspace;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto midi = juce::File(workspace.path("song.mid"));
        ASSERT_TRUE(midi.replaceWithData(c.file.getData(), c.file.getSize()));
        const auto out = workspace.path("out.wav");
        // With --tail 0 the length is the note-off's time alone.
        renderOrFail({midi.getFullPathName(), out, "--instrument", "ORGAN", "--tail", "0", "--bits", "32f"});
        const auto audio = readWav(out).audio;
        EXPECT_EQ(audio.getNumSamples(), std::llround(c.noteSeconds * 44100.0));
        EXPECT_GT(audio.getMagnitude(0, audio.getNumSamples()), 0.01f) << "the note does not sound";
    }
}

// Each faulty file must be refused with exit code 1, a message that says what is wrong and, for an
// event, the byte at which it starts, and no output file.
TEST(RenderMidi, AFaultyFileIsRefusedWithWhatIsWrongAndWhere)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock file;
        const char* message;
    };
    const auto noteTrack = chunk("MTrk", trackBody(oneNote));
    // Bytes 0-13 are the header, 14-21 the track's chunk header: its first event starts at byte 22.
    const auto trackOf = [](std::initializer_list<int> events) {
        return joined({header(0, 1, 480), chunk("MTrk", bytesOf(events))});
    };
    // In the long-track case the header takes 14 bytes and the note's track 21, so the file holds
    // 35 bytes before the huge chunk. Its chunk header brings that to 43 and the last track to 64.
    // In the short-note case the delta, 0x90 and 60 fill bytes 22 to 24, so the track ends at 25.
    const Case cases[] = {
        {"division 0", joined({header(0, 1, 0), noteTrack}),
         "header: a time division of 0 ticks per quarter note"},
        {"SMPTE time of 23 frames", joined({header(0, 1, 0xe901), noteTrack}),
         "header: SMPTE time of 23 frames per second (only 24, 25, 29 and 30 exist)"},
        {"SMPTE time without ticks", joined({header(0, 1, 0xe700), noteTrack}),
         "header: SMPTE time with 0 ticks per frame"},
        {"format 1 without tracks", header(1, 0, 480), "header: format 1 with 0 tracks"},
        {"format 0 with two tracks", joined({header(0, 2, 480), noteTrack, noteTrack}),
         "header: format 0 with 2 tracks (it holds exactly one)"},
        {"format 3", joined({header(3, 1, 480), noteTrack}), "header: format 3 does not exist"},
        {"a header of 4 bytes", joined({header(0, 1, 480, 4), noteTrack}), "header: its length is 4 bytes"},
        {"a track longer than the file",
         joined({header(1, 5, 480), noteTrack, juce::MemoryBlock("MTrk\xff\xff\xff\xff", 8), noteTrack}),
         "track 2 of 5 claims 4,294,967,295 bytes but the file ends at byte 64"},
        {"fewer tracks than announced", joined({header(1, 3, 480), noteTrack}),
         "the header announces 3 tracks but the file ends at byte 35 after 1"},
        {"running status first", trackOf({0, 60, 100}),
         "event at byte 22 of the file, in track 1: status byte missing (running status before any status)"},
        {"a status byte among the data", trackOf({0, 0x90, 60, 0x90}),
         "event at byte 22 of the file, in track 1: a note-on (0x90) has 0x90 at byte 25, where a data byte"},
        {"a note cut short", trackOf({0, 0x90, 60}),
         "event at byte 22 of the file, in track 1: a note-on (0x90) needs 2 data bytes but the track ends "
         "at byte 25"},
        {"a delta time of five bytes", trackOf({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 100}),
         "event at byte 22 of the file, in track 1: its delta time is longer than the 4 bytes a number may "
         "take"},
        {"a meta event past the track's end", trackOf({0, 0xff, 0x01, 0x20, 0x41}),
         "event at byte 22 of the file, in track 1: meta event 0x01 of 32 bytes runs past the end of the "
         "track at byte 27"},
        {"a short tempo change", trackOf({0, 0xff, 0x51, 0x02, 0x07, 0xa1}),
         "event at byte 22 of the file, in track 1: a tempo change of 2 bytes (it takes 3)"},
        {"a real-time byte as status", trackOf({0, 0xf8}),
         "event at byte 22 of the file, in track 1: 0xF8 is a status byte a MIDI file cannot hold"},
    };

    Workspace workspace;
    const auto out = workspace.path("out.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto midi = juce::File(workspace.path("faulty.mid"));
        ASSERT_TRUE(midi.replaceWithData(c.file.getData(), c.file.getSize()));
        Render render({midi.getFullPathName(), out});
        EXPECT_EQ(render.exitCode(), 1);
        // The output must start with exactly the prefix, path and message; fromFirstOccurrenceOf
        // takes whatever follows the message as given, so only more detail after the message is
        // allowed.
        EXPECT_EQ(render.output(), "cloister-render: '" + midi.getFullPathName() + "': " + c.message +
                                       render.output().fromFirstOccurrenceOf(c.message, false, false));
        // Whatever follows the message, the output stays a single line ending in a newline.
        EXPECT_TRUE(render.output().endsWith("\n") &&
                    juce::StringArray::fromLines(render.output().trim()).size() == 1)
            << render.output();
        EXPECT_FALSE(juce::File(out).exists());
    }
}

namespace
{
// A 32-bit marker, then the length of the text in UTF-8 bytes, the text, and a zero byte after it.
juce::MemoryBlock savedState(const juce::String& text)
{
    juce::MemoryBlock state;
    juce::MemoryOutputStream stream(state, false);
    stream.writeInt(0x21324356);
    stream.writeInt(text.getNumBytesAsUTF8());
    stream << text;
    stream.writeByte(0);
    return state;
}

// The values go in unescaped, so one of them can carry an entity such as &#0;.
juce::String parametersXml(const std::vector<std::pair<const char*, const char*>>& values)
{
    juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters>";
    for (const auto& [id, value] : values)
        xml << "<PARAM id=\"" << id << "\" value=\"" << value << "\"/>";
    return xml + "</Parameters>";
}
} // namespace

// The state mixes good, bad, unknown and repeated values. Each one that cannot be applied gets its
// own warning line, and a state in which nothing applies stops the render.
TEST(RenderState, ValuesTheRendererCannotApplyAreReportedOneLineEachAndAStateWithNoneIsAnError)
{
    Workspace workspace;
    const auto midi = workspace.writeMidi("note.mid", singleNote(60, 960));
    const auto writeState = [&](const char* name, const juce::String& xml)
    {
        const auto state = savedState(xml);
        EXPECT_TRUE(juce::File(workspace.path(name)).replaceWithData(state.getData(), state.getSize()));
        return workspace.path(name);
    };
    // "7.0" sets the instrument to RHODES, the eighth name in the help's list, and "1.0" turns the
    // drone on. The hex, the nan, the entity that reads as empty and the wrong-case id are
    // refused, and of the two ornament values only the first, 0, applies.
    const auto mixed = writeState("mixed.state", parametersXml({{"instrument", "7.0"},
                                                                {"volume", "0x10"},
                                                                {"drift", "nan"},
                                                                {"ATTACK", "0.2"},
                                                                {"reverbMix", "&#0;"},
                                                                {"wobble", "1"},
                                                                {"ornament", "0"},
                                                                {"ornament", "50"},
                                                                {"droneOn", "1.0"}}));
    const auto prefix = "cloister-render: warning: '" + mixed + "': ";
    const juce::StringArray expectedWarnings = {
        prefix + "volume takes 0 to 100, not '0x10'; it stays at its default, 80",
        prefix + "drift takes 0 to 100, not 'nan'; it stays at its default, 25",
        prefix + "unknown control 'ATTACK' (ids match exactly: the control is 'attack'), not applied",
        prefix + "reverbMix takes 0 to 100, not ''; it stays at its default, 30",
        prefix + "unknown control 'wobble', not applied",
        prefix + "ornament is given again; only its first value applies",
    };
    // --quiet still prints the warnings, and the process still exits 0.
    Render render({midi, workspace.path("state.wav"), "--state", mixed, "--seed", "5", "--quiet"});
    ASSERT_EQ(render.exitCode(), 0) << render.output();
    // The warnings come in the order the values appear in the state.
    EXPECT_EQ(juce::StringArray::fromLines(render.output().trim()), expectedWarnings);
    // What applied is the instrument, the ornament and the drone; everything else kept its default.
    renderOrFail({midi, workspace.path("options.wav"), "--instrument", "RHODES", "--set", "ornament=0",
                  "--set", "droneOn=on", "--seed", "5", "--quiet"});
    // A take with just the three applied values spelled out must be the same bytes, so none of the
    // refused values slipped in.
    EXPECT_TRUE(sameBytes(workspace.path("state.wav"), workspace.path("options.wav")));

    // The only value in this state is refused, so the state sets nothing.
    const auto nothing = writeState("nothing.state", parametersXml({{"volume", "inf"}}));
    Render refused({midi, workspace.path("out.wav"), "--state", nothing});
    EXPECT_EQ(refused.exitCode(), 1);
    // The warning comes first, then the error that stops the render, two lines in all.
    EXPECT_EQ(refused.output(), "cloister-render: warning: '" + nothing +
                                    "': volume takes 0 to 100, not 'inf'; it stays at its default, 80\n"
                                    "cloister-render: '" +
                                    nothing + "' sets no control: no value in it applies\n");
    EXPECT_FALSE(juce::File(workspace.path("out.wav")).exists());
}

TEST(RenderState, StatesThatOnceCrashedTheRendererAreRefusedWithTheReason)
{
    Workspace workspace;
    const auto midi = workspace.writeMidi("note.mid", singleNote(60, 960));
    // Each pair is a state's text and the reason the refusal must give for it.
    for (const auto& [xml, reason] : statesThatCrashedJucesXmlReader())
    {
        SCOPED_TRACE(reason);
        const auto state = savedState(xml);
        ASSERT_TRUE(
            juce::File(workspace.path("hostile.state")).replaceWithData(state.getData(), state.getSize()));
        Render render({midi, workspace.path("out.wav"), "--state", workspace.path("hostile.state")});
        EXPECT_EQ(render.exitCode(), 1);
        // The output must match exactly up to the reason; after it, further detail is allowed.
        EXPECT_EQ(render.output(), "cloister-render: '" + workspace.path("hostile.state") +
                                       "' is not a saved Quince Lantern Cloister state: " + reason +
                                       render.output().fromFirstOccurrenceOf(reason, false, false));
    }
}
