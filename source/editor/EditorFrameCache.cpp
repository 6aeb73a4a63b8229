#include "EditorFrameCache.h"

#include "PluginEditor.h"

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
    // The band's own repaints only ask for rows to be copied again; the pictures stay as they are.
    if (!overlay.isMovingBand())
        stale.add(area.getIntersection(editor.getLocalBounds()));
    return true;
}

void EditorFrameCache::releaseResources()
{
    pictures.clear();
    bandRows = {};
    pictureScale = 0.0f;
}

void EditorFrameCache::fitPicturesTo(float scale)
{
    const int width = static_cast<int>(std::ceil(static_cast<float>(editor.getWidth()) * scale));
    const int height = static_cast<int>(std::ceil(static_cast<float>(editor.getHeight()) * scale));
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
    bandRows = juce::Image(juce::Image::ARGB, 1, height, true, juce::SoftwareImageType());
}

void EditorFrameCache::repaintStaleParts()
{
    if (stale.isEmpty())
        return;
    const auto physicalArea = (stale.getBounds().toFloat() * pictureScale)
                                  .getSmallestIntegerContainer()
                                  .getIntersection(pictures.front().getBounds());
    stale.clear();

    for (size_t alpha = 0; alpha < pictures.size(); ++alpha)
    {
        const juce::ScopedValueSetter<std::optional<int>> bandEverywhere(overlay.uniformBandAlpha,
                                                                         static_cast<int>(alpha));
        juce::Graphics g(pictures[alpha]);
        g.reduceClipRegion(physicalArea);
        g.addTransform(juce::AffineTransform::scale(pictureScale));
        editor.paintEntireComponent(g, true);
    }
}

void EditorFrameCache::measureBandRows()
{
    bandRows.clear(bandRows.getBounds());
    juce::Graphics g(bandRows);
    g.addTransform(juce::AffineTransform::translation(overlay.getPosition().toFloat()).scaled(pictureScale));
    overlay.paintBand(g);
}

void EditorFrameCache::paint(juce::Graphics& g)
{
    fitPicturesTo(g.getInternalContext().getPhysicalPixelScaleFactor());
    if (pictures.empty())
        return;
    repaintStaleParts();
    measureBandRows();

    const auto clip = g.getClipBounds().toFloat() * pictureScale;
    const int firstRow = std::max(0, static_cast<int>(std::floor(clip.getY())));
    const int endRow = std::min(bandRows.getHeight(), static_cast<int>(std::ceil(clip.getBottom())));
    const juce::Image::BitmapData rows(bandRows, juce::Image::BitmapData::readOnly);
    const auto alphaOfRow = [&rows, last = static_cast<int>(pictures.size()) - 1](int row)
    { return std::min(last, static_cast<int>(rows.getPixelColour(0, row).getAlpha())); };

    g.setOpacity(1.0f);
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
