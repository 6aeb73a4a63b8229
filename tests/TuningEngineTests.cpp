// The tuning in the engine: the pitch of held notes measured in the rendered audio, the pitch
// wheel per channel, the saved state, and the audio thread's hand-over.
#include "AllocationCounter.h"
#include "EngineHarness.h"
#include "StateBytes.h"
#include "tuning/TuningState.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <iostream>
#include <thread>
#include <vector>

using Msg = juce::MidiMessage;

namespace
{
constexpr double sampleRate = 44100.0;

double equalTempered(double pitch)
{
    return 440.0 * std::exp2((pitch - 69.0) / 12.0);
}

double centsBetween(double a, double b)
{
    return 1200.0 * std::log2(b / a);
}

// The frequency of the strongest partial near `guess`: the signal is mixed down by `guess` in
// Hann-windowed blocks, and the phase of each block's sum advances with the remaining difference.
double measureFrequency(const std::vector<float>& signal, int from, int to, double guess)
{
    constexpr int blockLength = 1024, hop = 512;
    const double step = 2.0 * juce::MathConstants<double>::pi * guess / sampleRate;
    std::vector<double> times, phases;
    for (int start = from; start + blockLength <= to; start += hop)
    {
        std::complex<double> sum;
        for (int j = 0; j < blockLength; ++j)
        {
            const double window =
                0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * j / blockLength);
            const int t = start + j;
            sum += window * signal[static_cast<size_t>(t)] * std::polar(1.0, -step * t);
        }
        double phase = std::arg(sum);
        if (!phases.empty())
            phase += 2.0 * juce::MathConstants<double>::pi *
                     std::round((phases.back() - phase) / (2.0 * juce::MathConstants<double>::pi));
        times.push_back(start + blockLength / 2.0);
        phases.push_back(phase);
    }
    // Least-squares slope of phase against time, in radians per sample.
    const auto n = static_cast<double>(times.size());
    double meanT = 0, meanP = 0;
    for (size_t k = 0; k < times.size(); ++k)
    {
        meanT += times[k] / n;
        meanP += phases[k] / n;
    }
    double numerator = 0, denominator = 0;
    for (size_t k = 0; k < times.size(); ++k)
    {
        numerator += (times[k] - meanT) * (phases[k] - meanP);
        denominator += (times[k] - meanT) * (times[k] - meanT);
    }
    return guess + numerator / denominator * sampleRate / (2.0 * juce::MathConstants<double>::pi);
}

std::vector<float> renderHeldNote(Engine& engine, const std::vector<Msg>& before, int note, int channel,
                                  int numSamples)
{
    juce::MidiBuffer first;
    for (const auto& m : before)
        first.addEvent(m, 0);
    first.addEvent(Msg::noteOn(channel, note, static_cast<juce::uint8>(100)), 0);
    std::vector<float> out;
    for (int done = 0; done < numSamples; done += 512)
    {
        const auto block = engine.run(512, done == 0 ? first : juce::MidiBuffer{});
        out.insert(out.end(), block.getReadPointer(0), block.getReadPointer(0) + 512);
    }
    return out;
}

TuningSettings temperament(Temperament::Id id, int tonic, double referencePitch)
{
    TuningSettings s;
    s.temperament = id;
    s.tonic = tonic;
    s.referencePitch = referencePitch;
    return s;
}

TuningSettings scale(const char* scl, const char* kbm = nullptr)
{
    TuningSettings s;
    juce::String error;
    s.scale.emplace();
    s.scale->fileName = "test.scl";
    s.scale->text = scl;
    EXPECT_TRUE(Scala::parseScale("test.scl", scl, s.scale->scale, error)) << error;
    if (kbm != nullptr)
    {
        s.mapping.emplace();
        s.mapping->fileName = "test.kbm";
        s.mapping->text = kbm;
        EXPECT_TRUE(Scala::parseKeyboardMapping("test.kbm", kbm, s.mapping->mapping, error)) << error;
    }
    return s;
}

