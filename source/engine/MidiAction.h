#pragma once

#include <juce_core/juce_core.h>

// The engine acts on a handful of channel messages and ignores the channel itself.
enum class MidiAction
{
    none,
    modWheel,
    noteOn,
    noteOff,
    allVoicesOff
};

inline MidiAction classifyMidi(const juce::uint8* data, int numBytes)
{
    if (numBytes < 3)
        return MidiAction::none;
    const int status = data[0] & 0xf0;
    if (status == 0xb0)
    {
        if (data[1] == 1)
            return MidiAction::modWheel;
        if (data[1] == 120 || data[1] == 123)
            return MidiAction::allVoicesOff;
        return MidiAction::none;
    }
    if (status == 0x90)
        return data[2] > 0 ? MidiAction::noteOn : MidiAction::noteOff;
    if (status == 0x80)
        return MidiAction::noteOff;
    return MidiAction::none;
}
