#include "PluginEditor.h"

#include "BinaryData.h"
#include "editor/EditorFrameCache.h"
#include "editor/ZoomSetting.h"

#include <cmath>

namespace
{
juce::Colour withAlphaByte(juce::Colour colour, int alpha)
{
    return colour.withAlpha(static_cast<juce::uint8>(alpha));
}

const juce::Colour backgroundColour{0xFF030008};

struct KnobDescription
{
    const char* caption;
    const char* suffix;
    const char* parameterID;
};

// In knob order, ATTACK to REVERB; matches CloisterEditor::knobs() and captions().
const std::array<KnobDescription, 7> knobDescriptions{{{"ATTACK", " s", "attack"},
                                                       {"RELEASE", " s", "release"},
                                                       {"BRIGHT", "%", "brightness"},
                                                       {"VOLUME", "%", "volume"},
                                                       {"ORNAMENT", "%", "ornament"},
                                                       {"DRIFT", "%", "drift"},
                                                       {"REVERB", "%", "reverbMix"}}};

// Tiles 0 to 6 in tile order; RHODES has no icon. Each is embedded as <name>_64_png and, for zoomed
// editors, the same drawing at 128 x 128 as <name>_128_png.
const std::array<const char*, 7> tileIconNames{
    "icon_cloister_bagpipe", "icon_wooden_recorder", "icon_celtic_harp", "icon_cloister_lute",
    "icon_gothic_pipe",      "icon_cloister_brass",  "icon_hooded_monk"};

juce::Image embeddedIcon(const char* name, int side)
{
    int size = 0;
    const auto resource = juce::String(name) + "_" + juce::String(side) + "_png";
    const char* data = BinaryData::getNamedResource(resource.toRawUTF8(), size);
    return data == nullptr ? juce::Image() : juce::ImageCache::getFromMemory(data, size);
}

// From this many device pixels per logical pixel on, the tiles draw their icons from the larger images.
constexpr float largeIconScale = 1.5f;

juce::Path centredArc(float cx, float cy, float radius, float fromAngle, float toAngle)
{
    juce::Path arc;
    arc.addCentredArc(cx, cy, radius, radius, 0.0f, fromAngle, toAngle, true);
    return arc;
}

void fillScanLines(juce::Graphics& g, int width, int height)
{
    for (int y = 0; y < height; y += 3)
        g.fillRect(0, y, width, 1);
}
} // namespace

//==============================================================================
// Look and feel

juce::Font QuinceLookAndFeel::monoFont(float height, int styleFlags)
{
    const bool bold = (styleFlags & juce::Font::bold) != 0;
    return juce::Font(
        juce::FontOptions(juce::Font::getDefaultMonospacedFontName(), bold ? "Bold" : "Regular", height));
}

juce::Colour QuinceLookAndFeel::colorForInstrument(int instrumentIndex)
{
    static const std::array<juce::Colour, 8> colours{juce::Colour(0xFF00CCFF), juce::Colour(0xFFFF2090),
                                                     juce::Colour(0xFFBB44FF), juce::Colour(0xFF00FFAA),
                                                     juce::Colour(0xFFFFAA00), juce::Colour(0xFFFF6600),
                                                     juce::Colour(0xFFCC44FF), juce::Colour(0xFFFF8844)};
    if (instrumentIndex < 0 || instrumentIndex >= static_cast<int>(colours.size()))
        return juce::Colour(0xFFBB44FF);
    return colours[static_cast<size_t>(instrumentIndex)];
}

void QuinceLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPosition, float rotaryStartAngle, float rotaryEndAngle,
                                         juce::Slider&)
{
    const float boxWidth = std::max(0.0f, static_cast<float>(width) - 16.0f);
    const float boxHeight = std::max(0.0f, static_cast<float>(height) - 16.0f);
    const float radius = std::min(boxWidth, boxHeight) * 0.5f;
    const float cx = static_cast<float>(x) + 8.0f + boxWidth * 0.5f;
    const float cy = static_cast<float>(y) + 8.0f + boxHeight * 0.5f;

    const std::array<std::pair<float, int>, 4> haloRings{
        {{8.0f, 0x14}, {6.0f, 0x0F}, {4.0f, 0x0A}, {2.0f, 0x05}}};
    for (const auto& [spread, alpha] : haloRings)
    {
        const float ringRadius = radius + spread;
        g.setColour(withAlphaByte(accent, alpha));
        g.drawEllipse(cx - ringRadius, cy - ringRadius, 2.0f * ringRadius, 2.0f * ringRadius, 2.0f);
    }

    g.setColour(backgroundColour);
    g.fillEllipse(cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);

    const auto stroke = [](float strokeWidth) {
        return juce::PathStrokeType(strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    };

    g.setColour(withAlphaByte(accent, 0x14));
    g.strokePath(centredArc(cx, cy, radius, rotaryStartAngle, rotaryEndAngle), stroke(2.5f));

    const float valueAngle = rotaryStartAngle + sliderPosition * (rotaryEndAngle - rotaryStartAngle);
    const auto valueArc = centredArc(cx, cy, radius, rotaryStartAngle, valueAngle);
    const std::array<std::pair<juce::Colour, float>, 4> valueStrokes{{{withAlphaByte(accent, 0x0A), 14.0f},
                                                                      {withAlphaByte(accent, 0x1F), 6.0f},
                                                                      {accent, 2.5f},
                                                                      {juce::Colour(0x33EEDDFF), 0.8f}}};
    for (const auto& [colour, strokeWidth] : valueStrokes)
    {
        g.setColour(colour);
        g.strokePath(valueArc, stroke(strokeWidth));
    }

    const float pointerX = cx + 0.7f * radius * std::sin(valueAngle);
    const float pointerY = cy - 0.7f * radius * std::cos(valueAngle);
    g.setColour(withAlphaByte(accent, 0x26));
    g.drawLine(cx, cy, pointerX, pointerY, 5.0f);
    g.setColour(accent.brighter(0.5f));
    g.drawLine(cx, cy, pointerX, pointerY, 2.0f);

    g.setColour(accent);
    g.fillEllipse(cx - 3.0f, cy - 3.0f, 6.0f, 6.0f);
}

void QuinceLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const bool on = button.getToggleState();
    const auto box = button.getLocalBounds().toFloat().reduced(2.0f);
    constexpr float cornerSize = 4.0f;

    g.setColour(on ? withAlphaByte(accent, 0x1F) : juce::Colour(0xFF08000F));
    g.fillRoundedRectangle(box, cornerSize);

    if (on)
    {
        g.setColour(withAlphaByte(accent, 0x0F));
        g.drawRoundedRectangle(box, cornerSize, 6.0f);
    }
    g.setColour(on ? accent : withAlphaByte(accent, 0x4C));
    g.drawRoundedRectangle(box, cornerSize, 1.5f);

    g.setFont(monoFont(10.0f, juce::Font::bold));
    g.setColour(on ? accent : withAlphaByte(accent, 0x80));
    g.drawText(button.getButtonText() + (on ? "://ON" : "://OFF"), box, juce::Justification::centred, true);
}

//==============================================================================
// Instrument tile

InstrumentButton::InstrumentButton(const juce::String& label, int instrumentIndex)
    : index(instrumentIndex), name(label)
{
}

void InstrumentButton::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void InstrumentButton::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void InstrumentButton::mouseDown(const juce::MouseEvent&)
{
    if (onClick)
        onClick(index);
}

