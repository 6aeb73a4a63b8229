#include "SavedStateGuard.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace
{
// A saved state may carry values that are no usable numbers ("nan", "inf", "1e39"). Dropping such a
// value makes the parameter tree fall back to the parameter's default instead of passing NaN on.
// An exponent of ten or more digits is dropped before JUCE reads it: its number reader overflows.
bool isUsableNumber(const juce::var& value)
{
    const auto text = value.toString();
    const auto exponent = text.indexOfAnyOf("eE");
    if (exponent >= 0)
    {
        const auto digits =
            text.substring(exponent + 1).trimCharactersAtStart("+-").trimCharactersAtStart("0");
        if (digits.initialSectionContainingOnly("0123456789").length() > 9)
            return false;
    }
    return std::isfinite(static_cast<float>(value));
}

// Every multi-byte sequence complete, with continuation bytes where they belong and code points
// in range. JUCE's own check looks at the ranges but not at the continuation bytes.
bool isWellFormedUtf8(const char* text, int numBytes)
{
    for (int i = 0; i < numBytes;)
    {
        const auto lead = static_cast<juce::uint8>(text[i]);
        const int extra = lead < 0x80   ? 0
                          : lead < 0xc2 ? -1
                          : lead < 0xe0 ? 1
                          : lead < 0xf0 ? 2
                          : lead < 0xf5 ? 3
                                        : -1;
        if (extra < 0 || i + extra >= numBytes)
            return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<juce::uint8>(text[i + k]) & 0xc0) != 0x80)
                return false;
        i += extra + 1;
    }
    return juce::CharPointer_UTF8::isValidString(text, numBytes);
}

// A character reference as our states write them, complete up to its ';'. The reader steps past
// the end of the text on an unfinished one.
bool isCompleteEntity(std::string_view afterAmpersand)
{
    for (const std::string_view named : {"amp;", "quot;", "apos;", "lt;", "gt;"})
        if (afterAmpersand.substr(0, named.size()) == named)
            return true;
    if (afterAmpersand.empty() || afterAmpersand[0] != '#')
        return false;
    const bool hex = afterAmpersand.size() > 1 && (afterAmpersand[1] == 'x' || afterAmpersand[1] == 'X');
    const auto digits = afterAmpersand.substr(hex ? 2 : 1);
    const auto end = digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789");
    return end != std::string_view::npos && end > 0 && end <= 8 && digits[end] == ';';
}

// Saved-state text that JUCE's XML reader can be trusted with: a plain document of elements as our
// own states are, with nothing in it that the reader handles badly. Refused are: a processing
// instruction other than the leading declaration (the reader loops forever on one followed by
// text), anything starting with "<!" (declarations, whose entities the reader expands without
// bound; comments; CDATA), character references not finished by ';', and nesting deeper than any
// state of ours (the reader recurses per level and runs out of stack). The depth is over-counted,
// never under-counted. Gives what is wrong, or nothing for a plain document.
const char* whyNotPlain(const char* text, int numBytes)
{
    constexpr int maximumDepth = 32;
    const std::string_view view(text, static_cast<size_t>(numBytes));
    const auto firstInstruction = view.find("<?");
    if (firstInstruction != std::string_view::npos &&
        (view.find_first_not_of(" \t\r\n") != firstInstruction ||
         view.find("<?", firstInstruction + 2) != std::string_view::npos))
        return "it holds a processing instruction (<?...?>) after its start";
    if (view.find("<!") != std::string_view::npos)
        return "it holds a declaration, comment or CDATA section (<!...>), which states never do";

    for (auto ampersand = view.find('&'); ampersand != std::string_view::npos;
         ampersand = view.find('&', ampersand + 1))
        if (!isCompleteEntity(view.substr(ampersand + 1)))
            return "it holds an unfinished or unknown reference (&...;)";

    int depth = 0;
    for (size_t i = 0; i + 1 < view.size(); ++i)
    {
        if (view[i] == '<' && view[i + 1] != '/' && view[i + 1] != '?' && ++depth > maximumDepth)
            return "its elements nest deeper than a state's ever do";
        if ((view[i] == '<' && view[i + 1] == '/') || (view[i] == '/' && view[i + 1] == '>'))
            depth = std::max(depth - 1, 0);
    }
    return nullptr;
}
} // namespace

namespace SavedStateGuard
{
std::unique_ptr<juce::XmlElement> readParameterXml(const void* data, int sizeInBytes,
                                                   juce::String* whyRefused)
{
    const auto refuse = [whyRefused](const juce::String& reason)
    {
        if (whyRefused != nullptr)
            *whyRefused = reason;
        return nullptr;
    };
    if (sizeInBytes <= 8)
        return refuse("it is too short");
    if (juce::ByteOrder::littleEndianInt(data) != 0x21324356)
        return refuse("it does not begin with a state's marker");
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4)));
    if (length <= 0)
        return refuse("its length field is " + juce::String(length));

    // Text that JUCE's XML reader cannot read safely is refused here (see isWellFormedUtf8 and
    // whyNotPlain). The text ends at its first zero byte in any case; only that much is handed on.
    const auto* text = static_cast<const char*>(data) + 8;
    const auto* end = std::find(text, text + std::min(sizeInBytes - 8, length), '\0');
    const auto textBytes = static_cast<int>(end - text);
    if (!isWellFormedUtf8(text, textBytes))
        return refuse("its text is not valid UTF-8");
    if (const auto* reason = whyNotPlain(text, textBytes))
        return refuse(reason);

    auto xml = juce::AudioProcessor::getXmlFromBinary(data, 8 + textBytes);
    if (xml == nullptr)
        return refuse("its text is not a well-formed XML document");
    if (!xml->getTagName().equalsIgnoreCase("Parameters"))
        return refuse("its root element is <" + xml->getTagName().substring(0, 40) + ">, not <Parameters>");
    return xml;
}

void removeUnusableValues(juce::ValueTree& tree)
{
    static const juce::Identifier value{"value"};
    // An element may repeat the attribute; the tree keeps every copy and reads the first.
    for (auto child : tree)
        while (child.hasProperty(value) && !isUsableNumber(child.getProperty(value)))
            child.removeProperty(value, nullptr);
}
} // namespace SavedStateGuard
