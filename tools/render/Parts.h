#pragma once

#include "MidiFileReader.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// A part as --part or --track gives it: which channels or tracks, the instrument that plays them
// and how it sits in the mix.
struct PartOption
{
    juce::String text;                      // the option as given, "--part 1=HARP,gain=-3", for messages
    bool byTrack = false;                   // `numbers` are tracks, else channels
    std::vector<int> numbers;               // ascending, counted from 1
    std::optional<juce::String> instrument; // nothing when the part is off
    double gainDecibels = 0.0;
    double pan = 0.0;                                                   // -1 left to +1 right
    std::vector<std::pair<juce::String, juce::String>> parameterValues; // id and value, in order given
};

// The consort's options. Without any, the whole file plays on one instrument, as it always has.
struct PartOptions
{
    std::vector<PartOption> parts; // in command-line order
    bool fromPrograms = false;
    std::optional<juce::File> stemsFolder;
};

// Reads one of --part, --track, --parts-from-programs and --stems, taking its value from `value`;
// false when `option` is none of them. Throws UsageError for a value it cannot take, and for a
// channel or track that an earlier part already has.
bool readPartOption(const juce::String& option, const std::function<juce::String()>& value,
                    PartOptions& options);

// The parts' section of --help, and the programs --parts-from-programs gives an instrument, one
// line per group.
juce::String partsHelp();
juce::String programTable();

// The instrument nearest to a General MIDI program (0 to 127), or nothing when none is near.
std::optional<juce::String> instrumentForProgram(int program);

// A General MIDI program's name, for program 0 to 127.
juce::String programName(int program);

// One part of a render: the events it plays and how, with the options' numbers checked against
// the file.
struct PlannedPart
{
    int number;                             // its place among the parts, from 0, which seeds its generator
    juce::String name;                      // "channels 2-4", "track 3", "channel 1" or "other channels"
    const PartOption* option;               // the option that names it; nullptr for the others
    std::optional<juce::String> instrument; // nothing: the render's own instrument
    MidiSong song;                          // its events: its channel messages and every sysex
    int numNotes;
};

struct PartPlan
{
    std::vector<PlannedPart> parts;
    juce::StringArray channelLines; // what each channel plays, with --parts-from-programs
    juce::StringArray warnings;     // parts that play no note
};

// Shares the song's events among the parts. A track named by --track goes to its part, then a
// channel named by --part to its part, then with --parts-from-programs each channel that plays
// notes to a part of its own, and what is left to a part on the render's instrument, made when it
// has a note or no other part plays. System exclusive messages (tuning) go to every part. Throws
// UsageError for a track the file lacks. `renderInstrument` names the instrument for the lines.
PartPlan planParts(MidiSong song, const PartOptions& options, const juce::String& renderInstrument);
