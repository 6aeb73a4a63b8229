// Feeds arbitrary bytes to cloister-render's reading of a --state file. Besides what every reader
// of states must keep (parameters finite and in range, a refused state changing nothing), each
// value the renderer does not apply must be reported on one line of its own.
#include "FuzzedProcessor.h"
#include "ParameterSettings.h"
#include "RenderError.h"

#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerInitialize(int*, char***);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzedProcessor::get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t>(std::numeric_limits<int>::max()))
        return 0;
    auto& processor = FuzzedProcessor::get();
    const auto before = FuzzedProcessor::rawValues(processor);
    const auto checkLine = [](const juce::String& line)
    {
        if (line.containsAnyOf("\r\n") || line.length() > 300)
            FuzzedProcessor::fail("a report that is not one short line", line);
    };
    bool refused = false;
    try
    {
        applyState(processor, data, static_cast<int>(size), checkLine);
    }
    catch (const RenderError& error)
    {
        checkLine(error.what());
        refused = true;
    }
    FuzzedProcessor::checkParameters(processor, before, refused);
    return 0;
}
