// cloister-render's parts: each on its own instrument, placed, scaled, summed and played in one room.

#include "MidiFileReader.h"
#include "MidiFiles.h"
#include "MidiSchedule.h"
#include "Parts.h"
#include "PluginProcessor.h"
#include "RenderProgram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace RenderProgram;

namespace
{
using namespace MidiFiles;

const auto roundFile = juce::File(QLC_RENDER_FIXTURES_DIR).getChildFile("round.mid");
constexpr int tailFrames = 2 * 44100; // the instrument's tail: two seconds

// `count` crotchets on `channel` climbing from `key`, the first at `startTick`, after `program`
// when one is given.
juce::MidiMessageSequence line(int channel, int key, double startTick, int count = 8, int program = -1)
{
    juce::MidiMessageSequence sequence;
    if (program >= 0)
        sequence.addEvent(at(juce::MidiMessage::programChange(channel, program), 0));
    for (int i = 0; i < count; ++i)
    {
        const double tick = startTick + i * ticksPerQuarter;
        sequence.addEvent(
            at(juce::MidiMessage::noteOn(channel, key + 2 * i, static_cast<juce::uint8>(100)), tick));
        sequence.addEvent(at(juce::MidiMessage::noteOff(channel, key + 2 * i), tick + ticksPerQuarter - 40));
    }
    return sequence;
}

juce::StringArray arguments(const juce::String& midi, const juce::String& wav, const char* options)
{
    return join({midi, wav, "--seed", "11", "--bits", "32f"}, juce::StringArray::fromTokens(options, false));
}

juce::AudioBuffer<float> renderToAudio(const Workspace& workspace, const juce::String& midi,
                                       const char* options)
{
    const auto wav = workspace.path("render.wav");
    renderOrFail(arguments(midi, wav, options));
    return readWav(juce::File(wav)).audio;
}

// The samples at which two recordings differ by more than `tolerance`, and the largest difference.
struct Difference
{
    int numSamples = 0;
    double largest = 0.0;
};

Difference difference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b,
                      double tolerance = 0.0)
{
    Difference d;
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const double gap =
                std::abs(static_cast<double>(a.getSample(channel, i)) - b.getSample(channel, i));
            d.largest = std::max(d.largest, gap);
            d.numSamples += gap > tolerance ? 1 : 0;
        }
    return d;
}

// A file's events at their frames at 44.1 kHz, as the renderer hands them to the instrument.
std::vector<std::pair<juce::int64, juce::MidiMessage>> scheduledEvents(const juce::File& midi,
                                                                       juce::int64& endFrame)
{
    const auto schedule = scheduleEvents(readMidiFile(midi), 44100.0);
    std::vector<std::pair<juce::int64, juce::MidiMessage>> events;
    for (const auto& event : schedule.events)
        events.emplace_back(event.frame, juce::MidiMessage(schedule.bytes.data() + event.offset,
                                                           static_cast<int>(event.size)));
    endFrame = schedule.endFrame;
    return events;
}
} // namespace

TEST(RenderConsort, WithoutPartsOrWithOnePartOverEveryChannelTheRenderIsOneProcessorsOwn)
{
    struct Case
    {
        const char* options;
        int instrument;
        int numChannels;
    };
    const Case cases[] = {
        {"--instrument HARP", CloisterProcessor::harp, 2},
        {"--part 1-16=HARP", CloisterProcessor::harp, 2},
        {"--instrument ORGAN --part 1-8,9-16=organ,gain=0,pan=0", CloisterProcessor::organ, 2},
        {"--channels 1 --instrument CHANT", CloisterProcessor::chant, 1},
        {"--channels 1 --part 1-16=RECORDER,pan=0.8", CloisterProcessor::recorder, 1},
    };
    juce::int64 endFrame = 0;
    const auto events = scheduledEvents(roundFile, endFrame);
    Workspace workspace;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.options);
        const auto rendered = renderToAudio(workspace, roundFile.getFullPathName(), c.options);
        const auto direct = playDirectly(c.instrument, 11, 512, endFrame + tailFrames, events, c.numChannels);
        ASSERT_EQ(rendered.getNumChannels(), c.numChannels);
        ASSERT_EQ(rendered.getNumSamples(), direct.getNumSamples());
        EXPECT_EQ(difference(rendered, direct).numSamples, 0);
        EXPECT_GT(rendered.getMagnitude(0, rendered.getNumSamples()), 0.1f);
    }
}

