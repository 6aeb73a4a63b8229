/*
 * Checks that MIDI file bytes, parsed by parseMidiFile and scheduled by scheduleEvents at a sample
 * rate, give channel events at the right frames and in the right order, and that addBlockEvents
 * hands them out block by block. Test files are built with JUCE's MidiFile or written byte by
 * byte, then serialized. Each check therefore goes through the same parse-then-schedule path. A
 * schedule keeps every message's bytes in one buffer, and each event names its frame, offset and
 * size there. The helpers read messages back from that buffer. Several tests compare against JUCE
 * itself: its own reader's timing and order, and what MidiBuffer::addEvent stores.
 */
#include "MidiFiles.h"
#include "MidiSchedule.h"
#include "tuning/MidiTuning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace
{
using namespace MidiFiles;

// Serializes the file as format 1 so that the parser reads it as a file on disk would hold it.
juce::MemoryBlock bytesOf(const juce::MidiFile& file)
{
    juce::MemoryOutputStream stream;
    // A failed write is reported as a test failure, but the function still returns whatever the
    // stream holds.
    EXPECT_TRUE(file.writeTo(stream, 1));
    return stream.getMemoryBlock();
}

MidiSchedule scheduleOf(const juce::MidiFile& file, double sampleRate)
{
    const auto bytes = bytesOf(file);
    // The parsed file goes straight on to scheduleEvents, which times its events at `sampleRate`.
    return scheduleEvents(parseMidiFile(static_cast<const juce::uint8*>(bytes.getData()), bytes.getSize()),
                          sampleRate);
}

juce::MidiMessage messageAt(const MidiSchedule& schedule, size_t index)
{
    const auto& event = schedule.events[index];
    // Rebuilds a MidiMessage from the event's slice of the shared byte buffer. The message's own
    // timestamp stays at zero because the frame is kept in the event.
    return juce::MidiMessage(schedule.bytes.data() + event.offset, static_cast<int>(event.size));
}

// Where a note landed: which block, at which offset inside it.
using Landing = std::tuple<int, juce::int64, int>; // note, block, offset

// Plays the schedule as a host would, in consecutive blocks of `blockSize` frames starting at
// frame 0, and records where each message lands. `next` carries over between calls: addBlockEvents
// starts from it and leaves it at the first event not yet sent. The loop ends once every event is
// sent, and every offset must fall inside its block.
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
            // Only the note number identifies a message, so tests using this helper give each note
            // its own number.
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
        // Example: tick 3001 is 1.0 s for the first 1920 ticks, plus 1081/960 quarters at 0.8 s
        // each, about 1.9008 s in all.
        return tick < changeTick
                   ? tick / ticksPerQuarter * 0.5
                   : changeTick / ticksPerQuarter * 0.5 + (tick - changeTick) / ticksPerQuarter * 0.8;
    };
    // 500000 and 800000 microseconds per quarter are the 0.5 s and 0.8 s quarters used by
    // secondsAt.
    const auto tempo = sequenceOf({at(juce::MidiMessage::tempoMetaEvent(500000), 0),
                                   at(juce::MidiMessage::tempoMetaEvent(800000), changeTick)});
    // Ticks 1919 and 1920 sit one tick either side of the tempo change, and ticks 0 and 1 test the
    // very start.
    const double noteTicks[] = {0, 1, 480, 1919, 1920, 2000, 3001, 3840};
    const int numNotes = static_cast<int>(std::size(noteTicks));
    juce::MidiMessageSequence notes;
    for (int i = 0; i < numNotes; ++i)
        notes.addEvent(at(juce::MidiMessage::noteOn(1, 40 + i, (juce::uint8)90), noteTicks[i]));
    const auto file = fileOf({tempo, notes});

    // The rates and block sizes vary so that notes fall near different block edges; 1000 frames is
    // also not a power of two.
    const std::pair<double, int> hosts[] = {{44100.0, 512}, {48000.0, 1000}, {44100.0, 64}, {96000.0, 4096}};
    for (const auto& [sampleRate, blockSize] : hosts)
    {
        SCOPED_TRACE(juce::String(sampleRate) + " Hz, blocks of " + juce::String(blockSize));
        std::vector<Landing> expected;
        for (int i = 0; i < numNotes; ++i)
        {
            // Worked example at 44100 Hz in blocks of 512: tick 3001 is 83826.75 frames, rounded
            // to 83827. Because 163 * 512 = 83456, that is block 163 at offset 371.
            const auto frame = std::llround(secondsAt(noteTicks[i]) * sampleRate);
            expected.emplace_back(40 + i, frame / blockSize, static_cast<int>(frame % blockSize));
        }
        // The vectors must match in order as well, so notes must come out in tick order.
        EXPECT_EQ(playInBlocks(scheduleOf(file, sampleRate), blockSize), expected);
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
    // The first track ends in a text meta event at tick 4800, later than any channel event.
    const auto schedule = scheduleOf(fileOf({first, second}), 44100.0);

    // No tempo event: 120 bpm, so a tick lasts 0.5 / 960 s.
    const auto frameAt = [](double tick) { return std::llround(tick * 0.5 / ticksPerQuarter * 44100.0); };
    // Only four events are sent: the text meta event is dropped, though its tick still sets the
    // end.
    ASSERT_EQ(schedule.events.size(), 4u);
    EXPECT_TRUE(messageAt(schedule, 0).isNoteOn());
    EXPECT_TRUE(messageAt(schedule, 1).isNoteOff());
    // This note-on shares tick 960 with event 1, and track order puts the first track's note-off
    // ahead of it.
    EXPECT_TRUE(messageAt(schedule, 2).isNoteOn());
    EXPECT_EQ(messageAt(schedule, 2).getChannel(), 2);
    EXPECT_TRUE(messageAt(schedule, 3).isController());
    // frameAt(960) is half a second, 22050 frames at 44100 Hz.
    const juce::int64 expectedFrames[] = {frameAt(0), frameAt(960), frameAt(960), frameAt(1440)};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(schedule.events[i].frame, expectedFrames[i]) << i;
    // The end comes from the last event of any kind: 4800 ticks is 2.5 s, or 110250 frames.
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
    const auto schedule = scheduleOf(fileOf({first, second, third}), 44100.0);

    // At tick 0 the two note-ons come first. At tick 960 the note-offs of every track follow in
    // track order, and the third track's velocity-zero note-on counts as a note-off. Then the rest
    // comes in track order: the first track's note-on and controller, then the second track's
    // note-on.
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
        const auto message = messageAt(schedule, i);
        // Raw bytes are compared, so the velocity-zero note-on must keep its note-on status byte
        // rather than become a note-off message.
        EXPECT_EQ(juce::String::toHexString(message.getRawData(), message.getRawDataSize()),
                  juce::String::toHexString(expected[i].getRawData(), expected[i].getRawDataSize()))
            << "event " << i;
        // The first two events are at tick 0; the rest are at tick 960, which is 22050 frames at
        // 44100 Hz.
        EXPECT_EQ(schedule.events[i].frame, i < 2 ? 0 : 22050) << "event " << i;
    }
}

