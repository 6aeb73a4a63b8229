#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace
{
struct Bundle
{
    const char* format;
    const char* identifier; // the bundle for VST3; the plug-in URI for LV2, found in the build's LV2 folder
};

void PrintTo(const Bundle& bundle, std::ostream* os)
{
    *os << bundle.format;
}

const Bundle bundles[] = {{"VST3", QLC_VST3_BUNDLE}, {"LV2", QLC_LV2_URI}};

const char* parameterNames[] = {"Instrument", "Attack",     "Release",     "Drone Volume",
                                "Drone On",   "Brightness", "Volume",      "Ornament",
                                "Drift",      "Reverb Mix", "Reverb Size", "Focus Mode"};

class BundleTest : public testing::TestWithParam<Bundle>
{
protected:
    void SetUp() override
    {
        formats.addFormat(new juce::VST3PluginFormat());
        formats.addFormat(new juce::LV2PluginFormat());
        for (auto* format : formats.getFormats())
            if (format->getName() == GetParam().format)
            {
                if (format->getName() == "LV2")
                    format->searchPathsForPlugins(
                        juce::File(QLC_LV2_BUNDLE).getParentDirectory().getFullPathName(), false);
                format->findAllTypesForFile(types, GetParam().identifier);
            }
        ASSERT_EQ(types.size(), 1) << "no plug-in found for " << GetParam().identifier;
    }

    std::unique_ptr<juce::AudioPluginInstance> load(double sampleRate = 44100.0, int blockSize = 512)
    {
        juce::String error;
        auto instance = formats.createPluginInstance(*types[0], sampleRate, blockSize, error);
        EXPECT_NE(instance, nullptr) << error;
        return instance;
    }

    // Our own parameters; a wrapper may add its own (bypass, MIDI controllers).
    static juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& instance,
                                                         const char* name)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName(100) == name)
                return parameter;
        ADD_FAILURE() << "no parameter " << name;
        return nullptr;
    }

    static juce::Array<juce::AudioProcessorParameter*> ownParameters(juce::AudioPluginInstance& instance)
    {
        juce::Array<juce::AudioProcessorParameter*> own;
        for (auto* parameter : instance.getParameters())
            if (juce::StringArray(parameterNames, 12).contains(parameter->getName(100)))
                own.add(parameter);
        return own;
    }

    // LV2 carries parameter changes between host and plug-in inside the audio callback.
    static void runBlock(juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        instance.processBlock(buffer, midi);
    }

    juce::AudioPluginFormatManager formats;
    juce::OwnedArray<juce::PluginDescription> types;
};
} // namespace

TEST_P(BundleTest, DescribesTheInstrument)
{
    const auto& description = *types[0];
    EXPECT_EQ(description.name, "Quince Lantern Cloister");
    EXPECT_TRUE(description.isInstrument);
}

TEST_P(BundleTest, LoadsWithItsBusesAndParameters)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getName(), "Quince Lantern Cloister");
    EXPECT_TRUE(instance->acceptsMidi());
    EXPECT_EQ(instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ(instance->getTotalNumOutputChannels(), 2);

    juce::StringArray names;
    for (auto* parameter : ownParameters(*instance))
        names.add(parameter->getName(100));
    // VST3 keeps the processor's order; JUCE's LV2 hosting lists parameters sorted by their URI.
    if (juce::String(GetParam().format) == "LV2")
        names.sort(false);
    juce::StringArray expected(parameterNames, 12);
    if (juce::String(GetParam().format) == "LV2")
        expected.sort(false);
    EXPECT_EQ(names, expected);
}

TEST_P(BundleTest, StateRoundTripsBetweenInstances)
{
    auto first = load();
    ASSERT_NE(first, nullptr);
    auto* volume = parameterNamed(*first, "Volume");
    ASSERT_NE(volume, nullptr);
    first->prepareToPlay(44100.0, 256);
    volume->setValueNotifyingHost(0.25f);
    runBlock(*first);
    juce::MemoryBlock state;
    first->getStateInformation(state);

    auto second = load();
    ASSERT_NE(second, nullptr);
    auto* restored = parameterNamed(*second, "Volume");
    ASSERT_NE(restored, nullptr);
    ASSERT_NE(restored->getValue(), 0.25f);
    second->prepareToPlay(44100.0, 256);
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    runBlock(*second);
    EXPECT_NEAR(restored->getValue(), 0.25f, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Formats, BundleTest, testing::ValuesIn(bundles),
                         [](const auto& info) { return std::string(info.param.format); });
