#pragma once

#include "Scala.h"
#include "Temperament.h"

#include <array>
#include <cmath>
#include <optional>

// What the user has chosen: a temperament on a tonic at a reference pitch, or a loaded scale,
// and how far the pitch wheel bends.
struct TuningSettings
{
    static constexpr double lowestReferencePitch = 380.0, highestReferencePitch = 480.0;
    static constexpr int maximumBendRange = 24;

    Temperament::Id temperament = Temperament::Id::equal;
    int tonic = 0; // pitch class, 0 is C
    double referencePitch = 440.0;

    // A loaded scale replaces the temperament; its mapping applies only with it. The file names and
    // texts are kept so a saved project carries them.
    struct LoadedScale
    {
        juce::String fileName, text;
        Scala::Scale scale;
    };
    struct LoadedMapping
    {
        juce::String fileName, text;
        Scala::KeyboardMapping mapping;
    };
    std::optional<LoadedScale> scale;
    std::optional<LoadedMapping> mapping;

    int bendRange = 0; // semitones; 0 ignores the pitch wheel

    // Equal temperament at 440 Hz, no scale, no bending: the instrument as it always played.
    bool isDefault() const
    {
        return temperament == Temperament::Id::equal && tonic == 0 &&
               juce::exactlyEqual(referencePitch, 440.0) && !scale && !mapping && bendRange == 0;
    }
};

// The pitch of every MIDI note, as the audio thread reads it: a plain value, copied whole.
struct TuningTable
{
    static constexpr int numNotes = 128;
    // Keys sound from 1 Hz to 50 kHz; a pitch outside the range silences its key.
    static constexpr double lowestFrequency = 1.0, highestFrequency = 50000.0;

    // Semitones above MIDI note 0 at A = 440 Hz equal temperament, fractional; note n's own number
    // under the default tuning.
    std::array<double, numNotes> pitch{};
    // False for keys a keyboard mapping leaves unmapped, or tuned out of hearing: they do not sound.
    std::array<bool, numNotes> sounds{};
    // Semitones of the reference pitch above 440 Hz; the scale/octave tuning messages count from it.
    double referenceOffset = 0.0;

    static TuningTable fromSettings(const TuningSettings&);

    double frequency(int note) const
    {
        return 440.0 * std::exp2((pitch[static_cast<size_t>(note)] - 69.0) / 12.0);
    }

    // Semitones from `note` up to the key `keys` above it, as tuned; `keys` itself where that key
    // does not sound or lies off the keyboard.
    double intervalAbove(int note, int keys) const
    {
        const int upper = note + keys;
        if (upper >= numNotes || !sounds[static_cast<size_t>(upper)])
            return keys;
        return pitch[static_cast<size_t>(upper)] - pitch[static_cast<size_t>(note)];
    }

    // Sets one key from a pitch in semitones above note 0 at 440 Hz; a pitch outside the range keys
    // sound in silences it.
    void setPitch(int note, double semitones);
};

// The keys `settings` tune outside the range keys sound in. Keys a keyboard mapping leaves unmapped
// are silent by design and not counted.
int countKeysTunedOutOfRange(const TuningSettings& settings);

// For the user, in the style of a file's load error: how many keys the tuning leaves silent and
// why; empty when every key the tuning maps sounds. Shown once a scale or mapping is in force.
juce::String silentKeysWarning(const TuningSettings& settings);
