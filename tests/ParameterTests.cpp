/*
 * Checks the twelve host parameters of CloisterProcessor against a table of their ids, names,
 * ranges, steps, skews and defaults. Each test builds a fresh processor and reaches a parameter by
 * its host index through parameterAt. It moves the parameter in normalised form with
 * setValueNotifyingHost and reads the real value back from processor.parameters. fromNormalised
 * rebuilds the expected real value the way a skewed, stepped range maps it, so the snapping test
 * does not hard-code every result.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// One row per parameter: range start and end, snapping step, skew exponent, the real default, and
// the text the parameter shows at that default.
struct ParameterCase
{
    const char* id;
    const char* name;
    float start, end, step, skew, defaultValue;
    const char* defaultText;
};

// The parameter table, in the order a host numbers the parameters.
const ParameterCase parameterTable[] = {
    {"instrument", "Instrument", 0.0f, 7.0f, 1.0f, 1.0f, 0.0f, "BAGPIPES"},
    {"attack", "Attack", 0.001f, 1.0f, 0.001f, 0.4f, 0.01f, "0.010"},
    {"release", "Release", 0.01f, 3.0f, 0.01f, 0.4f, 0.3f, "0.30"},
    {"droneVol", "Drone Volume", 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "50.0"},
    {"droneOn", "Drone On", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "Off"},
    {"brightness", "Brightness", 0.0f, 100.0f, 0.1f, 1.0f, 70.0f, "70.0"},
    {"volume", "Volume", 0.0f, 100.0f, 0.1f, 1.0f, 80.0f, "80.0"},
    {"ornament", "Ornament", 0.0f, 100.0f, 0.1f, 1.0f, 60.0f, "60.0"},
    {"drift", "Drift", 0.0f, 100.0f, 0.1f, 1.0f, 25.0f, "25.0"},
    {"reverbMix", "Reverb Mix", 0.0f, 100.0f, 0.1f, 1.0f, 30.0f, "30.0"},
    {"reverbSize", "Reverb Size", 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "50.0"},
    {"focusMode", "Focus Mode", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "Off"},
};

juce::RangedAudioParameter& parameterAt(CloisterProcessor& processor, int index)
{
    // Index i is the host's parameter order, which must match parameterTable; the cast assumes
    // every parameter is ranged.
    return *dynamic_cast<juce::RangedAudioParameter*>(processor.getParameters()[index]);
}

float fromNormalised(const ParameterCase& c, double normalised)
{
    // A skewed range maps normalised v to start + span·v^(1/skew); for attack at 0.5 that is 0.001
    // + 0.999·0.1768 ≈ 0.1776.
    const double real = c.start + (c.end - c.start) * std::pow(normalised, 1.0 / c.skew);
    // Snaps to whole steps counted from start, not from zero: 0.1766/0.001 rounds to 177 steps,
    // giving 0.178.
    return static_cast<float>(c.start + std::round((real - c.start) / c.step) * c.step);
}
} // namespace

TEST(Parameters, DefaultsInHostOrderWithTheirTexts)
{
    CloisterProcessor processor;
    ASSERT_EQ(processor.getParameters().size(), 12);
    for (int i = 0; i < 12; ++i)
    {
        const auto& c = parameterTable[i];
        auto& parameter = parameterAt(processor, i);
        SCOPED_TRACE(c.id);
        EXPECT_EQ(parameter.getParameterID(), c.id);
        EXPECT_EQ(parameter.getName(100), c.name);
        EXPECT_EQ(parameter.getVersionHint(), 1);
        EXPECT_EQ(parameter.getCurrentValueAsText(), c.defaultText);
        EXPECT_FLOAT_EQ(processor.parameters.getRawParameterValue(c.id)->load(), c.defaultValue);
        EXPECT_TRUE(parameter.isAutomatable());
        EXPECT_EQ(parameter.getLabel(), "");
    }
}

TEST(Parameters, NormalisedDefaultsFollowTheSkew)
{
    CloisterProcessor processor;
    for (int i = 0; i < 12; ++i)
    {
        const auto& c = parameterTable[i];
        SCOPED_TRACE(c.id);
        // The inverse of fromNormalised without snapping, ((default − start)/span)^skew, so linear
        // rows give plain fractions such as 0.8 for volume.
        const double expected = std::pow((c.defaultValue - c.start) / (c.end - c.start), c.skew);
        EXPECT_NEAR(parameterAt(processor, i).getDefaultValue(), expected, 1e-6);
    }
    // Pinned numbers catch the table and the processor drifting together: ((0.01 −
    // 0.001)/0.999)^0.4 ≈ 0.152 and ((0.3 − 0.01)/2.99)^0.4 ≈ 0.393.
    EXPECT_NEAR(parameterAt(processor, 1).getDefaultValue(), 0.152, 0.0005);
    EXPECT_NEAR(parameterAt(processor, 2).getDefaultValue(), 0.393, 0.0005);
}

TEST(Parameters, HalfWayPointsSnapToTheirSteps)
{
    CloisterProcessor processor;
    // Only the continuous parameters are checked here; instrument and the two switches have their
    // own tests.
    for (int i : {1, 2, 3, 5, 6, 7, 8, 9, 10})
    {
        const auto& c = parameterTable[i];
        SCOPED_TRACE(c.id);
        auto& parameter = parameterAt(processor, i);
        parameter.setValueNotifyingHost(0.5f);
        EXPECT_NEAR(processor.parameters.getRawParameterValue(c.id)->load(), fromNormalised(c, 0.5), 1e-5);
    }
    EXPECT_NEAR(processor.parameters.getRawParameterValue("attack")->load(), 0.178f, 1e-6);
    // Release at 0.5 gives 0.01 + 2.99·0.1768 ≈ 0.5386; 52.86 steps round to 53, giving 0.54.
    EXPECT_NEAR(processor.parameters.getRawParameterValue("release")->load(), 0.54f, 1e-6);
    EXPECT_NEAR(processor.parameters.getRawParameterValue("volume")->load(), 50.0f, 1e-6);
}

TEST(Parameters, TimesNeverReachZero)
{
    CloisterProcessor processor;
    // Normalised zero maps to the range start, so both times stop at a positive minimum.
    parameterAt(processor, 1).setValueNotifyingHost(0.0f);
    parameterAt(processor, 2).setValueNotifyingHost(0.0f);
    EXPECT_FLOAT_EQ(processor.parameters.getRawParameterValue("attack")->load(), 0.001f);
    EXPECT_FLOAT_EQ(processor.parameters.getRawParameterValue("release")->load(), 0.01f);
}

TEST(Parameters, InstrumentLandsOnWholeIndices)
{
    CloisterProcessor processor;
    const char* names[] = {"BAGPIPES", "RECORDER", "HARP", "GUITAR", "ORGAN", "HORN", "CHANT", "RHODES"};
    // Sweeps the normalised range in hundredths; every position must land on a whole index whose
    // text is the matching name.
    for (float normalised = 0.0f; normalised <= 1.0f; normalised += 0.01f)
    {
        parameterAt(processor, 0).setValueNotifyingHost(normalised);
        const float raw = processor.parameters.getRawParameterValue("instrument")->load();
        EXPECT_EQ(raw, std::trunc(raw)) << normalised;
        EXPECT_EQ(parameterAt(processor, 0).getCurrentValueAsText(), names[static_cast<int>(raw)]);
    }
}

TEST(Parameters, SwitchesShowOnAndOff)
{
    CloisterProcessor processor;
    for (int i : {4, 11})
    {
        // Normalised 1 is the top of a 0–1 range with step 1, so the raw value is exactly 1 and
        // the text reads On.
        parameterAt(processor, i).setValueNotifyingHost(1.0f);
        EXPECT_EQ(parameterAt(processor, i).getCurrentValueAsText(), "On");
        EXPECT_FLOAT_EQ(processor.parameters.getRawParameterValue(parameterTable[i].id)->load(), 1.0f);
    }
}
