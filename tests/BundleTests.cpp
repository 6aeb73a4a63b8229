#include "artefacts/WindowManagerAtoms.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>

// One step of JUCE's own dispatch loop: runDispatchLoopUntil is compiled out without modal loops.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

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

// Rates and block sizes hosts use: the common rates, a low and a high one, the smallest block and
// one of no power of two.
struct Rate
{
    double sampleRate;
    int blockSize;
};

const Rate rates[] = {{44100.0, 64}, {48000.0, 512}, {96000.0, 1024}, {22050.0, 1}, {44100.0, 333}};

// Delivers what the message thread has queued (window events, the plug-in's timers) for a while.
void pumpMessages(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

class BundleTest : public testing::TestWithParam<Bundle>
{
protected:
    static void SetUpTestSuite() { windowManager = std::make_unique<WindowManagerAtoms>(); }
    static void TearDownTestSuite() { windowManager.reset(); }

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

    static inline std::unique_ptr<WindowManagerAtoms> windowManager;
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

TEST_P(BundleTest, PlaysANoteAtEveryRateAndBlockSize)
{
    constexpr double seconds = 0.25;
    constexpr float audible = 0.01f; // -40 dBFS, far below a held note at the default volume

    for (const auto& rate : rates)
    {
        SCOPED_TRACE(testing::Message() << rate.sampleRate << " Hz, blocks of " << rate.blockSize);
        auto instance = load(rate.sampleRate, rate.blockSize);
        ASSERT_NE(instance, nullptr);
        instance->prepareToPlay(rate.sampleRate, rate.blockSize);

        juce::AudioBuffer<float> block(2, rate.blockSize);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
        float peak[2] = {0.0f, 0.0f};
        bool finite = true;
        const auto blocks = static_cast<int>(seconds * rate.sampleRate) / rate.blockSize;
        for (int index = 0; index < blocks; ++index)
        {
            block.clear();
            instance->processBlock(block, midi);
            midi.clear();
            for (int channel = 0; channel < 2; ++channel)
                for (int frame = 0; frame < rate.blockSize; ++frame)
                {
                    const auto sample = block.getSample(channel, frame);
                    finite = finite && std::isfinite(sample);
                    peak[channel] = std::max(peak[channel], std::abs(sample));
                }
        }
        instance->releaseResources();

        EXPECT_TRUE(finite);
        EXPECT_GT(peak[0], audible);
        EXPECT_GT(peak[1], audible);
    }
}

TEST_P(BundleTest, EditorOpensAndClosesInAWindow)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->hasEditor());

    // Twice, as a user opens the window again after closing it.
    for (int opening = 0; opening < 2; ++opening)
    {
        SCOPED_TRACE(opening == 0 ? "first opening" : "second opening");
        std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(instance->getActiveEditor(), editor.get());

        editor->setVisible(true);
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        pumpMessages(500);
        EXPECT_TRUE(editor->isShowing());
        // The host starts from a 10-pixel placeholder until the plug-in's view gives its size.
        EXPECT_GT(editor->getWidth(), 10);
        EXPECT_GT(editor->getHeight(), 10);

        // Deleted while still on screen, as hosts close it: the plug-in takes its view down
        // before the window it lives in goes.
        editor.reset();
        pumpMessages(100);
        EXPECT_EQ(instance->getActiveEditor(), nullptr);
    }
}

TEST_P(BundleTest, EditorOpensAtTheZoomTheUserChose)
{
    // The user's zoom, 150 %, saved in a configuration folder of the test's own.
    const juce::TemporaryFile configHome;
    const auto settings = configHome.getFile().getChildFile("quince-lantern-cloister/editor.settings");
    ASSERT_TRUE(settings.getParentDirectory().createDirectory());
    ASSERT_TRUE(settings.replaceWithText("<EDITOR zoom=\"150\"/>"));
    const auto previous = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    ::setenv("XDG_CONFIG_HOME", configHome.getFile().getFullPathName().toRawUTF8(), 1);

    auto instance = load();
    ASSERT_NE(instance, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    editor->setVisible(true);
    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    pumpMessages(500);
    // 720 x 540 logical pixels, drawn at 150 %.
    EXPECT_EQ(editor->getWidth(), 1080);
    EXPECT_EQ(editor->getHeight(), 810);
    editor.reset();
    pumpMessages(100);

    if (previous.isEmpty())
        ::unsetenv("XDG_CONFIG_HOME");
    else
        ::setenv("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
    configHome.getFile().deleteRecursively();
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
