#include "MidiSchedule.h"

#include "Interruption.h"
#include "RenderError.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <tuple>

namespace
{
constexpr size_t eventsBetweenChecks = 1 << 14;
constexpr double longestRenderSeconds = 24.0 * 60.0 * 60.0;

// Seconds from the start of the piece for a tick. The sum restarts at every tempo change and time
// signature of any track, in the same steps and so with the same rounding as JUCE's conversion
// always gave; finding the step is a binary search instead of a walk from the start.
class TempoMap
{
public:
    explicit TempoMap(const MidiSong& song) : ticksPerSecond(song.ticksPerSecond)
    {
        if (song.ticksPerQuarterNote == 0)
            return; // SMPTE time has no tempo

        // At one tick, tempo changes before time signatures; otherwise in track order.
        auto marks = song.tempoMarks;
        std::stable_sort(marks.begin(), marks.end(),
                         [](const MidiSong::TempoMark& a, const MidiSong::TempoMark& b) {
                             return std::make_tuple(a.tick, !a.isTempo) < std::make_tuple(b.tick, !b.isTempo);
                         });
        const double tickLength = 1.0 / song.ticksPerQuarterNote;
        steps.push_back({0, 0.0, 0.5 * tickLength}); // 120 bpm until the first change
        for (size_t i = 0; i < marks.size();)
        {
            auto step = steps.back();
            step.seconds += static_cast<double>(marks[i].tick - step.tick) * step.secondsPerTick;
            step.tick = marks[i].tick;
            for (; i < marks.size() && marks[i].tick == step.tick; ++i)
                if (marks[i].isTempo)
                    step.secondsPerTick = tickLength * marks[i].secondsPerQuarterNote;
            steps.push_back(step);
        }
    }

    double secondsAt(juce::int64 tick) const
    {
        if (steps.empty())
            return static_cast<double>(tick) / ticksPerSecond;
        // The last step that begins before the tick.
        const auto step = std::lower_bound(steps.begin() + 1, steps.end(), tick,
                                           [](const Step& s, juce::int64 t) { return s.tick < t; }) -
                          1;
        return step->seconds + static_cast<double>(tick - step->tick) * step->secondsPerTick;
    }

private:
    struct Step
    {
        juce::int64 tick;
        double seconds;
        double secondsPerTick;
    };
    std::vector<Step> steps;
    double ticksPerSecond;
};

// The bytes a MIDI buffer keeps of a message: a system exclusive message ends at its first 0xF7.
juce::uint32 deliveredSize(const std::vector<juce::uint8>& bytes, const MidiSong::Event& event)
{
    if (bytes[event.offset] != 0xf0)
        return event.size;
    const auto* begin = bytes.data() + event.offset;
    const auto* endMark = std::find(begin + 1, begin + event.size, juce::uint8{0xf7});
    return static_cast<juce::uint32>(std::min<std::ptrdiff_t>(endMark - begin + 1, event.size));
}
} // namespace

MidiSchedule scheduleEvents(MidiSong song, double sampleRate)
{
    const TempoMap tempo(song);
    const auto lastSecond = tempo.secondsAt(song.lastTick);
    if (lastSecond > longestRenderSeconds)
        throw RenderError(("the MIDI file's last event comes " + juce::String(lastSecond / 3600.0, 1) +
                           " hours in; a render lasts a day at most")
                              .toStdString());

    // Every event's moment; within a track they never decrease.
    std::vector<double> seconds(song.events.size());
    for (size_t i = 0; i < song.events.size(); ++i)
    {
        if (i % eventsBetweenChecks == 0)
            Interruption::stopIfRequested();
        seconds[i] = tempo.secondsAt(song.events[i].tick);
    }

    // At one instant the note-offs of every track go first, then the other events, each group in
    // track order. The instrument releases a pitch whatever the channel, so a note-off placed after a
    // note-on of its pitch would silence the new note as it starts. Within each track first, ...
    const auto noteOffFirst = [&](const MidiSong::Event& event) { return song.isNoteOff(event); };
    size_t trackBegin = 0;
    for (const auto trackEnd : song.trackEnds)
    {
        for (auto begin = trackBegin, end = trackBegin; begin < trackEnd; begin = end)
        {
            while (end < trackEnd && seconds[end] == seconds[begin])
                ++end;
            if (end - begin > 1)
                std::stable_partition(song.events.begin() + static_cast<std::ptrdiff_t>(begin),
                                      song.events.begin() + static_cast<std::ptrdiff_t>(end), noteOffFirst);
        }
        trackBegin = trackEnd;
    }

    // ... then the tracks merged, earliest first, at one instant note-offs first, then by track.
    struct Head
    {
        double seconds;
        bool isNoteOff;
        size_t track, next;
        bool operator>(const Head& other) const
        {
            return std::make_tuple(seconds, !isNoteOff, track) >
                   std::make_tuple(other.seconds, !other.isNoteOff, other.track);
        }
    };
    std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
    const auto pushHead = [&](size_t track, size_t index)
    {
        if (index < song.trackEnds[track])
            heads.push({seconds[index], song.isNoteOff(song.events[index]), track, index});
    };
    for (size_t track = 0; track < song.trackEnds.size(); ++track)
        pushHead(track, track == 0 ? 0 : song.trackEnds[track - 1]);

    MidiSchedule schedule;
    schedule.events.reserve(song.events.size());
    const auto frameAt = [sampleRate](double moment) { return std::llround(moment * sampleRate); };
    while (!heads.empty())
    {
        if (schedule.events.size() % eventsBetweenChecks == 0)
            Interruption::stopIfRequested();
        const auto head = heads.top();
        heads.pop();
        const auto& event = song.events[head.next];
        // A MIDI buffer takes messages of up to 65,535 bytes and drops longer ones.
        const auto size = deliveredSize(song.bytes, event);
        if (size <= 0xffff)
            schedule.events.push_back({frameAt(head.seconds), event.offset, size});
        pushHead(head.track, head.next + 1);
    }
    schedule.bytes = std::move(song.bytes);
    schedule.endFrame = frameAt(lastSecond);
    return schedule;
}

void addBlockEvents(const MidiSchedule& schedule, size_t& next, juce::int64 blockStart, int numFrames,
                    juce::MidiBuffer& block)
{
    // Events arrive in time order, so each belongs at the end of the block. They are appended to the
    // buffer's data as MidiBuffer::addEvent lays them out (position, size, bytes), without its search
    // from the start of the block for every event, which costs time in the square of a crowded block.
    const auto blockEnd = blockStart + numFrames;
    for (; next < schedule.events.size() && schedule.events[next].frame < blockEnd; ++next)
    {
        const auto& event = schedule.events[next];
        const auto position = static_cast<juce::int32>(event.frame - blockStart);
        const auto size = static_cast<juce::uint16>(event.size);
        block.data.addArray(reinterpret_cast<const juce::uint8*>(&position), sizeof(position));
        block.data.addArray(reinterpret_cast<const juce::uint8*>(&size), sizeof(size));
        block.data.addArray(schedule.bytes.data() + event.offset, static_cast<int>(event.size));
    }
}
