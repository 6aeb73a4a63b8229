#pragma once

#include "PluginProcessor.h"
#include "tuning/Temperament.h"
#include "tuning/TuningState.h"

#include <functional>
#include <optional>

// The tuning the command line asks for, on top of the one a saved state brings.
struct TuningOptions
{
    std::optional<Temperament::Id> temperament;
    std::optional<int> tonic;
    std::optional<double> referencePitch;
    std::optional<juce::File> scaleFile, mappingFile;
    std::optional<int> bendRange;
    bool listTemperaments = false;
};

// Reads one tuning option, taking its value from `value`; false when `option` is none of them.
// Throws UsageError for a value it cannot take.
bool readTuningOption(const juce::String& option, const std::function<juce::String()>& value,
                      TuningOptions& options);

// Puts the options in force. Throws RenderError for a scale or mapping that does not load; tells
// `warn` how many keys the tuning leaves silent, if any.
void applyTuning(CloisterProcessor& processor, const TuningOptions& options,
                 const TuningState::WarningSink& warn);

// One line per temperament, for --list-temperaments.
juce::String temperamentList();

// The tuning options' part of --help.
juce::String tuningHelp();
