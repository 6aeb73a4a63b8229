/*
 * Builds and runs the plug-in's editor: eight instrument tiles, seven rotary knobs with captions,
 * drone and focus toggles, tuning and MIDI header buttons and an optional on-screen keyboard, all
 * under an overlay of scan lines and a sweeping band. Tiles, knobs and toggles reach the
 * processor's parameter tree through JUCE attachments. The tiles go by way of a hidden combo box,
 * while a 100 ms timer pulls the instrument parameter back in when it changes elsewhere. The
 * selected instrument sets the accent colour everything paints with and decides whether the drone
 * row takes space in the layout. Zoom multiplies the host's scale and is capped by the screen, and
 * all painting goes through an EditorFrameCache installed on the editor.
 */
#include "editor/CloisterEditor.h"

#include "BinaryData.h"
#include "editor/EditorFrameCache.h"
#include "editor/StandaloneStateFile.h"
#include "editor/ZoomSetting.h"

namespace
{
constexpr auto withAlphaByte = &QuinceLookAndFeel::withAlphaByte;

const juce::Colour& backgroundColour = QuinceLookAndFeel::backgroundColour;

// One knob's caption text, the suffix its value box shows after the number, and the ID of the
// parameter its slider attaches to.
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

// In tile order, BAGPIPE to RHODES. Each is embedded as <name>_64_png and, for zoomed editors, the same
// drawing at 128 x 128 as <name>_128_png.
const std::array<const char*, 8> tileIconNames{
    "icon_cloister_bagpipe", "icon_wooden_recorder", "icon_celtic_harp", "icon_cloister_lute",
    "icon_gothic_pipe",      "icon_cloister_brass",  "icon_hooded_monk", "icon_electric_piano"};

// Looks up the embedded PNG named <name>_<side>_png, e.g. icon_celtic_harp at 64 gives
// icon_celtic_harp_64_png; a name with no such resource yields a null Image rather than failing,
// and found images come through JUCE's ImageCache.
juce::Image embeddedIcon(const char* name, int side)
{
    int size = 0;
    const auto resource = juce::String(name) + "_" + juce::String(side) + "_png";
    const char* data = BinaryData::getNamedResource(resource.toRawUTF8(), size);
    return data == nullptr ? juce::Image() : juce::ImageCache::getFromMemory(data, size);
}
} // namespace

