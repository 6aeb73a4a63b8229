// VectorReverb against juce::Reverb itself: the same settings, the same input, the same blocks, and
// every output sample bit for bit the same.
#include "EngineHarness.h"
#include "dsp/VectorReverb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Parameters = juce::Reverb::Parameters;

// The first sample whose bits differ, as a message; empty when every sample is identical.
std::string firstDifference(const std::vector<float>& expected, const std::vector<float>& actual)
{
    for (size_t i = 0; i < expected.size(); ++i)
        if (std::memcmp(&expected[i], &actual[i], sizeof(float)) != 0)
        {
            std::ostringstream message;
            message.precision(9);
            message << "sample " << i << ": juce::Reverb " << expected[i] << ", VectorReverb " << actual[i];
            return message.str();
        }
    return {};
}

// Both reverbs side by side, fed identical buffers.
struct Pair
{
    explicit Pair(VectorReverb::InstructionSet kernels = VectorReverb::InstructionSet::widest)
        : lanes(kernels)
    {
    }

    juce::Reverb reference;
    VectorReverb lanes;

    void setSampleRate(double rate)
    {
        reference.setSampleRate(rate);
        lanes.setSampleRate(rate);
    }
    void setParameters(const Parameters& p)
    {
        reference.setParameters(p);
        lanes.setParameters(p);
    }
    void reset()
    {
        reference.reset();
        lanes.reset();
    }

    // Processes `left` (and `right` when stereo) through both; returns the reference's output and
    // the lanes' output channel after channel.
    std::pair<std::vector<float>, std::vector<float>> process(const float* left, const float* right, int n)
    {
        std::vector<float> expected(left, left + n), actual(expected);
        if (right == nullptr)
        {
            reference.processMono(expected.data(), n);
            lanes.processMono(actual.data(), n);
            return {expected, actual};
        }
        expected.insert(expected.end(), right, right + n);
        actual = expected;
        reference.processStereo(expected.data(), expected.data() + n, n);
        lanes.processStereo(actual.data(), actual.data() + n, n);
        return {expected, actual};
    }
};

