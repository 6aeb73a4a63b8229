#include "Tuning.h"

namespace
{
// The range keys sound in, in semitones above note 0 at 440 Hz.
const double lowestPitch = 69.0 + 12.0 * std::log2(TuningTable::lowestFrequency / 440.0);
const double highestPitch = 69.0 + 12.0 * std::log2(TuningTable::highestFrequency / 440.0);

// The scale degree of key `note`, or Scala::unmapped for a key the mapping leaves out.
int degreeOfKey(const Scala::KeyboardMapping& mapping, int note, int scaleSize)
{
    return mapping.covers(note) ? mapping.degreeOf(note, scaleSize) : Scala::unmapped;
}
} // namespace

void TuningTable::setPitch(int note, double semitones)
{
    const auto k = static_cast<size_t>(note);
    const bool audible = std::isfinite(semitones) && semitones >= lowestPitch && semitones <= highestPitch;
    pitch[k] = audible ? semitones : static_cast<double>(note);
    sounds[k] = audible;
}

TuningTable TuningTable::fromSettings(const TuningSettings& settings)
{
    TuningTable table;
    table.referenceOffset = Temperament::referenceOffset(settings.referencePitch);
    if (!settings.scale)
    {
        for (int n = 0; n < numNotes; ++n)
            table.setPitch(
                n, Temperament::notePitch(n, settings.temperament, settings.tonic, settings.referencePitch));
        return table;
    }

    const auto& scale = settings.scale->scale;
    if (!settings.mapping)
    {
        // Degree 0 on middle C, which sounds at the equal-tempered C of the reference pitch.
        for (int n = 0; n < numNotes; ++n)
            table.setPitch(n, 60.0 + table.referenceOffset + scale.centsOfDegree(n - 60) / 100.0);
        return table;
    }

    const auto& mapping = settings.mapping->mapping;
    const double referencePitch = 69.0 + 12.0 * std::log2(mapping.referenceFrequency / 440.0);
    const double referenceCents = scale.centsOfDegree(mapping.degreeOf(mapping.referenceNote, scale.size()));
    for (int n = 0; n < numNotes; ++n)
    {
        const int degree = degreeOfKey(mapping, n, scale.size());
        table.setPitch(n, degree == Scala::unmapped
                              ? std::nan("")
                              : referencePitch + (scale.centsOfDegree(degree) - referenceCents) / 100.0);
    }
    return table;
}

int countKeysTunedOutOfRange(const TuningSettings& settings)
{
    const auto table = TuningTable::fromSettings(settings);
    int count = 0;
    for (int n = 0; n < TuningTable::numNotes; ++n)
    {
        const bool mapped =
            !settings.scale || !settings.mapping ||
            degreeOfKey(settings.mapping->mapping, n, settings.scale->scale.size()) != Scala::unmapped;
        count += mapped && !table.sounds[static_cast<size_t>(n)] ? 1 : 0;
    }
    return count;
}

juce::String silentKeysWarning(const TuningSettings& settings)
{
    const int count = countKeysTunedOutOfRange(settings);
    if (count == 0)
        return {};
    return "the tuning leaves " + juce::String(count) + " of the " + juce::String(TuningTable::numNotes) +
           " keys silent: their pitches lie outside " +
           juce::String(static_cast<int>(TuningTable::lowestFrequency)) + " Hz to " +
           juce::String(static_cast<int>(TuningTable::highestFrequency / 1000.0)) + " kHz";
}