TuningSettings bending(int range)
{
    TuningSettings s;
    s.bendRange = range;
    return s;
}

Msg sysex(std::vector<juce::uint8> bytes)
{
    return Msg::createSysExMessage(bytes.data(), static_cast<int>(bytes.size()));
}

std::vector<Msg> rpnRange(int channel, int semitones)
{
    return {Msg::controllerEvent(channel, 101, 0), Msg::controllerEvent(channel, 100, 0),
            Msg::controllerEvent(channel, 6, semitones), Msg::controllerEvent(channel, 38, 0)};
}

const char* const justMajor = "just major\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n";
const char* const whiteKeysAt432 = "12\n0\n127\n60\n69\n432.0\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n";
} // namespace

TEST(TunedPitch, HeldNotesSoundAtTheirTunedFrequencyWithinATenthOfACent)
{
    struct Case
    {
        const char* name;
        TuningSettings tuning;
        std::vector<Msg> before;
        int note, channel;
        double hertz;
    };
    // Werckmeister III on D: D is the tonic and A a narrowed fifth (696.090 cents) above it.
    // Quarter-comma meantone on C: E 386.314 and A 889.735 cents above C (Barbour's table).
    auto withRpn = rpnRange(4, 12);
    withRpn.push_back(Msg::pitchWheel(4, 8192 + 2048));
    const Case cases[] = {
        {"werckmeister3 on D at A415, D4",
         temperament(Temperament::Id::werckmeister3, 2, 415.0),
         {},
         62,
         1,
         415.0 * std::exp2((-696.090) / 1200.0)},
        {"meantone-quarter at A440, E4",
         temperament(Temperament::Id::meantoneQuarter, 0, 440.0),
         {},
         64,
         1,
         440.0 * std::exp2((386.314 - 889.735) / 1200.0)},
        {"19 equal steps, the third above middle C",
         scale(
             "19\n19\n63.15789\n126.31579\n189.47368\n252.63158\n315.78947\n378.94737\n442.10526\n505.26316\n"
             "568.42105\n631.57895\n694.73684\n757.89474\n821.05263\n884.21053\n947.36842\n1010.52632\n"
             "1073.68421\n1136.84211\n2/1\n"),
         {},
         63,
         1,
         equalTempered(60) * std::exp2(3.0 / 19.0)},
        {"white keys in just major with A at 432, E4", scale(justMajor, whiteKeysAt432), {}, 64, 1, 324.0},
        {"a single-note tuning message retunes D4",
         {},
         {sysex({0x7f, 0x00, 0x08, 0x02, 0x00, 0x01, 62, 62, 0x2f, 0x5c})},
         62,
         1,
         equalTempered(62.0 + ((0x2f << 7) | 0x5c) / 16384.0)},
        {"a bend before the note-on, a semitone up of a range of 2",
         bending(2),
         {Msg::pitchWheel(2, 8192 + 4096)},
         62,
         2,
         equalTempered(63)},
        {"a bend on another channel leaves the note",
         bending(2),
         {Msg::pitchWheel(2, 16383)},
         62,
         3,
         equalTempered(62)},
        {"RPN 0 gives the channel 12 semitones; a quarter up is 3", bending(2), withRpn, 62, 4,
         equalTempered(65)},
        {"bend range 0 ignores the wheel", {}, {Msg::pitchWheel(2, 16383)}, 62, 2, equalTempered(62)},
    };
    std::array<double, CloisterProcessor::numInstruments> worst{};
    const int from = static_cast<int>(1.2 * sampleRate), to = static_cast<int>(2.4 * sampleRate);
    const auto render = [&](int instrument, const TuningSettings& tuning, const std::vector<Msg>& before,
                            int note, int channel, float& driftPhase, double seconds)
    {
        Engine engine(sampleRate);
        engine.plain();
        engine.set("instrument", static_cast<float>(instrument));
        engine.processor.tuning.set(tuning);
        const auto out =
            renderHeldNote(engine, before, note, channel, static_cast<int>(seconds * sampleRate));
        driftPhase = engine.voices()[0].driftPhase;
        return out;
    };
    for (const int instrument :
         {int(CloisterProcessor::organ), int(CloisterProcessor::chant), int(CloisterProcessor::rhodes)})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(juce::String(c.name) + ", instrument " + juce::String(instrument));
            float driftPhase = 0.0f;
            const auto out = render(instrument, c.tuning, c.before, c.note, c.channel, driftPhase, 2.5);

            double expected = c.hertz;
            if (instrument == CloisterProcessor::organ)
            {
                // A recording is only roughly at its root's pitch and not quite steady: the tuned note is
                // measured against the same key in equal temperament at 440 Hz, over the stretch of
                // the untuned render that reads the same part of the recording.
                const double ratio = c.hertz / equalTempered(c.note);
                float unused = 0.0f;
                const auto untuned = render(instrument, {}, {}, c.note, 1, unused, 3.2);
                expected = ratio * measureFrequency(untuned, static_cast<int>(from * ratio),
                                                    static_cast<int>(to * ratio), equalTempered(c.note));
            }
            if (instrument == CloisterProcessor::chant)
            {
                // Without drift, CHANT holds a fixed detune chosen at note-on from its drift phase.
                expected *=
                    1.0 + 0.003 * std::sin(driftPhase * (0.1f * driftPhase + 5.5f) * 6.2831855f * 0.1f);
            }
            // RHODES is measured once its modulation index has decayed to its floor.
            const double measured = measureFrequency(out, from, to, expected);
            const double error = centsBetween(expected, measured);
            EXPECT_NEAR(error, 0.0, 0.1) << measured << " Hz, not " << expected;
            worst[static_cast<size_t>(instrument)] =
                std::max(worst[static_cast<size_t>(instrument)], std::abs(error));
        }
    std::cout << "worst pitch error in cents: sampled " << worst[CloisterProcessor::organ] << ", CHANT "
              << worst[CloisterProcessor::chant] << ", RHODES " << worst[CloisterProcessor::rhodes] << "\n";
}