namespace
{
// The order the renderer played files in before it read them itself: JUCE's reader, its conversion
// to seconds, then every track's events merged, at one instant note-offs first.
std::vector<std::pair<juce::int64, juce::String>> playedByJuceReader(const juce::MemoryBlock& bytes,
                                                                     double sampleRate)
{
    // false: the stream reads the block without copying it, so `bytes` must outlive the stream, as
    // it does here.
    juce::MemoryInputStream stream(bytes, false);
    juce::MidiFile midi;
    // false keeps the reader from adding note-offs for unmatched note-ons, so the list holds only
    // what the file holds.
    EXPECT_TRUE(midi.readFrom(stream, false));
    midi.convertTimestampTicksToSeconds();
    // Pointers into `midi`'s tracks stay valid because `midi` lives until the function returns and
    // is not changed after this point.
    std::vector<const juce::MidiMessage*> timeline;
    for (int track = 0; track < midi.getNumTracks(); ++track)
        for (const auto* event : *midi.getTrack(track))
            if (!event->message.isMetaEvent())
                timeline.push_back(&event->message);
    // A stable sort keyed on time, then note-off before anything else. At one instant, note-offs
    // come first, and otherwise events keep their gathered order: track by track, each in its file
    // order. JUCE's isNoteOff also counts velocity-zero note-ons by default.
    std::stable_sort(timeline.begin(), timeline.end(),
                     [](const juce::MidiMessage* a, const juce::MidiMessage* b)
                     {
                         return std::make_tuple(a->getTimeStamp(), !a->isNoteOff()) <
                                std::make_tuple(b->getTimeStamp(), !b->isNoteOff());
                     });
    std::vector<std::pair<juce::int64, juce::String>> played;
    for (const auto* message : timeline)
        played.emplace_back(std::llround(message->getTimeStamp() * sampleRate),
                            juce::String::toHexString(message->getRawData(), message->getRawDataSize()));
    return played;
}

// Puts the schedule in the same frame-and-hex-bytes form, so the two lists compare element by
// element.
std::vector<std::pair<juce::int64, juce::String>> played(const MidiSchedule& schedule)
{
    std::vector<std::pair<juce::int64, juce::String>> events;
    for (size_t i = 0; i < schedule.events.size(); ++i)
        events.emplace_back(schedule.events[i].frame,
                            juce::String::toHexString(schedule.bytes.data() + schedule.events[i].offset,
                                                      static_cast<int>(schedule.events[i].size)));
    return events;
}
} // namespace