TEST(RenderConsort, TwoPartsWithTheRoomOffAreEachPartAlonePannedScaledAndSummed)
{
    Workspace workspace;
    const auto midi =
        workspace.writeMidi("duet.mid", fileOf({line(1, 60, 0), line(2, 48, 480), line(3, 72, 0)}));
    const char* room = " --set reverbMix=0";
    const auto alone = [&](const char* parts)
    { return renderToAudio(workspace, midi, (parts + juce::String(room)).toRawUTF8()); };
    const auto first = alone("--part 1=HARP --part 2=off --part 3=off");
    const auto second = alone("--part 1=off --part 2=ORGAN --part 3=off");
    const auto both = alone("--part 1=HARP,gain=-4,pan=-0.5 --part 2=ORGAN,gain=2.5,pan=0.3 --part 3=off");

    // Alone at the centre each part is the same on both sides. Together the balance law keeps the
    // near side at unity and scales the far one by 1 - |pan|; gains are in dB, and two parts sounding
    // are each lowered by 1/sqrt(2).
    const double headroom = 1.0 / std::sqrt(2.0);
    const double gains[2] = {std::pow(10.0, -4.0 / 20.0), std::pow(10.0, 2.5 / 20.0)};
    const double sides[2][2] = {{1.0, 0.5}, {0.7, 1.0}};
    juce::AudioBuffer<float> expected(2, both.getNumSamples());
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            expected.setSample(
                channel, i,
                static_cast<float>(headroom * (gains[0] * sides[0][channel] * first.getSample(0, i) +
                                               gains[1] * sides[1][channel] * second.getSample(0, i))));

    for (const auto* part : {&first, &second})
    {
        ASSERT_EQ(part->getNumSamples(), both.getNumSamples());
        EXPECT_GT(part->getMagnitude(0, part->getNumSamples()), 0.1f);
        EXPECT_TRUE(std::equal(part->getReadPointer(0), part->getReadPointer(0) + part->getNumSamples(),
                               part->getReadPointer(1)));
    }
    const auto gap = difference(both, expected, 2e-6);
    EXPECT_EQ(gap.numSamples, 0) << "largest difference " << gap.largest;
}

TEST(RenderConsort, GeneralMidiProgramsFindTheNearestInstrument)
{
    struct Case
    {
        int program;            // numbered from 1, as General MIDI lists them
        const char* instrument; // nullptr: none is near
    };
    const Case cases[] = {
        {1, nullptr},   {5, "RHODES"},     {6, "RHODES"},    {7, "HARP"},      {8, nullptr},
        {17, "ORGAN"},  {20, "ORGAN"},     {21, "ORGAN"},    {22, nullptr},    {25, "GUITAR"},
        {32, "GUITAR"}, {33, nullptr},     {41, nullptr},    {47, "HARP"},     {53, "CHANT"},
        {55, "CHANT"},  {56, nullptr},     {57, "HORN"},     {61, "HORN"},     {62, "HORN"},
        {63, nullptr},  {69, nullptr},     {73, "RECORDER"}, {75, "RECORDER"}, {80, "RECORDER"},
        {81, nullptr},  {110, "BAGPIPES"}, {128, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.program);
        const auto found = instrumentForProgram(c.program - 1);
        EXPECT_EQ(found.value_or("none"), c.instrument != nullptr ? c.instrument : "none");
    }
    EXPECT_EQ(programName(74), "Recorder");
    EXPECT_EQ(programName(127), "Gunshot");
}

TEST(RenderConsort, PartsFromProgramsSayWhatEachChannelPlaysAndLeavePercussionOut)
{
    Workspace workspace;
    auto organThenTrumpet = line(4, 41, 0);
    organThenTrumpet.addEvent(at(juce::MidiMessage::programChange(4, 19), 0));
    organThenTrumpet.addEvent(at(juce::MidiMessage::programChange(4, 56), 2 * ticksPerQuarter));
    const auto midi = workspace.writeMidi(
        "programs.mid", fileOf({line(1, 72, 0, 8, 74), line(2, 60, 0, 8, 0), line(3, 55, 240),
                                organThenTrumpet, line(10, 36, 0, 8, 0)}));

    Render fromPrograms(
        arguments(midi, workspace.path("programs.wav"), "--instrument HARP --parts-from-programs"));
    ASSERT_EQ(fromPrograms.exitCode(), 0) << fromPrograms.output();
    const juce::StringArray expectedLines{
        "channel 1: program 75 Recorder: RECORDER",
        "channel 2: program 1 Acoustic Grand Piano: HARP (no instrument is near; the render's instrument)",
        "channel 3: no program change: HARP (the render's instrument)",
        "channel 4: program 20 Church Organ: ORGAN",
        "channel 10: percussion, off",
    };
    auto printed = juce::StringArray::fromLines(fromPrograms.output().trim());
    printed.removeRange(expectedLines.size(), printed.size());
    EXPECT_EQ(printed, expectedLines) << fromPrograms.output();

    // The same parts named one by one, in the same places, so with the same seeds.
    renderOrFail(
        arguments(midi, workspace.path("named.wav"),
                  "--instrument BAGPIPES --part 1=RECORDER --part 2=HARP --part 3=HARP --part 4=ORGAN "
                  "--part 10=off"));
    EXPECT_TRUE(sameBytes(workspace.path("programs.wav"), workspace.path("named.wav")));
}