TEST(TunedPitch, UnmappedKeysDoNotSound)
{
    Engine engine;
    engine.processor.tuning.set(scale(justMajor, whiteKeysAt432));
    engine.run(64, Engine::notesOn({61, 64, 66}));
    int sounding = 0;
    for (const auto& v : engine.voices())
        sounding += v.active ? 1 : 0;
    EXPECT_EQ(sounding, 1);
    EXPECT_EQ(engine.voices()[0].note, 64);
    EXPECT_EQ(ProcessorProbe::lastNote(engine.processor), 64);
}

TEST(TunedPitch, TheTrillReachesTheTunedKeyOneOrTwoAbove)
{
    // Just intonation on C: C# is 16/15 (111.731 cents) and D 9/8 (203.910 cents) above C.
    Engine engine;
    engine.processor.tuning.set(temperament(Temperament::Id::just, 0, 440.0));
    engine.run(64, Engine::notesOn({60, 60, 60, 60, 60, 60, 60, 60}));
    bool semitone = false, tone = false;
    for (const auto& v : engine.voices())
        if (v.active)
        {
            const bool up1 = std::abs(v.trillInterval - 1.11731f) < 1e-4f;
            const bool up2 = std::abs(v.trillInterval - 2.03910f) < 1e-4f;
            EXPECT_TRUE(up1 || up2) << v.trillInterval;
            semitone = semitone || up1;
            tone = tone || up2;
        }
    EXPECT_TRUE(semitone && tone);
}

