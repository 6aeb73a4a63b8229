// The header's TUNE:// control: what it shows, and its menu driven item by item.
#include "EditorTestSupport.h"

namespace
{
using namespace editor_test;

// Returns the first TuningButton among the editor's direct children, and throws when there is
// none, so a test fails with a message.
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
    // Searches only the top level and one level of submenus. An empty submenu name matches items
    // at the top; otherwise an item matches only inside the submenu with that text. Returns 0 when
    // nothing matches, which callers treat as not found, since JUCE menu items need nonzero ids.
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

// The separator between tuning and reference pitch in the label, matching the · written into the
// expected labels below.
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
    // Each step picks one menu item and checks the label. Bend range is not shown, so its step
    // leaves the label unchanged. The tonic appears as " ON Eb" after the temperament name.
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
        // The popup is never shown: the id is looked up in the built menu and handed straight to
        // choose.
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
    // A three-note scale file: a description, the note count, two cents values and the octave
    // ratio 2/1.
    ASSERT_TRUE(file.replaceWithText("three\n3\n400.0\n800.0\n2/1\n"));
    auto settings = open.processor.tuning.get();
    juce::String error;
    ASSERT_TRUE(TuningFiles::loadScale(file, settings, error)) << error;
    // The tuning is set on the processor rather than through the button, so the label can only
    // change if the control picks up the change by itself.
    open.processor.tuning.set(settings);
    pumpMessages(150); // the control follows changes made elsewhere within its 100 ms tick
    EXPECT_EQ(button.text(), "TUNE://" + file.getFileName().toUpperCase() + dot + "A440");

    // "Clear scale" is a top-level item, hence the empty submenu name; clearing brings the label
    // back to equal temperament.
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
    // The settings passed in keep their earlier temperament and gain no scale, so a failed load
    // leaves them as they were.
    EXPECT_EQ(settings.temperament, Temperament::Id::vallotti);
    EXPECT_FALSE(settings.scale.has_value());
    file.deleteFile();
}

