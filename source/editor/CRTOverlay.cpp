#include "editor/CRTOverlay.h"

#include "editor/QuinceLookAndFeel.h"

#include <cmath>

CRTOverlay::CRTOverlay()
{
    setInterceptsMouseClicks(false, false);
    startTimer(33);
}

void CRTOverlay::timerCallback()
{
    // Only the band moves: everything else drawn here or beneath is the same from frame to frame, so the
    // rows the band leaves and the rows it enters are all that change on the screen.
    const auto leftBehind = bandArea().getSmallestIntegerContainer();
    advanceSweep();

    // Unseen, nothing is drawn; whatever paints the editor next finds the band where it is by then.
    if (!couldBeSeen())
        return;
    const juce::ScopedValueSetter<bool> moving(movingBand, true);
    repaint(leftBehind);
    repaint(bandArea().getSmallestIntegerContainer());
}

void CRTOverlay::advanceSweep()
{
    sweepPosition += 2.0f;
    if (sweepPosition > static_cast<float>(getHeight()) + 160.0f)
        sweepPosition = -40.0f;
}

std::vector<juce::uint8> CRTOverlay::bandAlphas(float scale) const
{
    const int rows = std::max(1, static_cast<int>(std::ceil(static_cast<float>(getHeight()) * scale)));
    juce::Image strip(juce::Image::ARGB, 1, rows, true, juce::SoftwareImageType());
    {
        juce::Graphics g(strip);
        g.addTransform(juce::AffineTransform::scale(scale));
        paintBand(g);
    }
    // Over transparent black, the blend leaves exactly the band's own premultiplied colour.
    const juce::Image::BitmapData pixels(strip, juce::Image::BitmapData::readOnly);
    std::vector<juce::uint8> alphas(static_cast<size_t>(rows));
    for (int y = 0; y < rows; ++y)
        alphas[static_cast<size_t>(y)] = pixels.getPixelColour(0, y).getAlpha();
    return alphas;
}

bool CRTOverlay::couldBeSeen() const
{
    for (const juce::Component* component = this; component != nullptr;
         component = component->getParentComponent())
        if (!component->isVisible())
            return false;
    const auto* peer = getPeer();
    return peer == nullptr || !peer->isMinimised();
}

void CRTOverlay::paintBand(juce::Graphics& g) const
{
    const auto band = bandArea();
    juce::ColourGradient sweep(juce::Colour(0x00FFFFFF), 0.0f, band.getY(), juce::Colour(0x00FFFFFF), 0.0f,
                               band.getBottom(), false);
    sweep.addColour(0.5, juce::Colours::white.withAlpha(static_cast<juce::uint8>(bandPeakAlpha)));
    g.setGradientFill(sweep);
    g.fillRect(band);
}

juce::Rectangle<float> CRTOverlay::bandArea() const
{
    // The band is brightest on row p + 40; the remainder keeps the sign of the sweep position.
    const float h = static_cast<float>(getHeight());
    const float p = std::fmod(sweepPosition, h + 120.0f) - 40.0f;
    return {0.0f, p - 20.0f, static_cast<float>(getWidth()), 120.0f};
}

void CRTOverlay::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());

    g.setColour(juce::Colour(0x1F000000));
    QuinceLookAndFeel::fillScanLines(g, getWidth(), getHeight());

    if (uniformBandAlpha.has_value())
    {
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(*uniformBandAlpha)));
        g.fillRect(getLocalBounds());
    }
    else
    {
        paintBand(g);
    }

    juce::ColourGradient vignette(juce::Colour(0x00000000), w / 2.0f, h / 2.0f, juce::Colour(0x80000000),
                                  0.0f, 0.0f, true);
    vignette.addColour(0.65, juce::Colour(0x00000000));
    // The vignette leaves the middle within 0.65 of the half-diagonal untouched. Rectangles inside 0.6 of
    // it, less a pixel for the gradient's rounding, are skipped: that spares most of the work and no pixel.
    const juce::Graphics::ScopedSaveState keepClip(g);
    const float clearRadius = std::max(0.0f, 0.6f * std::hypot(w, h) / 2.0f - 1.0f);
    for (const float angle : {0.2f, 0.6f, 1.0f, 1.4f})
    {
        const float halfWidth = clearRadius * std::cos(angle);
        const float halfHeight = clearRadius * std::sin(angle);
        g.excludeClipRegion(juce::Rectangle<float>(w / 2.0f - halfWidth, h / 2.0f - halfHeight,
                                                   2.0f * halfWidth, 2.0f * halfHeight)
                                .getLargestIntegerWithin());
    }
    g.setGradientFill(vignette);
    g.fillRect(juce::Rectangle<float>(0.0f, 0.0f, w, h));
}
