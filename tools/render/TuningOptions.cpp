#include "TuningOptions.h"

#include "Interruption.h"
#include "RenderError.h"
#include "RenderOptions.h"
#include "tuning/TuningControl.h"

#include <algorithm>
#include <vector>

namespace
{
juce::String text(std::string_view s)
{
    return juce::String(std::string(s));
}

[[noreturn]] void reject(const juce::String& message)
{
    throw UsageError(message.toStdString());
}

// Edits (insertions, deletions, substitutions) that turn `a` into `b`.
int editDistance(const juce::String& a, const juce::String& b)
{
    std::vector<int> row(static_cast<size_t>(b.length()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = static_cast<int>(j);
    for (int i = 1; i <= a.length(); ++i)
    {
        int diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j < row.size(); ++j)
        {
            const int above = row[j];
            row[j] = std::min(
                {above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[static_cast<int>(j) - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// The temperaments a mistyped name most likely meant: those it begins, else the nearest within a
// few edits. Empty when none is near.
juce::StringArray temperamentsLike(const juce::String& typed)
{
    const auto name = typed.trim().toLowerCase();
    juce::StringArray beginning, nearest;
    int nearestDistance = std::max(2, name.length() / 3); // the farthest a suggestion may be
    for (const auto& info : Temperament::all())
    {
        const auto candidate = text(info.name);
        if (name.length() >= 3 && candidate.startsWith(name))
            beginning.add(candidate);
        const int distance = editDistance(name, candidate);
        if (distance < nearestDistance)
            nearest.clear();
        if (distance <= nearestDistance)
        {
            nearestDistance = distance;
            nearest.add(candidate);
        }
    }
    return beginning.isEmpty() ? nearest : beginning;
}

juce::String oneOf(const juce::StringArray& names)
{
    if (names.size() < 2)
        return names.joinIntoString("");
    return names.joinIntoString(", ", 0, names.size() - 1) + " or " + names[names.size() - 1];
}
} // namespace

bool readTuningOption(const juce::String& option, const std::function<juce::String()>& value,
                      TuningOptions& options)
{
    if (option == "--list-temperaments")
    {
        options.listTemperaments = true;
    }
    else if (option == "--temperament")
    {
        const auto name = value();
        Temperament::Id id{};
        if (!Temperament::fromName(name.toStdString(), id))
        {
            const auto like = temperamentsLike(name);
            throw UsageError(("unknown temperament '" + name + "'" +
                              (like.isEmpty() ? juce::String() : "; did you mean " + oneOf(like) + "?"))
                                 .toStdString(),
                             "cloister-render --list-temperaments lists them");
        }
        options.temperament = id;
    }
    else if (option == "--tonic")
    {
        const auto name = value();
        const int pitchClass = Temperament::pitchClassFromName(name.trim().toStdString());
        if (pitchClass < 0)
            reject("--tonic must be a note name, C, C#, Db, D, ... B, not '" + name + "'");
        options.tonic = pitchClass;
    }
    else if (option == "--a4")
    {
        const auto hertz = value();
        const auto number = parseNumber(hertz);
        if (!number || *number < TuningSettings::lowestReferencePitch ||
            *number > TuningSettings::highestReferencePitch)
            reject("--a4 must be a number of hertz from 380 to 480, not '" + hertz + "'");
        options.referencePitch = number;
    }
    else if (option == "--scl" || option == "--kbm")
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(value());
        (option == "--scl" ? options.scaleFile : options.mappingFile) = file;
    }
    else if (option == "--bend-range")
    {
        const auto semitones = value();
        const auto number = parseNumber(semitones);
        if (!number || *number < 0 || *number > TuningSettings::maximumBendRange ||
            !juce::exactlyEqual(*number, std::trunc(*number)))
            reject("--bend-range must be a whole number of semitones from 0 to 24, not '" + semitones + "'");
        options.bendRange = static_cast<int>(*number);
    }
    else
    {
        return false;
    }
    return true;
}

namespace
{
// An option that the scale or mapping in force would overrule is refused rather than dropped, saying
// what wins in the app and how to ask for the other here.
void refuseContradictions(const TuningOptions& options, const TuningSettings& settings)
{
    if (settings.scale && (options.temperament || options.tonic))
    {
        const juce::String option = options.temperament ? "--temperament" : "--tonic";
        reject(option + " has no effect beside " +
               (options.scaleFile ? juce::String("--scl")
                                  : "the scale of the --state file, '" + settings.scale->fileName + "'") +
               ": a scale replaces the temperament and its tonic, in the app as here. Leave out " + option +
               " to play the scale" +
               (options.scaleFile ? ", or --scl to play the temperament"
                                  : ", or clear the scale in the app and save the state again") +
               (options.temperament ? "" : "; --kbm maps the scale to start on another key"));
    }
    if (settings.mapping && options.referencePitch)
    {
        const auto& mapping = settings.mapping->mapping;
        reject(
            "--a4 has no effect beside " +
            (options.mappingFile ? juce::String("--kbm") : juce::String("the mapping of the --state file")) +
            ": the keyboard mapping '" + settings.mapping->fileName + "' tunes key " +
            juce::String(mapping.referenceNote) + " to " +
            juce::String::formatted("%g", mapping.referenceFrequency) +
            " Hz, which wins in the app as here. Leave out --a4, or change that frequency in the .kbm file");
    }
}
} // namespace

void applyTuning(CloisterProcessor& processor, const TuningOptions& options,
                 const TuningState::WarningSink& warn)
{
    auto settings = processor.tuning.get();
    if (options.temperament)
        settings.temperament = *options.temperament;
    if (options.tonic)
        settings.tonic = *options.tonic;
    if (options.referencePitch)
        settings.referencePitch = *options.referencePitch;
    if (options.bendRange)
        settings.bendRange = *options.bendRange;
    juce::String error;
    if (options.scaleFile &&
        !TuningFiles::loadScale(*options.scaleFile, settings, error, Interruption::requested))
        throw RenderError(error.toStdString());
    if (options.mappingFile &&
        !TuningFiles::loadMapping(*options.mappingFile, settings, error, Interruption::requested))
        throw RenderError(error.toStdString());
    if (settings.mapping && !settings.scale)
        throw UsageError("--kbm maps the keys of a scale: give the scale with --scl as well");
    refuseContradictions(options, settings);
    if (const auto silent = silentKeysWarning(settings); silent.isNotEmpty())
        warn(silent);
    processor.tuning.set(settings);
}

juce::String temperamentList()
{
    juce::String list;
    for (const auto& info : Temperament::all())
        list << text(info.name).paddedRight(' ', 18) << text(info.description)
             << (info.id == Temperament::Id::equal ? " (default)" : "") << "\n";
    return list;
}

juce::String tuningHelp()
{
    return R"(Tuning:
  --temperament NAME     equal (default), pythagorean, meantone-quarter, meantone-sixth,
                         werckmeister3, kirnberger3, vallotti, young2, kellner,
                         lehman-bach or just
                         (--list-temperaments describes them)
  --tonic NOTE           the temperament's key: C (default), C#, Db, D, ... B
  --a4 HZ                the pitch of A above middle C, 380 to 480 (default 440),
                         e.g. 415 for baroque pitch
  --scl FILE             play a Scala scale (.scl) instead of the temperament; without
                         --kbm middle C is its first degree, at middle C of --a4
  --kbm FILE             map the scale's degrees to the keys with a Scala keyboard mapping
                         (.kbm), which also sets its own reference frequency
  --bend-range SEMITONES the pitch wheel's range, 0 to 24 (default 0: the wheel is ignored);
                         RPN 0 in the MIDI file may change it per channel
  --list-temperaments    list the temperaments and stop
)";
}
