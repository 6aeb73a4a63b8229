#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Saved states arrive from hosts, files and users we do not control, and JUCE's XML and number
// readers misbehave on some inputs (endless loops, unbounded expansion, reads past the end,
// overflow). Everything a state holds passes through here before the parameters see it.
namespace SavedStateGuard
{
// The parameter tree in a saved state's bytes (JUCE's binary wrapper around one XML document),
// or nothing when the state is to be ignored: damaged, not ours, or text the XML reader cannot be
// trusted with. Every reader of state bytes comes here first. `whyRefused`, when given, receives
// what is wrong with a refused state.
std::unique_ptr<juce::XmlElement> readParameterXml(const void* data, int sizeInBytes,
                                                   juce::String* whyRefused = nullptr);

// Drops every value that is no usable number, so that its parameter falls back to its default.
void removeUnusableValues(juce::ValueTree& tree);
} // namespace SavedStateGuard
