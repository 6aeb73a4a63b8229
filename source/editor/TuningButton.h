#pragma once

#include "editor/HeaderButton.h"
#include "tuning/TuningControl.h"

#include <memory>
#include <optional>

// The header's "TUNE://..." control: shows the tuning in force, and opens a menu of temperaments,
// tonics, reference pitches, Scala files and bend ranges when clicked.
class TuningButton : public HeaderButton
{
public:
    explicit TuningButton(TuningControl&);
    ~TuningButton() override = default;

    // What is in force: "TUNE://WERCKMEISTER III · A415", "TUNE://19-EDO.SCL · A440", or with a
    // keyboard mapping, which brings its own reference pitch, "TUNE://19-EDO.SCL + WIDE.KBM". The
    // tooltip carries it whole where the control cuts it.
    juce::String text() const override;

    // The menu as the click opens it, and what choosing one of its items does.
    juce::PopupMenu menu() const override;
    void choose(int itemId) override;

    // Loads a scale (or a mapping) from `file` as the file chooser does once one is chosen, and keeps its
    // folder as where the next chooser opens; a file that cannot be loaded is reported.
    void loadFile(const juce::File& file, bool scale);
    // The folder tuning files were last loaded from, kept across sessions; the home folder before any.
    static juce::File lastFolder();

    // The pitch typed for A, or why it cannot be used: not a number, or outside 380 to 480 Hz.
    static std::optional<double> readReferencePitch(const juce::String& typed, juce::String& problem);

    // Where a file that cannot be loaded or a pitch out of range is reported; a message box unless
    // replaced.
    std::function<void(const juce::String&)> showError;

private:
    int revision() const override { return tuning.revision(); }
    void change(const std::function<void(TuningSettings&)>& edit);
    void chooseFile(bool scale);
    void askForReferencePitch();

    TuningControl& tuning;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<juce::AlertWindow> pitchWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TuningButton)
};
