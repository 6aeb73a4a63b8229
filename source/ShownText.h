#pragma once

#include <juce_core/juce_core.h>

// Text from files and saved states as a message shows it, on one line.
namespace ShownText
{
// Control characters escaped as \xNN, so that none reaches a terminal as it is.
inline juce::String escaped(const juce::String& text)
{
    juce::String shown;
    for (const auto character : text)
        shown += character < 0x20 || character == 0x7f
                     ? "\\x" + juce::String::toHexString(static_cast<int>(character)).paddedLeft('0', 2)
                     : juce::String::charToString(character);
    return shown;
}

// Escaped, between `mark`s, and cut short if long.
inline juce::String quoted(const juce::String& text, juce::juce_wchar mark = '\'')
{
    constexpr int longest = 40;
    const auto quote = juce::String::charToString(mark);
    return quote + escaped(text.substring(0, longest)) + (text.length() > longest ? "..." : "") + quote;
}
} // namespace ShownText
