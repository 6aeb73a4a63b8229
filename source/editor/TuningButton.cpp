#include "editor/TuningButton.h"
#include "editor/EditorSettings.h"

namespace
{
// Menu item ids: one block per kind of choice, the block's base plus the choice's index.
enum ItemBase
{
    temperamentItems = 100,
    tonicItems = 200,
    pitchItems = 300,
    customPitchItem = 399,
    loadScaleItem = 400,
    loadMappingItem = 401,
    clearScaleItem = 402,
    bendItems = 500,
};

struct NamedPitch
{
    double hertz;
    const char* name;
};
const NamedPitch namedPitches[] = {{392.0, "French baroque"}, {415.0, "baroque"},    {430.0, "classical"},
                                   {440.0, "modern"},         {442.0, "orchestral"}, {466.0, "Venetian"}};

const juce::Identifier tuningFolderAttribute{"tuningFolder"};

juce::String hertzText(double hertz)
{
    return juce::String(hertz, juce::exactlyEqual(hertz, std::round(hertz)) ? 0 : 1);
}

juce::String fromView(std::string_view s)
{
    return juce::String(std::string(s));
}
} // namespace

TuningButton::TuningButton(TuningControl& control)
    : HeaderButton(control.revision(), juce::Justification::centredRight), tuning(control)
{
    showError = [](const juce::String& message)
    { juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "TUNE", message); };
}

juce::String TuningButton::text() const
{
    const auto settings = tuning.get();
    juce::String shown = "TUNE://";
    if (settings.scale)
    {
        shown << settings.scale->fileName.toUpperCase();
        if (settings.mapping)
            return shown + " + " + settings.mapping->fileName.toUpperCase();
    }
    else
    {
        shown << fromView(Temperament::info(settings.temperament).displayName);
        if (settings.tonic != 0 && settings.temperament != Temperament::Id::equal)
            shown << " ON " << fromView(Temperament::pitchClassName(settings.tonic));
    }
    return shown + juce::String::fromUTF8(" \xc2\xb7 A") + hertzText(settings.referencePitch);
}

juce::PopupMenu TuningButton::menu() const
{
    const auto settings = tuning.get();
    const bool scaleLoaded = settings.scale.has_value();

    juce::PopupMenu temperaments, tonics, pitches, bends;
    for (const auto& info : Temperament::all())
        temperaments.addItem(temperamentItems + static_cast<int>(info.id), fromView(info.displayName),
                             !scaleLoaded, !scaleLoaded && info.id == settings.temperament);
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
        tonics.addItem(tonicItems + pitchClass, fromView(Temperament::pitchClassName(pitchClass)),
                       !scaleLoaded, pitchClass == settings.tonic);
    bool named = false;
    for (size_t k = 0; k < std::size(namedPitches); ++k)
    {
        const bool ticked = juce::exactlyEqual(settings.referencePitch, namedPitches[k].hertz);
        named = named || ticked;
        pitches.addItem(pitchItems + static_cast<int>(k),
                        "A" + hertzText(namedPitches[k].hertz) + "  " + namedPitches[k].name, true, ticked);
    }
    pitches.addItem(customPitchItem,
                    named ? juce::String("Custom...")
                          : "Custom: A" + hertzText(settings.referencePitch) + "...",
                    true, !named);
    for (int semitones = 0; semitones <= TuningSettings::maximumBendRange; ++semitones)
        bends.addItem(bendItems + semitones, semitones == 0 ? juce::String("Off") : juce::String(semitones),
                      true, semitones == settings.bendRange);

    juce::PopupMenu m;
    m.addSubMenu("Temperament", temperaments);
    m.addSubMenu("Tonic", tonics);
    m.addSubMenu("Reference pitch", pitches);
    m.addSeparator();
    m.addItem(loadScaleItem, "Load .scl...");
    m.addItem(loadMappingItem, "Load .kbm...", scaleLoaded, settings.mapping.has_value());
    m.addItem(clearScaleItem, "Clear scale", scaleLoaded);
    m.addSeparator();
    m.addSubMenu("Bend range (semitones)", bends);
    return m;
}

