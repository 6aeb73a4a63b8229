// The header's TUNE:// control: what it shows, and its menu driven item by item.
#include "EditorTestSupport.h"

namespace
{
using namespace editor_test;

TuningButton& tuningButtonOf(CloisterEditor& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* button = dynamic_cast<TuningButton*>(child))
            return *button;
    throw std::runtime_error("no tuning control");
}

// The id of the item called `item`, in the submenu called `submenu` or, without one, at the top.
int itemId(const juce::PopupMenu& menu, const juce::String& submenu, const juce::String& item)
{
    for (juce::PopupMenu::MenuItemIterator top(menu); top.next();)
    {
        const auto& entry = top.getItem();
        if (submenu.isEmpty() && entry.text == item)
            return entry.itemID;
        if (entry.text == submenu && entry.subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator inner(*entry.subMenu); inner.next();)
                if (inner.getItem().text == item)
                    return inner.getItem().itemID;
    }
    return 0;
}

const juce::String dot = juce::String::fromUTF8(" \xc2\xb7 ");
} // namespace

TEST(EditorTuning, TheHeaderShowsTheTuningAndItsMenuChangesIt)
{
    OpenEditor open;
    auto& button = tuningButtonOf(*open.editor);
    EXPECT_TRUE(button.isVisible());
    EXPECT_TRUE(open.editor->getLocalBounds().contains(button.getBounds()));
    EXPECT_LT(button.getBottom(), 52); // inside the header band
    EXPECT_EQ(button.text(), "TUNE://EQUAL" + dot + "A440");

    struct Step
    {
        const char* submenu;
        const char* item;
        const char* shown;
    };
    const Step steps[] = {
        {"Temperament", "WERCKMEISTER III", "TUNE://WERCKMEISTER III · A440"},
        {"Reference pitch", "A415  baroque", "TUNE://WERCKMEISTER III · A415"},
        {"Tonic", "Eb", "TUNE://WERCKMEISTER III ON Eb · A415"},
        {"Bend range (semitones)", "12", "TUNE://WERCKMEISTER III ON Eb · A415"},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.item);
        const int id = itemId(button.menu(), step.submenu, step.item);
        ASSERT_NE(id, 0);
        button.choose(id);
        EXPECT_EQ(button.text(), juce::String::fromUTF8(step.shown));
    }
    const auto settings = open.processor.tuning.get();
    EXPECT_EQ(settings.temperament, Temperament::Id::werckmeister3);
    EXPECT_EQ(settings.referencePitch, 415.0);
    EXPECT_EQ(settings.tonic, 3);
    EXPECT_EQ(settings.bendRange, 12);
}

TEST(EditorTuning, ALoadedScaleIsShownByItsFileAndCanBeCleared)
{
    OpenEditor open;
    auto& button = tuningButtonOf(*open.editor);
    const auto file = juce::File::createTempFile(".scl");
    ASSERT_TRUE(file.replaceWithText("three\n3\n400.0\n800.0\n2/1\n"));
    auto settings = open.processor.tuning.get();
    juce::String error;
    ASSERT_TRUE(TuningFiles::loadScale(file, settings, error)) << error;
    open.processor.tuning.set(settings);
    pumpMessages(150); // the control follows changes made elsewhere within its 100 ms tick
    EXPECT_EQ(button.text(), "TUNE://" + file.getFileName().toUpperCase());

    button.choose(itemId(button.menu(), "", "Clear scale"));
    EXPECT_FALSE(open.processor.tuning.get().scale.has_value());
    EXPECT_EQ(button.text(), "TUNE://EQUAL" + dot + "A440");
    file.deleteFile();
}

TEST(EditorTuning, ABrokenScaleFileIsReportedWithItsLineAndChangesNothing)
{
    const auto file = juce::File::createTempFile(".scl");
    ASSERT_TRUE(file.replaceWithText("broken\n2\n3/2\n0/1\n"));
    TuningSettings settings;
    settings.temperament = Temperament::Id::vallotti;
    juce::String error;
    EXPECT_FALSE(TuningFiles::loadScale(file, settings, error));
    EXPECT_EQ(error, file.getFileName() + ", line 4: the ratio 0/1 is not above zero");
    EXPECT_EQ(settings.temperament, Temperament::Id::vallotti);
    EXPECT_FALSE(settings.scale.has_value());
    file.deleteFile();
}
