#include "RenderOptions.h"

#include "ControllerState.h"
#include "RenderError.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sys/stat.h>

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

// Options that take one value; giving one twice would leave the first dropped without a word.
bool takesOneValue(const juce::String& option)
{
    static const juce::StringArray options{"--instrument",  "--state",      "--sample-rate", "--block-size",
                                           "--channels",    "--bits",       "--seed",        "--tail",
                                           "--temperament", "--tonic",      "--a4",          "--scl",
                                           "--kbm",         "--bend-range", "--controllers", "--stems"};
    return options.contains(option);
}

// The WAV file's name must say what it holds: "out.mp3" would hold WAV data under another name.
void refuseOutputThatIsNoWav(const juce::String& path)
{
    if (!path.endsWithIgnoreCase(".wav"))
        reject("the output '" + path + "' does not end in .wav; cloister-render writes WAV files only");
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
    std::set<juce::String> optionsGiven;
    bool endOfOptions = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        auto option = arguments[i];
        // "--" ends the options, for a file whose name begins with a dash; "-" alone is a name.
        if (endOfOptions || !option.startsWith("-") || option == "-")
        {
            files.add(option);
            continue;
        }
        if (option == "--")
        {
            endOfOptions = true;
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
        if (takesOneValue(option) && !optionsGiven.insert(option).second)
            reject(option + " is given more than once; it takes one value");

        if (option == "--help" || option == "-h")
            options.showHelp = true;
        else if (option == "--version")
            options.showVersion = true;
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
        else if (option == "--controllers")
        {
            const auto mode = value();
            options.controllers = ControllerState::modeNamed(mode);
            if (!options.controllers)
                reject("--controllers must be design or expressive, not '" + mode + "'");
        }
        else if (!readTuningOption(option, value, options.tuning) &&
                 !readPartOption(option, value, options.parts))
            reject("unknown option '" + option + "'");
    }

    if (options.showHelp || options.showVersion || options.tuning.listTemperaments)
        return options;
    if (files.size() != 2)
        reject("expected a MIDI file and an output WAV file, as in: cloister-render song.mid song.wav");
    refuseOutputThatIsNoWav(files[1]);
    options.midiFile = fileFromArgument(files[0]);
    options.outputFile = fileFromArgument(files[1]);
    return options;
}

juce::String helpText(const juce::String& parameterTable)
{
    return R"(Plays a MIDI file on Quince Lantern Cloister and records the result as a WAV file.

Usage: cloister-render [options] song.mid song.wav

The output's name ends in .wav, and it may not be one of the input files. Options may come before
or after the files; after -- every argument is a file.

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
  --controllers MODE     design (default): the mod wheel is the only controller that acts;
                         expressive: per channel, the sustain (64) and sostenuto (66)
                         pedals, and channel volume (7), expression (11) and breath (2)
                         as gains, each (value / 127) squared

Controls for --set (attack and release in seconds, the others in percent):
)" + parameterTable +
           "\n" + tuningHelp() + "\n" + partsHelp() + R"(
Recording:
  --sample-rate HZ       8000 to 384000: 44100 (default), 48000, 96000, ...
  --bits 16|24|32f       sample format: 16-bit, 24-bit (default) or 32-bit float
                         (float keeps peaks above full scale instead of clipping them)
  --channels 1|2         mono or stereo (default)
  --tail SECONDS         time added after the last MIDI event, 0 or more (default: the
                         instrument's 2 seconds of release and reverb)
  --block-size FRAMES    frames per processing block, as a host would use, 1 to 65536
                         (default 512)

Repeating a render:
  --seed N               the instrument varies each note a little (drift, ornaments, the
                         breath of CHANT). The same seed and input give the same file, byte
                         for byte. Without --seed a random seed is chosen and printed at the
                         end, so a render you like can be made again.

Other:
  --quiet                print nothing but errors and warnings about the state file
  --help, -h             show this text
  --version              show the version

Examples:
  cloister-render --instrument HARP --set reverbMix=45 --seed 7 carol.mid carol.wav
  cloister-render --temperament werckmeister3 --a4 415 --instrument ORGAN fugue.mid fugue.wav
  cloister-render --temperament meantone-quarter --a4 415 --part 1=RECORDER,pan=-0.4 \
      --part 2=RECORDER,pan=0.4 --part 3=off --part 4=ORGAN,gain=-3 consort.mid minus-tenor.wav
)";
}

void refuseOutputThatIsAnInput(const RenderOptions& options)
{
    // The same file by device and inode, however its path is spelled: through links, relative
    // paths or another hard link.
    const auto identity = [](const juce::File& file) -> std::optional<std::pair<dev_t, ino_t>>
    {
        struct stat status = {};
        if (stat(file.getFullPathName().toRawUTF8(), &status) != 0)
            return std::nullopt;
        return std::pair{status.st_dev, status.st_ino};
    };
    const auto output = identity(options.outputFile);
    if (!output)
        return;
    std::vector<std::pair<const char*, juce::File>> inputs{{"the MIDI file", options.midiFile}};
    for (const auto& [what, file] : {std::pair{"the --state file", options.stateFile},
                                     std::pair{"the --scl file", options.tuning.scaleFile},
                                     std::pair{"the --kbm file", options.tuning.mappingFile}})
        if (file)
            inputs.emplace_back(what, *file);
    for (const auto& [what, file] : inputs)
        if (identity(file) == output)
            reject("the output '" + options.outputFile.getFullPathName() + "' is " + what + " '" +
                   file.getFullPathName() +
                   "'; writing it would destroy the input, so give the WAV file another name");
}

juce::String versionText()
{
    return "cloister-render (Quince Lantern Cloister) " QLC_VERSION "\n";
}
