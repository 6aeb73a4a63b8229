#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class CRTOverlay;

// Paints the open editor from pictures of it at rest, so that an animation frame costs a few row copies.
//
// The overlay's sweep band is all that moves. It is a vertical gradient of white at a small alpha, so on
// each pixel row it blends one colour, at one of a handful of alphas, over whatever lies beneath it, and a
// finished pixel depends on the band only through the alpha of its row. The cache keeps one picture of the
// whole editor per alpha, painted by the editor's own code with the band drawn at that alpha over every
// row, and paints a frame by copying each row from the picture of the alpha the band gives that row now.
// Every frame is therefore exactly what painting the editor whole would draw.
//
// Of the rows the band's own repaints ask for, the window is asked only for those whose alpha changed, a
// couple at each step of the gradient. A picture is painted again where the editor asks for any other
// repaint (a parameter, the instrument, hover, a resize) and when the scale it is shown at changes; that
// work waits for the next frame that is actually painted, so an editor that is not shown does none.
// The editor paints through the cache when it lies in a window's component, as plug-in formats and the
// standalone app show it; an editor that is itself the top of a window is painted directly.
class EditorFrameCache : public juce::CachedComponentImage
{
public:
    EditorFrameCache(juce::Component& editor, CRTOverlay& overlay);

    void paint(juce::Graphics&) override;
    bool invalidateAll() override;
    bool invalidate(const juce::Rectangle<int>& area) override;
    void releaseResources() override;

private:
    void fitPicturesTo(float scale);
    void repaintStaleParts();

    juce::Component& editor;
    CRTOverlay& overlay;
    float pictureScale = 0.0f;
    std::vector<juce::Image> pictures;    // indexed by the band's alpha
    juce::RectangleList<int> stale;       // in the editor's logical coordinates
    std::vector<juce::uint8> shownAlphas; // the band's alpha on each device pixel row, as last shown
};
