#pragma once

#include "PluginProcessor.h"
#include "RenderOptions.h"

// Applies the saved state, then --instrument, then each --set in order. Throws RenderError for a
// file that holds no saved state, an unknown control or a value it cannot take.
void applySettings(CloisterProcessor& processor, const RenderOptions& options);

// One line per control for --help: its id, the values it takes and its default.
juce::String parameterTable(CloisterProcessor& processor);