void TuningButton::choose(int itemId)
{
    if (itemId >= temperamentItems && itemId < temperamentItems + Temperament::count)
        change([itemId](auto& s)
               { s.temperament = static_cast<Temperament::Id>(itemId - temperamentItems); });
    else if (itemId >= tonicItems && itemId < tonicItems + 12)
        change([itemId](auto& s) { s.tonic = itemId - tonicItems; });
    else if (itemId >= pitchItems && itemId < pitchItems + static_cast<int>(std::size(namedPitches)))
        change([itemId](auto& s) { s.referencePitch = namedPitches[itemId - pitchItems].hertz; });
    else if (itemId == customPitchItem)
        askForReferencePitch();
    else if (itemId == loadScaleItem || itemId == loadMappingItem)
        chooseFile(itemId == loadScaleItem);
    else if (itemId == clearScaleItem)
        change(
            [](auto& s)
            {
                s.scale.reset();
                s.mapping.reset();
            });
    else if (itemId >= bendItems && itemId <= bendItems + TuningSettings::maximumBendRange)
        change([itemId](auto& s) { s.bendRange = itemId - bendItems; });
}

void TuningButton::change(const std::function<void(TuningSettings&)>& edit)
{
    auto settings = tuning.get();
    edit(settings);
    tuning.set(settings);
    repaint();
}

juce::File TuningButton::lastFolder()
{
    const auto saved = EditorSettings::read(tuningFolderAttribute);
    return juce::File::isAbsolutePath(saved) && juce::File(saved).isDirectory()
               ? juce::File(saved)
               : juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

void TuningButton::chooseFile(bool scale)
{
    chooser =
        std::make_unique<juce::FileChooser>(scale ? "Load a Scala scale" : "Load a Scala keyboard mapping",
                                            lastFolder(), scale ? "*.scl" : "*.kbm");
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [this, scale](const juce::FileChooser& c)
                         {
                             if (const auto file = c.getResult(); file != juce::File())
                                 loadFile(file, scale);
                         });
}

void TuningButton::loadFile(const juce::File& file, bool scale)
{
    EditorSettings::write(tuningFolderAttribute, file.getParentDirectory().getFullPathName());
    auto settings = tuning.get();
    juce::String error;
    if (scale ? TuningFiles::loadScale(file, settings, error)
              : TuningFiles::loadMapping(file, settings, error))
    {
        tuning.set(settings);
        repaint();
        // The tuning applies, but the player should know which keys it leaves without a sound.
        if (const auto warning = silentKeysWarning(settings); warning.isNotEmpty() && showError)
            showError(warning);
    }
    else if (showError)
    {
        showError(error);
    }
}

std::optional<double> TuningButton::readReferencePitch(const juce::String& typed, juce::String& problem)
{
    const auto text = typed.trim();
    const auto range = hertzText(TuningSettings::lowestReferencePitch) + " to " +
                       hertzText(TuningSettings::highestReferencePitch) + " Hz";
    if (text.isEmpty() || !text.containsOnly("0123456789.") ||
        text.indexOfChar('.') != text.lastIndexOfChar('.'))
    {
        problem = "\"" + text + "\" is not a pitch: type the pitch of A in hertz, " + range + ".";
        return std::nullopt;
    }
    const double hertz = text.getDoubleValue();
    if (hertz < TuningSettings::lowestReferencePitch || hertz > TuningSettings::highestReferencePitch)
    {
        problem = "A = " + text + " Hz is out of range: the reference pitch is " + range + ".";
        return std::nullopt;
    }
    return hertz;
}

void TuningButton::askForReferencePitch()
{
    pitchWindow = std::make_unique<juce::AlertWindow>(
        "TUNE", "Pitch of A above middle C, 380 to 480 Hz:", juce::MessageBoxIconType::NoIcon, this);
    pitchWindow->addTextEditor("hertz", hertzText(tuning.get().referencePitch));
    pitchWindow->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    pitchWindow->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    pitchWindow->enterModalState(true,
                                 juce::ModalCallbackFunction::create(
                                     [safe = juce::Component::SafePointer<TuningButton>(this)](int result)
                                     {
                                         if (safe == nullptr || safe->pitchWindow == nullptr)
                                             return;
                                         const auto typed = safe->pitchWindow->getTextEditorContents("hertz");
                                         safe->pitchWindow.reset();
                                         if (result != 1)
                                             return;
                                         juce::String problem;
                                         if (const auto hertz = readReferencePitch(typed, problem))
                                             safe->change([hertz](auto& s) { s.referencePitch = *hertz; });
                                         else if (safe->showError)
                                             safe->showError(problem);
                                     }),
                                 false);
}
