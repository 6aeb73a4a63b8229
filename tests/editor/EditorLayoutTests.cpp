#include "EditorTestSupport.h"

using namespace editor_test;
using Rect = juce::Rectangle<int>;

namespace
{
// Where the controls go at width 720, from the editor's strip-cutting layout worked out by hand:
// 58 header, 22 footer, 16/6 margins, a 90-pixel tile row, a 16 gap, then DRONE (30 + 8) when shown.
struct LayoutCase
{
    const char* name;
    int instrument;
    int keysClicks; // 1 shows the keyboard, 2 shows and hides it again
    int height;
    bool droneShown;
    int captionY;
    int knobY;
    int knobHeight;
};

const LayoutCase layoutCases[] = {
    {"drone hidden", harp, 0, 540, false, 170, 186, 326},
    {"drone shown", bagpipes, 0, 540, true, 208, 224, 288},
    {"keyboard shown", bagpipes, 1, 540, true, 208, 224, 228},
    {"keyboard hidden again", bagpipes, 2, 480, true, 208, 224, 228},
};

class EditorLayout : public testing::TestWithParam<LayoutCase>
{
};
} // namespace

TEST_P(EditorLayout, PlacesEveryControlAsWorkedOut)
{
    const auto& expected = GetParam();
    OpenEditor open(expected.instrument);
    auto& editor = *open.editor;
    auto& keys = toggleNamed(editor, "KEYS");
    for (int i = 0; i < expected.keysClicks; ++i)
        click(keys);

    ASSERT_EQ(editor.getWidth(), 720);
    ASSERT_EQ(editor.getHeight(), expected.height);
    // The footer toggles sit on the bottom of what the keyboard leaves: 540 or 480, less 18.
    const int footerBottom = expected.keysClicks == 1 ? 480 : expected.height;
    // KEYS ends 10 pixels from the right, FOCUS 6 pixels left of it; how wide each is, its text decides.
    auto& focus = toggleNamed(editor, "FOCUS");
    EXPECT_EQ(keys.getRight(), 710);
    EXPECT_EQ(focus.getRight(), keys.getX() - 6);
    for (auto* toggle : {&keys, &focus})
    {
        EXPECT_EQ(toggle->getY(), footerBottom - 18);
        EXPECT_EQ(toggle->getHeight(), 16);
    }

    auto& keyboard = onlyChildOfType<juce::MidiKeyboardComponent>(editor);
    EXPECT_EQ(keyboard.isVisible(), expected.keysClicks == 1);
    if (expected.keysClicks == 1)
    {
        EXPECT_EQ(keyboard.getBounds(), Rect(0, 480, 720, 60));
    }

    const auto tiles = childrenOfType<InstrumentButton>(editor);
    ASSERT_EQ(tiles.size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(tiles[static_cast<size_t>(i)]->getBounds(), Rect(18 + 86 * i, 66, 82, 86)) << "tile " << i;

    auto& drone = toggleNamed(editor, "DRONE");
    EXPECT_EQ(drone.isVisible(), expected.droneShown);
    if (expected.droneShown)
    {
        EXPECT_EQ(drone.getBounds(), Rect(16, 170, 150, 30));
    }

    // 688 usable pixels make six columns of 98 and a last one of the remaining 100.
    const char* captionTexts[] = {"ATTACK", "RELEASE", "BRIGHT", "VOLUME", "ORNAMENT", "DRIFT", "REVERB"};
    const auto knobs = knobsLeftToRight(editor);
    ASSERT_EQ(knobs.size(), 7u);
    for (int k = 0; k < 7; ++k)
    {
        const int x = 16 + 98 * k;
        const int width = k < 6 ? 98 : 688 - 6 * 98;
        EXPECT_EQ(captionNamed(editor, captionTexts[k]).getBounds(), Rect(x, expected.captionY, width, 16))
            << captionTexts[k];
        EXPECT_EQ(knobs[static_cast<size_t>(k)]->getBounds(),
                  Rect(x, expected.knobY, width, expected.knobHeight))
            << captionTexts[k];
    }

    EXPECT_EQ(onlyChildOfType<CRTOverlay>(editor).getBounds(), editor.getLocalBounds());
}

namespace
{
std::string layoutCaseName(const testing::TestParamInfo<LayoutCase>& caseInfo)
{
    return juce::String(caseInfo.param.name).replace(" ", "_").toStdString();
}
} // namespace

INSTANTIATE_TEST_SUITE_P(WidthOf720, EditorLayout, testing::ValuesIn(layoutCases), layoutCaseName);

TEST(EditorStacking, OverlayLiesAboveBackgroundAndCaptionsAndBelowEveryControl)
{
    OpenEditor open;
    auto& editor = *open.editor;

    const auto describe = [](juce::Component* child) -> juce::String
    {
        if (auto* tile = dynamic_cast<InstrumentButton*>(child))
            return "tile " + tile->name;
        if (auto* toggle = dynamic_cast<juce::ToggleButton*>(child))
            return "toggle " + toggle->getButtonText();
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return "caption " + label->getText();
        if (dynamic_cast<juce::Slider*>(child) != nullptr)
            return "knob at " + juce::String(child->getX());
        if (dynamic_cast<juce::ComboBox*>(child) != nullptr)
            return "instrument box";
        if (dynamic_cast<CRTOverlay*>(child) != nullptr)
            return "overlay";
        if (dynamic_cast<juce::MidiKeyboardComponent*>(child) != nullptr)
            return "keyboard";
        if (dynamic_cast<TuningButton*>(child) != nullptr)
            return "tuning";
        if (dynamic_cast<ControllerButton*>(child) != nullptr)
            return "controllers";
        return "something else";
    };

    juce::StringArray expected{"instrument box"};
    for (auto caption : {"ATTACK", "RELEASE", "BRIGHT", "VOLUME", "ORNAMENT", "DRIFT", "REVERB"})
        expected.add(juce::String("caption ") + caption);
    expected.add("overlay");
    for (auto tile : {"BAGPIPE", "RECORDER", "HARP", "GUITAR", "ORGAN", "HORN", "CHANT", "RHODES"})
        expected.add(juce::String("tile ") + tile);
    expected.add("toggle DRONE");
    for (int k = 0; k < 7; ++k)
        expected.add("knob at " + juce::String(16 + 98 * k));
    expected.addArray(juce::StringArray{"keyboard", "toggle KEYS", "toggle FOCUS", "tuning", "controllers"});

    juce::StringArray actual;
    for (auto* child : editor.getChildren())
        actual.add(describe(child));
    EXPECT_EQ(actual.joinIntoString(" | "), expected.joinIntoString(" | "));
}

TEST(EditorStacking, MousePassesThroughTheOverlayToWhatLiesBeneath)
{
    OpenEditor open;
    auto& editor = *open.editor;
    editor.setVisible(true); // as the host shows it; hidden components take no mouse events
    const auto tiles = childrenOfType<InstrumentButton>(editor);
    const auto knobs = knobsLeftToRight(editor);

    EXPECT_EQ(editor.getComponentAt(juce::Point<int>(18 + 86 * 3 + 41, 66 + 43)), tiles[3]);
    EXPECT_EQ(editor.getComponentAt(juce::Point<int>(16 + 98 * 2 + 49, 224 + 100)), knobs[2]);
    EXPECT_EQ(editor.getComponentAt(juce::Point<int>(16 + 75, 170 + 15)), &toggleNamed(editor, "DRONE"));
    // The header and the hidden instrument box's never-set bounds belong to the editor itself.
    EXPECT_EQ(editor.getComponentAt(juce::Point<int>(360, 20)), &editor);
    EXPECT_EQ(editor.getComponentAt(juce::Point<int>(0, 0)), &editor);
    EXPECT_FALSE(onlyChildOfType<juce::ComboBox>(editor).isVisible());
}

TEST(EditorStacking, EveryNewEditorStartsAt720By540WithoutKeyboard)
{
    OpenEditor open;
    click(toggleNamed(*open.editor, "KEYS"));
    open.editor.reset();

    open.editor = std::make_unique<CloisterEditor>(open.processor);
    EXPECT_EQ(open.editor->getLocalBounds(), Rect(0, 0, 720, 540));
    EXPECT_FALSE(onlyChildOfType<juce::MidiKeyboardComponent>(*open.editor).isVisible());
    EXPECT_FALSE(toggleNamed(*open.editor, "KEYS").getToggleState());
}

TEST(EditorFooter, EachToggleShowsItsWholeTextOnAndOff)
{
    OpenEditor open;
    const auto font = QuinceLookAndFeel::monoFont(10.0f, juce::Font::bold);
    for (const auto* name : {"KEYS", "FOCUS"})
        for (const bool on : {false, true})
        {
            const juce::String text = juce::String(name) + (on ? "://ON" : "://OFF");
            SCOPED_TRACE(text);
            auto& toggle = toggleNamed(*open.editor, name);
            toggle.setToggleState(on, juce::dontSendNotification);
            const Rendering drawn(toggle);
            EXPECT_EQ(drawn.renderer.runsOf(text, font).size(), 1u) << "cut short";
        }
}

TEST(EditorLayout, TheHintsUnderTheTilesStayClearOfTheSelectedTilesBorder)
{
    for (const int instrument : {bagpipes, harp, rhodes})
    {
        SCOPED_TRACE(instrument);
        OpenEditor open(instrument);
        auto& editor = *open.editor;
        auto& tile = *childrenOfType<InstrumentButton>(editor)[static_cast<size_t>(instrument)];
        ASSERT_TRUE(tile.selected);

        // The lowest row the selected tile paints, in the editor's pixels.
        const Rendering tileDrawn(tile);
        int tileBottom = tile.getY();
        for (int y = 0; y < tileDrawn.image.getHeight(); ++y)
            for (int x = 0; x < tileDrawn.image.getWidth(); ++x)
                if (tileDrawn.image.getPixelAt(x, y).getAlpha() != 0)
                    tileBottom = tile.getY() + y + 1;

        juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true,
                          juce::SoftwareImageType());
        RecordingRenderer renderer(image);
        {
            juce::Graphics g(renderer);
            editor.paint(g);
        }
        const auto hintFont = QuinceLookAndFeel::monoFont(9.0f, juce::Font::plain);
        for (const auto* hint :
             {"// CONTROLS", instrument == rhodes ? "MOD WHEEL = TREMOLO" : "MOD WHEEL = TRILL"})
        {
            const auto runs = renderer.runsOf(hint, hintFont);
            ASSERT_EQ(runs.size(), 1u) << hint;
            EXPECT_GE(runs.front().area.getY(), static_cast<float>(tileBottom)) << hint;
            EXPECT_LE(runs.front().area.getBottom(), 170.0f) << hint << " runs into the controls";
        }
    }
}
