#include "ControllerState.h"

namespace ControllerState
{
const juce::Identifier tag{"CONTROLLERS"};

namespace
{
const juce::Identifier modeAttribute{"mode"};
}

juce::String nameOf(ControllerMode mode)
{
    return mode == ControllerMode::expressive ? "expressive" : "design";
}

std::optional<ControllerMode> modeNamed(const juce::String& name)
{
    for (const auto mode : {ControllerMode::design, ControllerMode::expressive})
        if (name == nameOf(mode))
            return mode;
    return std::nullopt;
}

std::unique_ptr<juce::XmlElement> toXml(ControllerMode mode)
{
    if (mode == ControllerMode::design)
        return {};
    auto element = std::make_unique<juce::XmlElement>(tag);
    element->setAttribute(modeAttribute, nameOf(mode));
    return element;
}

ControllerMode takeFrom(juce::XmlElement& state, juce::String* whyNotApplied)
{
    auto mode = ControllerMode::design;
    if (const auto* element = state.getChildByName(tag))
    {
        const auto name = element->getStringAttribute(modeAttribute.toString());
        if (const auto named = modeNamed(name))
            mode = *named;
        else if (whyNotApplied != nullptr)
            *whyNotApplied = "the controller mode '" + name.substring(0, 40) +
                             "' is neither design nor expressive; design applies";
    }
    while (auto* element = state.getChildByName(tag))
        state.removeChildElement(element, true);
    return mode;
}
} // namespace ControllerState
