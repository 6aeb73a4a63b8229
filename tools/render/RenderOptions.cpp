#include "RenderOptions.h"

#include "RenderError.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr juce::int64 lowestSampleRate = 8000, highestSampleRate = 384000;
constexpr int largestBlockSize = 65536;

[[noreturn]] void reject(const juce::String& message)
{
    throw UsageError(message.toStdString());
}

std::optional<juce::int64> parseInteger(const juce::String& text)
{
    const auto s = text.trim().toStdString();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || errno != 0)
        return std::nullopt;
    return static_cast<juce::int64>(value);
}

juce::int64 integerIn(const juce::String& option, const juce::String& text, juce::int64 lowest,
                      juce::int64 highest)
{
    const auto value = parseInteger(text);
    if (!value || *value < lowest || *value > highest)
        reject(option + " must be a whole number from " + juce::String(lowest) + " to " +
               juce::String(highest) + ", not '" + text + "'");
    return *value;
}

juce::File fileFromArgument(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}
} // namespace

std::optional<double> parseNumber(const juce::String& text)
{
    // strtod alone would also take "0x10", "inf" and "nan".
    if (!text.trim().containsOnly("0123456789+-.eE"))
        return std::nullopt;
    const auto s = text.trim().toStdString();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0' || errno != 0 || !std::isfinite(value))
        return std::nullopt;
    return value;
}

RenderOptions parseArguments(const juce::StringArray& arguments)
{
    RenderOptions options;
    juce::StringArray files;

    for (int i = 0; i < arguments.size(); ++i)
    {
        auto option = arguments[i];
        if (!option.startsWith("--"))
        {
            files.add(option);
            continue;
        }
        // Both "--tail 3" and "--tail=3" are accepted.
        std::optional<juce::String> attachedValue;
        if (option.containsChar('='))
        {
            attachedValue = option.fromFirstOccurrenceOf("=", false, false);
            option = option.upToFirstOccurrenceOf("=", false, false);
        }
        const auto value = [&]
        {
            if (attachedValue)
                return *attachedValue;
            if (i + 1 >= arguments.size())
                reject(option + " needs a value");
            return arguments[++i];
        };

        if (option == "--help")
            options.showHelp = true;
        else if (option == "--quiet")
            options.quiet = true;
        else if (option == "--instrument")
            options.instrument = value();
        else if (option == "--set")
        {
            const auto setting = value();
            if (!setting.containsChar('='))
                reject("--set needs ID=VALUE, as in --set drift=0, not '" + setting + "'");
            options.parameterValues.emplace_back(setting.upToFirstOccurrenceOf("=", false, false).trim(),
                                                 setting.fromFirstOccurrenceOf("=", false, false).trim());
        }
        else if (option == "--state")
            options.stateFile = fileFromArgument(value());
        else if (option == "--sample-rate")
            options.sampleRate =
                static_cast<double>(integerIn(option, value(), lowestSampleRate, highestSampleRate));
        else if (option == "--block-size")
            options.blockSize = static_cast<int>(integerIn(option, value(), 1, largestBlockSize));
        else if (option == "--channels")
            options.numChannels = static_cast<int>(integerIn(option, value(), 1, 2));
        else if (option == "--bits")
        {
            const auto bits = value();
            if (bits == "16" || bits == "24")
                options.bitsPerSample = bits.getIntValue();
            else if (bits == "32f")
                options.bitsPerSample = 32;
            else
                reject("--bits must be 16, 24 or 32f, not '" + bits + "'");
        }
        else if (option == "--seed")
        {
            const auto text = value();
            options.seed = parseInteger(text);
            if (!options.seed)
                reject("--seed must be a whole number, not '" + text + "'");
        }
        else if (option == "--tail")
        {
            const auto text = value();
            const auto seconds = parseNumber(text);
            if (!seconds || *seconds < 0.0)
                reject("--tail must be a number of seconds, 0 or more, not '" + text + "'");
            options.tailSeconds = seconds;
        }
        else if (!readTuningOption(option, value, options.tuning) &&
                 !readPartOption(option, value, options.parts))
            reject("unknown option '" + option + "'");
    }

    if (options.showHelp || options.tuning.listTemperaments)
        return options;
    if (files.size() != 2)
        reject("expected a MIDI file and an output WAV file, as in: cloister-render song.mid song.wav");
    options.midiFile = fileFromArgument(files[0]);
    options.outputFile = fileFromArgument(files[1]);
    return options;
}

juce::String helpText(const juce::String& parameterTable)
{
    return R"(Plays a MIDI file on Quince Lantern Cloister and records the result as a WAV file.

Usage: cloister-render [options] song.mid song.wav

The instrument starts with the settings it has when first opened; change them with the options
below. The recording lasts until the last event of the MIDI file, plus a tail for the last notes
and the reverb to die away. MIDI files of type 0 and 1 play, with their tempo changes; a damaged
one is refused with what is wrong and where.

Sound:
  --instrument NAME      BAGPIPES, RECORDER, HARP, GUITAR, ORGAN, HORN, CHANT or RHODES
                         (or its number, 0 to 7)
  --set ID=VALUE         set one control, e.g. --set reverbMix=0 --set attack=0.2
                         (repeat for several; switches take on/off or 1/0)
  --state FILE           start from settings saved with the app's "Save current state..."
                         (--instrument and --set then change them further; a value
                         of the file that --set would refuse is reported and skipped)

Controls for --set (attack and release in seconds, the others in percent):
)" + parameterTable +
           "\n" + tuningHelp() + "\n" + partsHelp() + R"(
Recording:
  --sample-rate HZ       44100 (default), 48000, 96000, ...
  --bits 16|24|32f       sample format: 16-bit, 24-bit (default) or 32-bit float
                         (float keeps peaks above full scale instead of clipping them)
  --channels 1|2         mono or stereo (default)
  --tail SECONDS         time added after the last MIDI event (default: the instrument's
                         2 seconds of release and reverb)
  --block-size FRAMES    frames per processing block, as a host would use (default 512)

Repeating a render:
  --seed N               the instrument varies each note a little (drift, ornaments, the
                         breath of CHANT). The same seed and input give the same file, byte
                         for byte. Without --seed a random seed is chosen and printed at the
                         end, so a render you like can be made again.

Other:
  --quiet                print nothing but errors and warnings about the state file
  --help                 show this text

Examples:
  cloister-render --instrument HARP --set reverbMix=45 --seed 7 carol.mid carol.wav
  cloister-render --temperament werckmeister3 --a4 415 --instrument ORGAN fugue.mid fugue.wav
  cloister-render --temperament meantone-quarter --a4 415 --part 1=RECORDER,pan=-0.4 \
      --part 2=RECORDER,pan=0.4 --part 3=off --part 4=ORGAN,gain=-3 consort.mid minus-tenor.wav
)";
}
