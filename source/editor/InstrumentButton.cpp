#include "editor/InstrumentButton.h"

#include "editor/QuinceLookAndFeel.h"

namespace
{
// From this many device pixels per logical pixel on, the tiles draw their icons from the larger images.
constexpr float largeIconScale = 1.5f;

constexpr auto withAlphaByte = &QuinceLookAndFeel::withAlphaByte;
} // namespace

InstrumentButton::InstrumentButton(const juce::String& label, int instrumentIndex)
    : index(instrumentIndex), name(label)
{
}

void InstrumentButton::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void InstrumentButton::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void InstrumentButton::mouseDown(const juce::MouseEvent&)
{
    if (onClick)
        onClick(index);
}

void InstrumentButton::paint(juce::Graphics& g)
{
    const float w = std::max(0.0f, static_cast<float>(getWidth()) - 4.0f);
    const float h = std::max(0.0f, static_cast<float>(getHeight()) - 4.0f);
    const juce::Rectangle<float> frame{2.0f, 2.0f, w, h};
    const auto c = QuinceLookAndFeel::colorForInstrument(index);
    constexpr float cornerSize = 6.0f;

    if (selected)
    {
        g.setColour(withAlphaByte(c, 0x1A));
        g.fillRoundedRectangle(frame, cornerSize);
        g.setColour(withAlphaByte(c, 0x0F));
        g.drawRoundedRectangle(frame, cornerSize, 6.0f);
        g.setColour(withAlphaByte(c, 0x33));
        g.drawRoundedRectangle(frame, cornerSize, 2.0f);
        g.setColour(c);
        g.drawRoundedRectangle(frame, cornerSize, 1.0f);
    }
    else if (hovered)
    {
        g.setColour(withAlphaByte(c, 0x0A));
        g.fillRoundedRectangle(frame, cornerSize);
        g.setColour(withAlphaByte(c, 0x26));
        g.drawRoundedRectangle(frame, cornerSize, 1.0f);
    }
    else
    {
        g.setColour(withAlphaByte(c, 0x0F));
        g.drawRoundedRectangle(frame, cornerSize, 0.5f);
    }

    if (icon.isValid())
    {
        const float iconAreaWidth = std::max(0.0f, w - 12.0f);
        const float iconAreaHeight = std::min(std::max(0.0f, h - 12.0f), 0.55f * h);
        const float icx = 8.0f + iconAreaWidth / 2.0f;
        const float icy = 8.0f + iconAreaHeight / 2.0f;
        const float r = 0.35f * std::min(iconAreaWidth, iconAreaHeight);
        const float side = 2.2f * r;
        const float left = icx - side / 2.0f;
        const float top = icy - side / 2.0f;

        if (selected)
        {
            g.setColour(withAlphaByte(c, 0x26));
            g.fillEllipse(icx - 1.5f * r, icy - 1.5f * r, 3.0f * r, 3.0f * r);
            g.setColour(withAlphaByte(c, 0x14));
            g.fillEllipse(icx - 1.8f * r, icy - 1.8f * r, 3.6f * r, 3.6f * r);
        }
        const bool zoomedIn = g.getInternalContext().getPhysicalPixelScaleFactor() >= largeIconScale;
        const auto& picture = zoomedIn && largeIcon.isValid() ? largeIcon : icon;
        // Images are drawn at the context's opacity, which the disc colours above would otherwise set.
        g.setOpacity(selected ? 1.0f : (hovered ? 0.6f : 0.3f));
        g.drawImage(picture, static_cast<int>(left), static_cast<int>(top), static_cast<int>(side),
                    static_cast<int>(side), 0, 0, picture.getWidth(), picture.getHeight());
        g.setOpacity(1.0f);
        if (selected)
        {
            // Filled as a path: its partly covered edge pixels then come out the same however a repaint
            // clips the tile, which the renderer's own fractional-rectangle fill does not guarantee.
            juce::Path tint;
            tint.addRectangle(left, top, side, side);
            g.setColour(withAlphaByte(c, 0x4C));
            g.fillPath(tint);
        }
    }

    g.setFont(QuinceLookAndFeel::monoFont(selected ? 10.0f : 9.0f, juce::Font::bold));
    const float labelHeight = std::min(0.28f * h, std::max(0.0f, h - 8.0f));
    const juce::Rectangle<float> labelArea{6.0f, 6.0f + std::max(0.0f, h - 8.0f) - labelHeight,
                                           std::max(0.0f, w - 8.0f), labelHeight};
    if (selected)
    {
        g.setColour(withAlphaByte(c, 0x4C));
        g.drawText(name, labelArea.translated(0.0f, 1.0f), juce::Justification::centred, true);
        g.setColour(c);
    }
    else
    {
        g.setColour(withAlphaByte(c, hovered ? 0x99 : 0x4C));
    }
    g.drawText(name, labelArea, juce::Justification::centred, true);

    g.setColour(juce::Colour(0x0F000000));
    QuinceLookAndFeel::fillScanLines(g, getWidth(), getHeight());
}
