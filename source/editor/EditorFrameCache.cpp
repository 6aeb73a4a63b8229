/*
 * Caches the editor's look as one full-window picture per band alpha, 0 to
 * CRTOverlay::bandPeakAlpha, each painted with the overlay's band spread uniformly at that alpha.
 * A paint copies each device-pixel row from the picture whose alpha the band gives that row, so
 * the sweeping band moves without repainting the editor. Ordinary repaints mark logical areas
 * stale, and the next paint redraws just those areas into every picture. The band's own repaints
 * become window repaints of only the rows whose alpha changed, judged against shownAlphas, which
 * paint sets to what it put on screen.
 */
#include "EditorFrameCache.h"

#include "editor/CloisterEditor.h"

#include <algorithm>
#include <cmath>

EditorFrameCache::EditorFrameCache(juce::Component& editorToPaint, CRTOverlay& crtOverlay)
    : editor(editorToPaint), overlay(crtOverlay)
{
}

bool EditorFrameCache::invalidateAll()
{
    stale = editor.getLocalBounds();
    return true;
}

bool EditorFrameCache::invalidate(const juce::Rectangle<int>& area)
{
    // Any repaint not caused by the band means the pictures themselves are out of date there.
    if (!overlay.isMovingBand())
    {
        stale.add(area.getIntersection(editor.getLocalBounds()));
        return true;
    }
    // The band's own repaints change no picture. Of the rows it asks for, only those whose alpha changed
    // look different: the window is asked for those alone, a few rows at each step of the gradient.
    auto* window = editor.getParentComponent();
    // With no window or no pictures yet, nothing on screen can be compared against.
    if (window == nullptr || pictures.empty())
        return true;
    auto alphas = overlay.bandAlphas(pictureScale);
    // A different length means the scale changed; the new alphas are kept and returning true lets
    // the repaint go ahead.
    if (alphas.size() != shownAlphas.size())
    {
        shownAlphas = std::move(alphas);
        return true;
    }
    for (size_t top = 0; top < alphas.size();)
    {
        if (alphas[top] == shownAlphas[top])
        {
            ++top;
            continue;
        }
        size_t bottom = top + 1;
        while (bottom < alphas.size() && alphas[bottom] != shownAlphas[bottom])
            ++bottom;
        // Device rows widen outward to logical rows: at scale 2, changed rows 10 to 14 become
        // logical rows 5 to 7.
        const int firstRow = static_cast<int>(std::floor(static_cast<float>(top) / pictureScale));
        const int endRow = static_cast<int>(std::ceil(static_cast<float>(bottom) / pictureScale));
        window->repaint(window->getLocalArea(
            &editor, juce::Rectangle<int>(0, firstRow, editor.getWidth(), endRow - firstRow)));
        top = bottom;
    }
    shownAlphas = std::move(alphas);
    // False stops the band's request from repainting the editor; the window repaints above cover
    // just the rows that changed.
    return false;
}

void EditorFrameCache::releaseResources()
{
    pictures.clear();
    shownAlphas.clear();
    // A scale of 0 makes the next fitPicturesTo rebuild.
    pictureScale = 0.0f;
}

void EditorFrameCache::fitPicturesTo(float scale)
{
    const int width = static_cast<int>(std::ceil(static_cast<float>(editor.getWidth()) * scale));
    const int height = static_cast<int>(std::ceil(static_cast<float>(editor.getHeight()) * scale));
    // Rebuilt only when the scale or the device-pixel size changes; a rebuild marks everything
    // stale, and an editor with no area gets no pictures.
    if (juce::exactlyEqual(scale, pictureScale) && !pictures.empty() &&
        pictures.front().getWidth() == width && pictures.front().getHeight() == height)
        return;

    pictures.clear();
    pictureScale = scale;
    stale = editor.getLocalBounds();
    if (width <= 0 || height <= 0)
        return;
    for (int alpha = 0; alpha <= CRTOverlay::bandPeakAlpha; ++alpha)
        pictures.emplace_back(juce::Image::RGB, width, height, false, juce::SoftwareImageType());
}

void EditorFrameCache::repaintStaleParts()
{
    if (stale.isEmpty())
        return;
    // At scale 1.5 a stale 5 x 5 area at (10, 10) becomes device pixels 15 to 23 each way, clipped
    // to the picture.
    const auto physicalArea = (stale.getBounds().toFloat() * pictureScale)
                                  .getSmallestIntegerContainer()
                                  .getIntersection(pictures.front().getBounds());
    stale.clear();

    for (size_t alpha = 0; alpha < pictures.size(); ++alpha)
    {
        // The ScopedValueSetter restores the overlay's normal band after each pass.
        const juce::ScopedValueSetter<std::optional<int>> bandEverywhere(overlay.uniformBandAlpha,
                                                                         static_cast<int>(alpha));
        juce::Graphics g(pictures[alpha]);
        g.reduceClipRegion(physicalArea);
        g.addTransform(juce::AffineTransform::scale(pictureScale));
        editor.paintEntireComponent(g, true);
    }
}

void EditorFrameCache::paint(juce::Graphics& g)
{
    fitPicturesTo(g.getInternalContext().getPhysicalPixelScaleFactor());
    if (pictures.empty())
        return;
    repaintStaleParts();

    const auto clip = g.getClipBounds().toFloat() * pictureScale;
    shownAlphas = overlay.bandAlphas(pictureScale);
    const auto& bandAlphas = shownAlphas;
    const int firstRow = std::max(0, static_cast<int>(std::floor(clip.getY())));
    const int endRow = std::min({static_cast<int>(bandAlphas.size()), pictures.front().getHeight(),
                                 static_cast<int>(std::ceil(clip.getBottom()))});
    // Alphas above the last picture's index use the last picture.
    const auto alphaOfRow = [&bandAlphas, last = static_cast<int>(pictures.size()) - 1](int row)
    { return std::min(last, static_cast<int>(bandAlphas[static_cast<size_t>(row)])); };

    g.setOpacity(1.0f);
    // Each run of rows sharing one alpha is drawn as a single strip, translated to its row and
    // scaled back to logical pixels.
    for (int top = firstRow; top < endRow;)
    {
        const int alpha = alphaOfRow(top);
        int bottom = top + 1;
        while (bottom < endRow && alphaOfRow(bottom) == alpha)
            ++bottom;
        const auto& picture = pictures[static_cast<size_t>(alpha)];
        g.drawImageTransformed(
            picture.getClippedImage({0, top, picture.getWidth(), bottom - top}),
            juce::AffineTransform::translation(0.0f, static_cast<float>(top)).scaled(1.0f / pictureScale));
        top = bottom;
    }
}