void InstrumentButton::paint(juce::Graphics& g)
{
    const float w = std::max(0.0f, static_cast<float>(getWidth()) - 4.0f);
    const float h = std::max(0.0f, static_cast<float>(getHeight()) - 4.0f);
    const juce::Rectangle<float> frame{2.0f, 2.0f, w, h};
    const auto c = QuinceLookAndFeel::colorForInstrument(index);
    constexpr float cornerSize = 6.0f;

    if (selected)
    {
        g.setColour(withAlphaByte(c, 0x1A));
        g.fillRoundedRectangle(frame, cornerSize);
        g.setColour(withAlphaByte(c, 0x0F));
        g.drawRoundedRectangle(frame, cornerSize, 6.0f);
        g.setColour(withAlphaByte(c, 0x33));
        g.drawRoundedRectangle(frame, cornerSize, 2.0f);
        g.setColour(c);
        g.drawRoundedRectangle(frame, cornerSize, 1.0f);
    }
    else if (hovered)
    {
        g.setColour(withAlphaByte(c, 0x0A));
        g.fillRoundedRectangle(frame, cornerSize);
        g.setColour(withAlphaByte(c, 0x26));
        g.drawRoundedRectangle(frame, cornerSize, 1.0f);
    }
    else
    {
        g.setColour(withAlphaByte(c, 0x0F));
        g.drawRoundedRectangle(frame, cornerSize, 0.5f);
    }

    if (icon.isValid())
    {
        const float iconAreaWidth = std::max(0.0f, w - 12.0f);
        const float iconAreaHeight = std::min(std::max(0.0f, h - 12.0f), 0.55f * h);
        const float icx = 8.0f + iconAreaWidth / 2.0f;
        const float icy = 8.0f + iconAreaHeight / 2.0f;
        const float r = 0.35f * std::min(iconAreaWidth, iconAreaHeight);
        const float side = 2.2f * r;
        const float left = icx - side / 2.0f;
        const float top = icy - side / 2.0f;

        if (selected)
        {
            g.setColour(withAlphaByte(c, 0x26));
            g.fillEllipse(icx - 1.5f * r, icy - 1.5f * r, 3.0f * r, 3.0f * r);
            g.setColour(withAlphaByte(c, 0x14));
            g.fillEllipse(icx - 1.8f * r, icy - 1.8f * r, 3.6f * r, 3.6f * r);
        }
        const bool zoomedIn = g.getInternalContext().getPhysicalPixelScaleFactor() >= largeIconScale;
        const auto& picture = zoomedIn && largeIcon.isValid() ? largeIcon : icon;
        // Images are drawn at the context's opacity, which the disc colours above would otherwise set.
        g.setOpacity(selected ? 1.0f : (hovered ? 0.6f : 0.3f));
        g.drawImage(picture, static_cast<int>(left), static_cast<int>(top), static_cast<int>(side),
                    static_cast<int>(side), 0, 0, picture.getWidth(), picture.getHeight());
        g.setOpacity(1.0f);
        if (selected)
        {
            // Filled as a path: its partly covered edge pixels then come out the same however a repaint
            // clips the tile, which the renderer's own fractional-rectangle fill does not guarantee.
            juce::Path tint;
            tint.addRectangle(left, top, side, side);
            g.setColour(withAlphaByte(c, 0x4C));
            g.fillPath(tint);
        }
    }

    g.setFont(QuinceLookAndFeel::monoFont(selected ? 10.0f : 9.0f, juce::Font::bold));
    const float labelHeight = std::min(0.28f * h, std::max(0.0f, h - 8.0f));
    const juce::Rectangle<float> labelArea{6.0f, 6.0f + std::max(0.0f, h - 8.0f) - labelHeight,
                                           std::max(0.0f, w - 8.0f), labelHeight};
    if (selected)
    {
        g.setColour(withAlphaByte(c, 0x4C));
        g.drawText(name, labelArea.translated(0.0f, 1.0f), juce::Justification::centred, true);
        g.setColour(c);
    }
    else
    {
        g.setColour(withAlphaByte(c, hovered ? 0x99 : 0x4C));
    }
    g.drawText(name, labelArea, juce::Justification::centred, true);

    g.setColour(juce::Colour(0x0F000000));
    fillScanLines(g, getWidth(), getHeight());
}

//==============================================================================
// CRT overlay

CRTOverlay::CRTOverlay()
{
    setInterceptsMouseClicks(false, false);
    startTimer(33);
}

void CRTOverlay::timerCallback()
{
    // Only the band moves: everything else drawn here or beneath is the same from frame to frame, so the
    // rows the band leaves and the rows it enters are all that change on the screen.
    const auto leftBehind = bandArea().getSmallestIntegerContainer();
    advanceSweep();

    // Unseen, nothing is drawn; whatever paints the editor next finds the band where it is by then.
    if (!couldBeSeen())
        return;
    const juce::ScopedValueSetter<bool> moving(movingBand, true);
    repaint(leftBehind);
    repaint(bandArea().getSmallestIntegerContainer());
}

void CRTOverlay::advanceSweep()
{
    sweepPosition += 2.0f;
    if (sweepPosition > static_cast<float>(getHeight()) + 160.0f)
        sweepPosition = -40.0f;
}

