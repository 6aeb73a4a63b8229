#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A compact "NAME://..." control in the header for a setting kept outside the parameters: shows it,
// opens its menu when clicked, and redraws when the setting is changed behind the editor's back (a
// state restored by the host). What it shows is its tooltip too, whole where the control cuts it.
class HeaderButton : public juce::Component, public juce::TooltipClient, private juce::Timer
{
public:
    HeaderButton(int shownRevision, juce::Justification);
    ~HeaderButton() override = default;

    void paint(juce::Graphics&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    juce::String getTooltip() override { return text(); }

    virtual juce::String text() const = 0;
    // The width that shows `shown` whole.
    static int widthFor(const juce::String& shown);
    // The menu as the click opens it, and what choosing one of its items does.
    virtual juce::PopupMenu menu() const = 0;
    virtual void choose(int itemId) = 0;

private:
    // Counts the setting's changes.
    virtual int revision() const = 0;
    void timerCallback() override;

    int shownRevision;
    juce::Justification justification;
    bool hovered = false;
};
