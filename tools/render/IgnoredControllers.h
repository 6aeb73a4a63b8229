#pragma once

#include "MidiSchedule.h"

#include <juce_core/juce_core.h>

// What a file asks of the instrument that the render will not do: the pedals and gains in design
// mode, the pitch wheel while the bend range is 0. One line for each, naming the channels (1 to 16).
juce::StringArray ignoredControllerWarnings(const MidiSchedule& schedule, bool expressive, bool bending);