CloisterEditor::CloisterEditor(CloisterProcessor& p)
    : AudioProcessorEditor(p), processor(p), zoomPercent(ZoomSetting::load())
{
    // Set before any child is added, so children that take their look and feel from this parent
    // draw with it.
    setLookAndFeel(&lookAndFeel);
    setSize(fullWidth, fullHeight);
    StandaloneStateFile::proposeForThisApp();
    // The processor is handed this editor's keyboard state; the destructor takes it back before
    // the state member is destroyed.
    processor.setKeyboardState(&keyboardState);

    keyboard.setMidiChannel(1);
    keyboard.setOctaveForMiddleC(4);
    keyboard.setColour(juce::MidiKeyboardComponent::whiteNoteColourId, juce::Colour(0xFF100818));
    keyboard.setColour(juce::MidiKeyboardComponent::blackNoteColourId, juce::Colour(0xFF030008));
    keyboard.setColour(juce::MidiKeyboardComponent::keySeparatorLineColourId, juce::Colour(0xFF221133));
    keyboard.setColour(juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, juce::Colour(0x26BB44FF));
    keyboard.setColour(juce::MidiKeyboardComponent::keyDownOverlayColourId, juce::Colour(0x4CBB44FF));
    keyboard.setKeyWidth(18.0f);
    // MIDI notes 36 to 96, five octaves and a top C.
    keyboard.setAvailableRange(36, 96);
    // Added but hidden until the KEYS toggle is turned on.
    addChildComponent(keyboard);

    keysButton.setButtonText("KEYS");
    keysButton.onClick = [this] { showOrHideKeyboard(); };
    addAndMakeVisible(keysButton);

    // Both icon sizes are loaded for every tile; a missing resource leaves that image null.
    for (size_t i = 0; i < tileIconNames.size(); ++i)
    {
        instrumentIcons[i] = embeddedIcon(tileIconNames[i], 64);
        largeInstrumentIcons[i] = embeddedIcon(tileIconNames[i], 128);
    }

    // The parameter's own choices, BAGPIPES to RHODES, with item id = instrument index + 1.
    const auto instrumentChoices = processor.parameters.getParameter("instrument")->getAllValueStrings();
    // Ids start at 1 because a ComboBox treats id 0 as no selection.
    for (int i = 0; i < instrumentChoices.size(); ++i)
        instrumentBox.addItem(instrumentChoices[i], i + 1);
    // Never made visible; it only carries tile choices to the instrument parameter through its
    // attachment.
    addChildComponent(instrumentBox);

    for (size_t i = 0; i < instrumentButtons.size(); ++i)
    {
        auto& tile = instrumentButtons[i];
        tile.icon = instrumentIcons[i];
        tile.largeIcon = largeInstrumentIcons[i];
        addAndMakeVisible(tile);
        // A tile click goes through selectInstrument, which sets the hidden box and so, through
        // the box's attachment, the parameter.
        tile.onClick = [this](int index) { selectInstrument(index); };
    }

    // knobDescriptions, knobs() and captions() share one order, so index k names, captions and
    // later attaches the same knob.
    for (size_t k = 0; k < knobDescriptions.size(); ++k)
        setupSlider(*knobs()[k], *captions()[k], knobDescriptions[k].caption, knobDescriptions[k].suffix);

    droneButton.setButtonText("DRONE");
    addAndMakeVisible(droneButton);
    focusButton.setButtonText("FOCUS");
    addAndMakeVisible(focusButton);

    auto& tree = processor.parameters;
    // Attachments are made after the controls are set up and the box is filled, so each control
    // can take the parameter's current value at once.
    instrumentAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        tree, "instrument", instrumentBox);
    for (size_t k = 0; k < knobDescriptions.size(); ++k)
        knobAttachments[k] =
            std::make_unique<SliderAttachment>(tree, knobDescriptions[k].parameterID, *knobs()[k]);
    droneAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(tree, "droneOn", droneButton);
    focusAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        tree, "focusMode", focusButton);

    // Added after the tiles, knobs and toggles, so it lies above them until they are brought
    // forward below; it takes no clicks, so whatever it covers still gets the mouse.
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
    // Added after the overlay, so these two already lie above it.
    addAndMakeVisible(tuningButton);
    addAndMakeVisible(controllerButton);

    // Starts from the parameter's stored instrument so tiles, drone toggle and accent match it
    // before the first paint.
    selectedInstrument = static_cast<int>(processor.parameters.getRawParameterValue("instrument")->load());
    selectInstrument(selectedInstrument);
    // The editor takes ownership of the cache; from here on its paints come from the cache's
    // pictures.
    setCachedComponentImage(new EditorFrameCache(*this, crtOverlay));
    // Applied only now, once the zoom is loaded and every child exists.
    applyScale();
    // Every 100 ms, timerCallback syncs the instrument and the engaged flag.
    startTimer(100);
}

CloisterEditor::~CloisterEditor()
{
    processor.setKeyboardState(nullptr);
    // JUCE expects a component's look and feel to be cleared before that look and feel is
    // destroyed, and lookAndFeel is a member destroyed after this body.
    setLookAndFeel(nullptr);
}

// Builds a fresh array of pointers into the members on each call; the order is the one
// knobDescriptions and knobAttachments use.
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

// Styles all seven knobs and captions alike; the colours given here are replaced by the accent as
// soon as selectInstrument runs.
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

// The toggle state decides: shown, the window is 540 tall with 60 rows of keyboard at the bottom;
// hidden, it is 480. resized is called directly because setSize does not call it when the size is
// already the one asked for.
void CloisterEditor::showOrHideKeyboard()
{
    showKeyboard = keysButton.getToggleState();
    keyboard.setVisible(showKeyboard);
    setSize(fullWidth, showKeyboard ? fullHeight : 480);
    resized();
}

// Stores the host's factor and reapplies it together with the zoom; the base class's version is
// reached only through applyScale.
void CloisterEditor::setScaleFactor(float newHostScale)
{
    hostScale = newHostScale;
    applyScale();
}

// Percentages outside ZoomSetting's choices are ignored; an accepted one is saved and applied at
// once, though getShownZoom may still show a smaller one on a small screen.
void CloisterEditor::setZoom(int percent)
{
    if (!ZoomSetting::isChoice(percent))
        return;
    zoomPercent = percent;
    ZoomSetting::save(percent);
    applyScale();
}

// E.g. a host scale of 1.5 and a shown zoom of 150 give 1.5 * 150 / 100 = 2.25.
void CloisterEditor::applyScale()
{
    // The layout stays in logical pixels; the transform scales the graphics context everything draws into.
    AudioProcessorEditor::setScaleFactor(hostScale * static_cast<float>(getShownZoom()) / 100.0f);
}

