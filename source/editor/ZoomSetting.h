#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

// The editor's zoom, in percent of its logical size, kept with the editor's settings.
namespace ZoomSetting
{
inline constexpr std::array<int, 6> choices{75, 100, 125, 150, 175, 200};
inline constexpr int defaultPercent = 100;
// What a window adds around the editor: its frame, and the title bar of the app or of a host's window.
inline constexpr int frameWidth = 8, frameHeight = 40;

bool isChoice(int percent);
// The saved zoom, or 100 when there is none or it is not one of the choices.
int load();
// False when the file cannot be written; the zoom then holds for the editors open now only.
bool save(int percent);

// The choices at which a window around an editor of `logicalSize` fits in `usableArea`, smallest first;
// the smallest choice alone when none does.
std::vector<int> fitting(juce::Rectangle<int> logicalSize, juce::Rectangle<int> usableArea);
// The largest of those up to `percent`.
int largestFitting(int percent, juce::Rectangle<int> logicalSize, juce::Rectangle<int> usableArea);
} // namespace ZoomSetting
