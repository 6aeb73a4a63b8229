#pragma once

#include "PluginProcessor.h"
#include "RenderOptions.h"

#include <functional>

// Receives one line for each thing the render was asked for and does not do.
using WarningSink = std::function<void(const juce::String&)>;

// Applies the saved state, then --instrument, then each --set in order. Throws RenderError for a
// file that holds no saved state or no value that applies, and UsageError for an unknown control or
// a value of --instrument or --set it cannot take. Each value of the state that is not applied is
// reported to `warn`.
void applySettings(CloisterProcessor& processor, const RenderOptions& options, const WarningSink& warn);

// Sets the instrument, when one is given, then each control in order, as --instrument and --set do.
// Throws RenderError for an unknown control or a value it cannot take.
void applyControls(CloisterProcessor& processor, const std::optional<juce::String>& instrument,
                   const std::vector<std::pair<juce::String, juce::String>>& values);

// Applies a saved state's bytes, read as the instrument reads them but with the strictness of --set:
// each unknown control and each value --set would refuse is reported to `warn` and not applied (the
// control keeps its default), and so is each value of the tuning not applied. Throws RenderError,
// naming no file, for bytes that are no state of ours or a state from which nothing applies; the
// processor is then unchanged.
void applyState(CloisterProcessor& processor, const void* data, int sizeInBytes, const WarningSink& warn);

// One line per control for --help: its id, the values it takes and its default.
juce::String parameterTable(CloisterProcessor& processor);