// Noise bursts with silences between them, so that tails decay towards zero and the filter states
// pass through the smallest values too.
std::vector<float> noiseBursts(int length, juce::int64 seed)
{
    juce::Random random(seed);
    std::vector<float> signal(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        signal[static_cast<size_t>(i)] = (i / 4000) % 3 == 2 ? 0.0f : 1.6f * (random.nextFloat() - 0.5f);
    return signal;
}

const int oddBlockSizes[] = {1, 7, 256, 1023, 64, 333, 2, 4096, 31};

struct TableCase
{
    const char* name;
    Parameters parameters; // roomSize, damping, wetLevel, dryLevel, width, freezeMode
    double sampleRate;
    bool stereo;
};

// Each case runs on the widest kernels this processor offers and on the baseline ones.
class ReverbTable : public ::testing::TestWithParam<std::tuple<TableCase, VectorReverb::InstructionSet>>
{
};

TEST_P(ReverbTable, MatchesJuceReverbBitForBit)
{
    const auto [c, kernels] = GetParam();
    Pair pair(kernels);
    pair.setSampleRate(c.sampleRate);
    pair.setParameters(c.parameters); // glides over the first 10 ms from JUCE's defaults

    const int length = static_cast<int>(1.5 * c.sampleRate);
    const auto left = noiseBursts(length, 1), right = noiseBursts(length, 2);
    bool heard = false;
    for (int done = 0, block = 0; done < length; ++block)
    {
        const int n = std::min(oddBlockSizes[block % 9], length - done);
        const auto [expected, actual] =
            pair.process(left.data() + done, c.stereo ? right.data() + done : nullptr, n);
        const auto difference = firstDifference(expected, actual);
        ASSERT_EQ(difference, "") << c.name << ", block " << block << " at " << done;
        for (const float x : expected)
            heard = heard || !juce::exactlyEqual(x, 0.0f);
        done += n;
    }
    EXPECT_TRUE(heard) << c.name;
}

Parameters parameters(float room, float damping, float wet, float dry, float width, float freeze = 0.0f)
{
    return {room, damping, wet, dry, width, freeze};
}

const TableCase tableCases[] = {
    {"JUCE's defaults", Parameters(), 44100.0, true},
    {"the instrument's defaults", parameters(0.5f, 0.5f, 0.3f, 0.85f, 1.0f), 44100.0, true},
    {"the instrument's defaults, mono", parameters(0.5f, 0.5f, 0.3f, 0.85f, 1.0f), 44100.0, false},
    {"smallest room, undamped, dry only", parameters(0.0f, 0.0f, 0.0f, 1.0f, 1.0f), 48000.0, true},
    {"largest room, fully damped, all wet", parameters(1.0f, 1.0f, 1.0f, 0.5f, 1.0f), 96000.0, true},
    {"narrow: the crossed wet gain", parameters(0.8f, 0.2f, 0.5f, 0.5f, 0.0f), 44100.0, true},
    {"half width, mono", parameters(0.3f, 0.7f, 0.6f, 0.2f, 0.5f), 22050.0, false},
    {"frozen", parameters(0.5f, 0.5f, 0.4f, 0.6f, 1.0f, 1.0f), 44100.0, true},
    {"8 kHz: runs shorter than the all-passes", parameters(0.7f, 0.3f, 0.5f, 0.5f, 0.7f), 8000.0, true},
    {"192 kHz", parameters(0.9f, 0.1f, 0.8f, 0.3f, 1.0f), 192000.0, true},
};

std::string tableCaseName(const ::testing::TestParamInfo<ReverbTable::ParamType>& test)
{
    std::string name = std::get<0>(test.param).name;
    name += std::get<1>(test.param) == VectorReverb::InstructionSet::baseline ? " baseline" : " widest";
    for (auto& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(RoomsDampingMixAndChannels, ReverbTable,
                         ::testing::Combine(::testing::ValuesIn(tableCases),
                                            ::testing::Values(VectorReverb::InstructionSet::widest,
                                                              VectorReverb::InstructionSet::baseline)),
                         tableCaseName);

// A host's life: settings changed between blocks (often while the last change is still gliding),
// freezing and thawing, mono and stereo blocks in turn (mono runs the left filters, as in JUCE),
// resets and new sample rates; with denormals flushed, as the instrument runs it.
void followChangesMidStream(VectorReverb::InstructionSet kernels)
{
    juce::ScopedNoDenormals noDenormals;
    const Parameters settings[] = {Parameters(),
                                   parameters(0.5f, 0.5f, 0.3f, 0.85f, 1.0f),
                                   parameters(0.9f, 0.1f, 1.0f, 0.5f, 0.3f),
                                   parameters(0.1f, 0.9f, 0.2f, 0.9f, 1.0f),
                                   parameters(0.6f, 0.4f, 0.5f, 0.5f, 1.0f, 1.0f),
                                   parameters(0.6f, 0.4f, 0.5f, 0.5f, 1.0f, 0.0f)};
    Pair pair(kernels); // both at their constructed state: JUCE's defaults at 44.1 kHz
    juce::Random random(7);
    const auto left = noiseBursts(1 << 20, 3), right = noiseBursts(1 << 20, 4);
    int position = 0;
    for (int block = 0; block < 600; ++block)
    {
        const int event = random.nextInt(20);
        if (event < 8)
            pair.setParameters(settings[random.nextInt(6)]);
        else if (event == 8)
            pair.reset();
        else if (event == 9)
            pair.setSampleRate(block % 2 == 0 ? 48000.0 : 44100.0);

        const int n = 1 + random.nextInt(700);
        const bool stereo = random.nextInt(3) != 0;
        const auto [expected, actual] =
            pair.process(left.data() + position, stereo ? right.data() + position : nullptr, n);
        ASSERT_EQ(firstDifference(expected, actual), "")
            << pair.lanes.instructionSet() << ", block " << block << " (event " << event << ")";
        EXPECT_EQ(
            std::memcmp(&pair.lanes.getParameters(), &pair.reference.getParameters(), sizeof(Parameters)), 0);
        position = (position + n) % ((1 << 20) - 700);
    }
}

TEST(VectorReverb, FollowsJuceReverbThroughChangesMidStream)
{
    for (auto kernels : {VectorReverb::InstructionSet::widest, VectorReverb::InstructionSet::baseline})
        followChangesMidStream(kernels);
}

// The instrument's own dry output, sixteen voices of each kind of source, through the reverb at the
// instrument's default settings, then two seconds of tail.
TEST(VectorReverb, MatchesJuceReverbOnRealRenders)
{
    juce::ScopedNoDenormals noDenormals;
    for (int instrument : {CloisterProcessor::bagpipes, CloisterProcessor::chant, CloisterProcessor::rhodes})
        for (bool stereo : {true, false})
        {
            Engine engine;
            engine.set("instrument", static_cast<float>(instrument));
            juce::MidiBuffer notes;
            for (int v = 0; v < 16; ++v)
                notes.addEvent(juce::MidiMessage::noteOn(1, 40 + 3 * v, static_cast<juce::uint8>(60 + 4 * v)),
                               0);
            std::vector<float> dry;
            for (int block = 0; block < 180; ++block)
            {
                const auto buffer =
                    engine.run(490, block == 0 ? notes : juce::MidiBuffer{}); // three channels: no reverb
                dry.insert(dry.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 490);
            }
            dry.resize(dry.size() + 88200, 0.0f);
            // A right channel of its own: the dry signal a little later and softer.
            std::vector<float> right(dry.size(), 0.0f);
            for (size_t i = 100; i < dry.size(); ++i)
                right[i] = 0.7f * dry[i - 100];

            Pair pair;
            pair.setSampleRate(44100.0);
            pair.setParameters(parameters(0.5f, 0.5f, 0.3f, 0.85f, 1.0f));
            for (size_t done = 0, block = 0; done < dry.size(); ++block)
            {
                const int n = std::min(oddBlockSizes[block % 9], static_cast<int>(dry.size() - done));
                const auto [expected, actual] =
                    pair.process(dry.data() + done, stereo ? right.data() + done : nullptr, n);
                ASSERT_EQ(firstDifference(expected, actual), "")
                    << "instrument " << instrument << (stereo ? " stereo" : " mono") << ", at " << done;
                done += static_cast<size_t>(n);
            }
        }
}
} // namespace

namespace
{
// The whole block as the instrument plays it (the chunked voices, the chunked output stage and
// VectorReverb), against the sample-by-sample engine's dry output put through juce::Reverb with the
// settings the processor hands its reverb each block. Sixteen voices at default settings, released
// and struck again mid-way, blocks of odd sizes.
struct WholeBlockCase
{
    int instrument;
    double sampleRate;
};

class WholeBlock : public ::testing::TestWithParam<WholeBlockCase>
{
};

TEST_P(WholeBlock, StaysWithinTheToleranceOfTheReferenceThroughJuceReverb)
{
    const auto c = GetParam();
    Engine fast(c.sampleRate, 5), reference(c.sampleRate, 5);
    reference.processor.setRenderPath(CloisterProcessor::RenderPath::sampleBySample);
    juce::Reverb juceReverb;
    juceReverb.setSampleRate(c.sampleRate);
    for (auto* engine : {&fast, &reference})
        engine->set("instrument", static_cast<float>(c.instrument));

    const int total = static_cast<int>(4.0 * c.sampleRate), releaseAt = total / 2;
    const int blockSizes[] = {509, 256, 37, 1024, 1, 300};
    float worst = 0.0f, loudest = 0.0f;
    for (int done = 0, block = 0; done < total; ++block)
    {
        const int n = std::min(blockSizes[block % 6], total - done);
        juce::MidiBuffer midi;
        if (done == 0)
            for (int v = 0; v < 16; ++v)
                midi.addEvent(juce::MidiMessage::noteOn(1, 40 + 3 * v, static_cast<juce::uint8>(60 + 4 * v)),
                              0);
        if (done <= releaseAt && releaseAt < done + n)
            for (int v = 0; v < 16; v += 2)
                midi.addEvent(juce::MidiMessage::noteOff(1, 40 + 3 * v), 0);

        const auto out = fast.run(n, midi, 2);
        auto expected = reference.run(n, midi, 3); // three channels: the dry signal, no reverb
        juceReverb.setParameters(ProcessorProbe::reverb(reference.processor).getParameters());
        juceReverb.processStereo(expected.getWritePointer(0), expected.getWritePointer(1), n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                loudest = std::max(loudest, std::abs(expected.getSample(ch, i)));
                worst = std::max(worst, std::abs(out.getSample(ch, i) - expected.getSample(ch, i)));
            }
        done += n;
    }
    EXPECT_GT(loudest, 0.05f);
    EXPECT_LE(worst, 3e-5f) << "instrument " << c.instrument << " at " << c.sampleRate;
    std::cout << "instrument " << c.instrument << " at " << c.sampleRate << ": worst " << worst << "\n";
}

const WholeBlockCase wholeBlockCases[] = {
    {0, 44100.0}, {2, 96000.0}, {6, 44100.0}, {7, 44100.0}, {7, 96000.0}};
INSTANTIATE_TEST_SUITE_P(SampledChantAndRhodes, WholeBlock, ::testing::ValuesIn(wholeBlockCases));
} // namespace
