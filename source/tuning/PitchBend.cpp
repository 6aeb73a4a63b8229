#include "PitchBend.h"

#include <algorithm>

namespace
{
enum Controller
{
    dataEntryMsb = 6,
    dataEntryLsb = 38,
    nrpnLsb = 98,
    nrpnMsb = 99,
    rpnLsb = 100,
    rpnMsb = 101,
    resetAllControllers = 121,
    allNotesOff = 123,
};
} // namespace

void ChannelBends::setRange(int semitones)
{
    rangeSetting = semitones;
    reset();
}

void ChannelBends::reset()
{
    for (int c = 0; c < numChannels; ++c)
    {
        auto& channel = channels[static_cast<size_t>(c)];
        channel = Channel{};
        channel.rangeSemitones = rangeSetting;
        update(c);
    }
}

void ChannelBends::update(int c)
{
    const auto& channel = channels[static_cast<size_t>(c)];
    const float range =
        std::min(static_cast<float>(channel.rangeSemitones) + static_cast<float>(channel.rangeCents) / 100.0f,
                 maximumSensitivity);
    bends[static_cast<size_t>(c)] =
        rangeSetting > 0 ? range * static_cast<float>(channel.wheel - centre) / static_cast<float>(centre)
                         : 0.0f;
}

void ChannelBends::handle(const std::uint8_t* data, int numBytes)
{
    if (numBytes < 3 || rangeSetting == 0)
        return;
    const int c = data[0] & 0x0f;
    auto& channel = channels[static_cast<size_t>(c)];
    const int status = data[0] & 0xf0;
    if (status == 0xe0)
    {
        channel.wheel = data[1] | (data[2] << 7);
    }
    else if (status == 0xb0)
    {
        const bool sensitivitySelected = channel.rpnMsb == 0 && channel.rpnLsb == 0;
        switch (data[1])
        {
            case rpnMsb:
                channel.rpnMsb = data[2];
                break;
            case rpnLsb:
                channel.rpnLsb = data[2];
                break;
            case nrpnMsb:
            case nrpnLsb:
                channel.rpnMsb = channel.rpnLsb = nullParameter;
                break;
            case dataEntryMsb:
                if (sensitivitySelected)
                    channel.rangeSemitones = data[2];
                break;
            case dataEntryLsb:
                if (sensitivitySelected)
                    channel.rangeCents = std::min<int>(data[2], 99);
                break;
            case resetAllControllers:
                channel.wheel = centre;
                channel.rpnMsb = channel.rpnLsb = nullParameter;
                break;
            case allNotesOff:
                channel.wheel = centre;
                break;
            default:
                return;
        }
    }
    else
    {
        return;
    }
    update(c);
}
