#pragma once

// What the saved-state fuzzers share: one processor for the whole run, its raw parameter values,
// and the checks every input must pass.
#include "PluginProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace FuzzedProcessor
{
[[noreturn]] inline void fail(const char* what, const juce::String& detail)
{
    std::fprintf(stderr, "fuzzer: %s: %s\n", what, detail.toRawUTF8());
    std::abort();
}

// Made once; it and JUCE live until the process ends, as tearing JUCE down from static destructors
// is not safe.
inline CloisterProcessor& get()
{
    static auto* juceRunning = new juce::ScopedJuceInitialiser_GUI();
    static auto* processor = new CloisterProcessor();
    juce::ignoreUnused(juceRunning);
    return *processor;
}

inline std::vector<float> rawValues(CloisterProcessor& processor)
{
    std::vector<float> values;
    for (auto* p : processor.getParameters())
    {
        const auto& id = dynamic_cast<juce::RangedAudioParameter*>(p)->getParameterID();
        values.push_back(processor.parameters.getRawParameterValue(id)->load());
    }
    return values;
}

// Every parameter finite and inside its range, and, after a refused state, exactly as before.
inline void checkParameters(CloisterProcessor& processor, const std::vector<float>& before, bool refused)
{
    const auto after = rawValues(processor);
    const auto parameters = processor.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
        const auto& range = parameter->getNormalisableRange();
        const float value = after[static_cast<size_t>(i)];
        if (!std::isfinite(value) || value < range.start || value > range.end)
            fail("parameter out of range", parameter->getParameterID() + " = " + juce::String(value));
    }
    if (refused && after != before)
        fail("a refused state changed the parameters", {});
    // Whatever tuning a state brings, every key that sounds has a finite pitch within hearing.
    const auto table = TuningTable::fromSettings(processor.tuning.get());
    for (int n = 0; n < TuningTable::numNotes; ++n)
        if (table.sounds[static_cast<size_t>(n)] && !(table.frequency(n) > 0.999 && table.frequency(n) < 50001.0))
            fail("a tuning left a key out of hearing", juce::String(n));
}
} // namespace FuzzedProcessor
