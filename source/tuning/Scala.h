#pragma once

#include <juce_core/juce_core.h>

#include <string_view>
#include <vector>

// Scale files (.scl) and keyboard mappings (.kbm) in the published Scala format.
namespace Scala
{
constexpr size_t maximumFileBytes = 64 * 1024;
constexpr int maximumPitches = 1024;
constexpr int unmapped = -1;
// A keyboard mapping's reference frequency, in hertz: from the lowest pitch a key sounds at (files
// often anchor note 0 at 8.18 Hz, below hearing) to the top of hearing.
constexpr double lowestReferenceFrequency = 1.0, highestReferenceFrequency = 20000.0;

struct Scale
{
    juce::String description;
    // Cents above 1/1 of degrees 1 to N; the last is the period at which the scale repeats.
    std::vector<double> cents;

    int size() const { return static_cast<int>(cents.size()); }
    double period() const { return cents.back(); }
    // Cents above degree 0 of any degree, the scale repeated at its period both ways.
    double centsOfDegree(int degree) const;
};

struct KeyboardMapping
{
    int size = 0; // keys in one repetition of the mapping; 0 maps every key to its own degree
    int firstNote = 0, lastNote = 127;
    int middleNote = 60;    // the key of degree 0
    int referenceNote = 69; // the key that sounds at referenceFrequency
    double referenceFrequency = 440.0;
    int periodDegree = 0;     // degrees between repetitions of the mapping; 0 means the scale's size
    std::vector<int> degrees; // per key of a repetition, a degree or `unmapped`

    // The scale degree of `note` by the mapping's pattern, or `unmapped`; keys outside the first and
    // last note are unmapped as well, which is for the caller to check.
    int degreeOf(int note, int scaleSize) const;
    bool covers(int note) const { return note >= firstNote && note <= lastNote; }
};

// False, with `error` naming the file and saying to save it as UTF-8, for bytes that are UTF-16 (a
// byte-order mark FF FE or FE FF) or hold NUL bytes, which no text file in UTF-8 or a one-byte
// encoding does.
bool isReadableText(const juce::String& fileName, std::string_view bytes, juce::String& error);

// Reads a file's text, UTF-8 with or without a byte-order mark or any one-byte encoding. On failure returns
// false and sets `error` to a message naming the file, the line and what is wrong; `result` is then left as
// it was.
bool parseScale(const juce::String& fileName, std::string_view text, Scale& result, juce::String& error);
bool parseKeyboardMapping(const juce::String& fileName, std::string_view text, KeyboardMapping& result,
                          juce::String& error);
} // namespace Scala
