#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

// Builds the bytes of a saved state by hand: magic, little-endian length, text, zero byte.
inline juce::MemoryBlock makeStateBytes(const std::string& xmlText, uint32_t magic = 0x21324356u,
                                        int64_t lengthField = -1)
{
    const auto length =
        lengthField < 0 ? static_cast<uint32_t>(xmlText.size()) : static_cast<uint32_t>(lengthField);
    juce::MemoryBlock block;
    for (int shift = 0; shift < 32; shift += 8)
        block.append(std::string(1, static_cast<char>((magic >> shift) & 0xff)).data(), 1);
    for (int shift = 0; shift < 32; shift += 8)
        block.append(std::string(1, static_cast<char>((length >> shift) & 0xff)).data(), 1);
    block.append(xmlText.data(), xmlText.size());
    block.append("", 1);
    return block;
}

inline std::string paramXml(const std::string& root, const std::string& id, const std::string& value)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + "><PARAM id=\"" + id + "\" value=\"" +
           value + "\"/></" + root + ">";
}

// Saved-state texts that once crashed JUCE's XML reader, each with the reason the guard refuses it for.
struct HostileState
{
    std::string text;
    const char* reason;
};

inline std::vector<HostileState> statesThatCrashedJucesXmlReader()
{
    std::string deep = "<Parameters>";
    for (int level = 0; level < 30000; ++level)
        deep += "<a>";
    for (int level = 0; level < 30000; ++level)
        deep += "</a>";
    deep += "</Parameters>";
    return {
        // An entity that names itself: the reader expands it until the stack runs out.
        {"<!DOCTYPE a [<!ENTITY a \"x&a;\">]><Parameters><PARAM id=\"volume\" value=\"&a;\"/></Parameters>",
         "it holds a declaration, comment or CDATA section (<!...>), which states never do"},
        // 30,000 levels: the reader recurses once per level.
        {deep, "its elements nest deeper than a state's ever do"},
    };
}
