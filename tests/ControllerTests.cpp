// The controller setting: in design mode the pedals and gains do nothing; in expressive mode the
// sustain and sostenuto pedals hold notes and channel volume, expression and breath set each
// channel's gain, smoothly.

#include "ControllerState.h"
#include "EngineHarness.h"
#include "StateBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

using Msg = juce::MidiMessage;

namespace
{
constexpr int down = 127, up = 0;

Msg sustain(int channel, int value)
{
    return Msg::controllerEvent(channel, 64, value);
}
Msg sostenuto(int channel, int value)
{
    return Msg::controllerEvent(channel, 66, value);
}

// Each note's voices as "sounding" (key down), "held" (key up, a pedal holds it) or "releasing",
// sorted and joined; "" when no voice plays it.
std::string statesOf(Engine& engine, int note)
{
    std::vector<std::string> states;
    for (const auto& v : engine.voices())
        if (v.active && v.note == note)
            states.push_back(v.releasing ? "releasing" : v.keyUp ? "held" : "sounding");
    std::sort(states.begin(), states.end());
    std::string joined;
    for (const auto& s : states)
        joined += (joined.empty() ? "" : ",") + s;
    return joined;
}

struct PedalCase
{
    const char* name;
    ControllerMode mode;
    std::vector<std::vector<Msg>> blocks; // each block's events, in order
    std::map<int, std::string> expected;  // note -> its voices' states after the last block
    bool thenDesign = false;              // the setting goes back to design mode before the check
};

std::vector<PedalCase> pedalCases()
{
    const auto e = ControllerMode::expressive;
    const auto on = [](int channel, int note)
    { return Msg::noteOn(channel, note, static_cast<juce::uint8>(100)); };
    const auto off = [](int channel, int note) { return Msg::noteOff(channel, note); };
    return {
        {"design mode ignores the pedal",
         ControllerMode::design,
         {{sustain(1, down), on(1, 60)}, {off(1, 60)}},
         {{60, "releasing"}}},
        {"the pedal holds a released key", e, {{sustain(1, down), on(1, 60)}, {off(1, 60)}}, {{60, "held"}}},
        {"lifting the pedal releases the keys that are up, not those still down",
         e,
         {{on(1, 60), on(1, 64), sustain(1, down)}, {off(1, 60)}, {sustain(1, up)}},
         {{60, "releasing"}, {64, "sounding"}}},
        {"a pedal value of 63 is up, 64 down",
         e,
         {{sustain(1, 64), on(1, 60), on(1, 62)}, {off(1, 60)}, {sustain(1, 63)}, {off(1, 62)}},
         {{60, "releasing"}, {62, "releasing"}}},
        {"a key struck again under the pedal releases its held voice",
         e,
         {{sustain(1, down), on(1, 60)}, {off(1, 60)}, {on(1, 60)}, {off(1, 60)}},
         {{60, "held,releasing"}}},
        {"the pedal holds only its own channel's notes",
         e,
         {{sustain(1, down), on(1, 60), on(2, 62)}, {off(1, 60), off(2, 62)}},
         {{60, "held"}, {62, "releasing"}}},
        {"a note-off releases only its own channel's note",
         e,
         {{on(1, 60), on(2, 60)}, {off(2, 60)}},
         {{60, "releasing,sounding"}}},
        {"sostenuto holds the notes sounding as it goes down, not later ones",
         e,
         {{on(1, 60)}, {sostenuto(1, down), on(1, 64)}, {off(1, 60), off(1, 64)}},
         {{60, "held"}, {64, "releasing"}}},
        {"lifting sostenuto releases what it held",
         e,
         {{on(1, 60), sostenuto(1, down)}, {off(1, 60)}, {sostenuto(1, up)}},
         {{60, "releasing"}}},
        {"with both pedals down, lifting one leaves the other holding",
         e,
         {{on(1, 60), sostenuto(1, down), sustain(1, down)}, {off(1, 60)}, {sustain(1, up)}},
         {{60, "held"}}},
        {"reset all controllers lifts the pedals",
         e,
         {{on(1, 60), sostenuto(1, down), sustain(1, down)}, {off(1, 60)}, {Msg::controllerEvent(1, 121, 0)}},
         {{60, "releasing"}}},
        {"all notes off leaves the held notes to the pedal and frees the rest",
         e,
         {{on(1, 60), on(2, 62), sustain(1, down)}, {Msg::allNotesOff(1)}},
         {{60, "held"}, {62, ""}}},
        {"all sound off frees held notes too",
         e,
         {{on(1, 60), sustain(1, down)}, {off(1, 60)}, {Msg::allSoundOff(1)}},
         {{60, ""}}},
        {"back in design mode the pedals lift",
         e,
         {{on(1, 60), sustain(1, down)}, {off(1, 60)}},
         {{60, "releasing"}},
         true},
    };
}

class Pedals : public ::testing::TestWithParam<PedalCase>
{
};

TEST_P(Pedals, HoldAndReleaseNotesAsThePedalsSay)
{
    const auto& c = GetParam();
    Engine engine;
    engine.plain();
    engine.set("release", 2.0f); // long enough that no release runs out during the case
    engine.processor.controllers.set(c.mode);
    for (const auto& block : c.blocks)
    {
        juce::MidiBuffer midi;
        for (const auto& m : block)
            midi.addEvent(m, 0);
        engine.run(64, midi);
    }
    if (c.thenDesign)
    {
        engine.processor.controllers.set(ControllerMode::design);
        engine.run(64);
    }
    for (const auto& [note, states] : c.expected)
        EXPECT_EQ(statesOf(engine, note), states) << "note " << note;
}

INSTANTIATE_TEST_SUITE_P(Expressive, Pedals, ::testing::ValuesIn(pedalCases()),
                         [](const auto& test)
                         {
                             std::string name = test.param.name;
                             for (auto& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(Pedals, AVoiceHeldByThePedalIsStolenLikeAnySoundingVoice)
{
    Engine engine;
    engine.plain();
    engine.processor.controllers.set(ControllerMode::expressive);
    juce::MidiBuffer struck;
    struck.addEvent(sustain(1, down), 0);
    for (int k = 0; k < CloisterProcessor::numVoices; ++k)
        struck.addEvent(Msg::noteOn(1, 40 + k, static_cast<juce::uint8>(100)), 0);
    engine.run(64, struck);
    juce::MidiBuffer lifted;
    for (int k = 0; k < CloisterProcessor::numVoices; ++k)
        lifted.addEvent(Msg::noteOff(1, 40 + k), 0);
    engine.run(64, lifted);
    for (int k = 0; k < CloisterProcessor::numVoices; ++k)
        ASSERT_EQ(statesOf(engine, 40 + k), "held");

    // Every voice held, all at the same level: the first of those with the lowest envelope gives way.
    engine.run(64, Engine::notesOn({90}));
    EXPECT_EQ(statesOf(engine, 40), "");
    EXPECT_EQ(statesOf(engine, 90), "sounding");
    for (int k = 1; k < CloisterProcessor::numVoices; ++k)
        EXPECT_EQ(statesOf(engine, 40 + k), "held");
}

//==============================================================================
// Gains

// The voices' mix, recovered from a block's output: with the tone open the lowpass passes the mix
// as it is, and without the reverb the output is 0.92 tanh(drive × mix).
std::vector<double> mixOf(const juce::AudioBuffer<float>& out, float volumePercent)
{
    const double drive = 1.3 * volumePercent / 100.0;
    std::vector<double> mix;
    for (int i = 0; i < out.getNumSamples(); ++i)
        mix.push_back(std::atanh(static_cast<double>(out.getSample(0, i)) / 0.92) / drive);
    return mix;
}

// One held HARP note on channel 1, with `controllers` sent in the second block; the mix of the
// third block, 100 ms after them.
std::vector<double> heldNoteMix(ControllerMode mode, const std::vector<Msg>& controllers)
{
    Engine engine;
    engine.plain();
    engine.set("instrument", static_cast<float>(CloisterProcessor::harp));
    engine.set("release", 3.0f);
    engine.processor.controllers.set(mode);
    engine.run(512, Engine::notesOn({60}));
    juce::MidiBuffer midi;
    for (const auto& m : controllers)
        midi.addEvent(m, 0);
    engine.run(4410, midi);
    return mixOf(engine.run(1024), 80.0f);
}

double curve(int value)
{
    return std::pow(value / 127.0, 2.0);
}

TEST(ChannelGains, VolumeExpressionAndBreathScaleTheirChannelsVoicesByTheSquareOfTheirValues)
{
    struct Case
    {
        const char* name;
        std::vector<Msg> controllers;
        double gain;
    };
    const Case cases[] = {
        {"no controller", {}, 1.0},
        {"channel volume", {Msg::controllerEvent(1, 7, 64)}, curve(64)},
        {"expression", {Msg::controllerEvent(1, 11, 100)}, curve(100)},
        {"breath", {Msg::controllerEvent(1, 2, 90)}, curve(90)},
        {"all three multiply",
         {Msg::controllerEvent(1, 7, 100), Msg::controllerEvent(1, 11, 64), Msg::controllerEvent(1, 2, 127)},
         curve(100) * curve(64)},
        {"the last value counts",
         {Msg::controllerEvent(1, 7, 10), Msg::controllerEvent(1, 7, 120)},
         curve(120)},
        {"another channel's volume", {Msg::controllerEvent(2, 7, 20)}, 1.0},
        {"reset all controllers", {Msg::controllerEvent(1, 7, 30), Msg::controllerEvent(1, 121, 0)}, 1.0},
        {"volume 0 silences", {Msg::controllerEvent(1, 7, 0)}, 0.0},
    };
    const auto reference = heldNoteMix(ControllerMode::design, {});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto design = heldNoteMix(ControllerMode::design, c.controllers);
        const auto expressive = heldNoteMix(ControllerMode::expressive, c.controllers);
        EXPECT_EQ(design, reference) << "design mode ignores the controllers";
        double loudest = 0.0;
        for (size_t i = 0; i < reference.size(); ++i)
        {
            loudest = std::max(loudest, std::abs(reference[i]));
            ASSERT_NEAR(expressive[i], c.gain * reference[i], 1e-5 * std::abs(reference[i]) + 1e-7)
                << "sample " << i;
        }
        EXPECT_GT(loudest, 0.01);
    }
}

TEST(ChannelGains, ASweepInOneBlockRampsWithoutAudibleStepsAndArrivesWithinTenMilliseconds)
{
    constexpr double sampleRate = 44100.0;
    const auto render = [&](ControllerMode mode)
    {
        Engine engine(sampleRate);
        engine.plain();
        engine.set("instrument", static_cast<float>(CloisterProcessor::organ));
        engine.processor.controllers.set(mode);
        juce::MidiBuffer start = Engine::notesOn({57});
        start.addEvent(Msg::controllerEvent(1, 7, 0), 0);
        engine.run(4410, start);
        juce::MidiBuffer sweep;
        for (int value = 0; value < 128; ++value)
            sweep.addEvent(Msg::controllerEvent(1, 7, value), 0);
        return mixOf(engine.run(1024, sweep), 80.0f);
    };
    const auto design = render(ControllerMode::design);
    const auto expressive = render(ControllerMode::expressive);

    // The gain, sample by sample, where the note is loud enough to tell it.
    const auto arrival = static_cast<size_t>(0.010 * sampleRate);
    const double largestStep = 1.0 / (0.005 * sampleRate) + 1e-4;
    double previousGain = 0.0; // where the ramp starts, before the block
    int previous = -1;
    for (size_t i = 0; i < design.size(); ++i)
    {
        if (std::abs(design[i]) < 0.02)
            continue;
        const double gain = expressive[i] / design[i];
        EXPECT_LE(std::abs(gain - previousGain),
                  largestStep * static_cast<double>(static_cast<int>(i) - previous))
            << "sample " << i;
        previousGain = gain;
        previous = static_cast<int>(i);
        if (i >= arrival)
        {
            ASSERT_NEAR(gain, 1.0, 1e-4) << "sample " << i;
        }
    }
}

TEST(ChannelGains, TheRampsStepIsTheLargestChangeBetweenSamples)
{
    for (double sampleRate : {44100.0, 48000.0, 96000.0})
    {
        const int length = GainRamp::rampLengthFor(sampleRate);
        EXPECT_NEAR(length, 0.005 * sampleRate, 0.5);
        GainRamp ramp;
        ramp.setTarget(0.0f, length);
        float previous = 1.0f, largest = 0.0f;
        int arrivedAt = -1;
        for (int i = 0; i < 2 * length; ++i)
        {
            const float gain = ramp.next();
            largest = std::max(largest, std::abs(gain - previous));
            previous = gain;
            if (arrivedAt < 0 && juce::exactlyEqual(gain, 0.0f))
                arrivedAt = i + 1;
        }
        EXPECT_LE(largest, 1.0f / static_cast<float>(length) * 1.0001f) << sampleRate;
        EXPECT_EQ(arrivedAt, length) << sampleRate;
        EXPECT_FALSE(ramp.isUnity());
        ramp.setTarget(1.0f, length);
        std::vector<float> back(static_cast<size_t>(length));
        ramp.fill(back.data(), length);
        EXPECT_TRUE(ramp.isUnity());
    }
}

//==============================================================================
// Design mode: today's sound, bit for bit, whatever controllers arrive.

TEST(ControllerSetting, DesignModeRendersEveryInstrumentAsIfTheControllersWereNotThere)
{
    const auto render = [](int instrument, bool withControllers)
    {
        Engine engine(44100.0, 3);
        engine.set("instrument", static_cast<float>(instrument));
        std::vector<float> out;
        for (int block = 0; block < 40; ++block)
        {
            juce::MidiBuffer midi;
            if (block % 10 == 0)
                for (int note : {48, 55, 64})
                    midi.addEvent(Msg::noteOn(1 + block % 3, note + block / 10, static_cast<juce::uint8>(90)),
                                  0);
            if (block % 10 == 6)
                for (int note : {48, 55, 64})
                    midi.addEvent(Msg::noteOff(1 + block % 3, note + block / 10), 3);
            if (withControllers)
                for (int controller : {2, 7, 11, 64, 66})
                    midi.addEvent(
                        Msg::controllerEvent(1 + block % 3, controller, (block * 37 + controller) % 128), 1);
            const auto buffer = engine.run(512, midi, 2);
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 512);
            out.insert(out.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + 512);
        }
        return out;
    };
    for (int instrument = 0; instrument < CloisterProcessor::numInstruments; ++instrument)
        EXPECT_EQ(render(instrument, true), render(instrument, false)) << "instrument " << instrument;
}

//==============================================================================
// Saved state

juce::MemoryBlock stateOf(CloisterProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

bool holds(const juce::MemoryBlock& state, const std::string& text)
{
    return std::string(static_cast<const char*>(state.getData()), state.getSize()).find(text) !=
           std::string::npos;
}

TEST(ControllerSetting, TravelsWithTheStateOnlyWhenExpressive)
{
    CloisterProcessor pristine, source, target;
    source.controllers.set(ControllerMode::expressive);
    const auto bytes = stateOf(source);
    EXPECT_TRUE(holds(bytes, R"(<CONTROLLERS mode="expressive"/>)"));
    target.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
    EXPECT_EQ(target.controllers.get(), ControllerMode::expressive);
    EXPECT_EQ(stateOf(target), bytes);

    source.controllers.set(ControllerMode::design);
    EXPECT_EQ(stateOf(source), stateOf(pristine));
    EXPECT_FALSE(holds(stateOf(pristine), "CONTROLLERS"));
}

TEST(ControllerSetting, OldAndHostileStatesLoadInDesignModeWithTheirParameters)
{
    const std::string elements[] = {
        "",
        R"(<CONTROLLERS/>)",
        R"(<CONTROLLERS mode="Expressive"/>)",
        R"(<CONTROLLERS mode=" expressive"/>)",
        R"(<CONTROLLERS mode="&lt;script&gt;"/>)",
        R"(<CONTROLLERS mode="design"/><CONTROLLERS mode="expressive"/>)",
    };
    for (const auto& element : elements)
    {
        SCOPED_TRACE(element);
        CloisterProcessor processor;
        processor.controllers.set(ControllerMode::expressive);
        const auto bytes = makeStateBytes(R"(<?xml version="1.0" encoding="UTF-8"?> <Parameters>)" + element +
                                          R"(<PARAM id="volume" value="12.5"/></Parameters>)");
        processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
        EXPECT_EQ(processor.controllers.get(), ControllerMode::design);
        EXPECT_EQ(processor.parameters.getRawParameterValue("volume")->load(), 12.5f);
    }
}

TEST(ControllerSetting, ExplainsAModeItDoesNotApply)
{
    juce::XmlElement state("Parameters");
    state.createNewChildElement("CONTROLLERS")->setAttribute("mode", "loud");
    juce::String why;
    EXPECT_EQ(ControllerState::takeFrom(state, &why), ControllerMode::design);
    EXPECT_EQ(why, "the controller mode 'loud' is neither design nor expressive; design applies");
    EXPECT_EQ(state.getNumChildElements(), 0);
}
} // namespace
