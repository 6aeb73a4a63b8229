#include "TuningOptions.h"

#include "RenderError.h"
#include "RenderOptions.h"
#include "tuning/TuningControl.h"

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
            reject("unknown temperament '" + name + "'; see --list-temperaments");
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
    if (options.scaleFile && !TuningFiles::loadScale(*options.scaleFile, settings, error))
        throw RenderError(error.toStdString());
    if (options.mappingFile && !TuningFiles::loadMapping(*options.mappingFile, settings, error))
        throw RenderError(error.toStdString());
    if (settings.mapping && !settings.scale)
        throw UsageError("--kbm maps the keys of a scale: give the scale with --scl as well");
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
                         werckmeister3, kirnberger3, vallotti, young2 or just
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
