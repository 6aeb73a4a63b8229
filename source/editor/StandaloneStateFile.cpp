#include "editor/StandaloneStateFile.h"

#if JucePlugin_Build_Standalone
// The app's window and its holder need the audio modules declared before them.
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#endif

namespace StandaloneStateFile
{
juce::File proposedIn(const juce::File& folder)
{
    return folder.getChildFile("Quince Lantern Cloister.state");
}

void proposeIn(juce::PropertySet& settings, const juce::File& folder)
{
    if (settings.getValue(settingKey).isEmpty())
        settings.setValue(settingKey, proposedIn(folder).getFullPathName());
}

void proposeForThisApp()
{
#if JucePlugin_Build_Standalone
    if (auto* app = juce::StandalonePluginHolder::getInstance(); app != nullptr && app->settings != nullptr)
        proposeIn(*app->settings, juce::File::getSpecialLocation(juce::File::userDocumentsDirectory));
#endif
}
} // namespace StandaloneStateFile