TEST(RenderSchedule, CrowdedFilesPlayInTheOrderAndAtTheFramesJucesReaderGave)
{
    // Random tracks crowded onto a few ticks: notes of few keys struck and released at once,
    // controllers, tempo changes and time signatures on any track, at 44.1 and 48 kHz.
    for (const int seed : {1, 2, 3, 4, 5, 6})
    {
        SCOPED_TRACE(seed);
        juce::Random random(seed);
        juce::MidiFile file;
        // The file uses 96 to 480 ticks per quarter in steps of 96, so the fixed 48-tick grid
        // below falls at different fractions of a quarter.
        file.setTicksPerQuarterNote(96 * (1 + random.nextInt(5)));
        const int numTracks = 1 + random.nextInt(4);
        for (int track = 0; track < numTracks; ++track)
        {
            juce::MidiMessageSequence events;
            for (int i = 0; i < 300; ++i)
            {
                // Ticks lie on a grid of 12 points from 0 to 528, so many events share a tick.
                const double tick = 48.0 * random.nextInt(12);
                // Two channels and four keys make repeated strikes and releases of one key at one
                // tick frequent.
                const int channel = 1 + random.nextInt(2), key = 60 + random.nextInt(4);
                // Each of controller, tempo, time signature and velocity-zero note-on comes up one
                // time in eight. Note-off comes up two in eight, and a note-on with velocity 1 to
                // 127 takes the last two.
                switch (random.nextInt(8))
                {
                    case 0:
                        events.addEvent(at(juce::MidiMessage::controllerEvent(channel, 1, i % 128), tick));
                        break;
                    case 1:
                        events.addEvent(
                            at(juce::MidiMessage::tempoMetaEvent(300000 + 10000 * random.nextInt(50)), tick));
                        break;
                    case 2:
                        events.addEvent(at(juce::MidiMessage::timeSignatureMetaEvent(3, 4), tick));
                        break;
                    case 3:
                        events.addEvent(at(juce::MidiMessage::noteOn(channel, key, (juce::uint8)0), tick));
                        break;
                    case 4:
                    case 5:
                        events.addEvent(at(juce::MidiMessage::noteOff(channel, key), tick));
                        break;
                    default:
                        events.addEvent(
                            at(juce::MidiMessage::noteOn(channel, key, (juce::uint8)(1 + i % 127)), tick));
                }
            }
            file.addTrack(events);
        }
        const auto bytes = bytesOf(file);
        // Both rates are checked from the same bytes, so only the conversion to frames differs.
        for (const double sampleRate : {44100.0, 48000.0})
        {
            const auto schedule = scheduleOf(file, sampleRate);
            EXPECT_EQ(played(schedule), playedByJuceReader(bytes, sampleRate));
        }
    }
}

