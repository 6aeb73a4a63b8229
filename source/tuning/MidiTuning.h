#pragma once

#include "Tuning.h"

#include <cstdint>

// MIDI Tuning Standard system exclusive messages: single-note tuning changes (with and without a
// bank), bulk tuning dumps (with and without a bank) and scale/octave tunings (1-byte and 2-byte
// forms, as messages and as dumps). The instrument holds one tuning, so the device ID, tuning
// program, bank and channel mask are accepted whatever they are.
namespace MidiTuning
{
// Applies a complete message, from F0 to F7, to `table` in place, without allocating. A message
// that is no tuning message, is malformed, truncated, or fails its checksum changes nothing.
// Returns whether it was applied.
bool apply(const std::uint8_t* data, int numBytes, TuningTable& table);

// Whether a message is sent as universal real-time (F0 7F ...): the standard has its changes take
// hold at once, notes already sounding included. Non-real-time ones (F0 7E ...) tune the notes
// that start after them.
inline bool isRealTime(const std::uint8_t* data, int numBytes)
{
    return numBytes >= 2 && data[0] == 0xf0 && data[1] == 0x7f;
}
} // namespace MidiTuning
