// The header's MIDI:// control: what it shows, its menu, and changes made behind its back.
#include "EditorTestSupport.h"

namespace
{
using namespace editor_test;

ControllerButton& controllerButtonOf(CloisterEditor& editor)
{
    return onlyChildOfType<ControllerButton>(editor);
}

int itemNamed(const juce::PopupMenu& menu, const juce::String& start)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text.startsWith(start))
            return it.getItem().itemID;
    return 0;
}

bool isTicked(const juce::PopupMenu& menu, int itemId)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().itemID == itemId)
            return it.getItem().isTicked;
    return false;
}
} // namespace

TEST(EditorControllers, TheHeaderShowsTheSettingBesideTheTuningInTheSameStyle)
{
    OpenEditor open;
    auto& editor = *open.editor;
    editor.setVisible(true); // as the host shows it; hidden components take no mouse events
    auto& midi = controllerButtonOf(editor);
    auto& tune = onlyChildOfType<TuningButton>(editor);
    EXPECT_EQ(midi.text(), "MIDI://DESIGN");
    EXPECT_TRUE(midi.isVisible());
    EXPECT_LT(midi.getBottom(), 52); // inside the header band
    EXPECT_EQ(midi.getY(), tune.getY());
    EXPECT_EQ(midi.getHeight(), tune.getHeight());
    EXPECT_FALSE(midi.getBounds().intersects(tune.getBounds()));
    // Wide enough for either text in the header's font, with the 1-pixel frame and 5 pixels of air.
    const auto font = QuinceLookAndFeel::monoFont(10.0f, juce::Font::bold);
    EXPECT_LE(juce::GlyphArrangement::getStringWidth(font, "MIDI://EXPRESSIVE"),
              static_cast<float>(midi.getWidth() - 12));
    // Clear of the title, which is centred in the header.
    const float titleWidth = juce::GlyphArrangement::getStringWidth(
        QuinceLookAndFeel::monoFont(24.0f, juce::Font::bold), "QUINCE://CLOISTER");
    EXPECT_LE(static_cast<float>(midi.getRight()), (720.0f - titleWidth) / 2.0f);
    EXPECT_EQ(editor.getComponentAt(midi.getBounds().getCentre()), &midi) << "above the overlay";
}

TEST(EditorControllers, ChoosingFromTheMenuSetsTheProcessorsSetting)
{
    OpenEditor open;
    auto& midi = controllerButtonOf(*open.editor);
    const struct
    {
        const char* item;
        ControllerMode mode;
        const char* shown;
    } steps[] = {{"Expressive", ControllerMode::expressive, "MIDI://EXPRESSIVE"},
                 {"Expressive", ControllerMode::expressive, "MIDI://EXPRESSIVE"},
                 {"Design", ControllerMode::design, "MIDI://DESIGN"}};
    int changes = open.processor.controllers.revision();
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.shown);
        const auto menu = midi.menu();
        const int id = itemNamed(menu, step.item);
        ASSERT_NE(id, 0);
        const bool wasChosen = isTicked(menu, id);
        midi.choose(id);
        EXPECT_EQ(open.processor.controllers.get(), step.mode);
        EXPECT_EQ(midi.text(), step.shown);
        EXPECT_TRUE(isTicked(midi.menu(), id));
        EXPECT_EQ(midi.getTooltip(), step.shown);
        changes += wasChosen ? 0 : 1;
        EXPECT_EQ(open.processor.controllers.revision(), changes)
            << "choosing the mode in force changes nothing";
    }
}

TEST(EditorControllers, ASettingChangedBehindItsBackIsRedrawnWithinATick)
{
    OpenEditor open;
    auto& editor = *open.editor;
    auto& midi = controllerButtonOf(editor);
    editor.setVisible(true);                               // an editor that is not shown repaints nothing
    onlyChildOfType<CRTOverlay>(editor).setVisible(false); // whose band would repaint the header too
    auto* dirty = new DirtyAreas(editor);
    editor.setCachedComponentImage(dirty);
    pumpMessages(250);
    dirty->areas.clear();

    for (const auto mode : {ControllerMode::expressive, ControllerMode::design})
    {
        open.processor.controllers.set(mode); // as a state restored by the host sets it
        ASSERT_TRUE(pumpMessagesUntil([&] { return dirty->areas.intersects(midi.getBounds()); }, 1000));
        EXPECT_EQ(midi.text(), mode == ControllerMode::expressive ? "MIDI://EXPRESSIVE" : "MIDI://DESIGN");
        dirty->areas.clear();
    }
}