TEST(RenderSchedule, ABlockHoldsWhatMidiBufferAddEventWouldMakeOfItsEvents)
{
    // Many events at one frame, a system exclusive message with bytes after its end mark, and frames
    // on either side of the block's edges.
    const auto file = fileOf(
        {sequenceOf({at(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0),
                     at(juce::MidiMessage::noteOn(1, 62, (juce::uint8)100), 0),
                     at(juce::MidiMessage::noteOn(1, 64, (juce::uint8)100), 10),
                     at(juce::MidiMessage::noteOff(1, 60), 10),
                     at(juce::MidiMessage::controllerEvent(1, 7, 90), 10)}),
         sequenceOf({at(juce::MidiMessage(juce::MidiMessage::createSysExMessage("\x7e\x01\xf7\x05", 4)), 10),
                     at(juce::MidiMessage::noteOff(1, 62), 11)})});
    const auto schedule = scheduleOf(file, 44100.0);
    size_t next = 0;
    for (const int blockSize : {230, 20, 512})
    {
        // The first block starts at frame 0, and each later block starts 7 frames before the next
        // unsent event. At 44100 Hz, ticks 0 give frame 0, tick 10 gives 229.6875 rounded to 230,
        // and tick 11 gives 253. So [0, 230) stops one frame short of the tick 10 events, [223,
        // 243) holds them all, and [246, 758) holds the last note-off.
        const juce::int64 blockStart = next == 0 ? 0 : schedule.events[next].frame - 7;
        juce::MidiBuffer appended, added;
        const auto first = next;
        addBlockEvents(schedule, next, blockStart, blockSize, appended);
        // The reference buffer gives each event to MidiBuffer::addEvent with its offset in the
        // block.
        for (auto i = first; i < next; ++i)
            added.addEvent(messageAt(schedule, i), static_cast<int>(schedule.events[i].frame - blockStart));
        EXPECT_GT(next, first);
        // The raw storage is compared, so the positions, sizes and bytes written by addBlockEvents
        // must equal what addEvent writes, including what it keeps of the system exclusive
        // message.
        EXPECT_EQ(appended.data, added.data) << "block of " << blockSize;
    }
    // The three blocks must have sent every event.
    EXPECT_EQ(next, schedule.events.size());
}

namespace
{
using Bytes = std::vector<juce::uint8>;

// A type 0 file at 960 ticks per quarter note of one track holding `events` as written: each a
// delta time of one byte, then its bytes.
juce::MemoryBlock rawFile(std::initializer_list<Bytes> events)
{
    Bytes track;
    for (const auto& event : events)
        track.insert(track.end(), event.begin(), event.end());
    // Delta 0 and the end-of-track meta event close the track.
    track.insert(track.end(), {0x00, 0xff, 0x2f, 0x00});
    juce::MemoryOutputStream stream;
    stream.write("MThd", 4);
    // The header has length 6, format 0, one track, then the ticks per quarter note.
    stream.writeIntBigEndian(6);
    stream.writeShortBigEndian(0);
    stream.writeShortBigEndian(1);
    stream.writeShortBigEndian(ticksPerQuarter);
    stream.write("MTrk", 4);
    stream.writeIntBigEndian(static_cast<int>(track.size()));
    stream.write(track.data(), track.size());
    return stream.getMemoryBlock();
}

// A system exclusive event as a file holds it: delta, status, length, bytes.
Bytes packet(juce::uint8 delta, juce::uint8 status, const Bytes& bytes)
{
    // The length goes out as a single byte, which is a complete variable-length number only for
    // lengths under 128; every packet in these tests is shorter.
    Bytes event{delta, status, static_cast<juce::uint8>(bytes.size())};
    event.insert(event.end(), bytes.begin(), bytes.end());
    return event;
}

// Returns bytes [from, to) of `bytes`.
Bytes slice(const Bytes& bytes, size_t from, size_t to)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(to));
}
} // namespace

