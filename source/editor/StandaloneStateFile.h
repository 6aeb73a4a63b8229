#pragma once

#include <juce_core/juce_core.h>

// The standalone app saves and loads its state through dialogs that start from the file last saved
// or loaded, kept in the app's settings. Before there is one they would start from the documents
// folder itself, which the save dialog proposes as the file's name; a file in that folder, named after
// the instrument, is proposed instead.
namespace StandaloneStateFile
{
// The key the app keeps that file under.
inline const juce::String settingKey{"lastStateFile"};

juce::File proposedIn(const juce::File& folder);
// Puts the proposal into `settings` unless they already name a file.
void proposeIn(juce::PropertySet& settings, const juce::File& folder);
// Does so for the running standalone app, when this is one.
void proposeForThisApp();
} // namespace StandaloneStateFile