std::vector<juce::uint8> CRTOverlay::bandAlphas(float scale) const
{
    const int rows = std::max(1, static_cast<int>(std::ceil(static_cast<float>(getHeight()) * scale)));
    juce::Image strip(juce::Image::ARGB, 1, rows, true, juce::SoftwareImageType());
    {
        juce::Graphics g(strip);
        g.addTransform(juce::AffineTransform::scale(scale));
        paintBand(g);
    }
    // Over transparent black, the blend leaves exactly the band's own premultiplied colour.
    const juce::Image::BitmapData pixels(strip, juce::Image::BitmapData::readOnly);
    std::vector<juce::uint8> alphas(static_cast<size_t>(rows));
    for (int y = 0; y < rows; ++y)
        alphas[static_cast<size_t>(y)] = pixels.getPixelColour(0, y).getAlpha();
    return alphas;
}

bool CRTOverlay::couldBeSeen() const
{
    for (const juce::Component* component = this; component != nullptr;
         component = component->getParentComponent())
        if (!component->isVisible())
            return false;
    const auto* peer = getPeer();
    return peer == nullptr || !peer->isMinimised();
}

void CRTOverlay::paintBand(juce::Graphics& g) const
{
    const auto band = bandArea();
    juce::ColourGradient sweep(juce::Colour(0x00FFFFFF), 0.0f, band.getY(), juce::Colour(0x00FFFFFF), 0.0f,
                               band.getBottom(), false);
    sweep.addColour(0.5, juce::Colours::white.withAlpha(static_cast<juce::uint8>(bandPeakAlpha)));
    g.setGradientFill(sweep);
    g.fillRect(band);
}

juce::Rectangle<float> CRTOverlay::bandArea() const
{
    // The band is brightest on row p + 40; the remainder keeps the sign of the sweep position.
    const float h = static_cast<float>(getHeight());
    const float p = std::fmod(sweepPosition, h + 120.0f) - 40.0f;
    return {0.0f, p - 20.0f, static_cast<float>(getWidth()), 120.0f};
}

void CRTOverlay::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());

    g.setColour(juce::Colour(0x1F000000));
    fillScanLines(g, getWidth(), getHeight());

    if (uniformBandAlpha.has_value())
    {
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(*uniformBandAlpha)));
        g.fillRect(getLocalBounds());
    }
    else
    {
        paintBand(g);
    }

    juce::ColourGradient vignette(juce::Colour(0x00000000), w / 2.0f, h / 2.0f, juce::Colour(0x80000000),
                                  0.0f, 0.0f, true);
    vignette.addColour(0.65, juce::Colour(0x00000000));
    // The vignette leaves the middle within 0.65 of the half-diagonal untouched. Rectangles inside 0.6 of
    // it, less a pixel for the gradient's rounding, are skipped: that spares most of the work and no pixel.
    const juce::Graphics::ScopedSaveState keepClip(g);
    const float clearRadius = std::max(0.0f, 0.6f * std::hypot(w, h) / 2.0f - 1.0f);
    for (const float angle : {0.2f, 0.6f, 1.0f, 1.4f})
    {
        const float halfWidth = clearRadius * std::cos(angle);
        const float halfHeight = clearRadius * std::sin(angle);
        g.excludeClipRegion(juce::Rectangle<float>(w / 2.0f - halfWidth, h / 2.0f - halfHeight,
                                                   2.0f * halfWidth, 2.0f * halfHeight)
                                .getLargestIntegerWithin());
    }
    g.setGradientFill(vignette);
    g.fillRect(juce::Rectangle<float>(0.0f, 0.0f, w, h));
}

//==============================================================================
// Editor

