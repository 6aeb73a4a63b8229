#include "ParameterSettings.h"

#include "ControllerState.h"
#include "FileBytes.h"
#include "Interruption.h"
#include "RenderError.h"
#include "SavedStateGuard.h"
#include "ShownText.h"
#include "tuning/TuningState.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>

namespace
{
using ShownText::quoted;

juce::String formatNumber(float value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

std::vector<juce::RangedAudioParameter*> controlsOf(CloisterProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> controls;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            controls.push_back(ranged);
    return controls;
}

juce::RangedAudioParameter& findControl(CloisterProcessor& processor, const juce::String& id)
{
    juce::StringArray ids;
    for (auto* control : controlsOf(processor))
    {
        if (control->getParameterID().equalsIgnoreCase(id))
            return *control;
        ids.add(control->getParameterID());
    }
    throw UsageError(
        ("unknown control '" + id + "'; the controls are " + ids.joinIntoString(", ")).toStdString());
}

juce::String acceptedValues(const juce::RangedAudioParameter& control)
{
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&control))
        return choice->choices.joinIntoString(", ") + " or 0 to " + juce::String(choice->choices.size() - 1);
    if (dynamic_cast<const juce::AudioParameterBool*>(&control) != nullptr)
        return "on or off";
    const auto& range = control.getNormalisableRange();
    return formatNumber(range.start) + " to " + formatNumber(range.end);
}

juce::String defaultText(const juce::RangedAudioParameter& control)
{
    const auto value = control.convertFrom0to1(control.getDefaultValue());
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&control))
        return choice->choices[juce::roundToInt(value)];
    if (dynamic_cast<const juce::AudioParameterBool*>(&control) != nullptr)
        return value > 0.5f ? "on" : "off";
    return formatNumber(value);
}

// The control's own value for `text`: a choice's name or index, on/off or 1/0 for a switch, else a
// number in range. Numbers are decimal, as a state writes them ("7.0" is an index too).
std::optional<float> valueFor(const juce::RangedAudioParameter& control, const juce::String& text)
{
    const auto number = parseNumber(text);
    const auto wholeNumberUpTo = [&](int highest) -> std::optional<float>
    {
        if (number && *number == std::floor(*number) && *number >= 0 && *number <= highest)
            return static_cast<float>(*number);
        return std::nullopt;
    };
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&control))
    {
        for (int index = 0; index < choice->choices.size(); ++index)
            if (choice->choices[index].equalsIgnoreCase(text))
                return static_cast<float>(index);
        return wholeNumberUpTo(choice->choices.size() - 1);
    }
    if (dynamic_cast<const juce::AudioParameterBool*>(&control) != nullptr)
    {
        for (const char* on : {"on", "true", "yes"})
            if (text.equalsIgnoreCase(on))
                return 1.0f;
        for (const char* off : {"off", "false", "no"})
            if (text.equalsIgnoreCase(off))
                return 0.0f;
        return wholeNumberUpTo(1);
    }
    // Compared as the float the control stores, so "0.001" is inside a range that starts at 0.001f;
    // a number no float can hold is refused before it is converted.
    const auto& range = control.getNormalisableRange();
    if (!number || std::abs(*number) > std::numeric_limits<float>::max() ||
        static_cast<float>(*number) < range.start || static_cast<float>(*number) > range.end)
        return std::nullopt;
    return static_cast<float>(*number);
}

juce::String refusal(const juce::RangedAudioParameter& control, const juce::String& text)
{
    return control.getParameterID() + " takes " + acceptedValues(control) + ", not " + quoted(text);
}

void setControl(CloisterProcessor& processor, const juce::String& id, const juce::String& text)
{
    auto& control = findControl(processor, id);
    const auto value = valueFor(control, text);
    if (!value)
        throw UsageError(refusal(control, text).toStdString());
    control.setValueNotifyingHost(control.convertTo0to1(*value));
}

void applyStateFile(CloisterProcessor& processor, const juce::File& file, const WarningSink& warn)
{
    const auto name = "'" + file.getFullPathName() + "'";
    // Our states are a few hundred bytes; a file far larger is no state and is not read into memory.
    constexpr size_t largestState = 1 << 20;
    const auto read = FileBytes::read(file, largestState, Interruption::requested);
    const auto cannotRead = [&](const juce::String& why)
    { return RenderError(("cannot read the state file " + name + ": " + why).toStdString()); };
    switch (read.outcome)
    {
        case FileBytes::Outcome::read:
            break;
        case FileBytes::Outcome::missing:
            throw cannotRead("it does not exist");
        case FileBytes::Outcome::directory:
            throw cannotRead("it is a directory");
        case FileBytes::Outcome::empty:
            throw cannotRead("it is empty");
        case FileBytes::Outcome::tooLarge:
            throw cannotRead("it is larger than any saved state");
        case FileBytes::Outcome::unreadable:
            throw cannotRead(read.reason);
        case FileBytes::Outcome::stopped:
            throw Interruption::Interrupted();
    }
    try
    {
        applyState(processor, read.bytes.data(), static_cast<int>(read.bytes.size()),
                   [&](const juce::String& line) { warn(name + ": " + line); });
    }
    catch (const RenderError& error)
    {
        throw RenderError((name + " " + juce::String::fromUTF8(error.what())).toStdString());
    }
}
} // namespace

