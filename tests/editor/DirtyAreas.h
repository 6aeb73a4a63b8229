#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Collects the areas of a top-level component asked to be repainted, as its window would before the
// next frame. Installed as the component's cached image, which a top-level component never paints with.
class DirtyAreas : public juce::CachedComponentImage
{
public:
    explicit DirtyAreas(juce::Component& owner) : component(owner) {}

    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.add(component.getLocalBounds());
        return true;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        areas.add(area);
        return true;
    }
    void releaseResources() override {}

    // Paints what was asked for into `frame`, which holds the previous frame, and starts collecting anew.
    void repaintInto(juce::Image& frame)
    {
        juce::Graphics g(frame);
        g.reduceClipRegion(areas);
        component.paintEntireComponent(g, true);
        areas.clear();
    }

    juce::RectangleList<int> areas;

private:
    juce::Component& component;
};
