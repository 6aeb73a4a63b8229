// Feeds arbitrary bytes to cloister-render's MIDI file reader and scheduler. A file is either
// refused with a one-line message or laid out in time order with every event's bytes inside the
// schedule, no event after the end of the song.
#include "MidiFileReader.h"
#include "MidiSchedule.h"
#include "RenderError.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace
{
[[noreturn]] void fail(const char* what, const juce::String& detail)
{
    std::fprintf(stderr, "MIDI file fuzzer: %s: %s\n", what, detail.toRawUTF8());
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MidiSchedule schedule;
    try
    {
        schedule = scheduleEvents(parseMidiFile(data, size), 44100.0);
    }
    catch (const RenderError& error)
    {
        if (juce::String(error.what()).containsAnyOf("\r\n"))
            fail("a message of more than one line", error.what());
        return 0;
    }

    juce::int64 previousFrame = 0;
    for (const auto& event : schedule.events)
    {
        if (event.frame < previousFrame || event.frame > schedule.endFrame)
            fail("an event out of time order", juce::String(event.frame));
        if (event.size == 0 || event.offset + static_cast<size_t>(event.size) > schedule.bytes.size())
            fail("an event's bytes outside the schedule", juce::String(event.offset));
        previousFrame = event.frame;
    }
    return 0;
}
