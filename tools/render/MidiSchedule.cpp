#include "MidiSchedule.h"

#include "RenderError.h"

#include <algorithm>
#include <cmath>
#include <tuple>

juce::MidiFile readMidiFile(const juce::File& file)
{
    const auto name = "'" + file.getFullPathName() + "'";
    if (file.isDirectory())
        throw RenderError((name + " is a folder, not a MIDI file").toStdString());
    if (!file.existsAsFile())
        throw RenderError(("cannot find the MIDI file " + name).toStdString());

    juce::FileInputStream stream(file);
    if (stream.failedToOpen())
        throw RenderError(
            ("cannot read " + name + ": " + stream.getStatus().getErrorMessage()).toStdString());

    juce::MidiFile midi;
    int fileType = 0;
    // Exactly the events the file holds: JUCE's pairing would end a re-struck note with a note-off
    // of its own making, where a host plays both voices until the file's note-off.
    if (!midi.readFrom(stream, false, &fileType))
        throw RenderError((name + " is not a Standard MIDI File").toStdString());
    // Type 2 holds independent patterns, not one piece: playing them together would be wrong.
    if (fileType == 2)
        throw RenderError((name + " is a type 2 MIDI file (separate patterns); only types 0 and 1 can be "
                                  "played")
                              .toStdString());
    return midi;
}

MidiSchedule scheduleEvents(juce::MidiFile midi, double sampleRate)
{
    midi.convertTimestampTicksToSeconds();
    const auto frameAt = [sampleRate](double seconds) { return std::llround(seconds * sampleRate); };

    struct TimedMessage
    {
        double seconds;
        bool endsANote;
        const juce::MidiMessage* message;
    };
    std::vector<TimedMessage> timeline;
    for (int track = 0; track < midi.getNumTracks(); ++track)
        for (const auto* event : *midi.getTrack(track))
            if (!event->message.isMetaEvent())
                timeline.push_back(
                    {event->message.getTimeStamp(), event->message.isNoteOff(), &event->message});
    // At one instant the note-offs of every track go first, then the other events, each group in
    // track order. The instrument releases a pitch whatever the channel, so a note-off placed after a
    // note-on of its pitch would silence the new note as it starts. Within a track JUCE's reader
    // already puts a note's note-off before its note-on at the same time.
    const auto playOrder = [](const TimedMessage& event)
    { return std::make_tuple(event.seconds, !event.endsANote); };
    std::stable_sort(timeline.begin(), timeline.end(),
                     [&](const TimedMessage& a, const TimedMessage& b)
                     { return playOrder(a) < playOrder(b); });

    MidiSchedule schedule;
    schedule.events.reserve(timeline.size());
    for (const auto& timed : timeline)
        schedule.events.push_back({frameAt(timed.seconds), *timed.message});
    schedule.endFrame = frameAt(midi.getLastTimestamp());
    return schedule;
}

void addBlockEvents(const MidiSchedule& schedule, size_t& next, juce::int64 blockStart, int numFrames,
                    juce::MidiBuffer& block)
{
    const auto blockEnd = blockStart + numFrames;
    for (; next < schedule.events.size() && schedule.events[next].frame < blockEnd; ++next)
    {
        const auto& event = schedule.events[next];
        block.addEvent(event.message, static_cast<int>(event.frame - blockStart));
    }
}
