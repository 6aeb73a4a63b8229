#pragma once

#include <juce_core/juce_core.h>

// What the editor keeps per user across sessions and hosts (the zoom, the folder tuning files were last
// loaded from), as attributes of one small XML file: $XDG_CONFIG_HOME/quince-lantern-cloister/
// editor.settings, or ~/.config/... when the variable is unset or not an absolute path.
namespace EditorSettings
{
juce::File file();
// The attribute's value, or empty when the file, or the attribute in it, is missing or not ours.
juce::String read(const juce::Identifier& attribute);
// Sets one attribute and keeps the others; false when the file cannot be written.
bool write(const juce::Identifier& attribute, const juce::String& value);
} // namespace EditorSettings
