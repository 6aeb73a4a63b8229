#pragma once

#include "MidiFileReader.h"

#include <juce_core/juce_core.h>

#include <array>
#include <bitset>

// Which channels (0 to 15) of a file send each controller that acts only in expressive mode, and
// which bend pitch.
struct ControllersUsed
{
    std::array<std::bitset<16>, 5> controllers; // sustain, sostenuto, volume, expression, breath
    std::bitset<16> bent;
};

ControllersUsed controllersUsedBy(const MidiSong& song);

// What a file asks of the instrument that the render will not do: the pedals and gains in design
// mode, the pitch wheel while the bend range is 0. One line for each, naming the channels (1 to 16).
juce::StringArray ignoredControllerWarnings(const ControllersUsed& used, bool expressive, bool bending);