void applyState(CloisterProcessor& processor, const void* data, int sizeInBytes, const WarningSink& warn)
{
    // The same reader as the instrument's, which refuses what JUCE's XML reader cannot be trusted with.
    juce::String whyRefused;
    const auto xml = SavedStateGuard::readParameterXml(data, sizeInBytes, &whyRefused);
    if (xml == nullptr)
        throw RenderError(("is not a saved Quince Lantern Cloister state: " + whyRefused).toStdString());

    // The instrument reads the first element of each id, compared exactly, and its first value.
    // Refused values are taken out, so that the instrument gives those controls their defaults; the
    // accepted ones are written back as plain numbers, so that it reads what was checked here.
    const auto controls = controlsOf(processor);
    std::set<juce::String> seen;
    int numApplied = 0;
    for (auto* element : xml->getChildWithTagNameIterator("PARAM"))
    {
        const auto id = element->getStringAttribute("id");
        const auto control = std::find_if(controls.begin(), controls.end(),
                                          [&](auto* c) { return c->getParameterID() == id; });
        if (control == controls.end())
        {
            const auto similar =
                std::find_if(controls.begin(), controls.end(),
                             [&](auto* c) { return c->getParameterID().equalsIgnoreCase(id); });
            warn("unknown control " + quoted(id) +
                 (similar != controls.end()
                      ? " (ids match exactly: the control is '" + (*similar)->getParameterID() + "')"
                      : juce::String()) +
                 ", not applied");
            continue;
        }
        if (!seen.insert(id).second)
        {
            warn(id + " is given again; only its first value applies");
            continue;
        }
        const auto value = element->hasAttribute("value")
                               ? valueFor(**control, element->getStringAttribute("value"))
                               : std::nullopt;
        if (!value)
        {
            warn((element->hasAttribute("value") ? refusal(**control, element->getStringAttribute("value"))
                                                 : id + " has no value") +
                 "; it stays at its default, " + defaultText(**control));
            while (element->hasAttribute("value"))
                element->removeAttribute("value");
            continue;
        }
        element->setAttribute("value", static_cast<double>(*value));
        ++numApplied;
    }
    if (numApplied == 0)
        throw RenderError("sets no control: no value in it applies");
    // The tuning is read by the instrument as here; only its warnings are wanted now.
    const auto* tuning = xml->getChildByName(TuningState::tag);
    TuningState::fromXml(tuning, warn);
    if (tuning != nullptr && tuning->getNextElementWithTagName(TuningState::tag.toString()) != nullptr)
        warn(TuningState::tag.toString() + " is given again; only its first element applies");
    juce::String whyModeNotApplied;
    juce::XmlElement copy(*xml);
    ControllerState::takeFrom(copy, &whyModeNotApplied);
    if (whyModeNotApplied.isNotEmpty())
        warn(whyModeNotApplied);

    // Written back as the instrument's own tree holds it, without text between the elements: JUCE
    // writes an element that follows text with a line break it does not have on a single line, and
    // crashes.
    juce::MemoryBlock checked;
    juce::AudioProcessor::copyXmlToBinary(*juce::ValueTree::fromXml(*xml).createXml(), checked);
    processor.setStateInformation(checked.getData(), static_cast<int>(checked.getSize()));
}

void applySettings(CloisterProcessor& processor, const RenderOptions& options, const WarningSink& warn)
{
    if (options.stateFile)
        applyStateFile(processor, *options.stateFile, warn);
    applyControls(processor, options.instrument, options.parameterValues);
}

void applyControls(CloisterProcessor& processor, const std::optional<juce::String>& instrument,
                   const std::vector<std::pair<juce::String, juce::String>>& values)
{
    if (instrument)
        setControl(processor, "instrument", *instrument);
    for (const auto& [id, value] : values)
        setControl(processor, id, value);
}

juce::String parameterTable(CloisterProcessor& processor)
{
    juce::String table = "  ID          DEFAULT     VALUES\n";
    for (auto* control : controlsOf(processor))
        table << "  " << control->getParameterID().paddedRight(' ', 12)
              << defaultText(*control).paddedRight(' ', 12) << acceptedValues(*control) << "\n";
    return table;
}
