#pragma once

#include "PluginProcessor.h"
#include "TuningButton.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The retro terminal look: glowing knobs and "NAME://ON" toggles in the accent colour.
class QuinceLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ~QuinceLookAndFeel() override = default;

    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPosition,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // The platform's monospaced face; only the bold bit of the style flags is looked at.
    static juce::Font monoFont(float height, int styleFlags);
    static juce::Colour colorForInstrument(int instrumentIndex);

    juce::Colour accent{0xFFBB44FF};
};

// One instrument tile: icon, name and scan lines, lit in the instrument's own colour.
class InstrumentButton : public juce::Component
{
public:
    InstrumentButton(const juce::String& label, int instrumentIndex);
    ~InstrumentButton() override = default;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;

    bool selected = false;
    int index;
    juce::String name;
    juce::Image icon;
    juce::Image largeIcon; // drawn instead of icon where a pixel is at most two-thirds of a logical one
    std::function<void(int)> onClick;
    bool hovered = false;
};

// Scan lines, a slowly sweeping bright band and a vignette, over the whole editor.
class CRTOverlay : public juce::Component, private juce::Timer
{
public:
    CRTOverlay();
    ~CRTOverlay() override = default;

    void paint(juce::Graphics&) override;
    void timerCallback() override;

    // The band alone, as paint draws it.
    void paintBand(juce::Graphics&) const;
    // The alpha of the band's white on each device pixel row at `scale` device pixels per logical pixel:
    // the band blends that one colour over the whole row.
    std::vector<juce::uint8> bandAlphas(float scale) const;
    // True while the band's own repaints are being asked for, which change nothing beneath it.
    bool isMovingBand() const { return movingBand; }

    // The band's colour is white at most at this alpha.
    static constexpr int bandPeakAlpha = 0x06;
    // While set, the band is drawn as white at this alpha over the whole overlay instead of in its place.
    std::optional<int> uniformBandAlpha;

private:
    // The 120 rows the bright band fills at the current sweep position.
    juce::Rectangle<float> bandArea() const;
    // Neither this overlay nor any component it lies in is hidden, and its window is not minimised.
    bool couldBeSeen() const;
    void advanceSweep();

    float sweepPosition = 0.0f;
    bool movingBand = false;
};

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
    // The menu a right click on the background opens: every zoom, the current one ticked; an item's id
    // is its zoom in percent.
    juce::PopupMenu createZoomMenu() const;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    void setupSlider(juce::Slider&, juce::Label&, const juce::String& caption, const juce::String& suffix);
    void showOrHideKeyboard();
    void applyScale();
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
    juce::ToggleButton focusButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> focusAttachment;

    CRTOverlay crtOverlay;
    juce::MidiKeyboardState keyboardState;
    juce::MidiKeyboardComponent keyboard{keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard};
    juce::ToggleButton keysButton;
    bool showKeyboard = false;

    int zoomPercent;
    float hostScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CloisterEditor)
};
