#include "ZoomSetting.h"

#include <algorithm>

namespace ZoomSetting
{
namespace
{
const juce::Identifier rootTag{"EDITOR"};
const juce::Identifier zoomAttribute{"zoom"};
} // namespace

bool isChoice(int percent)
{
    return std::find(choices.begin(), choices.end(), percent) != choices.end();
}

juce::File file()
{
    const auto configHome = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    const auto folder =
        juce::File::isAbsolutePath(configHome)
            ? juce::File(configHome)
            : juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".config");
    return folder.getChildFile("quince-lantern-cloister").getChildFile("editor.settings");
}

int load()
{
    const auto xml = juce::parseXMLIfTagMatches(file(), rootTag);
    if (xml == nullptr)
        return defaultPercent;
    const int percent = xml->getIntAttribute(zoomAttribute, defaultPercent);
    return isChoice(percent) ? percent : defaultPercent;
}

bool save(int percent)
{
    const auto target = file();
    if (!target.getParentDirectory().createDirectory())
        return false;
    juce::XmlElement xml(rootTag);
    xml.setAttribute(zoomAttribute, percent);
    return xml.writeTo(target);
}
} // namespace ZoomSetting