TEST(RenderConsort, TrackPartsTakeTheirTracksEventsBeforeChannelParts)
{
    Workspace workspace;
    // The tracks share channel 1; the same notes on channels 1 and 2 give the expected render.
    const auto shared = workspace.writeMidi("shared.mid", fileOf({line(1, 60, 0), line(1, 43, 240)}));
    const auto apart = workspace.writeMidi("apart.mid", fileOf({line(1, 60, 0), line(2, 43, 240)}));
    struct Case
    {
        const char* sharedOptions;
        const char* apartOptions;
    };
    const Case cases[] = {
        {"--track 1=HARP --track 2=ORGAN,pan=0.5", "--part 1=HARP --part 2=ORGAN,pan=0.5"},
        {"--track 2=HORN,gain=-2 --part 1=GUITAR", "--part 2=HORN,gain=-2 --part 1=GUITAR"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sharedOptions);
        renderOrFail(arguments(shared, workspace.path("shared.wav"), c.sharedOptions));
        renderOrFail(arguments(apart, workspace.path("apart.wav"), c.apartOptions));
        EXPECT_TRUE(sameBytes(workspace.path("shared.wav"), workspace.path("apart.wav")));
    }
}

TEST(RenderConsort, StemsAreThePartsAsTheyEnterTheRoomAndAddUpToTheMix)
{
    Workspace workspace;
    // Notes from a tenth of a second on: the room's settings glide into place over its first 10 ms.
    const auto midi = workspace.writeMidi(
        "quartet.mid",
        fileOf({line(1, 72, 192), line(2, 60, 192), line(3, 55, 672), line(1, 48, 192), line(4, 36, 192)}));
    const auto stems = workspace.folder.getChildFile("stems/of the quartet");
    renderOrFail(join(arguments(midi, workspace.path("mix.wav"),
                                "--set reverbMix=0 --part 1=RECORDER,pan=-0.5 --part 2,3=HARP,gain=-3 "
                                "--track 4=ORGAN,pan=0.7"),
                      {"--stems", stems.getFullPathName()}));

    const juce::StringArray expectedNames{"01-channel-1-RECORDER.wav", "02-channels-2+3-HARP.wav",
                                          "03-track-4-ORGAN.wav", "04-other-channels-BAGPIPES.wav"};
    juce::StringArray names;
    for (const auto& entry :
         juce::RangedDirectoryIterator(stems, false, "*", juce::File::findFilesAndDirectories))
        names.add(entry.getFile().getFileName());
    names.sort(false);
    ASSERT_EQ(names, expectedNames);

    // The parts are summed in their order, as here, so the sum is exact but where the renderer, like
    // the instrument, takes a result too small for a float's normal range as zero.
    const auto mix = readWav(juce::File(workspace.path("mix.wav"))).audio;
    juce::AudioBuffer<float> sum(2, mix.getNumSamples());
    sum.clear();
    for (const auto& name : expectedNames)
    {
        const auto stem = readWav(stems.getChildFile(name)).audio;
        ASSERT_EQ(stem.getNumSamples(), mix.getNumSamples()) << name;
        EXPECT_GT(stem.getMagnitude(0, stem.getNumSamples()), 0.05f) << name;
        for (int channel = 0; channel < 2; ++channel)
            sum.addFrom(channel, 0, stem, channel, 0, stem.getNumSamples());
    }
    const auto gap = difference(mix, sum, std::numeric_limits<float>::min());
    EXPECT_EQ(gap.numSamples, 0) << "largest difference " << gap.largest;
}

