#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// A Standard MIDI File as the renderer plays it: the events a host hands an instrument (channel
// messages and system exclusive messages, those sent in packets put together), track after track,
// and what it takes to time them.
struct MidiSong
{
    struct Event
    {
        juce::int64 tick;
        juce::uint32 offset; // of its bytes in `bytes`
        juce::uint32 size;
    };

    // A tempo change or a time signature: the tick-to-seconds sum starts a new step at both.
    struct TempoMark
    {
        juce::int64 tick;
        bool isTempo;
        double secondsPerQuarterNote; // of a tempo change
    };

    // Each track's events in file order, except that at one tick a note-on written before a
    // note-off of its key is moved after it. Track after track.
    std::vector<Event> events;
    std::vector<size_t> trackEnds; // one past each track's last event in `events`
    std::vector<juce::uint8> bytes;
    std::vector<TempoMark> tempoMarks; // track after track, each in file order
    juce::int64 lastTick = 0;          // of any event, meta events included
    int ticksPerQuarterNote = 0;       // 0 when the file counts SMPTE time
    double ticksPerSecond = 0.0;       // of SMPTE time

    // A note-on of velocity 0 counts as a note-off.
    bool isNoteOn(const Event& event) const;
    bool isNoteOff(const Event& event) const;
};

// Reads a type 0 or type 1 file. Throws RenderError naming the file and saying what is wrong and
// where; throws Interruption::Interrupted when asked to stop.
MidiSong readMidiFile(const juce::File& file);

// The same for a file's bytes; the error names no file.
MidiSong parseMidiFile(const juce::uint8* data, size_t size);
