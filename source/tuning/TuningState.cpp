#include "TuningState.h"
#include "Numbers.h"
#include "ShownText.h"

#include <charconv>
#include <cmath>

namespace TuningState
{
const juce::Identifier tag{"TUNING"};

namespace
{
const juce::Identifier temperamentAttribute{"temperament"}, tonicAttribute{"tonic"}, a4Attribute{"a4"},
    bendRangeAttribute{"bendRange"}, fileAttribute{"file"}, textAttribute{"text"}, scaleTag{"SCALE"},
    mappingTag{"MAPPING"};
constexpr int maximumFileNameLength = 255;

juce::String shortestText(double value)
{
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    return juce::String(digits, static_cast<size_t>(end - digits));
}

std::string_view view(const juce::String& s)
{
    return {s.toRawUTF8(), s.getNumBytesAsUTF8()};
}

juce::String temperamentNames()
{
    juce::StringArray names;
    for (const auto& info : Temperament::all())
        names.add(juce::String(std::string(info.name)));
    return names.joinIntoString(", ");
}

// What a value not applied is told with, as the renderer tells the twelve parameters'.
juce::String refusal(const juce::Identifier& name, const juce::String& accepted, const juce::String& text,
                     const juce::String& defaultValue)
{
    return name.toString() + " takes " + accepted + ", not " + ShownText::quoted(text) +
           "; it stays at its default, " + defaultValue;
}

template <typename Value>
void readInRange(const juce::XmlElement& element, const juce::Identifier& name, Value lowest, Value highest,
                 Value& result, const WarningSink& warn)
{
    if (!element.hasAttribute(name.toString()))
        return;
    const auto text = element.getStringAttribute(name.toString());
    const auto value = Numbers::parseDecimal(view(text));
    constexpr bool whole = std::is_integral_v<Value>;
    if (!value || *value < static_cast<double>(lowest) || *value > static_cast<double>(highest) ||
        (whole && !juce::exactlyEqual(*value, std::trunc(*value))))
    {
        warn(refusal(name,
                     juce::String(whole ? "a whole number from " : "") + shortestText(lowest) + " to " +
                         shortestText(highest),
                     text, shortestText(result)));
        return;
    }
    result = static_cast<Value>(*value);
}

// A loaded file's name and text from a child element, if it is there and usable.
template <typename Loaded, typename Parse>
void readFile(const juce::XmlElement& element, const juce::Identifier& childTag, const char* what,
              std::optional<Loaded>& result, const WarningSink& warn, Parse parse)
{
    const auto* child = element.getChildByName(childTag);
    if (child == nullptr)
        return;
    Loaded loaded;
    loaded.fileName = child->getStringAttribute(fileAttribute.toString());
    loaded.text = child->getStringAttribute(textAttribute.toString());
    juce::String error;
    if (loaded.fileName.length() > maximumFileNameLength)
        warn(juce::String("the ") + what + "'s file name is longer than " +
             juce::String(maximumFileNameLength) + " characters; the " + what + " is not applied");
    else if (!parse(ShownText::quoted(loaded.fileName), view(loaded.text), loaded, error))
        warn(juce::String("the ") + what + " is not applied: " + error);
    else
        result = std::move(loaded);
}

std::unique_ptr<juce::XmlElement> fileElement(const juce::Identifier& childTag, const juce::String& fileName,
                                              const juce::String& text)
{
    auto element = std::make_unique<juce::XmlElement>(childTag);
    element->setAttribute(fileAttribute, fileName);
    element->setAttribute(textAttribute, text);
    return element;
}
} // namespace

std::unique_ptr<juce::XmlElement> toXml(const TuningSettings& settings)
{
    if (settings.isDefault())
        return {};
    auto element = std::make_unique<juce::XmlElement>(tag);
    element->setAttribute(temperamentAttribute,
                          juce::String(std::string(Temperament::info(settings.temperament).name)));
    element->setAttribute(tonicAttribute, settings.tonic);
    element->setAttribute(a4Attribute, shortestText(settings.referencePitch));
    element->setAttribute(bendRangeAttribute, settings.bendRange);
    if (settings.scale)
        element->addChildElement(
            fileElement(scaleTag, settings.scale->fileName, settings.scale->text).release());
    if (settings.mapping)
        element->addChildElement(
            fileElement(mappingTag, settings.mapping->fileName, settings.mapping->text).release());
    return element;
}

TuningSettings fromXml(const juce::XmlElement* element, const WarningSink& warnOrNone)
{
    const WarningSink warn = warnOrNone ? warnOrNone : [](const juce::String&) {};
    TuningSettings settings;
    if (element == nullptr)
        return settings;
    if (element->hasAttribute(temperamentAttribute.toString()))
    {
        const auto name = element->getStringAttribute(temperamentAttribute.toString());
        if (!Temperament::fromName(view(name), settings.temperament))
            warn(refusal(temperamentAttribute, temperamentNames(), name,
                         juce::String(std::string(Temperament::info(settings.temperament).name))));
    }
    readInRange(*element, tonicAttribute, 0, 11, settings.tonic, warn);
    readInRange(*element, a4Attribute, TuningSettings::lowestReferencePitch,
                TuningSettings::highestReferencePitch, settings.referencePitch, warn);
    readInRange(*element, bendRangeAttribute, 0, TuningSettings::maximumBendRange, settings.bendRange, warn);
    readFile(*element, scaleTag, "scale", settings.scale, warn,
             [](const auto& name, auto text, auto& loaded, auto& error)
             { return Scala::parseScale(name, text, loaded.scale, error); });
    readFile(*element, mappingTag, "keyboard mapping", settings.mapping, warn,
             [](const auto& name, auto text, auto& loaded, auto& error)
             { return Scala::parseKeyboardMapping(name, text, loaded.mapping, error); });
    // The editor offers a mapping only once a scale is loaded and clears both together.
    if (settings.mapping && !settings.scale)
    {
        warn("the keyboard mapping " + ShownText::quoted(settings.mapping->fileName) +
             " maps the keys of a scale, and the state holds no scale that applies; it is not applied");
        settings.mapping.reset();
    }
    return settings;
}

TuningSettings takeFrom(juce::XmlElement& state)
{
    const auto settings = fromXml(state.getChildByName(tag));
    while (auto* element = state.getChildByName(tag))
        state.removeChildElement(element, true);
    return settings;
}
} // namespace TuningState
