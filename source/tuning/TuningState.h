#pragma once

#include "Tuning.h"

#include <juce_core/juce_core.h>

#include <memory>

// The tuning's part of a saved state: one element beside the parameters.
namespace TuningState
{
extern const juce::Identifier tag;

// The element for `settings`, or nothing for the default tuning, whose states stay as they were.
std::unique_ptr<juce::XmlElement> toXml(const TuningSettings& settings);

// The settings an element holds, vetted as strictly as a loaded file; the default tuning for a
// missing element and for anything broken or out of range in it.
TuningSettings fromXml(const juce::XmlElement* element);

// Takes the tuning's elements out of a saved state's document and returns the tuning they hold,
// leaving the parameters alone.
TuningSettings takeFrom(juce::XmlElement& state);
} // namespace TuningState