TEST(EditorTuning, TheLabelShowsWhatIsInForceAndTheTooltipHoldsItWhole)
{
    OpenEditor open;
    auto& button = tuningButtonOf(*open.editor);
    // createTempFile only supplies an unused name; the test turns it into a folder to hold files
    // whose names it chooses.
    const auto folder = juce::File::createTempFile("");
    ASSERT_TRUE(folder.createDirectory());
    const auto scale = folder.getChildFile("three.scl");
    const auto longScale = folder.getChildFile("a-meantone-with-every-wolf-fifth-tempered-away.scl");
    const auto mapping = folder.getChildFile("middle-c.kbm");
    for (const auto& file : {scale, longScale})
        ASSERT_TRUE(file.replaceWithText("three\n3\n400.0\n800.0\n2/1\n"));
    // Only the mapping file's name matters to the label; its contents just need to load.
    ASSERT_TRUE(mapping.replaceWithText("0\n0\n127\n60\n60\n261.6\n0\n"));

    // With a scale alone, the label shows the file name and the reference pitch. With a mapping
    // loaded as well, it shows both file names joined by " + " and no pitch, whatever
    // referencePitch was set to.
    const struct
    {
        const char* what;
        juce::File scale, mapping;
        double referencePitch;
        juce::String shown;
    } cases[] = {
        {"a scale at A = 415", scale, {}, 415.0, "TUNE://THREE.SCL" + dot + "A415"},
        // The mapping brings its own reference pitch.
        {"a scale and its mapping", scale, mapping, 415.0, "TUNE://THREE.SCL + MIDDLE-C.KBM"},
        {"a long name", longScale, mapping, 440.0,
         "TUNE://A-MEANTONE-WITH-EVERY-WOLF-FIFTH-TEMPERED-AWAY.SCL + MIDDLE-C.KBM"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TuningSettings settings;
        settings.referencePitch = c.referencePitch;
        juce::String error;
        ASSERT_TRUE(TuningFiles::loadScale(c.scale, settings, error)) << error;
        // A default File marks a case that has no mapping.
        if (c.mapping != juce::File())
        {
            ASSERT_TRUE(TuningFiles::loadMapping(c.mapping, settings, error)) << error;
        }
        // No messages are pumped before the check, so the label and tooltip are expected to follow
        // the processor's tuning at once.
        open.processor.tuning.set(settings);
        EXPECT_EQ(button.text(), c.shown);
        EXPECT_EQ(button.getTooltip(), c.shown);
    }
    // Measured in the bold mono 10-point font, the last case's label is wider than the button, so
    // only the tooltip holds it whole.
    const auto font = QuinceLookAndFeel::monoFont(10.0f, juce::Font::bold);
    EXPECT_GT(juce::GlyphArrangement::getStringWidth(font, button.text()),
              static_cast<float>(button.getWidth()))
        << "the long name is cut on the control, so only the tooltip shows it whole";
    folder.deleteRecursively();
}

TEST(EditorTuning, AReferencePitchIsReadOnlyFrom380To480HertzAndOtherwiseSaysWhy)
{
    // 380 and 480 are themselves accepted and surrounding spaces are trimmed. Numbers outside the
    // range give an out-of-range message. Text that is not a plain decimal (a sign, a second
    // point, a letter or nothing at all) gives a not-a-pitch message quoting what was typed.
    const juce::String range = "380 to 480 Hz";
    const struct
    {
        const char* typed;
        std::optional<double> hertz;
        juce::String problem;
    } cases[] = {
        {"415", 415.0, {}},
        {" 466.5 ", 466.5, {}},
        {"380", 380.0, {}},
        {"480", 480.0, {}},
        {"500", {}, "A = 500 Hz is out of range: the reference pitch is " + range + "."},
        {"379.9", {}, "A = 379.9 Hz is out of range: the reference pitch is " + range + "."},
        {"4x0", {}, "\"4x0\" is not a pitch: type the pitch of A in hertz, " + range + "."},
        {"-440", {}, "\"-440\" is not a pitch: type the pitch of A in hertz, " + range + "."},
        {"440.0.1", {}, "\"440.0.1\" is not a pitch: type the pitch of A in hertz, " + range + "."},
        {"", {}, "\"\" is not a pitch: type the pitch of A in hertz, " + range + "."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        juce::String problem;
        EXPECT_EQ(TuningButton::readReferencePitch(c.typed, problem), c.hertz);
        // For accepted values the problem string stays empty.
        EXPECT_EQ(problem, c.problem);
    }
}

TEST(EditorTuning, AnOutOfRangePitchTypedInTheDialogIsReportedAndChangesNothing)
{
    OpenEditor open;
    auto& button = tuningButtonOf(*open.editor);
    juce::StringArray reported;
    // Replacing showError collects the messages instead of displaying them, so they can be counted
    // step by step.
    button.showError = [&](const juce::String& message) { reported.add(message); };

    const struct
    {
        const char* typed;
        double pitchAfter;
        int reports;
    } steps[] = {{"500", 440.0, 1}, {"415", 415.0, 1}};
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.typed);
        button.choose(itemId(button.menu(), "Reference pitch", "Custom..."));
        // Choosing Custom... is expected to open a modal AlertWindow with a text field named
        // "hertz".
        auto* dialog = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
        ASSERT_NE(dialog, nullptr);
        dialog->getTextEditor("hertz")->setText(step.typed);
        // Result 1 stands for confirming the dialog. Its outcome arrives through the message
        // queue, so the test waits until no modal component remains, then pumps a little more
        // before checking.
        dialog->exitModalState(1);
        ASSERT_TRUE(
            pumpMessagesUntil([&] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        pumpMessages(50);
        EXPECT_EQ(open.processor.tuning.get().referencePitch, step.pitchAfter);
        EXPECT_EQ(reported.size(), step.reports);
    }
    EXPECT_TRUE(reported[0].contains("500") && reported[0].contains("380 to 480 Hz")) << reported[0];
}