void CloisterEditor::parentHierarchyChanged()
{
    // Put into a window, possibly on another display than the main one.
    applyScale();
}

// From now on this area replaces the display's in usableScreenArea, and the scale is reapplied
// against it.
void CloisterEditor::setUsableScreenArea(juce::Rectangle<int> area)
{
    usableAreaOverride = area;
    applyScale();
}

// An override wins; otherwise it is the display holding the editor's screen bounds, or the primary
// display while the editor is not showing, and no display gives no area.
std::optional<juce::Rectangle<int>> CloisterEditor::usableScreenArea() const
{
    if (usableAreaOverride)
        return usableAreaOverride;
    // Logical pixels, as the editor's size is: the host's scale matches the display's, which they exclude.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display =
        isShowing() ? displays.getDisplayForRect(getScreenBounds()) : displays.getPrimaryDisplay();
    if (display == nullptr)
        return std::nullopt;
    return display->userArea;
}

// With no usable area known the setting is shown unchanged; otherwise the fit is judged at the
// full 720 x 540 size, so a zoom that fits with the keyboard also fits without it.
int CloisterEditor::getShownZoom() const
{
    const auto area = usableScreenArea();
    return area ? ZoomSetting::largestFitting(zoomPercent, {fullWidth, fullHeight}, *area) : zoomPercent;
}

// Without a known area every choice is offered. The shown zoom is ticked, and it may differ from
// the saved setting.
juce::PopupMenu CloisterEditor::createZoomMenu() const
{
    const auto area = usableScreenArea();
    const auto fitting = area ? ZoomSetting::fitting({fullWidth, fullHeight}, *area)
                              : std::vector<int>(ZoomSetting::choices.begin(), ZoomSetting::choices.end());
    const int shown = getShownZoom();
    juce::PopupMenu menu;
    menu.addSectionHeader("ZOOM");
    for (const int percent : fitting)
        menu.addItem(percent, juce::String(percent) + " %", true, percent == shown);
    return menu;
}

// Only popup-menu clicks open the zoom menu; other clicks on the background do nothing.
void CloisterEditor::mouseDown(const juce::MouseEvent& event)
{
    if (!event.mods.isPopupMenu())
        return;
    // The menu is asynchronous, so the editor may be gone when it closes; the SafePointer checks
    // that, and id 0, sent when the menu is dismissed, changes nothing.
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

    // The keyboard takes the bottom 60 rows only while shown, so the footer sits just above it or
    // at the window's bottom.
    if (showKeyboard)
        keyboard.setBounds(area.removeFromBottom(60));

    const int footerBottom = area.getBottom();
    const int keysWidth = QuinceLookAndFeel::toggleWidth(keysButton.getButtonText());
    const int focusWidth = QuinceLookAndFeel::toggleWidth(focusButton.getButtonText());
    // KEYS sits 10 pixels in from the right edge and 2 pixels above the footer's bottom, with
    // FOCUS 6 pixels to its left; each width comes from the button's own text.
    keysButton.setBounds(width - 10 - keysWidth, footerBottom - 18, keysWidth, 16);
    focusButton.setBounds(keysButton.getX() - 6 - focusWidth, footerBottom - 18, focusWidth, 16);
    // 226 wide from width - 236, so its right edge is 10 pixels in, mirroring the controller
    // button's 10-pixel left margin.
    tuningButton.setBounds(width - 236, 20, 226, 18);
    // Across the header from the tuning, clear of the title between them.
    controllerButton.setBounds(10, 20, ControllerButton::preferredWidth(), 18);

    // 58 rows of header and 22 of footer leave the body; at 720 x 540 with the keyboard shown, the
    // body runs from x 16 to 704 and y 64 to 452.
    area.removeFromTop(58);
    area.removeFromBottom(22);
    area = area.reduced(16, 6);

    auto tileRow = area.removeFromTop(90);
    // Eight equal tiles, the last taking whatever the division leaves; a body 688 wide gives 86
    // each, then each tile is shrunk by 2 on every side.
    const int tileWidth = tileRow.getWidth() / 8;
    for (size_t i = 0; i < instrumentButtons.size(); ++i)
    {
        const bool last = i + 1 == instrumentButtons.size();
        instrumentButtons[i].setBounds((last ? tileRow : tileRow.removeFromLeft(tileWidth)).reduced(2));
    }

    area.removeFromTop(16);

    // The drone row exists only while the toggle is visible; selectInstrument calls resized after
    // changing that, so the knobs move up or down with it.
    if (droneButton.isVisible())
    {
        droneButton.setBounds(area.removeFromTop(30).removeFromLeft(150));
        area.removeFromTop(8);
    }

    // Seven columns, the last absorbing the remainder: a body 688 wide gives 98-pixel columns for
    // six knobs and 100 for REVERB. Captions take a 16-row strip, and the knobs everything below
    // it.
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

    // The overlay covers the whole editor, keyboard and header included, and is set here so it
    // follows every size change.
    crtOverlay.setBounds(getLocalBounds());
}