CloisterEditor::CloisterEditor(CloisterProcessor& p)
    : AudioProcessorEditor(p), processor(p), zoomPercent(ZoomSetting::load())
{
    setLookAndFeel(&lookAndFeel);
    setSize(720, 540);
    processor.setKeyboardState(&keyboardState);

    keyboard.setMidiChannel(1);
    keyboard.setOctaveForMiddleC(4);
    keyboard.setColour(juce::MidiKeyboardComponent::whiteNoteColourId, juce::Colour(0xFF100818));
    keyboard.setColour(juce::MidiKeyboardComponent::blackNoteColourId, juce::Colour(0xFF030008));
    keyboard.setColour(juce::MidiKeyboardComponent::keySeparatorLineColourId, juce::Colour(0xFF221133));
    keyboard.setColour(juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, juce::Colour(0x26BB44FF));
    keyboard.setColour(juce::MidiKeyboardComponent::keyDownOverlayColourId, juce::Colour(0x4CBB44FF));
    keyboard.setKeyWidth(18.0f);
    keyboard.setAvailableRange(36, 96);
    addChildComponent(keyboard);

    keysButton.setButtonText("KEYS");
    keysButton.onClick = [this] { showOrHideKeyboard(); };
    addAndMakeVisible(keysButton);

    for (size_t i = 0; i < tileIconNames.size(); ++i)
    {
        instrumentIcons[i] = embeddedIcon(tileIconNames[i], 64);
        largeInstrumentIcons[i] = embeddedIcon(tileIconNames[i], 128);
    }

    // The parameter's own choices, BAGPIPES to RHODES, with item id = instrument index + 1.
    const auto instrumentChoices = processor.parameters.getParameter("instrument")->getAllValueStrings();
    for (int i = 0; i < instrumentChoices.size(); ++i)
        instrumentBox.addItem(instrumentChoices[i], i + 1);
    addChildComponent(instrumentBox);

    for (size_t i = 0; i < instrumentButtons.size(); ++i)
    {
        auto& tile = instrumentButtons[i];
        tile.icon = instrumentIcons[i];
        tile.largeIcon = largeInstrumentIcons[i];
        addAndMakeVisible(tile);
        tile.onClick = [this](int index) { selectInstrument(index); };
    }

    for (size_t k = 0; k < knobDescriptions.size(); ++k)
        setupSlider(*knobs()[k], *captions()[k], knobDescriptions[k].caption, knobDescriptions[k].suffix);

    droneButton.setButtonText("DRONE");
    addAndMakeVisible(droneButton);
    focusButton.setButtonText("FOCUS");
    addAndMakeVisible(focusButton);

    auto& tree = processor.parameters;
    instrumentAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        tree, "instrument", instrumentBox);
    for (size_t k = 0; k < knobDescriptions.size(); ++k)
        knobAttachments[k] =
            std::make_unique<SliderAttachment>(tree, knobDescriptions[k].parameterID, *knobs()[k]);
    droneAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(tree, "droneOn", droneButton);
    focusAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        tree, "focusMode", focusButton);

    addAndMakeVisible(crtOverlay);
    crtOverlay.setInterceptsMouseClicks(false, false);

    // Everything interactive goes above the overlay; the captions and the background stay beneath it.
    for (auto& tile : instrumentButtons)
        tile.toFront(false);
    droneButton.toFront(false);
    for (auto* knob : knobs())
        knob->toFront(false);
    keyboard.toFront(false);
    keysButton.toFront(false);
    focusButton.toFront(false);
    addAndMakeVisible(tuningButton);

    selectedInstrument = static_cast<int>(processor.parameters.getRawParameterValue("instrument")->load());
    selectInstrument(selectedInstrument);
    setCachedComponentImage(new EditorFrameCache(*this, crtOverlay));
    applyScale();
    startTimer(100);
}

CloisterEditor::~CloisterEditor()
{
    processor.setKeyboardState(nullptr);
    setLookAndFeel(nullptr);
}

std::array<juce::Slider*, 7> CloisterEditor::knobs()
{
    return {&attackSlider,   &releaseSlider, &brightnessSlider, &volumeSlider,
            &ornamentSlider, &driftSlider,   &reverbSlider};
}

std::array<juce::Label*, 7> CloisterEditor::captions()
{
    return {&attackLabel,   &releaseLabel, &brightnessLabel, &volumeLabel,
            &ornamentLabel, &driftLabel,   &reverbLabel};
}

void CloisterEditor::setupSlider(juce::Slider& slider, juce::Label& caption, const juce::String& captionText,
                                 const juce::String& suffix)
{
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 70, 18);
    slider.setColour(juce::Slider::textBoxTextColourId, juce::Colour(0xFFBB44FF));
    slider.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    slider.setTextValueSuffix(suffix);
    addAndMakeVisible(slider);

    caption.setText(captionText, juce::dontSendNotification);
    caption.setFont(QuinceLookAndFeel::monoFont(11.0f, juce::Font::bold));
    caption.setColour(juce::Label::textColourId, juce::Colour(0xFF00FFEE));
    caption.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(caption);
}

