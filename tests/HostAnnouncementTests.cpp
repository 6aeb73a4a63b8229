#include "PluginProcessor.h"
#include "StateBytes.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace
{
// Hears parameter changes the way JUCE's format wrappers do: as a listener on the processor.
struct WrapperListener : juce::AudioProcessorListener
{
    std::map<int, float> heard; // parameter index -> last normalised value heard

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        heard[index] = value;
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
};

std::unique_ptr<CloisterProcessor> makeProcessorFor(juce::AudioProcessor::WrapperType wrapperType)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(wrapperType);
    auto processor = std::make_unique<CloisterProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

// HARP is the third of eight instruments; reverb mix runs from 0 to 100.
const auto restoredState =
    makeStateBytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><PARAM id=\"instrument\" "
                   "value=\"2\"/><PARAM id=\"reverbMix\" value=\"0\"/></Parameters>");
constexpr int instrumentIndex = 0, reverbMixIndex = 9;
constexpr float harpNormalised = 2.0f / 7.0f;
} // namespace

TEST(HostAnnouncement, Lv2HostHearsEveryValueWhenPreparedAndAfterARestore)
{
    auto processor = makeProcessorFor(juce::AudioProcessor::wrapperType_LV2);
    WrapperListener wrapper;
    processor->addListener(&wrapper);
    const auto& parameters = processor->getParameters();

    processor->prepareToPlay(44100.0, 512);
    ASSERT_EQ(wrapper.heard.size(), 12u);
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(wrapper.heard[i], parameters[i]->getDefaultValue()) << i;

    wrapper.heard.clear();
    processor->setStateInformation(restoredState.getData(), static_cast<int>(restoredState.getSize()));
    ASSERT_EQ(wrapper.heard.size(), 12u);
    EXPECT_FLOAT_EQ(wrapper.heard[instrumentIndex], harpNormalised);
    EXPECT_FLOAT_EQ(wrapper.heard[reverbMixIndex], 0.0f);
    for (int i = 1; i < 12; ++i)
    {
        if (i == reverbMixIndex)
            continue;
        EXPECT_FLOAT_EQ(wrapper.heard[i], parameters[i]->getDefaultValue()) << i;
    }

    // A state the plug-in refuses changes nothing, so there is nothing new to tell.
    wrapper.heard.clear();
    processor->setStateInformation("junk", 4);
    EXPECT_TRUE(wrapper.heard.empty());
    processor->removeListener(&wrapper);
}

TEST(HostAnnouncement, OtherFormatsHearOnlyRealChanges)
{
    // A VST3 host reads values itself and takes a notification for a user's edit.
    for (auto wrapperType :
         {juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone,
          juce::AudioProcessor::wrapperType_Undefined})
    {
        auto processor = makeProcessorFor(wrapperType);
        WrapperListener wrapper;
        processor->addListener(&wrapper);
        SCOPED_TRACE(juce::AudioProcessor::getWrapperTypeDescription(wrapperType));

        processor->prepareToPlay(44100.0, 512);
        EXPECT_TRUE(wrapper.heard.empty());

        processor->setStateInformation(restoredState.getData(), static_cast<int>(restoredState.getSize()));
        EXPECT_EQ(wrapper.heard.size(), 2u);
        EXPECT_FLOAT_EQ(wrapper.heard[instrumentIndex], harpNormalised);
        EXPECT_FLOAT_EQ(wrapper.heard[reverbMixIndex], 0.0f);
        processor->removeListener(&wrapper);
    }
}
