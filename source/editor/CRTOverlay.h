#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

// Scan lines, a slowly sweeping bright band and a vignette, over the whole editor.
class CRTOverlay : public juce::Component, private juce::Timer
{
public:
    CRTOverlay();
    ~CRTOverlay() override = default;

    void paint(juce::Graphics&) override;
    void timerCallback() override;

    // The band alone, as paint draws it.
    void paintBand(juce::Graphics&) const;
    // The alpha of the band's white on each device pixel row at `scale` device pixels per logical pixel:
    // the band blends that one colour over the whole row.
    std::vector<juce::uint8> bandAlphas(float scale) const;
    // True while the band's own repaints are being asked for, which change nothing beneath it.
    bool isMovingBand() const { return movingBand; }

    // The band's colour is white at most at this alpha.
    static constexpr int bandPeakAlpha = 0x06;
    // While set, the band is drawn as white at this alpha over the whole overlay instead of in its place.
    std::optional<int> uniformBandAlpha;

private:
    // The 120 rows the bright band fills at the current sweep position.
    juce::Rectangle<float> bandArea() const;
    // Neither this overlay nor any component it lies in is hidden, and its window is not minimised.
    bool couldBeSeen() const;
    void advanceSweep();

    float sweepPosition = 0.0f;
    bool movingBand = false;
};
