// The renderer's controller mode: how it is asked for, and what a file in design mode is told.
#include "IgnoredControllers.h"
#include "RenderError.h"
#include "RenderOptions.h"

#include <gtest/gtest.h>

namespace
{
using Msg = juce::MidiMessage;

// Splits the line at whitespace and, with the second argument false, keeps no quoted strings
// together, so an argument given here can hold no space; the tokens reach parseArguments in the
// order typed.
RenderOptions parse(const juce::String& commandLine)
{
    return parseArguments(juce::StringArray::fromTokens(commandLine, false));
}

// Builds a song of one track from the messages in the order given. Each event carries a first
// field of 0, then the offset of its bytes in the shared byte store and their count. The single
// entry in trackEnds is the number of events, which closes that one track.
MidiSong songOf(std::initializer_list<Msg> messages)
{
    MidiSong song;
    for (const auto& m : messages)
    {
        // The offset is read before the insert below, so it points at the first byte this message
        // is about to add; swapping the two lines would shift every event by its own size.
        song.events.push_back(
            {0, static_cast<juce::uint32>(song.bytes.size()), static_cast<juce::uint32>(m.getRawDataSize())});
        song.bytes.insert(song.bytes.end(), m.getRawData(), m.getRawData() + m.getRawDataSize());
    }
    song.trackEnds.push_back(song.events.size());
    return song;
}
} // namespace

// Without the option the mode stays empty rather than taking a default. Names match exactly: a
// capitalised "Expressive" throws UsageError just as an unknown word such as "on" does.
TEST(RenderControllers, TheModeIsReadByNameAndAnythingElseRefused)
{
    EXPECT_FALSE(parse("in.mid out.wav").controllers.has_value());
    EXPECT_EQ(parse("--controllers expressive in.mid out.wav").controllers, ControllerMode::expressive);
    EXPECT_EQ(parse("--controllers design in.mid out.wav").controllers, ControllerMode::design);
    for (const char* refused : {"--controllers Expressive in.mid out.wav", "--controllers on in.mid out.wav"})
        EXPECT_THROW(parse(refused), UsageError) << refused;
    EXPECT_TRUE(helpText({}).contains("--controllers MODE"));
}

// Each case pairs a song with the mode flag and with whether bends are heard. The warnings that
// come back are one line per file, joining every kind used with its channels. The line says "it
// is" for one kind and "they are" for several.
TEST(RenderControllers, DesignModeNamesThePedalsGainsAndBendsAFileUsesAndTheirChannels)
{
    struct Case
    {
        const char* name;
        MidiSong song;
        bool expressive, bending;
        juce::StringArray expected;
    };
    // Channel volume comes on channel 3 before channel 1, yet the expected line reads "1, 3":
    // channels are listed in ascending order and each kind is named once.
    const auto pedalAndVolume = songOf({Msg::controllerEvent(1, 64, 127), Msg::controllerEvent(3, 7, 90),
                                        Msg::controllerEvent(1, 7, 100), Msg::noteOn(1, 60, 0.5f)});
    // 8192 is the wheel's centre, so only channel 2 counts as a bend. With a range above 0 (the
    // last case) the bend is heard and nothing is said.
    const auto bent = songOf({Msg::pitchWheel(2, 9000), Msg::pitchWheel(5, 8192)});
    const Case cases[] = {
        {"nothing to say",
         songOf({Msg::noteOn(1, 60, 0.5f), Msg::controllerEvent(1, 1, 64)}),
         false,
         false,
         {}},
        {"one controller",
         songOf({Msg::controllerEvent(10, 64, 0)}),
         false,
         true,
         {"the file uses the sustain pedal on channel 10; it is ignored unless --controllers expressive"}},
        {"several, in one line",
         pedalAndVolume,
         false,
         true,
         {"the file uses the sustain pedal on channel 1; channel volume on channels 1, 3; they are ignored "
          "unless --controllers expressive"}},
        {"every kind",
         songOf({Msg::controllerEvent(16, 66, 1), Msg::controllerEvent(2, 11, 1),
                 Msg::controllerEvent(2, 2, 1)}),
         false,
         true,
         {"the file uses the sostenuto pedal on channel 16; expression on channel 2; breath on channel 2; "
          "they "
          "are ignored unless --controllers expressive"}},
        {"expressive mode hears them", pedalAndVolume, true, true, {}},
        {"a bend while the range is 0, a centred wheel no bend",
         bent,
         true,
         false,
         {"the file bends pitch on channel 2; it is ignored unless --bend-range is above 0"}},
        {"a bend with a range", bent, true, true, {}},
    };
    // The usage found in a song does not depend on the mode. Only the two flags decide which of it
    // is reported, and the list is empty when the mode hears everything the file uses.
    for (const auto& c : cases)
        EXPECT_EQ(ignoredControllerWarnings(controllersUsedBy(c.song), c.expressive, c.bending), c.expected)
            << c.name;
}
