#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The retro terminal look: glowing knobs and "NAME://ON" toggles in the accent colour.
class QuinceLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ~QuinceLookAndFeel() override = default;

    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPosition,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // The platform's monospaced face; only the bold bit of the style flags is looked at.
    static juce::Font monoFont(float height, int styleFlags);
    static juce::Colour colorForInstrument(int instrumentIndex);
    // A toggle's text, "NAME://ON" or "NAME://OFF", and the width of a toggle that shows it whole.
    static juce::String toggleText(const juce::String& name, bool on);
    static int toggleWidth(const juce::String& name);
    static juce::Colour withAlphaByte(juce::Colour colour, int alpha);
    // Fills one row in every three of the area from the origin, in the current colour.
    static void fillScanLines(juce::Graphics&, int width, int height);

    static inline const juce::Colour backgroundColour{0xFF030008};

    juce::Colour accent{0xFFBB44FF};
};
