#pragma once

#include <juce_core/juce_core.h>

// The engine acts on a handful of channel messages, and on system exclusive tuning messages. Notes
// ignore the channel unless the controllers are expressive; the pitch wheel and its range, the pedals
// and the gains are per channel.
enum class MidiAction
{
    none,
    modWheel,
    noteOn,
    noteOff,
    allVoicesOff,
    bend,             // pitch wheel, RPN selection and data entry
    resetControllers, // reset all controllers: the wheel, and in expressive mode the pedals and gains
    expression,       // breath, channel volume, expression, sustain and sostenuto: expressive mode only
    tuning            // system exclusive, as MIDI Tuning Standard messages come
};

inline MidiAction classifyMidi(const juce::uint8* data, int numBytes)
{
    if (numBytes >= 1 && data[0] == 0xf0)
        return MidiAction::tuning;
    if (numBytes < 3)
        return MidiAction::none;
    const int status = data[0] & 0xf0;
    if (status == 0xb0)
    {
        switch (data[1])
        {
            case 1:
                return MidiAction::modWheel;
            case 2:  // breath
            case 7:  // channel volume
            case 11: // expression
            case 64: // sustain pedal
            case 66: // sostenuto pedal
                return MidiAction::expression;
            case 120:
            case 123:
                return MidiAction::allVoicesOff;
            case 6:   // data entry
            case 38:  // data entry, fine
            case 98:  // NRPN selection
            case 99:  // NRPN selection
            case 100: // RPN selection
            case 101: // RPN selection
                return MidiAction::bend;
            case 121:
                return MidiAction::resetControllers;
            default:
                return MidiAction::none;
        }
    }
    if (status == 0xe0)
        return MidiAction::bend;
    if (status == 0x90)
        return data[2] > 0 ? MidiAction::noteOn : MidiAction::noteOff;
    if (status == 0x80)
        return MidiAction::noteOff;
    return MidiAction::none;
}
