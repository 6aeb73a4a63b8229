#include "IgnoredControllers.h"

namespace
{
struct Controller
{
    int number;
    const char* name;
};
// In the order of `ControllersUsed::controllers`.
constexpr std::array<Controller, 5> controllers{{{64, "the sustain pedal"},
                                                 {66, "the sostenuto pedal"},
                                                 {7, "channel volume"},
                                                 {11, "expression"},
                                                 {2, "breath"}}};

juce::String channelList(const std::bitset<16>& channels)
{
    juce::StringArray numbers;
    for (size_t channel = 0; channel < channels.size(); ++channel)
        if (channels[channel])
            numbers.add(juce::String(channel + 1));
    return (numbers.size() == 1 ? "channel " : "channels ") + numbers.joinIntoString(", ");
}
} // namespace

ControllersUsed controllersUsedBy(const MidiSong& song)
{
    ControllersUsed used;
    for (const auto& event : song.events)
    {
        if (event.size < 3)
            continue;
        const auto* data = song.bytes.data() + event.offset;
        const int status = data[0] & 0xf0;
        const auto channel = static_cast<size_t>(data[0] & 0x0f);
        // A wheel at its centre bends nothing.
        if (status == 0xe0 && (data[1] != 0 || data[2] != 0x40))
            used.bent.set(channel);
        if (status == 0xb0)
            for (size_t k = 0; k < controllers.size(); ++k)
                if (data[1] == controllers[k].number)
                    used.controllers[k].set(channel);
    }
    return used;
}

juce::StringArray ignoredControllerWarnings(const ControllersUsed& used, bool expressive, bool bending)
{
    juce::StringArray warnings;
    if (!expressive)
    {
        juce::StringArray uses;
        for (size_t k = 0; k < controllers.size(); ++k)
            if (used.controllers[k].any())
                uses.add(juce::String(controllers[k].name) + " on " + channelList(used.controllers[k]));
        if (!uses.isEmpty())
            warnings.add("the file uses " + uses.joinIntoString("; ") +
                         (uses.size() == 1 ? "; it is" : "; they are") +
                         " ignored unless --controllers expressive");
    }
    if (!bending && used.bent.any())
        warnings.add("the file bends pitch on " + channelList(used.bent) +
                     "; it is ignored unless --bend-range is above 0");
    return warnings;
}
