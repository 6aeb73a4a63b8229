#include "MidiFiles.h"
#include "MidiSchedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

namespace
{
using namespace MidiFiles;

// Where a note landed: which block, at which offset inside it.
using Landing = std::tuple<int, juce::int64, int>; // note, block, offset

std::vector<Landing> playInBlocks(const MidiSchedule& schedule, int blockSize)
{
    std::vector<Landing> landings;
    size_t next = 0;
    juce::MidiBuffer block;
    for (juce::int64 index = 0; next < schedule.events.size(); ++index)
    {
        block.clear();
        addBlockEvents(schedule, next, index * blockSize, blockSize, block);
        for (const auto event : block)
        {
            EXPECT_GE(event.samplePosition, 0);
            EXPECT_LT(event.samplePosition, blockSize);
            landings.emplace_back(event.getMessage().getNoteNumber(), index, event.samplePosition);
        }
    }
    return landings;
}
} // namespace

TEST(RenderSchedule, EventsLandInTheirBlockAtTheirOffsetAcrossATempoChange)
{
    // 120 bpm for the first two quarters, then 75 bpm: a quarter lasts 0.5 s, then 0.8 s.
    constexpr double changeTick = 2 * ticksPerQuarter;
    const auto secondsAt = [](double tick)
    {
        return tick < changeTick
                   ? tick / ticksPerQuarter * 0.5
                   : changeTick / ticksPerQuarter * 0.5 + (tick - changeTick) / ticksPerQuarter * 0.8;
    };
    const auto tempo = sequenceOf({at(juce::MidiMessage::tempoMetaEvent(500000), 0),
                                   at(juce::MidiMessage::tempoMetaEvent(800000), changeTick)});
    const double noteTicks[] = {0, 1, 480, 1919, 1920, 2000, 3001, 3840};
    const int numNotes = static_cast<int>(std::size(noteTicks));
    juce::MidiMessageSequence notes;
    for (int i = 0; i < numNotes; ++i)
        notes.addEvent(at(juce::MidiMessage::noteOn(1, 40 + i, (juce::uint8)90), noteTicks[i]));
    const auto file = fileOf({tempo, notes});

    const std::pair<double, int> hosts[] = {{44100.0, 512}, {48000.0, 1000}, {44100.0, 64}, {96000.0, 4096}};
    for (const auto& [sampleRate, blockSize] : hosts)
    {
        SCOPED_TRACE(juce::String(sampleRate) + " Hz, blocks of " + juce::String(blockSize));
        std::vector<Landing> expected;
        for (int i = 0; i < numNotes; ++i)
        {
            const auto frame = std::llround(secondsAt(noteTicks[i]) * sampleRate);
            expected.emplace_back(40 + i, frame / blockSize, static_cast<int>(frame % blockSize));
        }
        EXPECT_EQ(playInBlocks(scheduleEvents(file, sampleRate), blockSize), expected);
    }
}

TEST(RenderSchedule, OnlyChannelEventsAreSentInTrackOrderAndTheLastEventOfAnyKindEndsTheSong)
{
    // A note repeated across two tracks at the same tick: the earlier track's note-off must come first.
    const auto first = sequenceOf({at(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0),
                                   at(juce::MidiMessage::noteOff(1, 60), 960),
                                   at(juce::MidiMessage::textMetaEvent(1, "coda"), 4800)});
    const auto second = sequenceOf({at(juce::MidiMessage::noteOn(2, 60, (juce::uint8)100), 960),
                                    at(juce::MidiMessage::controllerEvent(2, 1, 64), 1440)});
    const auto schedule = scheduleEvents(fileOf({first, second}), 44100.0);

    // No tempo event: 120 bpm, so a tick lasts 0.5 / 960 s.
    const auto frameAt = [](double tick) { return std::llround(tick * 0.5 / ticksPerQuarter * 44100.0); };
    ASSERT_EQ(schedule.events.size(), 4u);
    EXPECT_TRUE(schedule.events[0].message.isNoteOn());
    EXPECT_TRUE(schedule.events[1].message.isNoteOff());
    EXPECT_TRUE(schedule.events[2].message.isNoteOn());
    EXPECT_EQ(schedule.events[2].message.getChannel(), 2);
    EXPECT_TRUE(schedule.events[3].message.isController());
    const juce::int64 expectedFrames[] = {frameAt(0), frameAt(960), frameAt(960), frameAt(1440)};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(schedule.events[i].frame, expectedFrames[i]) << i;
    EXPECT_EQ(schedule.endFrame, frameAt(4800));
}

TEST(RenderSchedule, AtOneInstantEveryTracksNoteOffsComeFirstThenTheRestInTrackOrder)
{
    using juce::MidiMessage;
    // Three tracks meeting at tick 960, each written with its note-ons and controller before its
    // note-offs, as a type 1 file may hold them.
    const auto first =
        sequenceOf({at(MidiMessage::noteOn(1, 60, (juce::uint8)100), 960),
                    at(MidiMessage::controllerEvent(1, 1, 40), 960), at(MidiMessage::noteOff(1, 67), 960)});
    const auto second = sequenceOf({at(MidiMessage::noteOn(2, 67, (juce::uint8)90), 0),
                                    at(MidiMessage::noteOn(2, 64, (juce::uint8)90), 960),
                                    at(MidiMessage::noteOff(2, 60), 960)});
    const auto third = sequenceOf({at(MidiMessage::noteOn(3, 60, (juce::uint8)80), 0),
                                   at(MidiMessage::noteOn(3, 60, (juce::uint8)0), 960)});
    const auto schedule = scheduleEvents(fileOf({first, second, third}), 44100.0);

    const MidiMessage expected[] = {
        MidiMessage::noteOn(2, 67, (juce::uint8)90),
        MidiMessage::noteOn(3, 60, (juce::uint8)80),
        MidiMessage::noteOff(1, 67),
        MidiMessage::noteOff(2, 60),
        MidiMessage::noteOn(3, 60, (juce::uint8)0),
        MidiMessage::noteOn(1, 60, (juce::uint8)100),
        MidiMessage::controllerEvent(1, 1, 40),
        MidiMessage::noteOn(2, 64, (juce::uint8)90),
    };
    ASSERT_EQ(schedule.events.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        const auto& message = schedule.events[i].message;
        EXPECT_EQ(juce::String::toHexString(message.getRawData(), message.getRawDataSize()),
                  juce::String::toHexString(expected[i].getRawData(), expected[i].getRawDataSize()))
            << "event " << i;
        EXPECT_EQ(schedule.events[i].frame, i < 2 ? 0 : 22050) << "event " << i;
    }
}
