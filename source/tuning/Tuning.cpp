#include "Tuning.h"

namespace
{
// Pitches of 1 Hz and 50 kHz in semitones above note 0 at 440 Hz: the range of keys that sound.
const double lowestPitch = 69.0 + 12.0 * std::log2(1.0 / 440.0);
const double highestPitch = 69.0 + 12.0 * std::log2(50000.0 / 440.0);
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
        const int degree = mapping.covers(n) ? mapping.degreeOf(n, scale.size()) : Scala::unmapped;
        table.setPitch(n, degree == Scala::unmapped
                              ? std::nan("")
                              : referencePitch + (scale.centsOfDegree(degree) - referenceCents) / 100.0);
    }
    return table;
}
