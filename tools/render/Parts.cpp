/*
 * Turns the --part, --track, --parts-from-programs and --stems options into a PartOptions, and
 * then splits a MIDI song into one song per part. readPartOption checks each option as it is read:
 * parsePart parses its value, and overlaps with earlier parts of the same kind are refused.
 * planParts then claims events in order: tracks first, then channels named by --part, then, with
 * --parts-from-programs, each remaining channel that plays notes, and last a part for what is
 * left. It gives every part a copy of the song holding only its events, with the tempo and the
 * track layout kept. The General MIDI program table feeds both --parts-from-programs and the help
 * text.
 */
#include "Parts.h"

#include "RenderError.h"
#include "RenderOptions.h"

#include <algorithm>
#include <array>

namespace
{
// The bound for channel numbers in parseNumberList, and the size of the per-channel arrays indexed
// 0 to 15.
constexpr int numChannels = 16;
// Counted from 1, like the numbers the user gives, so the code compares it with channel + 1.
constexpr int percussionChannel = 10;
constexpr int largestTrackNumber = 65535; // a file's header counts its tracks in 16 bits
// Decibel bounds for a part's gain=, checked inclusively in parsePart.
constexpr double lowestGain = -96.0, highestGain = 24.0;

// Every usage error in this file goes through here, so a bad option stops the run with a
// UsageError that carries the message.
[[noreturn]] void reject(const juce::String& message)
{
    throw UsageError(message.toStdString());
}

// The General MIDI programs, numbered from 1 as the standard lists them.
const std::array<const char*, 128> programNames{"Acoustic Grand Piano",
                                                "Bright Acoustic Piano",
                                                "Electric Grand Piano",
                                                "Honky-tonk Piano",
                                                "Electric Piano 1",
                                                "Electric Piano 2",
                                                "Harpsichord",
                                                "Clavinet",
                                                "Celesta",
                                                "Glockenspiel",
                                                "Music Box",
                                                "Vibraphone",
                                                "Marimba",
                                                "Xylophone",
                                                "Tubular Bells",
                                                "Dulcimer",
                                                "Drawbar Organ",
                                                "Percussive Organ",
                                                "Rock Organ",
                                                "Church Organ",
                                                "Reed Organ",
                                                "Accordion",
                                                "Harmonica",
                                                "Tango Accordion",
                                                "Acoustic Guitar (nylon)",
                                                "Acoustic Guitar (steel)",
                                                "Electric Guitar (jazz)",
                                                "Electric Guitar (clean)",
                                                "Electric Guitar (muted)",
                                                "Overdriven Guitar",
                                                "Distortion Guitar",
                                                "Guitar Harmonics",
                                                "Acoustic Bass",
                                                "Electric Bass (finger)",
                                                "Electric Bass (pick)",
                                                "Fretless Bass",
                                                "Slap Bass 1",
                                                "Slap Bass 2",
                                                "Synth Bass 1",
                                                "Synth Bass 2",
                                                "Violin",
                                                "Viola",
                                                "Cello",
                                                "Contrabass",
                                                "Tremolo Strings",
                                                "Pizzicato Strings",
                                                "Orchestral Harp",
                                                "Timpani",
                                                "String Ensemble 1",
                                                "String Ensemble 2",
                                                "Synth Strings 1",
                                                "Synth Strings 2",
                                                "Choir Aahs",
                                                "Voice Oohs",
                                                "Synth Voice",
                                                "Orchestra Hit",
                                                "Trumpet",
                                                "Trombone",
                                                "Tuba",
                                                "Muted Trumpet",
                                                "French Horn",
                                                "Brass Section",
                                                "Synth Brass 1",
                                                "Synth Brass 2",
                                                "Soprano Sax",
                                                "Alto Sax",
                                                "Tenor Sax",
                                                "Baritone Sax",
                                                "Oboe",
                                                "English Horn",
                                                "Bassoon",
                                                "Clarinet",
                                                "Piccolo",
                                                "Flute",
                                                "Recorder",
                                                "Pan Flute",
                                                "Blown Bottle",
                                                "Shakuhachi",
                                                "Whistle",
                                                "Ocarina",
                                                "Lead 1 (square)",
                                                "Lead 2 (sawtooth)",
                                                "Lead 3 (calliope)",
                                                "Lead 4 (chiff)",
                                                "Lead 5 (charang)",
                                                "Lead 6 (voice)",
                                                "Lead 7 (fifths)",
                                                "Lead 8 (bass + lead)",
                                                "Pad 1 (new age)",
                                                "Pad 2 (warm)",
                                                "Pad 3 (polysynth)",
                                                "Pad 4 (choir)",
                                                "Pad 5 (bowed)",
                                                "Pad 6 (metallic)",
                                                "Pad 7 (halo)",
                                                "Pad 8 (sweep)",
                                                "FX 1 (rain)",
                                                "FX 2 (soundtrack)",
                                                "FX 3 (crystal)",
                                                "FX 4 (atmosphere)",
                                                "FX 5 (brightness)",
                                                "FX 6 (goblins)",
                                                "FX 7 (echoes)",
                                                "FX 8 (sci-fi)",
                                                "Sitar",
                                                "Banjo",
                                                "Shamisen",
                                                "Koto",
                                                "Kalimba",
                                                "Bagpipe",
                                                "Fiddle",
                                                "Shanai",
                                                "Tinkle Bell",
                                                "Agogo",
                                                "Steel Drums",
                                                "Woodblock",
                                                "Taiko Drum",
                                                "Melodic Tom",
                                                "Synth Drum",
                                                "Reverse Cymbal",
                                                "Guitar Fret Noise",
                                                "Breath Noise",
                                                "Seashore",
                                                "Bird Tweet",
                                                "Telephone Ring",
                                                "Helicopter",
                                                "Applause",
                                                "Gunshot"};

// The programs each instrument stands in for, numbered from 1. The harpsichord goes to HARP, the
// nearest plucked sound; bowed strings, reeds and synthesisers have no near instrument.
struct ProgramGroup
{
    // Inclusive bounds, counted from 1 as in programNames' comment; instrumentForProgram adds 1 to
    // a 0-based program to compare with them.
    int first, last;
    const char* instrument;
};
// The groups do not overlap, so a program matches at most one of them. programTable prints them in
// this order, so HARP gets two lines.
constexpr ProgramGroup programGroups[] = {
    {5, 6, "RHODES"},     // electric pianos
    {7, 7, "HARP"},       // harpsichord
    {17, 21, "ORGAN"},    // drawbar, percussive, rock, church and reed organs
    {25, 32, "GUITAR"},   // guitars
    {47, 47, "HARP"},     // orchestral harp
    {53, 55, "CHANT"},    // choir, voice, synth voice
    {57, 62, "HORN"},     // trumpet, trombone, tuba, muted trumpet, French horn, brass section
    {73, 80, "RECORDER"}, // piccolo, flute, recorder, pan flute, bottle, shakuhachi, whistle, ocarina
    {110, 110, "BAGPIPES"},
};

// "1", "2,3" or "5-8,10": each number within [1, highest], none twice. Nothing when the text is
// anything else.
std::optional<std::vector<int>> parseNumberList(const juce::String& text, int highest)
{
    // Ranges are expanded into single numbers here and checked for duplicates only after all items
    // are gathered, so "2,1-3" is refused because of its repeated 2.
    std::vector<int> numbers;
    for (const auto& item : juce::StringArray::fromTokens(text, ",", ""))
    {
        // Checks one number. It must be digits only, and at most six of them so that getIntValue
        // cannot overflow. Anything signed, blank or outside [1, highest] gives nothing, so "0"
        // and "-3" are refused.
        const auto bound = [highest](const juce::String& s) -> std::optional<int>
        {
            const auto trimmed = s.trim();
            if (trimmed.isEmpty() || !trimmed.containsOnly("0123456789") || trimmed.length() > 6)
                return std::nullopt;
            const int number = trimmed.getIntValue();
            return number >= 1 && number <= highest ? std::optional<int>(number) : std::nullopt;
        };
        // For "5-8" this is "5" and last is "8". With no '-', last equals first, so "5" is the
        // range 5 to 5. In "1-2-3" the last part is "2-3", which fails the digits test.
        const auto first = bound(item.upToFirstOccurrenceOf("-", false, false));
        const auto last =
            item.containsChar('-') ? bound(item.fromFirstOccurrenceOf("-", false, false)) : first;
        // A reversed range such as "8-5" is refused rather than swapped.
        if (!first || !last || *last < *first)
            return std::nullopt;
        for (int number = *first; number <= *last; ++number)
            numbers.push_back(number);
    }
    // Sorting keeps PartOption::numbers ascending, which readPartOption's binary_search relies on.
    // It also places any duplicate next to its twin for adjacent_find.
    std::sort(numbers.begin(), numbers.end());
    // An empty list is refused too, so a part always has at least one number.
    if (numbers.empty() || std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end())
        return std::nullopt;
    return numbers;
}

// "5-8" for 5, 6, 7, 8; "2,3" for 2 and 3; "1-3,9" for 1, 2, 3, 9.
juce::String describeNumbers(const std::vector<int>& numbers)
{
    juce::StringArray runs;
    // Each pass finds the end of one run of consecutive numbers starting at `begin`, and the next
    // pass starts there.
    for (size_t begin = 0, end = 0; begin < numbers.size(); begin = end)
    {
        // Empty body: the loop only moves `end` past each number that is one more than the one
        // before.
        for (end = begin + 1; end < numbers.size() && numbers[end] == numbers[end - 1] + 1; ++end)
            ;
        const auto first = juce::String(numbers[begin]), last = juce::String(numbers[end - 1]);
        // A run of two is written "2,3" rather than "2-3". A run of three or more is written as a
        // range, so {1, 2, 3, 9} gives "1-3" and then "9", joined as "1-3,9".
        if (end - begin == 1)
            runs.add(first);
        else if (end - begin == 2)
            runs.add(first + "," + last);
        else
            runs.add(first + "-" + last);
    }
    return runs.joinIntoString(",");
}

// Parses "NUMBERS=INSTRUMENT[,ID=VALUE...]" for --part or --track. Any part it cannot parse throws
// through reject, so a returned part always has at least one number.
PartOption parsePart(const juce::String& option, const juce::String& value)
{
    PartOption part;
    // Kept whole so that later messages, such as overlap and no-note warnings, can name the option
    // as the user typed it.
    part.text = option + " " + value;
    part.byTrack = option == "--track";
    const auto what = part.byTrack ? juce::String("tracks") : juce::String("channels");
    if (!value.containsChar('='))
        reject(part.text + ": needs " + what.toUpperCase() + "=INSTRUMENT, as in " + option +
               (part.byTrack ? " 2=RECORDER" : " 1=HARP"));

    // Only the text before the first '=' is read as numbers, so the commas of "2,3=HARP" belong to
    // the list and not to the settings.
    const auto numbersText = value.upToFirstOccurrenceOf("=", false, false);
    // Tracks are bounded only by the 16-bit track count here. planParts checks them against the
    // file's real track count later.
    const auto numbers = parseNumberList(numbersText, part.byTrack ? largestTrackNumber : numChannels);
    if (!numbers)
        reject(part.text + ": " + what + " are " +
               (part.byTrack ? "track numbers from 1" : juce::String("MIDI channels 1 to 16")) +
               ", each once, as in 1, 2,3 or 5-8, not '" + numbersText + "'");
    part.numbers = *numbers;

    auto settings = juce::StringArray::fromTokens(value.fromFirstOccurrenceOf("=", false, false), ",", "");
    // juce's StringArray gives an empty string for an index past its end, so "1=" lands in the
    // empty-instrument error below.
    const auto instrument = settings[0].trim();
    if (instrument.isEmpty())
        reject(part.text + ": needs an instrument or off after the '='");
    // "off" in any case leaves `instrument` empty, which planParts reads as a part whose events
    // are dropped.
    if (!instrument.equalsIgnoreCase("off"))
        part.instrument = instrument;

    for (int i = 1; i < settings.size(); ++i)
    {
        // Settings are split on ',' before this point, so a value cannot itself contain a comma.
        // Only the first '=' separates id from value.
        const auto id = settings[i].upToFirstOccurrenceOf("=", false, false).trim();
        const auto text = settings[i].fromFirstOccurrenceOf("=", false, false).trim();
        if (!settings[i].containsChar('=') || id.isEmpty())
            reject(part.text + ": after the instrument come gain=DB, pan=P or ID=VALUE, not '" + settings[i] +
                   "'");
        const auto number = parseNumber(text);
        // The ids are matched with case, so "Gain=3" is not a gain. It falls through to the
        // per-part controls, where applying it as a control is left to the caller.
        if (id == "gain")
        {
            if (!number || *number < lowestGain || *number > highestGain)
                reject(part.text + ": gain must be a number of decibels from -96 to 24, not '" + text + "'");
            part.gainDecibels = *number;
        }
        else if (id == "pan")
        {
            if (!number || *number < -1.0 || *number > 1.0)
                reject(part.text + ": pan must be a number from -1 (left) to 1 (right), not '" + text + "'");
            part.pan = *number;
        }
        else
        {
            // Any other id is stored as text, unchecked and in the order given, to be applied to
            // this part alone as --set would.
            part.parameterValues.emplace_back(id, text);
        }
    }
    return part;
}

// Per channel, what the events not taken by a named part hold: notes, and the first program change.
struct ChannelFacts
{
    // Note-on counts per 0-based channel; --parts-from-programs skips a channel whose count is
    // zero.
    std::array<int, numChannels> notes{};
    // The program byte (0 to 127) of the earliest program change on each channel, or nothing if it
    // has none.
    std::array<std::optional<int>, numChannels> program{};
};

int channelOf(const MidiSong& song, const MidiSong::Event& event)
{
    // In a MIDI channel message the low four bits of the status byte are the channel, 0 to 15.
    return song.bytes[event.offset] & 0x0f;
}

bool isSystemExclusive(const MidiSong& song, const MidiSong::Event& event)
{
    return song.bytes[event.offset] == 0xf0;
}

bool isProgramChange(const MidiSong& song, const MidiSong::Event& event)
{
    // A program change is two bytes, its status and the program number, which planParts reads at
    // offset + 1.
    return event.size == 2 && (song.bytes[event.offset] & 0xf0) == 0xc0;
}

// Who plays an event: a part's index, every part, or none (its part is off).
constexpr int everyPart = -1, noPart = -2;

// The song, its timing and tracks kept, with the events `owners` gives to `part` or to every part.
MidiSong songOfPart(const MidiSong& song, int part, const std::vector<int>& owners)
{
    // Timing is copied whole, so every part keeps the same tempo map and length even when it holds
    // few events.
    MidiSong result;
    result.tempoMarks = song.tempoMarks;
    result.lastTick = song.lastTick;
    result.ticksPerQuarterNote = song.ticksPerQuarterNote;
    result.ticksPerSecond = song.ticksPerSecond;
    size_t index = 0;
    // trackEnds holds each track's end as a running count of events. Walking it keeps the track
    // boundaries, and a track left with no events still gets an entry, so every part has as many
    // tracks as the song.
    for (const auto trackEnd : song.trackEnds)
    {
        for (; index < trackEnd; ++index)
        {
            // Events owned by another part, by noPart (off) or still unclaimed are dropped here.
            if (owners[index] != part && owners[index] != everyPart)
                continue;
            const auto& event = song.events[index];
            // Each kept event gets a new offset, the current end of result.bytes, because its
            // bytes are packed into this part's own buffer just below.
            result.events.push_back({event.tick, static_cast<juce::uint32>(result.bytes.size()), event.size});
            result.bytes.insert(result.bytes.end(), song.bytes.begin() + event.offset,
                                song.bytes.begin() + event.offset + event.size);
        }
        result.trackEnds.push_back(result.events.size());
    }
    return result;
}
} // namespace

