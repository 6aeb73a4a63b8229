#pragma once

#include "Parts.h"
#include "TuningOptions.h"
#include "engine/ControllerSetting.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

// What the command line asks for. Parameter values stay text until a processor checks them.
struct RenderOptions
{
    juce::File midiFile;
    juce::File outputFile;
    std::optional<juce::File> stateFile;
    std::optional<juce::String> instrument;
    std::vector<std::pair<juce::String, juce::String>> parameterValues; // id and value, in command-line order
    double sampleRate = 44100.0;
    int blockSize = 512;
    int numChannels = 2;
    int bitsPerSample = 24; // 32 means 32-bit float
    std::optional<juce::int64> seed;
    std::optional<double> tailSeconds; // the instrument's own tail when not given
    TuningOptions tuning;
    std::optional<ControllerMode> controllers; // the state's, or design, when not given
    PartOptions parts;
    bool quiet = false;
    bool showHelp = false;
    bool showVersion = false;
};

// A finite decimal number (digits, sign, point, exponent), or nothing if the text is anything else.
std::optional<double> parseNumber(const juce::String& text);

// Reads the arguments after the program name; throws UsageError for anything it cannot accept.
RenderOptions parseArguments(const juce::StringArray& arguments);

// Throws UsageError when the output file exists and is one of the input files, however the two
// paths are spelled.
void refuseOutputThatIsAnInput(const RenderOptions& options);

// The line for --version.
juce::String versionText();

// The text for --help. `parameterTable` lists the instrument's parameters, one per line.
juce::String helpText(const juce::String& parameterTable);
