#pragma once

#include <juce_core/juce_core.h>

#include <array>

// The editor's zoom, in percent of its logical size, kept per user across sessions and hosts in a
// small XML file: $XDG_CONFIG_HOME/quince-lantern-cloister/editor.settings, or ~/.config/... when the
// variable is unset or not an absolute path.
namespace ZoomSetting
{
inline constexpr std::array<int, 6> choices{75, 100, 125, 150, 175, 200};
inline constexpr int defaultPercent = 100;

bool isChoice(int percent);
juce::File file();
// The saved zoom, or 100 when there is none or it is not one of the choices.
int load();
// False when the file cannot be written; the zoom then holds for the editors open now only.
bool save(int percent);
} // namespace ZoomSetting
