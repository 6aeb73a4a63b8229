#pragma once

#include "MidiFileReader.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// One MIDI event at the frame where it sounds; its bytes are in the schedule's `bytes`.
struct ScheduledEvent
{
    juce::int64 frame;
    juce::uint32 offset;
    juce::uint32 size;
};

// A MIDI file laid out on the render's frame grid.
struct MidiSchedule
{
    std::vector<ScheduledEvent> events; // in time order
    std::vector<juce::uint8> bytes;
    juce::int64 endFrame = 0; // the file's last event, meta events included
};

// Places every event a host would pass to an instrument at its frame, following the file's tempo
// changes. Events at the same moment: the note-offs of every track first, then the rest, each in
// track order and within a track in the song's order. Takes time in proportion to the number of
// events (times the logarithm of the number of tracks); throws Interruption::Interrupted when asked
// to stop, and RenderError for a file that would play for more than a day.
MidiSchedule scheduleEvents(MidiSong song, double sampleRate);

// Adds the events falling in [blockStart, blockStart + numFrames) to `block` at their offsets
// in it; the block holds no later events. `next` is the first event not yet handed out and moves
// past the ones added.
void addBlockEvents(const MidiSchedule& schedule, size_t& next, juce::int64 blockStart, int numFrames,
                    juce::MidiBuffer& block);
