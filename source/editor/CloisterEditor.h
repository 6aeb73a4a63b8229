#pragma once

#include "PluginProcessor.h"
#include "editor/CRTOverlay.h"
#include "editor/ControllerButton.h"
#include "editor/InstrumentButton.h"
#include "editor/QuinceLookAndFeel.h"
#include "editor/TuningButton.h"

#include <array>
#include <memory>
#include <optional>

// The plug-in's window.
class CloisterEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit CloisterEditor(CloisterProcessor&);
    ~CloisterEditor() override;

    void paint(juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void mouseDown(const juce::MouseEvent&) override;
    // A host's own content scale; it multiplies with the zoom.
    void setScaleFactor(float hostScale) override;

    void selectInstrument(int index);

    // Zoom in percent of the logical size, one of ZoomSetting::choices. Setting it keeps it for the
    // editors this user opens from now on.
    int getZoom() const { return zoomPercent; }
    void setZoom(int percent);
    // The zoom in force: the setting, or the largest choice below it at which the window fits the
    // usable area of the editor's screen. The setting is kept for a larger screen.
    int getShownZoom() const;
    // The menu a right click on the background opens: every zoom that fits the screen, the one in force
    // ticked; an item's id is its zoom in percent.
    juce::PopupMenu createZoomMenu() const;
    // Judges the zooms that fit against `area` instead of the usable area of the editor's display.
    void setUsableScreenArea(juce::Rectangle<int> area);

    // The size the editor takes at most, with the keyboard shown.
    static constexpr int fullWidth = 720, fullHeight = 540;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    void setupSlider(juce::Slider&, juce::Label&, const juce::String& caption, const juce::String& suffix);
    void showOrHideKeyboard();
    void applyScale();
    void parentHierarchyChanged() override;
    // The usable area of the display the editor is on, or of the main one before it is on any; none
    // where there is no display.
    std::optional<juce::Rectangle<int>> usableScreenArea() const;
    // The seven knobs and their captions in knob order, ATTACK to REVERB.
    std::array<juce::Slider*, 7> knobs();
    std::array<juce::Label*, 7> captions();

    CloisterProcessor& processor;
    QuinceLookAndFeel lookAndFeel;
    std::array<InstrumentButton, 8> instrumentButtons{{{"BAGPIPE", 0},
                                                       {"RECORDER", 1},
                                                       {"HARP", 2},
                                                       {"GUITAR", 3},
                                                       {"ORGAN", 4},
                                                       {"HORN", 5},
                                                       {"CHANT", 6},
                                                       {"RHODES", 7}}};
    std::array<juce::Image, 8> instrumentIcons;
    std::array<juce::Image, 8> largeInstrumentIcons;
    int selectedInstrument = 0;

    juce::Slider attackSlider, releaseSlider, brightnessSlider, volumeSlider, ornamentSlider, driftSlider,
        reverbSlider;
    juce::Label attackLabel, releaseLabel, brightnessLabel, volumeLabel, ornamentLabel, driftLabel,
        reverbLabel;
    juce::ToggleButton droneButton;

    juce::ComboBox instrumentBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> instrumentAttachment;
    std::array<std::unique_ptr<SliderAttachment>, 7> knobAttachments; // in knob order, ATTACK to REVERB
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> droneAttachment;

    TuningButton tuningButton{processor.tuning};
    ControllerButton controllerButton{processor.controllers};
    juce::ToggleButton focusButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> focusAttachment;

    CRTOverlay crtOverlay;
    juce::MidiKeyboardState keyboardState;
    juce::MidiKeyboardComponent keyboard{keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard};
    juce::ToggleButton keysButton;
    bool showKeyboard = false;

    int zoomPercent;
    float hostScale = 1.0f;
    std::optional<juce::Rectangle<int>> usableAreaOverride;
    juce::SharedResourcePointer<juce::TooltipWindow> tooltipWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CloisterEditor)
};
