#include "IgnoredControllers.h"

#include <array>
#include <bitset>

namespace
{
using Channels = std::bitset<16>;

juce::String channelList(const Channels& channels)
{
    juce::StringArray numbers;
    for (size_t channel = 0; channel < channels.size(); ++channel)
        if (channels[channel])
            numbers.add(juce::String(channel + 1));
    return (numbers.size() == 1 ? "channel " : "channels ") + numbers.joinIntoString(", ");
}
} // namespace

juce::StringArray ignoredControllerWarnings(const MidiSchedule& schedule, bool expressive, bool bending)
{
    struct Controller
    {
        int number;
        const char* name;
    };
    static constexpr std::array<Controller, 5> controllers{{{64, "the sustain pedal"},
                                                            {66, "the sostenuto pedal"},
                                                            {7, "channel volume"},
                                                            {11, "expression"},
                                                            {2, "breath"}}};
    std::array<Channels, controllers.size()> used{};
    Channels bent;
    for (const auto& event : schedule.events)
    {
        const auto* data = schedule.bytes.data() + event.offset;
        if (event.size < 3)
            continue;
        const int status = data[0] & 0xf0;
        const auto channel = static_cast<size_t>(data[0] & 0x0f);
        if (status == 0xe0 && (data[1] != 0 || data[2] != 0x40))
            bent.set(channel);
        if (status == 0xb0)
            for (size_t k = 0; k < controllers.size(); ++k)
                if (data[1] == controllers[k].number)
                    used[k].set(channel);
    }

    juce::StringArray warnings;
    if (!expressive)
    {
        juce::StringArray uses;
        for (size_t k = 0; k < controllers.size(); ++k)
            if (used[k].any())
                uses.add(juce::String(controllers[k].name) + " on " + channelList(used[k]));
        if (!uses.isEmpty())
            warnings.add("the file uses " + uses.joinIntoString("; ") +
                         (uses.size() == 1 ? "; it is" : "; they are") +
                         " ignored unless --controllers expressive");
    }
    if (!bending && bent.any())
        warnings.add("the file bends pitch on " + channelList(bent) +
                     "; it is ignored unless --bend-range is above 0");
    return warnings;
}