namespace
{
// Real-time (7F) or non-real-time (7E) tuning messages: a single-note change of `key` to `pitch`,
// with or without a bank, and a 1-byte scale/octave tuning raising D by 25 cents (a pitch the
// former can give exactly).
Msg singleNoteChange(juce::uint8 universal, bool withBank, int key, double pitch)
{
    const int fraction = static_cast<int>(std::lround((pitch - std::floor(pitch)) * 16384.0));
    std::vector<juce::uint8> bytes{universal, 0x00, 0x08};
    bytes.insert(bytes.end(), withBank ? std::initializer_list<juce::uint8>{0x07, 0x00, 0x00}
                                       : std::initializer_list<juce::uint8>{0x02, 0x00});
    bytes.insert(bytes.end(),
                 {0x01, static_cast<juce::uint8>(key), static_cast<juce::uint8>(std::floor(pitch)),
                  static_cast<juce::uint8>(fraction >> 7), static_cast<juce::uint8>(fraction & 0x7f)});
    return sysex(bytes);
}

Msg scaleOctaveRaisingD(juce::uint8 universal)
{
    std::vector<juce::uint8> bytes{universal, 0x00, 0x08, 0x08, 0x03, 0x7f, 0x7f};
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
        bytes.push_back(pitchClass == 2 ? 0x40 + 25 : 0x40);
    return sysex(bytes);
}

struct Retuning
{
    const char* name;
    Msg message;
    double pitchAfter; // of the D held through the message
};

const Retuning retunings[] = {
    {"real time, single note", singleNoteChange(0x7f, false, 62, 62.25), 62.25},
    {"real time, single note with bank", singleNoteChange(0x7f, true, 62, 61.75), 61.75},
    {"real time, scale/octave", scaleOctaveRaisingD(0x7f), 62.25},
    {"real time, another key", singleNoteChange(0x7f, false, 64, 64.5), 62.0},
    {"non-real time, single note with bank", singleNoteChange(0x7e, true, 62, 62.25), 62.0},
    {"non-real time, scale/octave", scaleOctaveRaisingD(0x7e), 62.0},
};
} // namespace

TEST(TunedPitch, ARealTimeTuningMessageRetunesTheHeldNoteAndANonRealTimeOneWaitsForTheNext)
{
    // CHANT sounds at its key's frequency times a fixed detune chosen from its drift phase.
    constexpr int blockSize = 512;
    const int messageBlock = static_cast<int>(0.5 * sampleRate) / blockSize;
    const int from = static_cast<int>(0.8 * sampleRate), to = static_cast<int>(2.0 * sampleRate);
    for (const auto& c : retunings)
    {
        SCOPED_TRACE(c.name);
        Engine engine(sampleRate);
        engine.plain();
        engine.set("instrument", static_cast<float>(CloisterProcessor::chant));
        std::vector<float> out;
        for (int block = 0; block * blockSize < to; ++block)
        {
            const auto midi = block == 0              ? Engine::notesOn({62})
                              : block == messageBlock ? Engine::events({c.message})
                                                      : juce::MidiBuffer{};
            const auto rendered = engine.run(blockSize, midi);
            out.insert(out.end(), rendered.getReadPointer(0), rendered.getReadPointer(0) + blockSize);
        }
        const float driftPhase = engine.voices()[0].driftPhase;
        const double detune =
            1.0 + 0.003 * std::sin(driftPhase * (0.1f * driftPhase + 5.5f) * 6.2831855f * 0.1f);
        const double before = measureFrequency(out, 0, messageBlock * blockSize, equalTempered(62) * detune);
        EXPECT_NEAR(centsBetween(equalTempered(62) * detune, before), 0.0, 0.1);
        const double expected = equalTempered(c.pitchAfter) * detune;
        const double after = measureFrequency(out, from, to, expected);
        EXPECT_NEAR(centsBetween(expected, after), 0.0, 0.1) << after << " Hz, not " << expected;
    }
}

