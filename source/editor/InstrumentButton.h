#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// One instrument tile: icon, name and scan lines, lit in the instrument's own colour.
class InstrumentButton : public juce::Component
{
public:
    InstrumentButton(const juce::String& label, int instrumentIndex);
    ~InstrumentButton() override = default;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;

    bool selected = false;
    int index;
    juce::String name;
    juce::Image icon;
    juce::Image largeIcon; // drawn instead of icon where a pixel is at most two-thirds of a logical one
    std::function<void(int)> onClick;
    bool hovered = false;
};
