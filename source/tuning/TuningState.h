#pragma once

#include "Tuning.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// The tuning's part of a saved state: one element beside the parameters.
namespace TuningState
{
extern const juce::Identifier tag;

// The element for `settings`, or nothing for the default tuning, whose states stay as they were.
std::unique_ptr<juce::XmlElement> toXml(const TuningSettings& settings);

// Receives one line for each value of the tuning that is not applied.
using WarningSink = std::function<void(const juce::String&)>;

// The settings an element holds, vetted as strictly as a loaded file; the default tuning for a
// missing element. Each value that is broken or out of range is reported to `warn` and keeps its
// default, the others apply; a mapping applies only with a scale.
TuningSettings fromXml(const juce::XmlElement* element, const WarningSink& warn = {});

// Takes the tuning's elements out of a saved state's document and returns the tuning the first one
// holds, leaving the parameters alone.
TuningSettings takeFrom(juce::XmlElement& state);
} // namespace TuningState
