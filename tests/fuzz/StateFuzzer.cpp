// Feeds arbitrary bytes to setStateInformation, as a damaged or hostile state file would.
// After any input every parameter must be finite and inside its range, and a state that is
// rejected must leave every parameter exactly as it was.
#include "FuzzedProcessor.h"
#include "SavedStateGuard.h"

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
    processor.setStateInformation(data, static_cast<int>(size));
    FuzzedProcessor::checkParameters(
        processor, before, SavedStateGuard::readParameterXml(data, static_cast<int>(size)) == nullptr);
    return 0;
}
