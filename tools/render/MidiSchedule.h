#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// One MIDI event at the frame where it sounds.
struct ScheduledEvent
{
    juce::int64 frame;
    juce::MidiMessage message;
};

// A MIDI file laid out on the render's frame grid.
struct MidiSchedule
{
    std::vector<ScheduledEvent> events; // in time order
    juce::int64 endFrame = 0;           // the file's last event, meta events included
};

// Reads a type 0 or type 1 Standard MIDI File as written, adding no events; throws RenderError
// naming the file if it cannot.
juce::MidiFile readMidiFile(const juce::File& file);

// Places every event a host would pass to an instrument (all but meta events) at its frame,
// following the file's tempo changes. Events at the same moment: the note-offs of every track
// first, then the rest, each in track order and within a track in file order.
MidiSchedule scheduleEvents(juce::MidiFile midi, double sampleRate);

// Adds the events falling in [blockStart, blockStart + numFrames) to `block` at their offsets
// in it. `next` is the first event not yet handed out and moves past the ones added.
void addBlockEvents(const MidiSchedule& schedule, size_t& next, juce::int64 blockStart, int numFrames,
                    juce::MidiBuffer& block);
