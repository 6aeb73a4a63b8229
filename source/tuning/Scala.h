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

// Reads a file's text. On failure returns false and sets `error` to a message naming the file, the
// line and what is wrong; `result` is then left as it was.
bool parseScale(const juce::String& fileName, std::string_view text, Scale& result, juce::String& error);
bool parseKeyboardMapping(const juce::String& fileName, std::string_view text, KeyboardMapping& result,
                          juce::String& error);
} // namespace Scala
