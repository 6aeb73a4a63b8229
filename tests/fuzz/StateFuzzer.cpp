// Feeds arbitrary bytes to setStateInformation, as a damaged or hostile state file would.
// After any input every parameter must be finite and inside its range, and a state that is
// rejected must leave every parameter exactly as it was.
#include "PluginProcessor.h"
#include "SavedStateGuard.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace
{
juce::ScopedJuceInitialiser_GUI* juceRunning = nullptr;
CloisterProcessor* processor = nullptr;

std::vector<float> rawValues()
{
    std::vector<float> values;
    for (auto* p : processor->getParameters())
    {
        const auto& id = dynamic_cast<juce::RangedAudioParameter*>(p)->getParameterID();
        values.push_back(processor->parameters.getRawParameterValue(id)->load());
    }
    return values;
}

[[noreturn]] void fail(const char* what, const juce::String& detail)
{
    std::fprintf(stderr, "state fuzzer: %s: %s\n", what, detail.toRawUTF8());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Both live until the process ends; tearing JUCE down from static destructors is not safe.
    juceRunning = new juce::ScopedJuceInitialiser_GUI();
    processor = new CloisterProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t>(std::numeric_limits<int>::max()))
        return 0;
    const auto before = rawValues();
    processor->setStateInformation(data, static_cast<int>(size));
    const auto after = rawValues();

    const auto parameters = processor->getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
        const auto& range = parameter->getNormalisableRange();
        const float value = after[static_cast<size_t>(i)];
        if (!std::isfinite(value) || value < range.start || value > range.end)
            fail("parameter out of range", parameter->getParameterID() + " = " + juce::String(value));
    }
    if (SavedStateGuard::readParameterXml(data, static_cast<int>(size)) == nullptr &&
        std::memcmp(before.data(), after.data(), before.size() * sizeof(float)) != 0)
        fail("a rejected state changed the parameters", {});
    // Whatever tuning a state brings, every key that sounds has a finite pitch within hearing.
    const auto table = TuningTable::fromSettings(processor->tuning.get());
    for (int n = 0; n < TuningTable::numNotes; ++n)
        if (table.sounds[static_cast<size_t>(n)] &&
            !(table.frequency(n) > 0.999 && table.frequency(n) < 50001.0))
            fail("a tuning left a key out of hearing", juce::String(n));
    return 0;
}