TEST(RenderConsort, EachFaultyPartStopsTheRenderNamingItsOptionAndWritesNothing)
{
    Workspace workspace;
    const auto midi = workspace.writeMidi("duet.mid", fileOf({line(1, 60, 0), line(2, 48, 0)}));
    const auto out = workspace.path("out.wav");
    const auto stems = workspace.path("stems");
    juce::File(workspace.path("a file")).replaceWithText("not a folder");
    struct Case
    {
        juce::StringArray options;
        const char* message;
        int exitCode;
    };
    const Case cases[] = {
        {{"--part", "1=LUTE"},
         "--part 1=LUTE: instrument takes BAGPIPES, RECORDER, HARP, GUITAR, ORGAN, HORN, CHANT, RHODES or 0 "
         "to 7, "
         "not 'LUTE'",
         2},
        {{"--part", "17=HARP"}, "--part 17=HARP: channels are MIDI channels 1 to 16, each once", 2},
        {{"--part", "0=HARP"}, "--part 0=HARP: channels are MIDI channels 1 to 16", 2},
        {{"--part", "4-2=HARP"}, "--part 4-2=HARP: channels are MIDI channels 1 to 16", 2},
        {{"--part", "2,2=HARP"}, "--part 2,2=HARP: channels are MIDI channels 1 to 16, each once", 2},
        {{"--part", "1,2=HARP", "--part", "2-4=ORGAN"},
         "--part 2-4=ORGAN: channel 2 already belongs to --part 1,2=HARP",
         2},
        {{"--track", "2=HARP", "--track", "1-2=ORGAN"},
         "--track 1-2=ORGAN: track 2 already belongs to --track 2=HARP",
         2},
        {{"--track", "3=HARP"}, "--track 3=HARP: the file has 2 tracks", 2},
        {{"--part", "1=HARP,gain=loud"},
         "--part 1=HARP,gain=loud: gain must be a number of decibels from -96 to 24",
         2},
        {{"--part", "1=HARP,gain=30"}, "--part 1=HARP,gain=30: gain must be a number of decibels", 2},
        {{"--part", "1=HARP,pan=2"},
         "--part 1=HARP,pan=2: pan must be a number from -1 (left) to 1 (right)",
         2},
        {{"--part", "1=HARP,pan=left"}, "--part 1=HARP,pan=left: pan must be a number", 2},
        {{"--part", "1=HARP,wobble=3"},
         "--part 1=HARP,wobble=3: unknown control 'wobble'; the controls are",
         2},
        {{"--track", "1=HARP,attack=5"}, "--track 1=HARP,attack=5: attack takes 0.001 to 1, not '5'", 2},
        {{"--part", "1=HARP,loud"},
         "--part 1=HARP,loud: after the instrument come gain=DB, pan=P or ID=VALUE",
         2},
        {{"--part", "HARP"}, "--part HARP: needs CHANNELS=INSTRUMENT, as in --part 1=HARP", 2},
        {{"--part", "1="}, "--part 1=: needs an instrument or off", 2},
        {{"--part"}, "--part needs a value", 2},
        {{"--part", "1=HARP", "--stems", workspace.path("a file")}, "cannot write the stems in", 1},
    };

    juce::File(out).replaceWithText("an earlier take");
    const auto filesBefore = workspace.fileNames();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.options.joinIntoString(" "));
        // A stems folder that does not exist yet: a failed render makes none.
        Render render(join(c.options.contains("--stems") ? juce::StringArray{midi, out}
                                                         : juce::StringArray{midi, out, "--stems", stems},
                           c.options));
        EXPECT_EQ(render.exitCode(), c.exitCode);
        expectRefusedInOneLine(render, c.message, workspace, filesBefore, out);
    }
}

TEST(RenderConsort, APartWithoutNotesAndAPartsRoomControlAreWarnedAbout)
{
    Workspace workspace;
    const auto midi = workspace.writeMidi("duet.mid", fileOf({line(1, 60, 0), line(2, 48, 0)}));
    Render render(arguments(midi, workspace.path("out.wav"),
                            "--quiet --part 1,2=HARP,reverbMix=50 --part 5-8=HORN --track 2=ORGAN"));
    ASSERT_EQ(render.exitCode(), 0) << render.output();
    EXPECT_EQ(
        juce::StringArray::fromLines(render.output().trim()),
        juce::StringArray({"cloister-render: warning: --part 5-8=HORN plays no note: the file has none in "
                           "its channels 5-8",
                           "cloister-render: warning: --part 1,2=HARP,reverbMix=50: reverbMix belongs to the "
                           "room, one reverb around every part; set it with --set"}));
}