void CloisterEditor::showOrHideKeyboard()
{
    showKeyboard = keysButton.getToggleState();
    keyboard.setVisible(showKeyboard);
    setSize(720, showKeyboard ? 540 : 480);
    resized();
}

void CloisterEditor::setScaleFactor(float newHostScale)
{
    hostScale = newHostScale;
    applyScale();
}

void CloisterEditor::setZoom(int percent)
{
    if (!ZoomSetting::isChoice(percent))
        return;
    zoomPercent = percent;
    ZoomSetting::save(percent);
    applyScale();
}

void CloisterEditor::applyScale()
{
    // The layout stays in logical pixels; the transform scales the graphics context everything draws into.
    AudioProcessorEditor::setScaleFactor(hostScale * static_cast<float>(zoomPercent) / 100.0f);
}

juce::PopupMenu CloisterEditor::createZoomMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader("ZOOM");
    for (const int percent : ZoomSetting::choices)
        menu.addItem(percent, juce::String(percent) + " %", true, percent == zoomPercent);
    return menu;
}

void CloisterEditor::mouseDown(const juce::MouseEvent& event)
{
    if (!event.mods.isPopupMenu())
        return;
    createZoomMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this).withMousePosition(),
                                   [editor = juce::Component::SafePointer<CloisterEditor>(this)](int chosen)
                                   {
                                       if (editor != nullptr && chosen != 0)
                                           editor->setZoom(chosen);
                                   });
}

void CloisterEditor::resized()
{
    const int width = getWidth();
    auto area = getLocalBounds();

    if (showKeyboard)
        keyboard.setBounds(area.removeFromBottom(60));

    const int footerBottom = area.getBottom();
    keysButton.setBounds(width - 60, footerBottom - 18, 50, 16);
    focusButton.setBounds(width - 124, footerBottom - 18, 58, 16);
    tuningButton.setBounds(width - 236, 20, 226, 18);

    area.removeFromTop(58);
    area.removeFromBottom(22);
    area = area.reduced(16, 6);

    auto tileRow = area.removeFromTop(90);
    const int tileWidth = tileRow.getWidth() / 8;
    for (size_t i = 0; i < instrumentButtons.size(); ++i)
    {
        const bool last = i + 1 == instrumentButtons.size();
        instrumentButtons[i].setBounds((last ? tileRow : tileRow.removeFromLeft(tileWidth)).reduced(2));
    }

    area.removeFromTop(16);

    if (droneButton.isVisible())
    {
        droneButton.setBounds(area.removeFromTop(30).removeFromLeft(150));
        area.removeFromTop(8);
    }

    const int columnWidth = area.getWidth() / 7;
    auto captionRow = area.removeFromTop(16);
    const auto knobList = knobs();
    const auto captionList = captions();
    for (size_t k = 0; k < knobList.size(); ++k)
    {
        const bool last = k + 1 == knobList.size();
        captionList[k]->setBounds(last ? captionRow : captionRow.removeFromLeft(columnWidth));
        knobList[k]->setBounds(last ? area : area.removeFromLeft(columnWidth));
    }

    crtOverlay.setBounds(getLocalBounds());
}

