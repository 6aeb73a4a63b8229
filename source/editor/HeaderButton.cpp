#include "editor/HeaderButton.h"

#include "editor/QuinceLookAndFeel.h"

namespace
{
juce::Colour accentOf(const juce::Component& component)
{
    if (auto* look = dynamic_cast<QuinceLookAndFeel*>(&component.getLookAndFeel()))
        return look->accent;
    return juce::Colour(0xFFBB44FF);
}
} // namespace

HeaderButton::HeaderButton(int revisionShown, juce::Justification textJustification)
    : shownRevision(revisionShown), justification(textJustification)
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    startTimer(100);
}

int HeaderButton::widthFor(const juce::String& shown)
{
    // The 1-pixel frame and 5 pixels of air on either side, as paint leaves them.
    const auto font = QuinceLookAndFeel::monoFont(10.0f, juce::Font::bold);
    return static_cast<int>(std::ceil(juce::GlyphArrangement::getStringWidth(font, shown))) + 12;
}

void HeaderButton::paint(juce::Graphics& g)
{
    const auto accent = accentOf(*this);
    const auto box = getLocalBounds().toFloat().reduced(1.0f);
    g.setColour(accent.withAlpha(static_cast<juce::uint8>(hovered ? 0x26 : 0x10)));
    g.fillRoundedRectangle(box, 3.0f);
    g.setColour(accent.withAlpha(static_cast<juce::uint8>(hovered ? 0xCC : 0x66)));
    g.drawRoundedRectangle(box, 3.0f, 1.0f);
    g.setFont(QuinceLookAndFeel::monoFont(10.0f, juce::Font::bold));
    g.setColour(accent);
    g.drawText(text(), box.reduced(5.0f, 0.0f), justification, true);
}

void HeaderButton::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void HeaderButton::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void HeaderButton::mouseDown(const juce::MouseEvent&)
{
    menu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this),
                         [safe = juce::Component::SafePointer<HeaderButton>(this)](int itemId)
                         {
                             if (safe != nullptr && itemId != 0)
                                 safe->choose(itemId);
                         });
}

void HeaderButton::timerCallback()
{
    if (const int changes = revision(); changes != shownRevision)
    {
        shownRevision = changes;
        repaint();
    }
}
