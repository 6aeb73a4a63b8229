#pragma once

#include "engine/ControllerSetting.h"

#include <juce_core/juce_core.h>

#include <memory>

// The controller setting's part of a saved state: one element beside the parameters and the tuning,
// written only for expressive mode, so that states in design mode keep their bytes.
namespace ControllerState
{
extern const juce::Identifier tag;

// "design" or "expressive", as states, the editor and the renderer spell the modes.
juce::String nameOf(ControllerMode);
std::optional<ControllerMode> modeNamed(const juce::String& name);

// The element for `mode`, or nothing for design mode.
std::unique_ptr<juce::XmlElement> toXml(ControllerMode mode);

// Takes the setting's elements out of a saved state's document and returns the mode the first
// holds: design mode for a state without one, and for a mode it does not name exactly, which
// `whyNotApplied` (when given) then explains.
ControllerMode takeFrom(juce::XmlElement& state, juce::String* whyNotApplied = nullptr);
} // namespace ControllerState
