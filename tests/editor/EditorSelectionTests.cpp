#include "EditorTestSupport.h"

#include <cstdio>

using namespace editor_test;

namespace
{
// The accent of each instrument, BAGPIPES to RHODES.
const juce::uint32 accents[] = {0xFF00CCFF, 0xFFFF2090, 0xFFBB44FF, 0xFF00FFAA,
                                0xFFFFAA00, 0xFFFF6600, 0xFFCC44FF, 0xFFFF8844};

const char* captionTexts[] = {"ATTACK", "RELEASE", "BRIGHT", "VOLUME", "ORNAMENT", "DRIFT", "REVERB"};

std::vector<int> selectedTiles(CloisterEditor& editor)
{
    std::vector<int> selected;
    for (auto* tile : childrenOfType<InstrumentButton>(editor))
        if (tile->selected)
            selected.push_back(tile->index);
    return selected;
}

// Whether the editor's own painting writes `text` in its 9-point hint font.
bool paintsText(CloisterEditor& editor, const juce::String& text)
{
    juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true,
                      juce::SoftwareImageType());
    RecordingRenderer renderer(image);
    juce::Graphics g(renderer);
    editor.paint(g);
    return !renderer.runsOf(text, QuinceLookAndFeel::monoFont(9.0f, juce::Font::plain)).empty();
}

void expectShowsInstrument(CloisterEditor& editor, int instrument)
{
    const juce::Colour accent(accents[instrument]);
    EXPECT_EQ(selectedTiles(editor), std::vector<int>{instrument});

    auto& drone = toggleNamed(editor, "DRONE");
    EXPECT_EQ(drone.isVisible(), instrument == bagpipes);
    EXPECT_EQ(drone.isEnabled(), instrument == bagpipes);
    EXPECT_EQ(captionNamed(editor, "ATTACK").getY(), instrument == bagpipes ? 208 : 170);

    EXPECT_EQ(dynamic_cast<QuinceLookAndFeel&>(editor.getLookAndFeel()).accent, accent);
    for (auto* caption : captionTexts)
        EXPECT_EQ(captionNamed(editor, caption).findColour(juce::Label::textColourId), accent) << caption;
    for (auto* knob : knobsLeftToRight(editor))
        EXPECT_EQ(knob->findColour(juce::Slider::textBoxTextColourId), accent);

    EXPECT_EQ(paintsText(editor, "MOD WHEEL = TREMOLO"), instrument == rhodes);
    EXPECT_EQ(paintsText(editor, "MOD WHEEL = TRILL"), instrument != rhodes);
}

class EditorSelection : public testing::TestWithParam<int>
{
};
} // namespace

TEST_P(EditorSelection, TileClickSwitchesTheEditorAtOnceAndTheParameterFollows)
{
    const int instrument = GetParam();
    const int startingInstrument = instrument == 5 ? 3 : 5;
    OpenEditor open(startingInstrument);
    auto& editor = *open.editor;
    auto& tile = *childrenOfType<InstrumentButton>(editor)[static_cast<size_t>(instrument)];

    tile.mouseDown(mouseEventAt(tile, {41.0f, 43.0f}));

    expectShowsInstrument(editor, instrument);
    EXPECT_EQ(rawValue(open.processor, "instrument"), static_cast<float>(startingInstrument))
        << "the parameter follows through the hidden box, later on the message thread";

    pumpMessagesUntil([&]
                      { return rawValue(open.processor, "instrument") == static_cast<float>(instrument); });
    EXPECT_EQ(rawValue(open.processor, "instrument"), static_cast<float>(instrument));
    EXPECT_EQ(onlyChildOfType<juce::ComboBox>(editor).getSelectedId(), instrument + 1);
    expectShowsInstrument(editor, instrument);
}

TEST_P(EditorSelection, HostChangeOfInstrumentReachesTheEditorAtTheNextTick)
{
    const int instrument = GetParam();
    const int startingInstrument = instrument == harp ? bagpipes : harp;
    OpenEditor open(startingInstrument);
    auto& editor = *open.editor;

    setFromHost(open.processor, "instrument", static_cast<float>(instrument));
    EXPECT_EQ(onlyChildOfType<juce::ComboBox>(editor).getSelectedId(), instrument + 1);
    EXPECT_EQ(selectedTiles(editor), std::vector<int>{startingInstrument});

    editor.timerCallback();
    expectShowsInstrument(editor, instrument);
}

