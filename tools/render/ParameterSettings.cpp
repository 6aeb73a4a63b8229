#include "ParameterSettings.h"

#include "RenderError.h"

#include <sstream>

namespace
{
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
    throw RenderError(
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

// The control's own value for `text`: a choice's index, 0 or 1 for a switch, else a number in range.
std::optional<float> valueFor(const juce::RangedAudioParameter& control, const juce::String& text)
{
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&control))
    {
        for (int index = 0; index < choice->choices.size(); ++index)
            if (choice->choices[index].equalsIgnoreCase(text) || text == juce::String(index))
                return static_cast<float>(index);
        return std::nullopt;
    }
    if (dynamic_cast<const juce::AudioParameterBool*>(&control) != nullptr)
    {
        for (const char* on : {"on", "1", "true", "yes"})
            if (text.equalsIgnoreCase(on))
                return 1.0f;
        for (const char* off : {"off", "0", "false", "no"})
            if (text.equalsIgnoreCase(off))
                return 0.0f;
        return std::nullopt;
    }
    // Compared as the float the control stores, so "0.001" is inside a range that starts at 0.001f.
    const auto number = parseNumber(text);
    const auto& range = control.getNormalisableRange();
    if (!number || static_cast<float>(*number) < range.start || static_cast<float>(*number) > range.end)
        return std::nullopt;
    return static_cast<float>(*number);
}

void setControl(CloisterProcessor& processor, const juce::String& id, const juce::String& text)
{
    auto& control = findControl(processor, id);
    const auto value = valueFor(control, text);
    if (!value)
        throw RenderError(
            (control.getParameterID() + " takes " + acceptedValues(control) + ", not '" + text + "'")
                .toStdString());
    control.setValueNotifyingHost(control.convertTo0to1(*value));
}

void applyState(CloisterProcessor& processor, const juce::File& file)
{
    const auto name = "'" + file.getFullPathName() + "'";
    juce::MemoryBlock state;
    if (!file.existsAsFile() || !file.loadFileAsData(state))
        throw RenderError(("cannot read the state file " + name).toStdString());
    // The processor quietly ignores bytes it does not recognise; a render should say so instead.
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    if (xml == nullptr ||
        !xml->getTagName().equalsIgnoreCase(processor.parameters.state.getType().toString()))
        throw RenderError((name + " is not a saved Quince Lantern Cloister state").toStdString());
    processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
}
} // namespace

void applySettings(CloisterProcessor& processor, const RenderOptions& options)
{
    if (options.stateFile)
        applyState(processor, *options.stateFile);
    if (options.instrument)
        setControl(processor, "instrument", *options.instrument);
    for (const auto& [id, value] : options.parameterValues)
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