bool readPartOption(const juce::String& option, const std::function<juce::String()>& value,
                    PartOptions& options)
{
    // This option takes no value, so `value` is never called for it.
    if (option == "--parts-from-programs")
    {
        options.fromPrograms = true;
    }
    else if (option == "--stems")
    {
        // A relative folder is resolved against the working directory at the time of parsing.
        options.stemsFolder = juce::File::getCurrentWorkingDirectory().getChildFile(value());
    }
    else if (option == "--part" || option == "--track")
    {
        auto part = parsePart(option, value());
        // Only parts of the same kind are compared. A track may share a channel with a --part,
        // because planParts lets the track take those events first.
        for (const auto& earlier : options.parts)
            if (earlier.byTrack == part.byTrack)
                for (const int number : part.numbers)
                    if (std::binary_search(earlier.numbers.begin(), earlier.numbers.end(), number))
                        reject(part.text + ": " + (part.byTrack ? "track " : "channel ") +
                               juce::String(number) + " already belongs to " + earlier.text);
        options.parts.push_back(std::move(part));
    }
    else
    {
        return false;
    }
    return true;
}

// Takes a 0-based program byte. For example, program 24 becomes 25, which falls in 25 to 32 and
// gives GUITAR.
std::optional<juce::String> instrumentForProgram(int program)
{
    for (const auto& group : programGroups)
        if (program + 1 >= group.first && program + 1 <= group.last)
            return juce::String(group.instrument);
    return std::nullopt;
}