TEST(TunedPitch, AVoiceHeldThroughATuningMessageReadsAsItsKeyStruckAtItsPitchAfter)
{
    // A recording's read step and a synthesised voice's frequency, whatever the instrument; a glide
    // under way at the message carries on to the new pitch. The key struck afresh is tuned by a
    // non-real-time message before its note-on.
    for (const int instrument :
         {int(CloisterProcessor::organ), int(CloisterProcessor::harp), int(CloisterProcessor::rhodes)})
        for (const bool gliding : {false, true})
            for (const auto& c : retunings)
            {
                SCOPED_TRACE(juce::String(c.name) + ", instrument " + juce::String(instrument) +
                             (gliding ? ", gliding" : ""));
                Engine engine;
                engine.plain();
                engine.set("instrument", static_cast<float>(instrument));
                engine.set("ornament", gliding ? 10.0f : 0.0f);
                engine.run(64, Engine::notesOn({50}));
                engine.run(64, Engine::notesOn({62}));
                ASSERT_EQ(engine.voices()[1].ornamentActive, gliding);
                engine.run(64, Engine::events({c.message}));
                engine.set("ornament", 0.0f);
                engine.run(64); // long enough for the glide to arrive
                const auto held = engine.voices()[1];
                ASSERT_FALSE(held.ornamentActive);

                engine.run(64, Engine::events({singleNoteChange(0x7e, true, 62, c.pitchAfter),
                                               Msg::noteOn(1, 62, static_cast<juce::uint8>(100))}));
                const auto& fresh = engine.voices()[2];
                ASSERT_EQ(fresh.note, 62);
                EXPECT_EQ(held.frequency, fresh.frequency);
                EXPECT_EQ(held.targetIncrement, fresh.targetIncrement);
                EXPECT_EQ(held.currentIncrement, fresh.currentIncrement);
            }
}

//==============================================================================
// Saved state

namespace
{
juce::MemoryBlock stateOf(CloisterProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}
} // namespace

TEST(TuningSavedState, TheDefaultTuningLeavesTheBytesAsTheyWere)
{
    CloisterProcessor pristine, retuned;
    retuned.tuning.set(temperament(Temperament::Id::vallotti, 3, 415.0));
    EXPECT_NE(stateOf(retuned), stateOf(pristine));
    retuned.tuning.set({});
    EXPECT_EQ(stateOf(retuned), stateOf(pristine));
    EXPECT_FALSE(stateOf(pristine).toString().contains("TUNING"));
}

TEST(TuningSavedState, AScaleAndMappingTravelWithTheProjectAndPlayTheSame)
{
    CloisterProcessor source, target;
    auto settings = scale(justMajor, whiteKeysAt432);
    settings.bendRange = 7;
    source.tuning.set(settings);
    source.parameters.getParameter("drift")->setValueNotifyingHost(0.0f);
    const auto bytes = stateOf(source);
    target.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));

    const auto restored = target.tuning.get();
    ASSERT_TRUE(restored.scale && restored.mapping);
    EXPECT_EQ(restored.scale->text, settings.scale->text);
    EXPECT_EQ(restored.mapping->text, settings.mapping->text);
    EXPECT_EQ(restored.bendRange, 7);
    EXPECT_EQ(TuningTable::fromSettings(restored).pitch, TuningTable::fromSettings(settings).pitch);
    EXPECT_EQ(target.parameters.getRawParameterValue("drift")->load(), 0.0f);
    EXPECT_EQ(stateOf(target), bytes);
}

TEST(TuningSavedState, StatesFromBeforeTuningsPlayEqualAt440)
{
    CloisterProcessor processor;
    processor.tuning.set(temperament(Temperament::Id::just, 7, 466.0));
    const auto old = makeStateBytes(paramXml("Parameters", "volume", "12.5"));
    processor.setStateInformation(old.getData(), static_cast<int>(old.getSize()));
    EXPECT_TRUE(processor.tuning.get().isDefault());
    EXPECT_EQ(processor.parameters.getRawParameterValue("volume")->load(), 12.5f);
}

