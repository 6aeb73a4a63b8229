#pragma once

#include "editor/HeaderButton.h"
#include "engine/ControllerSetting.h"

// The header's "MIDI://..." control: which MIDI controllers the instrument follows, from a menu.
class ControllerButton : public HeaderButton
{
public:
    explicit ControllerButton(ControllerSetting&);

    // "MIDI://DESIGN", "MIDI://EXPRESSIVE".
    juce::String text() const override;
    juce::PopupMenu menu() const override;
    void choose(int itemId) override;
    // Wide enough for every mode's text.
    static int preferredWidth();

private:
    int revision() const override { return setting.revision(); }

    ControllerSetting& setting;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ControllerButton)
};
