#include "editor/EditorSettings.h"

namespace EditorSettings
{
namespace
{
const juce::Identifier rootTag{"EDITOR"};
} // namespace

juce::File file()
{
    const auto configHome = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    const auto folder =
        juce::File::isAbsolutePath(configHome)
            ? juce::File(configHome)
            : juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".config");
    return folder.getChildFile("quince-lantern-cloister").getChildFile("editor.settings");
}

juce::String read(const juce::Identifier& attribute)
{
    const auto xml = juce::parseXMLIfTagMatches(file(), rootTag);
    return xml == nullptr ? juce::String() : xml->getStringAttribute(attribute);
}

bool write(const juce::Identifier& attribute, const juce::String& value)
{
    const auto target = file();
    if (!target.getParentDirectory().createDirectory())
        return false;
    auto xml = juce::parseXMLIfTagMatches(target, rootTag);
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement>(rootTag);
    xml->setAttribute(attribute, value);
    return xml->writeTo(target);
}
} // namespace EditorSettings
