#include "TuningState.h"
#include "Numbers.h"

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

template <typename Value>
bool readInRange(const juce::XmlElement& element, const juce::Identifier& name, Value lowest, Value highest,
                 Value& result)
{
    if (!element.hasAttribute(name.toString()))
        return true;
    const auto text = element.getStringAttribute(name.toString());
    const auto value = Numbers::parseDecimal(view(text));
    if (!value || *value < static_cast<double>(lowest) || *value > static_cast<double>(highest) ||
        (std::is_integral_v<Value> && !juce::exactlyEqual(*value, std::trunc(*value))))
        return false;
    result = static_cast<Value>(*value);
    return true;
}

// A loaded file's name and text from a child element; false when it is there but unusable.
template <typename Loaded, typename Parse>
bool readFile(const juce::XmlElement& element, const juce::Identifier& childTag,
              std::optional<Loaded>& result, Parse parse)
{
    const auto* child = element.getChildByName(childTag);
    if (child == nullptr)
        return true;
    Loaded loaded;
    loaded.fileName = child->getStringAttribute(fileAttribute.toString());
    loaded.text = child->getStringAttribute(textAttribute.toString());
    juce::String error;
    if (loaded.fileName.length() > maximumFileNameLength ||
        !parse(loaded.fileName, view(loaded.text), loaded, error))
        return false;
    result = std::move(loaded);
    return true;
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

TuningSettings fromXml(const juce::XmlElement* element)
{
    if (element == nullptr)
        return {};
    TuningSettings settings;
    if (element->hasAttribute(temperamentAttribute.toString()) &&
        !Temperament::fromName(view(element->getStringAttribute(temperamentAttribute.toString())),
                               settings.temperament))
        return {};
    const bool usable =
        readInRange(*element, tonicAttribute, 0, 11, settings.tonic) &&
        readInRange(*element, a4Attribute, TuningSettings::lowestReferencePitch,
                    TuningSettings::highestReferencePitch, settings.referencePitch) &&
        readInRange(*element, bendRangeAttribute, 0, TuningSettings::maximumBendRange, settings.bendRange) &&
        readFile(*element, scaleTag, settings.scale,
                 [](const auto& name, auto text, auto& loaded, auto& error)
                 { return Scala::parseScale(name, text, loaded.scale, error); }) &&
        readFile(*element, mappingTag, settings.mapping,
                 [](const auto& name, auto text, auto& loaded, auto& error)
                 { return Scala::parseKeyboardMapping(name, text, loaded.mapping, error); });
    return usable ? settings : TuningSettings{};
}

TuningSettings takeFrom(juce::XmlElement& state)
{
    const auto settings = fromXml(state.getChildByName(tag));
    while (auto* element = state.getChildByName(tag))
        state.removeChildElement(element, true);
    return settings;
}
} // namespace TuningState
