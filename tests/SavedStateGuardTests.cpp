// The committed fuzzing seeds, states that once broke or nearly broke the reading of saved states,
// replayed in the main suite: each is refused or read as its name says, and none leaves a parameter
// unusable or, when refused, changed.
#include "PluginProcessor.h"
#include "SavedStateGuard.h"
#include "StateBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
enum class Verdict
{
    refused,
    read,
    eitherWay // made by the fuzzer; the invariants below are what it guards
};
} // namespace

TEST(SavedStateGuard, EveryFuzzingSeedIsRefusedOrReadAsItsNameSaysAndLeavesUsableParameters)
{
    const std::map<juce::String, Verdict> verdicts = {
        {"bad-magic.state", Verdict::refused},
        {"defaults.state", Verdict::read},
        {"eight-bytes.state", Verdict::refused},
        {"huge-exponent.state", Verdict::eitherWay},
        {"inner-processing-instruction.state", Verdict::refused},
        {"invalid-utf8.state", Verdict::refused},
        {"length-too-long.state", Verdict::read},
        {"lower-case-root.state", Verdict::read},
        {"negative-length.state", Verdict::refused},
        {"not-finite.state", Verdict::read},
        {"refused-values.state", Verdict::read},
        {"repeated-value-attribute.state", Verdict::eitherWay},
        {"rhodes-bright.state", Verdict::read},
        {"self-referencing-entity.state", Verdict::refused},
        {"text-before-a-long-attribute.state", Verdict::read},
        {"tuning-hostile.state", Verdict::read},
        {"tuning-scale.state", Verdict::read},
        {"unfinished-reference.state", Verdict::refused},
        {"wrong-root.state", Verdict::refused},
    };

    const auto seeds = juce::File(QLC_FUZZ_SEEDS).findChildFiles(juce::File::findFiles, false, "*.state");
    ASSERT_EQ(seeds.size(), static_cast<int>(verdicts.size())) << "a seed without a verdict here";
    for (const auto& seed : seeds)
    {
        SCOPED_TRACE(seed.getFileName());
        const auto verdict = verdicts.find(seed.getFileName());
        ASSERT_NE(verdict, verdicts.end());
        juce::MemoryBlock bytes;
        ASSERT_TRUE(seed.loadFileAsData(bytes));
        const auto size = static_cast<int>(bytes.getSize());

        const bool read = SavedStateGuard::readParameterXml(bytes.getData(), size) != nullptr;
        if (verdict->second != Verdict::eitherWay)
        {
            EXPECT_EQ(read, verdict->second == Verdict::read);
        }

        CloisterProcessor processor;
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost(parameter->getDefaultValue() < 0.5f ? 0.9f : 0.1f);
        std::map<juce::String, float> before;
        for (auto* parameter : processor.getParameters())
            before[dynamic_cast<juce::RangedAudioParameter*>(parameter)->getParameterID()] =
                parameter->getValue();

        processor.setStateInformation(bytes.getData(), size);
        for (auto* p : processor.getParameters())
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(p);
            const auto& id = parameter->getParameterID();
            const float raw = processor.parameters.getRawParameterValue(id)->load();
            const auto& range = parameter->getNormalisableRange();
            EXPECT_TRUE(std::isfinite(raw) && raw >= range.start && raw <= range.end) << id << " = " << raw;
            if (!read)
            {
                EXPECT_EQ(parameter->getValue(), before[id]) << id;
            }
        }
    }
}

TEST(SavedStateGuard, StatesThatCrashedJucesXmlReaderAreRefusedWithTheReasonAndChangeNothing)
{
    for (const auto& [text, reason] : statesThatCrashedJucesXmlReader())
    {
        SCOPED_TRACE(reason);
        const auto state = makeStateBytes(text);

        juce::String whyRefused;
        EXPECT_EQ(SavedStateGuard::readParameterXml(state.getData(), static_cast<int>(state.getSize()),
                                                    &whyRefused),
                  nullptr);
        EXPECT_EQ(whyRefused, reason);

        CloisterProcessor processor;
        auto* volume = processor.parameters.getParameter("volume");
        volume->setValueNotifyingHost(0.25f);
        processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        EXPECT_EQ(volume->getValue(), 0.25f);
    }
}
