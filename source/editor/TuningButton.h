#pragma once

#include "tuning/TuningControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

// The header's "TUNE://..." control: shows the tuning in force, and opens a menu of temperaments,
// tonics, reference pitches, Scala files and bend ranges when clicked.
class TuningButton : public juce::Component, public juce::TooltipClient, private juce::Timer
{
public:
    explicit TuningButton(TuningControl&);
    ~TuningButton() override = default;

    void paint(juce::Graphics&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;

    // What is in force: "TUNE://WERCKMEISTER III · A415", "TUNE://19-EDO.SCL · A440", or with a
    // keyboard mapping, which brings its own reference pitch, "TUNE://19-EDO.SCL + WIDE.KBM". The
    // tooltip carries it whole where the control cuts it.
    juce::String text() const;
    juce::String getTooltip() override { return text(); }

    // The menu as the click opens it, and what choosing one of its items does.
    juce::PopupMenu menu() const;
    void choose(int itemId);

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
    void timerCallback() override;
    void change(const std::function<void(TuningSettings&)>& edit);
    void chooseFile(bool scale);
    void askForReferencePitch();

    TuningControl& tuning;
    int shownRevision;
    bool hovered = false;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<juce::AlertWindow> pitchWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TuningButton)
};