TEST(TuningSavedState, AHostileTuningKeepsItsUsableValuesAndTheParametersStillLoad)
{
    struct Case
    {
        std::string tuningXml;
        Temperament::Id temperament;
        double a4;
    };
    const Case cases[] = {
        {R"(<TUNING temperament="vallotti" a4="1e308"/>)", Temperament::Id::vallotti, 440.0},
        {R"(<TUNING temperament="vallotti" a4="415"><SCALE file="x.scl" text="x&#10;-3&#10;"/></TUNING>)",
         Temperament::Id::vallotti, 415.0},
        {R"(<TUNING bendRange="99999999999999999999"/>)", Temperament::Id::equal, 440.0},
        {R"(<TUNING temperament="&lt;script&gt;" tonic="-1"/>)", Temperament::Id::equal, 440.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.tuningXml);
        CloisterProcessor processor;
        processor.tuning.set(temperament(Temperament::Id::just, 7, 466.0));
        const auto bytes = makeStateBytes(R"(<?xml version="1.0" encoding="UTF-8"?> <Parameters>)" +
                                          c.tuningXml + R"(<PARAM id="volume" value="12.5"/></Parameters>)");
        processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
        const auto settings = processor.tuning.get();
        EXPECT_EQ(settings.temperament, c.temperament);
        EXPECT_EQ(settings.referencePitch, c.a4);
        EXPECT_EQ(settings.tonic, 0);
        EXPECT_EQ(settings.bendRange, 0);
        EXPECT_FALSE(settings.scale.has_value());
        EXPECT_EQ(processor.parameters.getRawParameterValue("volume")->load(), 12.5f);
    }
}

//==============================================================================
// The audio thread

TEST(TuningRealTime, TuningMessagesBendsAndNewTuningsAllocateNothingAndTakeNoLock)
{
    Engine engine;
    engine.processor.tuning.set(bending(2));
    juce::MidiKeyboardState keyboard;
    engine.processor.setKeyboardState(&keyboard);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer none;
    engine.processor.processBlock(buffer, none);

    // Another thread keeps changing the tuning while blocks run: a scale, a temperament, the default.
    std::atomic<bool> stop{false};
    std::thread changer(
        [&]
        {
            const TuningSettings choices[] = {scale(justMajor, whiteKeysAt432),
                                              temperament(Temperament::Id::kirnberger3, 5, 392.0),
                                              bending(12)};
            for (int k = 0; !stop.load(); ++k)
                engine.processor.tuning.set(choices[k % 3]);
        });

    std::vector<juce::uint8> dump{0x7e, 0x00, 0x08, 0x01, 0x00};
    dump.insert(dump.end(), 16, 'd');
    for (int n = 0; n < 128; ++n)
        dump.insert(dump.end(), {static_cast<juce::uint8>(n), 0x10, 0x00});
    juce::uint8 checksum = 0;
    for (auto byte : dump)
        checksum ^= byte;
    dump.push_back(checksum & 0x7f);

    juce::Random random(5);
    for (int block = 0; block < 200; ++block)
    {
        juce::MidiBuffer midi;
        midi.ensureSize(8192);
        midi.addEvent(sysex(dump), 0);
        midi.addEvent(
            sysex({0x7f, 0x00, 0x08, 0x09, 0x03, 0x7f, 0x7f, 0x40, 0, 0x41, 0, 0x42, 0, 0x43, 0, 0x44,
                   0,    0x45, 0,    0x46, 0,    0x47, 0,    0x48, 0, 0x49, 0, 0x4a, 0, 0x4b, 0}),
            1);
        for (const auto& m : rpnRange(1 + block % 16, 1 + block % 24))
            midi.addEvent(m, 2);
        midi.addEvent(Msg::pitchWheel(1 + block % 16, random.nextInt(16384)), 3);
        midi.addEvent(Msg::noteOn(1 + block % 16, 36 + random.nextInt(60), static_cast<juce::uint8>(90)), 4);
        midi.addEvent(Msg::controllerEvent(1 + random.nextInt(16), 121, 0), 5);
        keyboard.noteOn(1, 60 + block % 12, 0.7f);
        engine.set("instrument", static_cast<float>(block % CloisterProcessor::numInstruments));
        allocationCounter::start();
        engine.processor.processBlock(buffer, midi);
        EXPECT_EQ(allocationCounter::stop(), 0u) << "block " << block;
    }
    stop.store(true);
    changer.join();
    engine.processor.setKeyboardState(nullptr);
}