// Paints back to front: background and 16-pixel grid, header band, glowing title, hint row and
// rule, border with corner brackets, footer credit. Every tinted part takes the selected
// instrument's accent, which is why selectInstrument repaints.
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
    // A faint glow: the title drawn 25 times at alpha 0x08, offset by up to 2 pixels each way,
    // before the solid accent copy and a pale wash over it.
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

    // The hints and the rule beneath them fill the gap between the tiles and the controls, clear of the
    // selected tile's border.
    const int hintsTop = instrumentButtons.front().getBottom() + 4;
    // Follows the tile bounds resized set: with the tile row at y 64 to 154 and tiles inset by 2,
    // the hints start at 156 and the rule sits at 167.
    const int ruleY = hintsTop + 11;
    g.setColour(withAlphaByte(accent, 0x0A));
    // The 3-row glow strip is centred on the rule and kept from a negative width on very narrow
    // windows; the rule itself is drawn only when there is room between the 20-pixel margins.
    g.fillRect(juce::Rectangle<float>(20.0f, static_cast<float>(ruleY - 1), std::max(0.0f, w - 40.0f), 3.0f));
    if (width > 40)
    {
        g.setColour(withAlphaByte(accent, 0x26));
        g.drawHorizontalLine(ruleY, 20.0f, w - 20.0f);
    }

    g.setColour(withAlphaByte(accent, 0x66));
    const float top = static_cast<float>(hintsTop);
    g.drawText("// CONTROLS", juce::Rectangle<float>(24.0f, top, 120.0f, 10.0f),
               juce::Justification::centredLeft, true);
    // Only RHODES is labelled with tremolo; every other instrument shows trill.
    g.drawText(selectedInstrument == CloisterProcessor::rhodes ? "MOD WHEEL = TREMOLO" : "MOD WHEEL = TRILL",
               juce::Rectangle<float>(w - 180.0f, top, 160.0f, 10.0f), juce::Justification::centredRight,
               true);

    g.setColour(withAlphaByte(accent, 0x66));
    g.drawRect(juce::Rectangle<float>(0.0f, 0.0f, w, h), 1.0f);

    // Each corner gets two 16-pixel strokes, 2 wide, on top of the 1-pixel border.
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

// The box's change is sent asynchronously, and its attachment then carries it to the parameter;
// this is how a tile click reaches the processor.
void CloisterEditor::selectInstrument(int index)
{
    selectedInstrument = index;
    instrumentBox.setSelectedId(index + 1, juce::sendNotificationAsync);

    // Tiles are matched by their own index, not their position in the array; a matching tile is
    // marked selected and every other tile cleared.
    for (auto& tile : instrumentButtons)
        tile.selected = tile.index == index;

    // Only the bagpipes offer a drone; for every other instrument the toggle is hidden and
    // disabled, and its parameter keeps whatever value it had.
    const bool droneAvailable = index == CloisterProcessor::bagpipes;
    droneButton.setVisible(droneAvailable);
    droneButton.setEnabled(droneAvailable);

    // The accent goes into the look and feel for controls that draw through it, and straight onto
    // captions and value boxes, overriding the colours setupSlider gave them.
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

    // Layout runs again because the drone row may have appeared or gone.
    resized();
    repaint();
}

// Polling keeps the editor in step with instrument changes made elsewhere, such as host
// automation, up to 100 ms late.
void CloisterEditor::timerCallback()
{
    const int instrument = static_cast<int>(processor.parameters.getRawParameterValue("instrument")->load());
    if (instrument != selectedInstrument)
        selectInstrument(instrument);

    // Stored with release ordering; true while the editor or any child has keyboard focus or the
    // mouse over it.
    processor.editorEngaged.store(hasKeyboardFocus(true) || isMouseOver(true), std::memory_order_release);
}
