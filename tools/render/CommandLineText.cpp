#include "CommandLineText.h"

#include "RenderError.h"

#include <cstring>
#include <tuple>

namespace
{
juce::String hex(juce::uint32 value, int digits)
{
    return juce::String::toHexString(static_cast<juce::int64>(value)).paddedLeft('0', digits);
}

// Strict UTF-8: every continuation byte in place, no overlong form, no surrogate, nothing past U+10FFFF.
bool isUtf8(const unsigned char* bytes, size_t size)
{
    for (size_t i = 0; i < size;)
    {
        const auto lead = bytes[i];
        size_t numContinuations = 0;
        juce::uint32 character = 0, lowest = 0;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        if ((lead & 0xe0) == 0xc0)
            std::tie(numContinuations, character, lowest) = std::tuple{1, lead & 0x1fu, 0x80u};
        else if ((lead & 0xf0) == 0xe0)
            std::tie(numContinuations, character, lowest) = std::tuple{2, lead & 0x0fu, 0x800u};
        else if ((lead & 0xf8) == 0xf0)
            std::tie(numContinuations, character, lowest) = std::tuple{3, lead & 0x07u, 0x10000u};
        else
            return false;
        if (size - i <= numContinuations)
            return false;
        for (size_t k = 1; k <= numContinuations; ++k)
        {
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;
            character = (character << 6) | (bytes[i + k] & 0x3fu);
        }
        if (character < lowest || character > 0x10ffff || (character >= 0xd800 && character <= 0xdfff))
            return false;
        i += numContinuations + 1;
    }
    return true;
}

bool reordersText(juce::juce_wchar c)
{
    return c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}
} // namespace

juce::StringArray argumentsAsText(int argc, const char* const* argv)
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
    {
        const auto length = std::strlen(argv[i]);
        if (!isUtf8(reinterpret_cast<const unsigned char*>(argv[i]), length))
        {
            juce::String shown;
            for (size_t k = 0; k < length; ++k)
            {
                const auto byte = static_cast<unsigned char>(argv[i][k]);
                shown +=
                    byte >= 0x20 && byte < 0x7f ? juce::String::charToString(byte) : "\\x" + hex(byte, 2);
            }
            throw UsageError(
                ("argument '" + shown + "' is not UTF-8 text; file names and values are read as UTF-8")
                    .toStdString());
        }
        arguments.add(juce::String::fromUTF8(argv[i], static_cast<int>(length)));
    }
    return arguments;
}

juce::String printable(const juce::String& text)
{
    juce::String shown;
    for (const auto c : text)
    {
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            shown += "\\x" + hex(static_cast<juce::uint32>(c), 2);
        else if (reordersText(c))
            shown += "\\u" + hex(static_cast<juce::uint32>(c), 4);
        else
            shown += juce::String::charToString(c);
    }
    return shown;
}
