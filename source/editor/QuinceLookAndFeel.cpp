#include "editor/QuinceLookAndFeel.h"

#include <array>
#include <cmath>

namespace
{
juce::Path centredArc(float cx, float cy, float radius, float fromAngle, float toAngle)
{
    juce::Path arc;
    arc.addCentredArc(cx, cy, radius, radius, 0.0f, fromAngle, toAngle, true);
    return arc;
}
} // namespace

juce::Colour QuinceLookAndFeel::withAlphaByte(juce::Colour colour, int alpha)
{
    return colour.withAlpha(static_cast<juce::uint8>(alpha));
}

void QuinceLookAndFeel::fillScanLines(juce::Graphics& g, int width, int height)
{
    for (int y = 0; y < height; y += 3)
        g.fillRect(0, y, width, 1);
}

juce::Font QuinceLookAndFeel::monoFont(float height, int styleFlags)
{
    const bool bold = (styleFlags & juce::Font::bold) != 0;
    return juce::Font(
        juce::FontOptions(juce::Font::getDefaultMonospacedFontName(), bold ? "Bold" : "Regular", height));
}

juce::Colour QuinceLookAndFeel::colorForInstrument(int instrumentIndex)
{
    static const std::array<juce::Colour, 8> colours{juce::Colour(0xFF00CCFF), juce::Colour(0xFFFF2090),
                                                     juce::Colour(0xFFBB44FF), juce::Colour(0xFF00FFAA),
                                                     juce::Colour(0xFFFFAA00), juce::Colour(0xFFFF6600),
                                                     juce::Colour(0xFFCC44FF), juce::Colour(0xFFFF8844)};
    if (instrumentIndex < 0 || instrumentIndex >= static_cast<int>(colours.size()))
        return juce::Colour(0xFFBB44FF);
    return colours[static_cast<size_t>(instrumentIndex)];
}

juce::String QuinceLookAndFeel::toggleText(const juce::String& name, bool on)
{
    return name + (on ? "://ON" : "://OFF");
}

int QuinceLookAndFeel::toggleWidth(const juce::String& name)
{
    // The longer of the two texts, with the box's 2-pixel inset and 4 pixels of air on either side.
    const auto font = monoFont(10.0f, juce::Font::bold);
    return static_cast<int>(
               std::ceil(juce::GlyphArrangement::getStringWidth(font, toggleText(name, false)))) +
           12;
}

void QuinceLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPosition, float rotaryStartAngle, float rotaryEndAngle,
                                         juce::Slider&)
{
    const float boxWidth = std::max(0.0f, static_cast<float>(width) - 16.0f);
    const float boxHeight = std::max(0.0f, static_cast<float>(height) - 16.0f);
    const float radius = std::min(boxWidth, boxHeight) * 0.5f;
    const float cx = static_cast<float>(x) + 8.0f + boxWidth * 0.5f;
    const float cy = static_cast<float>(y) + 8.0f + boxHeight * 0.5f;

    const std::array<std::pair<float, int>, 4> haloRings{
        {{8.0f, 0x14}, {6.0f, 0x0F}, {4.0f, 0x0A}, {2.0f, 0x05}}};
    for (const auto& [spread, alpha] : haloRings)
    {
        const float ringRadius = radius + spread;
        g.setColour(withAlphaByte(accent, alpha));
        g.drawEllipse(cx - ringRadius, cy - ringRadius, 2.0f * ringRadius, 2.0f * ringRadius, 2.0f);
    }

    g.setColour(backgroundColour);
    g.fillEllipse(cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);

    const auto stroke = [](float strokeWidth) {
        return juce::PathStrokeType(strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    };

    g.setColour(withAlphaByte(accent, 0x14));
    g.strokePath(centredArc(cx, cy, radius, rotaryStartAngle, rotaryEndAngle), stroke(2.5f));

    const float valueAngle = rotaryStartAngle + sliderPosition * (rotaryEndAngle - rotaryStartAngle);
    const auto valueArc = centredArc(cx, cy, radius, rotaryStartAngle, valueAngle);
    const std::array<std::pair<juce::Colour, float>, 4> valueStrokes{{{withAlphaByte(accent, 0x0A), 14.0f},
                                                                      {withAlphaByte(accent, 0x1F), 6.0f},
                                                                      {accent, 2.5f},
                                                                      {juce::Colour(0x33EEDDFF), 0.8f}}};
    for (const auto& [colour, strokeWidth] : valueStrokes)
    {
        g.setColour(colour);
        g.strokePath(valueArc, stroke(strokeWidth));
    }

    const float pointerX = cx + 0.7f * radius * std::sin(valueAngle);
    const float pointerY = cy - 0.7f * radius * std::cos(valueAngle);
    g.setColour(withAlphaByte(accent, 0x26));
    g.drawLine(cx, cy, pointerX, pointerY, 5.0f);
    g.setColour(accent.brighter(0.5f));
    g.drawLine(cx, cy, pointerX, pointerY, 2.0f);

    g.setColour(accent);
    g.fillEllipse(cx - 3.0f, cy - 3.0f, 6.0f, 6.0f);
}

void QuinceLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const bool on = button.getToggleState();
    const auto box = button.getLocalBounds().toFloat().reduced(2.0f);
    constexpr float cornerSize = 4.0f;

    g.setColour(on ? withAlphaByte(accent, 0x1F) : juce::Colour(0xFF08000F));
    g.fillRoundedRectangle(box, cornerSize);

    if (on)
    {
        g.setColour(withAlphaByte(accent, 0x0F));
        g.drawRoundedRectangle(box, cornerSize, 6.0f);
    }
    g.setColour(on ? accent : withAlphaByte(accent, 0x4C));
    g.drawRoundedRectangle(box, cornerSize, 1.5f);

    g.setFont(monoFont(10.0f, juce::Font::bold));
    g.setColour(on ? accent : withAlphaByte(accent, 0x80));
    g.drawText(toggleText(button.getButtonText(), on), box, juce::Justification::centred, true);
}
