// Where the file choosers open: the tuning's at the folder last chosen from, the app's state dialogs
// at a file rather than a folder.
#include "EditorTestSupport.h"
#include "editor/StandaloneStateFile.h"
#include "editor/ZoomSetting.h"

using namespace editor_test;

namespace
{
TuningButton& tuningButtonOf(CloisterEditor& editor)
{
    return onlyChildOfType<TuningButton>(editor);
}
} // namespace

TEST(EditorFileChoosers, TheTuningChoosersOpenWhereTheLastTuningFileWasChosen)
{
    PrivateConfig config;
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    // Before any tuning file has been chosen, the choosers open at the home directory.
    EXPECT_EQ(TuningButton::lastFolder(), home) << "before any";
    // The zoom is saved first so the end of the test can show that storing the folder leaves this
    // other setting alone.
    ASSERT_TRUE(ZoomSetting::save(150));

    // createTempFile only names an unused path. Creating each child directory below also creates
    // this parent.
    const auto folders = juce::File::createTempFile("");
    const auto good = folders.getChildFile("good"), broken = folders.getChildFile("broken");
    ASSERT_TRUE(good.createDirectory() && broken.createDirectory());
    // A well-formed scale: a description line, a count of 12, then twelve pitches ending at 2/1.
    ASSERT_TRUE(good.getChildFile("twelve.scl")
                    .replaceWithText("twelve\n12\n100.\n200.\n300.\n400.\n500.\n600.\n700.\n800.\n900.\n1000."
                                     "\n1100.\n2/1\n"));
    // A scale that declares two pitches, the second 0/1, which the test expects to be reported as
    // exactly one error.
    ASSERT_TRUE(broken.getChildFile("bad.scl").replaceWithText("bad\n2\n3/2\n0/1\n"));
    {
        OpenEditor open;
        auto& button = tuningButtonOf(*open.editor);
        juce::StringArray reported;
        // Messages are collected here instead of shown, so the test can count them and print them
        // on failure.
        button.showError = [&](const juce::String& message) { reported.add(message); };

        button.loadFile(good.getChildFile("twelve.scl"), true);
        EXPECT_TRUE(open.processor.tuning.get().scale.has_value());
        EXPECT_EQ(TuningButton::lastFolder(), good);
        EXPECT_TRUE(reported.isEmpty()) << reported.joinIntoString("\n");
        button.loadFile(broken.getChildFile("bad.scl"), true);
        EXPECT_EQ(reported.size(), 1);
        EXPECT_EQ(TuningButton::lastFolder(), broken) << "where the user looked last, loaded or not";
    }
    // The editor is gone by now, so the folder must be stored outside it and read back from there.
    EXPECT_EQ(TuningButton::lastFolder(), broken) << "kept for the next session";
    EXPECT_EQ(ZoomSetting::load(), 150) << "beside the zoom, which stays";
    folders.deleteRecursively();
    // Once the remembered folder no longer exists, lastFolder falls back to the home directory.
    EXPECT_EQ(TuningButton::lastFolder(), home) << "a folder since removed";
}

TEST(EditorFileChoosers, TheAppsSaveDialogProposesAFileNotTheDocumentsFolder)
{
    // The documents folder is never created here. proposeIn only writes a path into the settings.
    const auto documents =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("Documents");
    const auto proposal = documents.getChildFile("Quince Lantern Cloister.state").getFullPathName();
    const struct
    {
        const char* what;
        juce::String before, after;
    } cases[] = {{"nothing saved yet", {}, proposal},
                 {"a file saved before", "/music/evensong.state", "/music/evensong.state"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::PropertySet settings;
        // An empty `before` leaves the key unset rather than storing an empty string.
        if (c.before.isNotEmpty())
            settings.setValue(StandaloneStateFile::settingKey, c.before);
        StandaloneStateFile::proposeIn(settings, documents);
        EXPECT_EQ(settings.getValue(StandaloneStateFile::settingKey), c.after);
    }
}

TEST(EditorFileChoosers, AScaleThatLeavesKeysSilentLoadsWithAWarningSayingHowMany)
{
    PrivateConfig config;
    const auto folder = juce::File::createTempFile("");
    ASSERT_TRUE(folder.createDirectory());
    // Three notes to the octave spread the 128 keys over 42 octaves, most beyond hearing.
    const auto spread = folder.getChildFile("three.scl");
    ASSERT_TRUE(spread.replaceWithText("three\n3\n400.0\n800.0\n2/1\n"));
    OpenEditor open;
    auto& button = tuningButtonOf(*open.editor);
    juce::StringArray reported;
    button.showError = [&](const juce::String& message) { reported.add(message); };
    button.loadFile(spread, true);
    EXPECT_TRUE(open.processor.tuning.get().scale.has_value()) << "the scale applies all the same";
    ASSERT_EQ(reported.size(), 1);
    // The warning says how many keys go silent. Only its wording around the count is checked,
    // since the count depends on the engine's range.
    EXPECT_TRUE(reported[0].startsWith("the tuning leaves ") &&
                reported[0].contains(" of the 128 keys silent"))
        << reported[0];
    folder.deleteRecursively();
}
