/*
 * Stores the editor's zoom percent in the editor settings and chooses zooms that fit a screen
 * area. A choice fits when the editor at that zoom, plus the window frame, fits the area;
 * largestFitting then takes the largest fitting choice not above a requested percent.
 */
#include "ZoomSetting.h"

#include "editor/EditorSettings.h"

#include <algorithm>

namespace ZoomSetting
{
namespace
{
const juce::Identifier zoomAttribute{"zoom"};
} // namespace

bool isChoice(int percent)
{
    return std::find(choices.begin(), choices.end(), percent) != choices.end();
}

int load()
{
    // Text with no leading number parses to 0, which isChoice rejects.
    const int percent = EditorSettings::read(zoomAttribute).getIntValue();
    return isChoice(percent) ? percent : defaultPercent;
}

bool save(int percent)
{
    return EditorSettings::write(zoomAttribute, juce::String(percent));
}

std::vector<int> fitting(juce::Rectangle<int> logicalSize, juce::Rectangle<int> usableArea)
{
    std::vector<int> fits;
    // Integer scaling truncates. With an 800×600 editor in 1920×1040, 150% needs 1208×940 and
    // fits, but 175% needs 1090 high and does not.
    for (const int percent : choices)
        if (logicalSize.getWidth() * percent / 100 + frameWidth <= usableArea.getWidth() &&
            logicalSize.getHeight() * percent / 100 + frameHeight <= usableArea.getHeight())
            fits.push_back(percent);
    if (fits.empty())
        fits.push_back(choices.front());
    return fits;
}

int largestFitting(int percent, juce::Rectangle<int> logicalSize, juce::Rectangle<int> usableArea)
{
    // If `percent` is below every fit, for example 50, the result is still the smallest choice.
    int largest = choices.front();
    for (const int fit : fitting(logicalSize, usableArea))
        if (fit <= percent)
            largest = fit;
    return largest;
}
} // namespace ZoomSetting
