#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The pitch wheel of each of the sixteen MIDI channels, in semitones. Bending is on while the
// range setting is above 0; at 0 every channel stays at its centre.
class ChannelBends
{
public:
    static constexpr int numChannels = 16;
    // Pitch-bend sensitivity may reach the 48 semitones of MPE note channels.
    static constexpr float maximumSensitivity = 48.0f;

    // The range setting. It gives every channel its range; RPN 0 may then change one channel's.
    void setRange(int semitones);
    int range() const { return rangeSetting; }

    // Every wheel back at its centre and every channel at the setting's range.
    void reset();

    // Follows pitch-wheel messages, RPN 0 (pitch-bend sensitivity), reset all controllers (CC 121)
    // and all notes off (CC 123). Any other message changes nothing.
    void handle(const std::uint8_t* data, int numBytes);

    // The bend of a channel (0 to 15): range × (wheel − 8192) / 8192.
    float semitones(int channel) const { return bends[static_cast<size_t>(channel)]; }

private:
    struct Channel
    {
        int wheel = centre;
        int rangeSemitones = 0, rangeCents = 0;
        int rpnMsb = nullParameter, rpnLsb = nullParameter;
    };
    static constexpr int centre = 8192, nullParameter = 127;

    void update(int channel);

    int rangeSetting = 0;
    std::array<Channel, numChannels> channels{};
    std::array<float, numChannels> bends{};
};
