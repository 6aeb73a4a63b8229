#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <initializer_list>

// Small MIDI files built in the tests, at 960 ticks per quarter note.
namespace MidiFiles
{
constexpr int ticksPerQuarter = 960;

inline juce::MidiMessage at(juce::MidiMessage message, double tick)
{
    message.setTimeStamp(tick);
    return message;
}

inline juce::MidiMessageSequence sequenceOf(std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiMessageSequence sequence;
    for (const auto& m : messages)
        sequence.addEvent(m);
    return sequence;
}

inline juce::MidiFile fileOf(std::initializer_list<juce::MidiMessageSequence> tracks)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote(ticksPerQuarter);
    for (const auto& track : tracks)
        file.addTrack(track);
    return file;
}
} // namespace MidiFiles