INSTANTIATE_TEST_SUITE_P(EveryInstrument, EditorSelection, testing::Range(0, 8));

TEST(EditorSelectionStart, OpensOnTheProcessorsInstrument)
{
    for (int instrument : {bagpipes, harp, rhodes})
    {
        OpenEditor open(instrument);
        expectShowsInstrument(*open.editor, instrument);
    }
}

TEST(EditorEngagement, TickStoresNotEngagedWhenNeitherFocusNorMouseIsOnTheEditor)
{
    OpenEditor open;
    for (float focusMode : {0.0f, 1.0f})
    {
        setFromHost(open.processor, "focusMode", focusMode);
        open.processor.editorEngaged.store(true);
        open.editor->timerCallback();
        EXPECT_FALSE(open.processor.editorEngaged.load()) << "focusMode " << focusMode;
    }
}

namespace
{
struct KnobCase
{
    int column;
    const char* parameterID;
    float value; // in the parameter's own range
    int decimals;
    const char* suffix;
};

// The parameter steps are 0.001 s, 0.01 s and 0.1 %, so their texts have 3, 2 and 1 decimals; the
// defaults read 0.010 s, 0.30 s and 70.0%.
const KnobCase knobCases[] = {
    {0, "attack", 0.01f, 3, " s"},  {0, "attack", 0.25f, 3, " s"},    {1, "release", 0.3f, 2, " s"},
    {1, "release", 2.5f, 2, " s"},  {2, "brightness", 70.0f, 1, "%"}, {3, "volume", 55.5f, 1, "%"},
    {4, "ornament", 12.3f, 1, "%"}, {5, "drift", 0.0f, 1, "%"},       {6, "reverbMix", 100.0f, 1, "%"},
};
} // namespace

TEST(EditorKnobs, ShowTheParameterValueWithItsSuffix)
{
    OpenEditor open;
    const auto knobs = knobsLeftToRight(*open.editor);
    for (const auto& knobCase : knobCases)
    {
        setFromHost(open.processor, knobCase.parameterID, knobCase.value);
        auto& knob = *knobs[static_cast<size_t>(knobCase.column)];
        char expected[32];
        std::snprintf(expected, sizeof(expected), "%.*f%s", knobCase.decimals,
                      static_cast<double>(knobCase.value), knobCase.suffix);
        EXPECT_EQ(knob.getTextFromValue(knob.getValue()), juce::String(expected)) << knobCase.parameterID;
    }
}

TEST(EditorKnobs, TurningAKnobOrToggleSetsItsParameter)
{
    OpenEditor open;
    auto& editor = *open.editor;
    const char* knobParameters[] = {"attack",   "release", "brightness", "volume",
                                    "ornament", "drift",   "reverbMix"};
    const auto knobs = knobsLeftToRight(editor);
    for (size_t k = 0; k < knobs.size(); ++k)
    {
        auto& knob = *knobs[k];
        const double target = knob.getMinimum() + 0.5 * (knob.getMaximum() - knob.getMinimum());
        knob.setValue(target, juce::sendNotificationSync); // as a drag does
        EXPECT_NEAR(rawValue(open.processor, knobParameters[k]), target, 0.01 * knob.getMaximum())
            << knobParameters[k];
    }

    for (auto [toggle, parameter] : {std::pair{"DRONE", "droneOn"}, std::pair{"FOCUS", "focusMode"}})
    {
        auto& button = toggleNamed(editor, toggle);
        click(button);
        EXPECT_EQ(rawValue(open.processor, parameter), 1.0f) << toggle;
        click(button);
        EXPECT_EQ(rawValue(open.processor, parameter), 0.0f) << toggle;
    }
    EXPECT_EQ(rawValue(open.processor, "reverbSize"), 50.0f) << "has no control";
    EXPECT_EQ(rawValue(open.processor, "droneVol"), 50.0f) << "has no control";
}
