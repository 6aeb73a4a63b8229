#include "MidiFileReader.h"

#include "FileBytes.h"
#include "Interruption.h"
#include "RenderError.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
// Far beyond any real piece; refusing larger files keeps a mistaken argument from filling memory.
constexpr size_t largestFile = 200 * 1024 * 1024;
constexpr size_t eventsBetweenChecks = 1 << 14;

using Byte = juce::uint8;

// 1234567 as "1,234,567".
juce::String grouped(juce::uint64 number)
{
    auto digits = juce::String(number);
    for (int i = digits.length() - 3; i > 0; i -= 3)
        digits = digits.substring(0, i) + "," + digits.substring(i);
    return digits;
}

juce::String hexByte(Byte byte)
{
    return "0x" + juce::String::toHexString(byte).paddedLeft('0', 2).toUpperCase();
}

[[noreturn]] void fault(const juce::String& what)
{
    throw RenderError(what.toStdString());
}

juce::uint32 bigEndian(const Byte* bytes, int numBytes)
{
    juce::uint32 value = 0;
    for (int i = 0; i < numBytes; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

juce::String channelMessageName(Byte status)
{
    static const char* const names[] = {"a note-off",   "a note-on",        "an aftertouch",
                                        "a controller", "a program change", "a channel pressure",
                                        "a pitch bend"};
    return juce::String(names[(status >> 4) - 8]) + " (" + hexByte(status) + ")";
}

int keyOf(const MidiSong& song, const MidiSong::Event& event)
{
    const auto* bytes = song.bytes.data() + event.offset;
    return (bytes[0] & 0x0f) * 128 + bytes[1];
}

// At one tick, a note-on written before a note-off of its key trades places with the key's last
// note-off at that tick; the scan goes on after the note-off's new place and ends at the first
// note-on with no note-off after it. This is the order the instrument has always played files in
// (JUCE's reader makes it), reached here without searching the tick's events once per note.
class NoteOnsAfterNoteOffs
{
public:
    void apply(MidiSong& song, size_t begin, size_t end)
    {
        for (size_t groupEnd = begin; begin < end; begin = groupEnd)
        {
            while (groupEnd < end && song.events[groupEnd].tick == song.events[begin].tick)
                ++groupEnd;
            applyAtOneTick(song, begin, groupEnd);
        }
    }

private:
    void applyAtOneTick(MidiSong& song, size_t begin, size_t end)
    {
        noteOffs.clear();
        bool anyNoteOn = false;
        for (auto i = begin; i < end; ++i)
        {
            if (song.isNoteOff(song.events[i]))
                noteOffs.emplace_back(keyOf(song, song.events[i]), i);
            anyNoteOn = anyNoteOn || song.isNoteOn(song.events[i]);
        }
        if (!anyNoteOn || noteOffs.empty())
            return;

        // Each key's note-offs by place; a key's untaken ones are [first, last) of its run.
        std::sort(noteOffs.begin(), noteOffs.end());
        for (size_t i = 0; i < noteOffs.size(); ++i)
        {
            const auto key = noteOffs[i].first;
            if (i == 0 || noteOffs[i - 1].first != key)
                first[key] = i;
            last[key] = i + 1;
        }

        for (auto next = begin;; ++next)
        {
            while (next < end && !song.isNoteOn(song.events[next]))
                ++next;
            if (next == end)
                break;
            const auto key = keyOf(song, song.events[next]);
            if (last[key] == first[key] || noteOffs[last[key] - 1].second < next)
                break;
            std::swap(song.events[next], song.events[noteOffs[--last[key]].second]);
        }

        for (const auto& noteOff : noteOffs)
            first[noteOff.first] = last[noteOff.first] = 0;
    }

    std::vector<std::pair<int, size_t>> noteOffs; // key, place
    std::array<size_t, 16 * 128> first{}, last{};
};

// A track's system exclusive events as the messages they carry. A message may come whole (F0 ... F7),
// or in packets: F0 and its first bytes, then F7 events continuing it until one ends with F7. An F7
// event with no message under way is an escape, whose bytes are sent as they are; one holding a
// system exclusive message, or the start of one continued by further packets, passes it on. Other
// escapes carry nothing the instrument takes. A message unfinished when the track ends is dropped.
class SystemExclusivePackets
{
public:
    // Takes one event's bytes after its status; calls `deliver` with each message it completes,
    // F0 included.
    template <typename Deliver> void take(Byte status, const Byte* bytes, size_t numBytes, Deliver&& deliver)
    {
        const auto* end = bytes + numBytes;
        if (status == 0xf0)
            message.assign(1, status); // an unfinished message before it is dropped
        else if (message.empty() && (numBytes == 0 || bytes[0] != 0xf0))
            return;
        message.insert(message.end(), bytes, end);
        // An end mark inside a packet ends the message there, as a MIDI buffer reads it.
        if (std::find(bytes, end, Byte{0xf7}) != end)
        {
            deliver(message.data(), message.size());
            message.clear();
        }
    }

private:
    std::vector<Byte> message; // F0 and the bytes so far of a message under way, or empty
};

void readTrack(const Byte* file, size_t position, const size_t end, int trackNumber, MidiSong& song,
               NoteOnsAfterNoteOffs& order)
{
    const auto trackBegin = song.events.size();
    size_t eventStart = position;
    const auto where = [&]
    {
        return "event at byte " + grouped(eventStart) + " of the file, in track " +
               juce::String(trackNumber) + ": ";
    };
    const auto readNumber = [&](const char* ofWhat)
    {
        juce::uint32 value = 0;
        for (int numBytes = 1;; ++numBytes)
        {
            if (position == end)
                fault(where() + "the track ends inside " + ofWhat);
            const auto byte = file[position++];
            value = (value << 7) | (byte & 0x7fu);
            if ((byte & 0x80) == 0)
                return value;
            if (numBytes == 4)
                fault(where() + ofWhat + " is longer than the 4 bytes a number may take");
        }
    };
    const auto expectBytes = [&](juce::uint32 numBytes, const juce::String& what)
    {
        if (numBytes > end - position)
            fault(where() + what + " of " + grouped(numBytes) +
                  " bytes runs past the end of the track at byte " + grouped(end));
    };
    const auto keep = [&](juce::int64 tick, const Byte* bytes, size_t numBytes, Byte status)
    {
        song.events.push_back(
            {tick, static_cast<juce::uint32>(song.bytes.size()), static_cast<juce::uint32>(numBytes + 1)});
        song.bytes.push_back(status);
        song.bytes.insert(song.bytes.end(), bytes, bytes + numBytes);
    };

    juce::int64 tick = 0;
    Byte runningStatus = 0;
    SystemExclusivePackets sysex;
    for (size_t count = 1; position < end; ++count)
    {
        if (count % eventsBetweenChecks == 0)
            Interruption::stopIfRequested();
        eventStart = position;
        tick += readNumber("its delta time");
        if (position == end)
            fault(where() + "the track ends after a delta time, before its event");
        auto status = file[position];
        if (status < 0x80)
        {
            if (runningStatus == 0)
                fault(where() + "status byte missing (running status before any status)");
            status = runningStatus;
        }
        else
            ++position;

        if (status < 0xf0)
        {
            // Meta and system exclusive events leave the running status alone, as many files expect.
            runningStatus = status;
            const size_t numData = (status & 0xe0) == 0xc0 ? 1 : 2;
            if (end - position < numData)
                fault(where() + channelMessageName(status) + " needs " + juce::String(numData) +
                      " data bytes but the track ends at byte " + grouped(end));
            for (size_t i = 0; i < numData; ++i)
                if (file[position + i] >= 0x80)
                    fault(where() + channelMessageName(status) + " has " + hexByte(file[position + i]) +
                          " at byte " + grouped(position + i) + ", where a data byte (below 0x80) belongs");
            keep(tick, file + position, numData, status);
            position += numData;
        }
        else if (status == 0xf0 || status == 0xf7)
        {
            const auto length = readNumber("the length of a system exclusive message");
            expectBytes(length, "a system exclusive message");
            sysex.take(status, file + position, length,
                       [&](const Byte* bytes, size_t numBytes)
                       { keep(tick, bytes + 1, numBytes - 1, 0xf0); });
            position += length;
        }
        else if (status == 0xff)
        {
            if (position == end)
                fault(where() + "the track ends before the meta event's type");
            const auto type = file[position++];
            const auto length = readNumber("the length of a meta event");
            expectBytes(length, "meta event " + hexByte(type));
            if (type == 0x51)
            {
                if (length < 3)
                    fault(where() + "a tempo change of " + juce::String(length) + " bytes (it takes 3)");
                const auto microseconds = bigEndian(file + position, 3);
                if (microseconds == 0)
                    fault(where() + "a tempo of 0 microseconds per quarter note");
                song.tempoMarks.push_back({tick, true, microseconds / 1000000.0});
            }
            else if (type == 0x58)
                song.tempoMarks.push_back({tick, false, 0.0});
            // Meta events keep their places until the track is in order, then leave.
            song.events.push_back({tick, 0, 0});
            position = type == 0x2f ? end : position + length; // nothing follows the end of the track
        }
        else
            fault(where() + hexByte(status) + " is a status byte a MIDI file cannot hold");
        song.lastTick = std::max(song.lastTick, tick);
    }

    order.apply(song, trackBegin, song.events.size());
    song.events.erase(std::remove_if(song.events.begin() + static_cast<std::ptrdiff_t>(trackBegin),
                                     song.events.end(), [](const MidiSong::Event& e) { return e.size == 0; }),
                      song.events.end());
    song.trackEnds.push_back(song.events.size());
}

// Where the MIDI file starts: at 0, or inside the "data" chunk of a RIFF MIDI file.
std::pair<size_t, size_t> standardFileWithin(const Byte* data, size_t size)
{
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "RMID", 4) != 0)
        return {0, size};
    for (size_t position = 12; size - position >= 8;)
    {
        const auto length = juce::ByteOrder::littleEndianInt(data + position + 4);
        if (std::memcmp(data + position, "data", 4) == 0)
            return {position + 8, position + 8 + std::min<size_t>(length, size - position - 8)};
        position += 8 + static_cast<size_t>(length) + (length & 1);
        if (position > size)
            break;
    }
    fault("a RIFF MIDI file without its \"data\" chunk");
}