juce::String programName(int program)
{
    // The index is used unchecked, so the program must be 0 to 127.
    return programNames[static_cast<size_t>(program)];
}

juce::String programTable()
{
    // Indented deeper than the controls' table, the names wrapped under one another within the width
    // of --help.
    constexpr int indent = 14, width = 96;
    juce::String table;
    for (const auto& group : programGroups)
    {
        // Four spaces and the name padded to nine characters bring the line to 13 characters. The
        // space written before each program name then puts every name at column 14.
        auto line = "    " + juce::String(group.instrument).paddedRight(' ', indent - 5);
        for (int program = group.first; program <= group.last; ++program)
        {
            // Programs here are counted from 1, so programName gets program - 1. Every name but a
            // group's last takes a comma.
            const auto name =
                juce::String(program) + " " + programName(program - 1) + (program < group.last ? "," : "");
            // When the next name would pass 96 characters, the line is ended, and the next one
            // starts with 13 spaces so the names stay aligned under one another.
            if (line.length() + 1 + name.length() > width)
            {
                table << line.trimEnd() << "\n";
                line = juce::String::repeatedString(" ", indent - 1);
            }
            line << " " << name;
        }
        table << line << "\n";
    }
    return table;
}

juce::String partsHelp()
{
    // The option text is a raw string, so its spacing is printed exactly as written.
    // programTable's lines are appended after the last heading.
    return R"(Parts (a consort: each part on its own instrument, in one room):
  --part CHANNELS=INSTRUMENT[,gain=DB][,pan=P][,ID=VALUE...]
                         play MIDI channels (1, 2,3 or 5-8) on their own instrument, or
                         `off`; gain in dB (-96 to 24, default 0), pan from -1 (left) to 1
                         (right, default 0: centre); ID=VALUE sets a control for this part
                         alone, as --set does. Repeat for each part
  --track N=INSTRUMENT[,...]
                         the same for tracks of the file (1 is its first), for files whose
                         parts are tracks that share a channel; a track's part takes its
                         events before any --part of their channel
  --parts-from-programs  each channel plays the instrument nearest to its first General MIDI
                         program change (table below), or the render's instrument when none is
                         near; channel 10 (percussion) is off. A line per channel says which
  --stems DIR            also write each part to DIR as a WAV file of its own, panned and
                         at its gain, before the room: they add up to what enters the room

                         Channels no part names play on --instrument. Each part has sixteen
                         voices of its own and varies its notes with a seed of its own, taken
                         from --seed and its place among the parts; the reverb (--set
                         reverbMix, reverbSize) is one room around them all. With N parts
                         sounding, each is lowered by 1/sqrt(N) so that they sum as the
                         instrument's voices do; with --channels 1 pan has no effect.

Programs --parts-from-programs gives an instrument (numbered from 1):
)" + programTable();
}

