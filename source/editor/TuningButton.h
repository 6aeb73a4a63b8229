#pragma once

#include "tuning/TuningControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The header's "TUNE://..." control: shows the tuning in force, and opens a menu of temperaments,
// tonics, reference pitches, Scala files and bend ranges when clicked.
class TuningButton : public juce::Component, private juce::Timer
{
public:
    explicit TuningButton(TuningControl&);
    ~TuningButton() override = default;

    void paint(juce::Graphics&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;

    // "TUNE://WERCKMEISTER III · A415", "TUNE://19-EDO.SCL".
    juce::String text() const;

    // The menu as the click opens it, and what choosing one of its items does.
    juce::PopupMenu menu() const;
    void choose(int itemId);

    // Where a scale or mapping that cannot be loaded is reported; a message box unless replaced.
    std::function<void(const juce::String&)> showError;

private:
    void timerCallback() override;
    void change(const std::function<void(TuningSettings&)>& edit);
    void loadFile(bool scale);
    void askForReferencePitch();

    TuningControl& tuning;
    int shownRevision;
    bool hovered = false;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<juce::AlertWindow> pitchWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TuningButton)
};