void CloisterEditor::paint(juce::Graphics& g)
{
    const auto accent = QuinceLookAndFeel::colorForInstrument(selectedInstrument);
    const int width = getWidth();
    const int height = getHeight();
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);

    g.fillAll(backgroundColour);

    g.setColour(juce::Colour(0xFF0A0515));
    for (int y = 0; y < height; y += 16)
        g.fillRect(0, y, width, 1);
    for (int x = 0; x < width; x += 16)
        g.fillRect(x, 0, 1, height);

    g.setColour(juce::Colour(0xEE000005));
    g.fillRect(0, 0, width, 52);
    g.setColour(withAlphaByte(accent, 0x0F));
    g.fillRect(0, 49, width, 6);
    g.setColour(withAlphaByte(accent, 0x99));
    g.drawHorizontalLine(52, 0.0f, w);

    const juce::String title{"QUINCE://CLOISTER"};
    g.setFont(QuinceLookAndFeel::monoFont(24.0f, juce::Font::bold));
    g.setColour(withAlphaByte(accent, 0x08));
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy)
            g.drawText(
                title,
                juce::Rectangle<float>(static_cast<float>(dx), 10.0f + static_cast<float>(dy), w, 34.0f),
                juce::Justification::centred, true);
    const juce::Rectangle<float> titleArea{0.0f, 10.0f, w, 34.0f};
    g.setColour(accent);
    g.drawText(title, titleArea, juce::Justification::centred, true);
    g.setColour(juce::Colour(0x26EEDDFF));
    g.drawText(title, titleArea, juce::Justification::centred, true);

    const auto smallFont = QuinceLookAndFeel::monoFont(9.0f, juce::Font::plain);
    g.setFont(smallFont);
    g.setColour(withAlphaByte(accent, 0x66));
    g.drawText("MULTI-INSTRUMENT SAMPLER", juce::Rectangle<float>(10.0f, 4.0f, 250.0f, 12.0f),
               juce::Justification::centredLeft, true);
    g.drawText("v1.0.0", juce::Rectangle<float>(w - 60.0f, 4.0f, 50.0f, 12.0f),
               juce::Justification::centredRight, true);

    g.setColour(withAlphaByte(accent, 0x0A));
    g.fillRect(juce::Rectangle<float>(20.0f, 158.0f, std::max(0.0f, w - 40.0f), 3.0f));
    if (width > 40)
    {
        g.setColour(withAlphaByte(accent, 0x26));
        g.drawHorizontalLine(159, 20.0f, w - 20.0f);
    }

    g.setColour(withAlphaByte(accent, 0x66));
    g.drawText("// CONTROLS", juce::Rectangle<float>(24.0f, 148.0f, 120.0f, 10.0f),
               juce::Justification::centredLeft, true);
    g.drawText(selectedInstrument == CloisterProcessor::rhodes ? "MOD WHEEL = TREMOLO" : "MOD WHEEL = TRILL",
               juce::Rectangle<float>(w - 180.0f, 148.0f, 160.0f, 10.0f), juce::Justification::centredRight,
               true);

    g.setColour(withAlphaByte(accent, 0x66));
    g.drawRect(juce::Rectangle<float>(0.0f, 0.0f, w, h), 1.0f);

    constexpr float bracket = 16.0f;
    g.setColour(withAlphaByte(accent, 0x80));
    for (const auto& line :
         {juce::Line<float>(0.0f, 0.0f, bracket, 0.0f), juce::Line<float>(0.0f, 0.0f, 0.0f, bracket),
          juce::Line<float>(w - bracket, 0.0f, w, 0.0f), juce::Line<float>(w, 0.0f, w, bracket),
          juce::Line<float>(0.0f, h, bracket, h), juce::Line<float>(0.0f, h - bracket, 0.0f, h),
          juce::Line<float>(w - bracket, h, w, h), juce::Line<float>(w, h - bracket, w, h)})
        g.drawLine(line, 2.0f);

    g.setColour(withAlphaByte(accent, 0x40));
    g.drawText("SAMPLES: FLUIDR3 GM SOUNDFONT // MIT LICENSE",
               juce::Rectangle<float>(10.0f, h - 18.0f, w - 20.0f, 14.0f), juce::Justification::centred,
               true);
}

void CloisterEditor::selectInstrument(int index)
{
    selectedInstrument = index;
    instrumentBox.setSelectedId(index + 1, juce::sendNotificationAsync);

    for (auto& tile : instrumentButtons)
        tile.selected = tile.index == index;

    const bool droneAvailable = index == CloisterProcessor::bagpipes;
    droneButton.setVisible(droneAvailable);
    droneButton.setEnabled(droneAvailable);

    lookAndFeel.accent = QuinceLookAndFeel::colorForInstrument(selectedInstrument);
    for (auto* caption : captions())
        caption->setColour(juce::Label::textColourId, lookAndFeel.accent);
    for (auto* knob : knobs())
    {
        knob->setColour(juce::Slider::textBoxTextColourId, lookAndFeel.accent);
        knob->repaint();
    }
    for (auto& tile : instrumentButtons)
        tile.repaint();

    resized();
    repaint();
}

void CloisterEditor::timerCallback()
{
    const int instrument = static_cast<int>(processor.parameters.getRawParameterValue("instrument")->load());
    if (instrument != selectedInstrument)
        selectInstrument(instrument);

    processor.editorEngaged.store(hasKeyboardFocus(true) || isMouseOver(true), std::memory_order_release);
}