PartPlan planParts(MidiSong song, const PartOptions& options, const juce::String& renderInstrument)
{
    PartPlan plan;
    // The song is taken by value so that, when one part plays everything, it can be moved into
    // that part rather than copied.
    const auto numTracks = static_cast<int>(song.trackEnds.size());
    const auto numEvents = song.events.size();

    // Who takes each channel and track: an index into plan.parts, noPart (off) or unclaimed.
    constexpr int unclaimed = -3;
    // Indexed by track from 0. Each entry ends up as a plan.parts index, noPart, or unclaimed.
    std::vector<int> trackOwner(static_cast<size_t>(numTracks), unclaimed);
    std::array<int, numChannels> channelOwner;
    channelOwner.fill(unclaimed);
    // The option that claimed each channel, kept so that --parts-from-programs can name it in its
    // line for that channel.
    std::array<const PartOption*, numChannels> channelOption{};
    // Counts every option, off ones included. The parts' numbers therefore follow command-line
    // order, and an off option leaves a gap.
    int number = 0;
    for (const auto& option : options.parts)
    {
        // An option that is on gets the index of the part it is about to add. An off one makes its
        // channels or tracks noPart, so they are claimed but play nowhere.
        const int owner = option.instrument ? static_cast<int>(plan.parts.size()) : noPart;
        if (option.instrument)
            plan.parts.push_back({number,
                                  (option.byTrack ? "track" : "channel") +
                                      juce::String(option.numbers.size() > 1 ? "s " : " ") +
                                      describeNumbers(option.numbers),
                                  &option,
                                  option.instrument,
                                  {},
                                  0});
        ++number;
        for (const int n : option.numbers)
        {
            // This is the only check of track numbers against the file. For example, "--track
            // 5=HORN" on a three-track file is refused here.
            if (option.byTrack && n > numTracks)
                reject(option.text + ": the file has " + juce::String(numTracks) +
                       (numTracks == 1 ? " track" : " tracks"));
            const auto index = static_cast<size_t>(n - 1);
            if (option.byTrack)
            {
                trackOwner[index] = owner;
            }
            else
            {
                channelOwner[index] = owner;
                channelOption[index] = &option;
            }
        }
    }

    // Maps each event index to its track using the running ends in trackEnds. For example, ends
    // {3, 7} give events 0 to 2 track 0 and events 3 to 6 track 1.
    const auto eventTracks = [&]
    {
        std::vector<int> tracks(numEvents);
        size_t index = 0;
        for (int track = 0; track < numTracks; ++track)
            for (; index < song.trackEnds[static_cast<size_t>(track)]; ++index)
                tracks[index] = track;
        return tracks;
    }();

    // The channels' notes and first programs among the events no --track takes.
    ChannelFacts facts;
    std::array<juce::int64, numChannels> programTick{};
    for (size_t i = 0; i < numEvents; ++i)
    {
        const auto& event = song.events[i];
        // Events on a track named by --track, including an off one, do not count towards the
        // channel's notes or program. Sysex is skipped because it carries no channel.
        if (trackOwner[static_cast<size_t>(eventTracks[i])] != unclaimed || isSystemExclusive(song, event))
            continue;
        const auto channel = static_cast<size_t>(channelOf(song, event));
        if (song.isNoteOn(event))
            ++facts.notes[channel];
        // At one tick the earlier track's program counts, as the events are in track order.
        if (isProgramChange(song, event) && (!facts.program[channel] || event.tick < programTick[channel]))
        {
            // The byte after the status is the program number, 0 to 127.
            facts.program[channel] = song.bytes[event.offset + 1];
            programTick[channel] = event.tick;
        }
    }

    for (size_t channel = 0; channel < numChannels; ++channel)
    {
        // Without --parts-from-programs, the loop adds no parts and writes no lines. A channel
        // with no note-ons gets neither a part nor a line, even if it has a program change.
        if (!options.fromPrograms || facts.notes[channel] == 0)
            continue;
        const auto label = "channel " + juce::String(static_cast<int>(channel) + 1) + ": ";
        const auto owner = channelOwner[channel];
        // A channel that a --part already owns keeps that owner and only gets its line, which
        // names the option's instrument or "off".
        if (owner != unclaimed)
        {
            const auto& option = *channelOption[channel];
            plan.channelLines.add(label + option.instrument.value_or("off") + ", as " + option.text +
                                  " says");
            continue;
        }
        if (static_cast<int>(channel) + 1 == percussionChannel)
        {
            // Percussion is turned off only when no --part claimed channel 10, and only when that
            // channel has notes.
            channelOwner[channel] = noPart;
            plan.channelLines.add(label + "percussion, off");
            continue;
        }
        const auto& program = facts.program[channel];
        // A channel with no program change, or with a program in no group, gets no instrument. Its
        // part then plays on the render's instrument, and the line says why.
        const auto instrument = program ? instrumentForProgram(*program) : std::nullopt;
        // For example, program byte 24 is printed "program 25 Acoustic Guitar (nylon)" and the
        // line ends in ": GUITAR".
        const auto source = program ? "program " + juce::String(*program + 1) + " " + programName(*program)
                                    : juce::String("no program change");
        plan.channelLines.add(label + source + ": " +
                              (instrument
                                   ? *instrument
                                   : renderInstrument + (program ? " (no instrument is near; " : " (") +
                                         "the render's instrument)"));
        // The channel is claimed so that the loop below gives its events to this new part.
        channelOwner[channel] = static_cast<int>(plan.parts.size());
        plan.parts.push_back(
            {number++, "channel " + juce::String(static_cast<int>(channel) + 1), nullptr, instrument, {}, 0});
    }

    // Each event's part.
    std::vector<int> owners(numEvents);
    // True only when some note-on is still unclaimed. Unclaimed controllers or program changes
    // alone do not call for a rest part.
    bool restHasNotes = false;
    for (size_t i = 0; i < numEvents; ++i)
    {
        const auto& event = song.events[i];
        if (isSystemExclusive(song, event))
        {
            // Sysex goes to every part, so each one gets the file's tuning messages.
            owners[i] = everyPart;
            continue;
        }
        const auto trackOwned = trackOwner[static_cast<size_t>(eventTracks[i])];
        // A track owner comes before the channel owner, so an event on a claimed track ignores any
        // --part for its channel.
        owners[i] =
            trackOwned != unclaimed ? trackOwned : channelOwner[static_cast<size_t>(channelOf(song, event))];
        restHasNotes = restHasNotes || (owners[i] == unclaimed && song.isNoteOn(event));
    }
    // A rest part is also made when no part exists at all, such as with no options or only off
    // ones, so the plan always has a part. Without it, unclaimed events stay unclaimed and
    // songOfPart drops them.
    if (restHasNotes || plan.parts.empty())
    {
        const int rest = static_cast<int>(plan.parts.size());
        plan.parts.push_back(
            {number,
             options.parts.empty() && !options.fromPrograms ? "all channels" : "other channels",
             nullptr,
             std::nullopt,
             {},
             0});
        // Every unclaimed event goes to the rest part, not just its notes.
        std::replace(owners.begin(), owners.end(), unclaimed, rest);
    }

    // A part that has every event takes the song as it is: a large file is not copied.
    const bool onePartHasAll = plan.parts.size() == 1 && std::all_of(owners.begin(), owners.end(),
                                                                     [](int o) { return o >= everyPart; });
    for (size_t index = 0; index < plan.parts.size(); ++index)
    {
        auto& part = plan.parts[index];
        // The move happens at most once, since this branch needs exactly one part. Otherwise each
        // part gets a filtered copy.
        part.song = onePartHasAll ? std::move(song) : songOfPart(song, static_cast<int>(index), owners);
        part.numNotes = static_cast<int>(std::count_if(part.song.events.begin(), part.song.events.end(),
                                                       [&](const auto& e) { return part.song.isNoteOn(e); }));
        // Only parts named by an option are warned about, since a part from --parts-from-programs
        // or the rest part always has notes.
        if (part.numNotes == 0 && part.option != nullptr)
            plan.warnings.add(part.option->text + " plays no note: the file has none in its " + part.name);
    }
    return plan;
}