juce::String chunkName(const Byte* bytes)
{
    for (int i = 0; i < 4; ++i)
        if (bytes[i] < 0x20 || bytes[i] > 0x7e)
            return juce::String::toHexString(bytes, 4, 0).toUpperCase();
    return "\"" + juce::String(reinterpret_cast<const char*>(bytes), 4) + "\"";
}

} // namespace

bool MidiSong::isNoteOn(const Event& event) const
{
    const auto* b = bytes.data() + event.offset;
    return event.size == 3 && (b[0] & 0xf0) == 0x90 && b[2] != 0;
}

bool MidiSong::isNoteOff(const Event& event) const
{
    const auto* b = bytes.data() + event.offset;
    return event.size == 3 && ((b[0] & 0xf0) == 0x80 || ((b[0] & 0xf0) == 0x90 && b[2] == 0));
}

MidiSong parseMidiFile(const Byte* data, size_t size)
{
    const auto [begin, end] = standardFileWithin(data, size);
    if (end - begin < 8 || std::memcmp(data + begin, "MThd", 4) != 0)
        fault("not a Standard MIDI File: it does not begin with the header \"MThd\"");
    const auto headerLength = bigEndian(data + begin + 4, 4);
    if (headerLength < 6)
        fault("header: its length is " + juce::String(headerLength) +
              " bytes, too short for format, tracks and division (6)");
    if (headerLength > end - begin - 8)
        fault("header: it claims " + grouped(headerLength) + " bytes but the file ends at byte " +
              grouped(end));

    const auto* header = data + begin + 8;
    const auto format = bigEndian(header, 2), numTracks = bigEndian(header + 2, 2),
               division = bigEndian(header + 4, 2);
    if (format > 2)
        fault("header: format " + juce::String(format) + " does not exist (only 0, 1 and 2 do)");
    // Type 2 holds independent patterns, not one piece: playing them together would be wrong.
    if (format == 2)
        fault("a type 2 MIDI file (separate patterns); only types 0 and 1 can be played");
    if (format == 0 && numTracks != 1)
        fault("header: format 0 with " + juce::String(numTracks) + " tracks (it holds exactly one)");
    if (numTracks == 0)
        fault("header: format 1 with 0 tracks");

    MidiSong song;
    if ((division & 0x8000) != 0)
    {
        // SMPTE time: frames per second as a negative byte, then ticks per frame. -29 is 30 drop-frame,
        // whose frames come at 30000/1001 per second.
        const int framesPerSecond = -static_cast<juce::int8>(division >> 8);
        const auto ticksPerFrame = division & 0xff;
        if (framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30)
            fault("header: SMPTE time of " + juce::String(framesPerSecond) +
                  " frames per second (only 24, 25, 29 and 30 exist)");
        if (ticksPerFrame == 0)
            fault("header: SMPTE time with 0 ticks per frame");
        song.ticksPerSecond = (framesPerSecond == 29 ? 30000.0 / 1001.0 : framesPerSecond) * ticksPerFrame;
    }
    else if (division == 0)
        fault("header: a time division of 0 ticks per quarter note");
    else
        song.ticksPerQuarterNote = static_cast<int>(division);

    // Every event takes two bytes at least; reserving for that costs address space, not memory.
    song.events.reserve((end - begin) / 2);
    song.bytes.reserve(end - begin);
    NoteOnsAfterNoteOffs order;
    // Chunks of other types are skipped, as the standard asks; whatever follows the announced tracks
    // is no part of the piece.
    size_t position = begin + 8 + headerLength;
    for (juce::uint32 tracksRead = 0; tracksRead < numTracks;)
    {
        Interruption::stopIfRequested();
        if (end - position < 8)
            fault("the header announces " + juce::String(numTracks) + " tracks but the file ends at byte " +
                  grouped(end) + " after " + juce::String(tracksRead));
        const bool isTrack = std::memcmp(data + position, "MTrk", 4) == 0;
        const auto length = bigEndian(data + position + 4, 4);
        if (length > end - position - 8)
            fault((isTrack ? "track " + juce::String(tracksRead + 1) + " of " + juce::String(numTracks)
                           : "chunk " + chunkName(data + position) + " at byte " + grouped(position)) +
                  " claims " + grouped(length) + " bytes but the file ends at byte " + grouped(end));
        if (isTrack)
            readTrack(data, position + 8, position + 8 + length, static_cast<int>(++tracksRead), song, order);
        position += 8 + static_cast<size_t>(length);
    }
    return song;
}

MidiSong readMidiFile(const juce::File& file)
{
    const auto name = "'" + file.getFullPathName() + "'";
    const auto read = FileBytes::read(file, largestFile, Interruption::requested);
    switch (read.outcome)
    {
        case FileBytes::Outcome::read:
            break;
        case FileBytes::Outcome::missing:
            fault("cannot find the MIDI file " + name);
        case FileBytes::Outcome::directory:
            fault(name + " is a directory, not a MIDI file");
        case FileBytes::Outcome::empty:
            fault(name + " is empty, not a MIDI file");
        case FileBytes::Outcome::tooLarge:
            fault(name + " is larger than " + grouped(largestFile) + " bytes, too large for a MIDI file");
        case FileBytes::Outcome::unreadable:
            fault("cannot read " + name + ": " + read.reason);
        case FileBytes::Outcome::stopped:
            throw Interruption::Interrupted();
    }
    const auto& bytes = read.bytes;
    try
    {
        return parseMidiFile(bytes.data(), bytes.size());
    }
    catch (const Interruption::Interrupted&)
    {
        throw;
    }
    catch (const RenderError& error)
    {
        throw RenderError((name + ": " + juce::String::fromUTF8(error.what())).toStdString());
    }
}