TEST(RenderSchedule, SystemExclusiveMessagesSentInPacketsOrInsideEscapesArriveWholeWhenTheirLastPacketDoes)
{
    // A real-time single-note tuning change of A4 to 69 + 8192/16384 semitones, F0 to F7.
    const Bytes tuning{0xf0, 0x7f, 0x00, 0x08, 0x02, 0x00, 0x01, 69, 69, 0x40, 0x00, 0xf7};
    // The message without its leading F0, the form a file holds after an F0 status.
    const Bytes afterF0 = slice(tuning, 1, tuning.size());
    const Bytes noteOn{0x90, 60, 100};
    struct Case
    {
        const char* name;
        juce::MemoryBlock file;
        std::vector<std::pair<int, Bytes>> expected; // tick, message
    };
    // Deltas add up. In two packets, 10 then 20 puts the whole message at tick 30. With a note
    // between, the note lands at tick 5 and the message at 5 + 5 + 0 = 10, so the note goes first.
    const Case cases[] = {
        {"whole", rawFile({packet(10, 0xf0, afterF0)}), {{10, tuning}}},
        {"in two packets",
         rawFile({packet(10, 0xf0, slice(tuning, 1, 5)), packet(20, 0xf7, slice(tuning, 5, tuning.size()))}),
         {{30, tuning}}},
        {"in three packets with a note between",
         rawFile({packet(0, 0xf0, slice(tuning, 1, 3)), Bytes{5, 0x90, 60, 100},
                  packet(5, 0xf7, slice(tuning, 3, 9)), packet(0, 0xf7, slice(tuning, 9, tuning.size()))}),
         {{5, noteOn}, {10, tuning}}},
        {"inside an escape", rawFile({packet(7, 0xf7, tuning)}), {{7, tuning}}},
        {"begun inside an escape, continued by a packet",
         rawFile({packet(7, 0xf7, slice(tuning, 0, 6)), packet(1, 0xf7, slice(tuning, 6, tuning.size()))}),
         {{8, tuning}}},
        {"an escape of other bytes carries no message", rawFile({packet(7, 0xf7, {0xf8})}), {}},
        {"unfinished at the end of the track", rawFile({packet(7, 0xf0, slice(tuning, 1, 6))}), {}},
        {"unfinished, then a whole one",
         rawFile({packet(7, 0xf0, slice(tuning, 1, 6)), packet(1, 0xf0, afterF0)}),
         {{8, tuning}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto schedule = scheduleEvents(
            parseMidiFile(static_cast<const juce::uint8*>(c.file.getData()), c.file.getSize()), 48000.0);
        // Cases that carry no message expect an empty schedule, so leftover packet bytes must
        // never be sent.
        ASSERT_EQ(schedule.events.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            const auto& [tick, message] = c.expected[i];
            const auto& event = schedule.events[i];
            EXPECT_EQ(Bytes(schedule.bytes.begin() + event.offset,
                            schedule.bytes.begin() + event.offset + event.size),
                      message);
            // 120 beats per minute: a tick lasts 0.5 / 960 s.
            EXPECT_EQ(event.frame, std::llround(tick * 0.5 / ticksPerQuarter * 48000.0));
        }
    }

    // What arrives is the message the instrument takes.
    TuningTable table = TuningTable::fromSettings({});
    // Starting from the default table, apply must accept the assembled bytes exactly as the
    // schedule delivers them.
    ASSERT_TRUE(MidiTuning::apply(tuning.data(), static_cast<int>(tuning.size()), table));
    // 8192/16384 is half a semitone, so key 69 moves to 69.5.
    EXPECT_EQ(table.pitch[69], 69.5);
}
