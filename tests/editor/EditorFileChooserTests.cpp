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
    EXPECT_EQ(TuningButton::lastFolder(), home) << "before any";
    ASSERT_TRUE(ZoomSetting::save(150));

    const auto folders = juce::File::createTempFile("");
    const auto good = folders.getChildFile("good"), broken = folders.getChildFile("broken");
    ASSERT_TRUE(good.createDirectory() && broken.createDirectory());
    ASSERT_TRUE(good.getChildFile("three.scl").replaceWithText("three\n3\n400.0\n800.0\n2/1\n"));
    ASSERT_TRUE(broken.getChildFile("bad.scl").replaceWithText("bad\n2\n3/2\n0/1\n"));
    {
        OpenEditor open;
        auto& button = tuningButtonOf(*open.editor);
        juce::StringArray reported;
        button.showError = [&](const juce::String& message) { reported.add(message); };

        button.loadFile(good.getChildFile("three.scl"), true);
        EXPECT_TRUE(open.processor.tuning.get().scale.has_value());
        EXPECT_EQ(TuningButton::lastFolder(), good);
        button.loadFile(broken.getChildFile("bad.scl"), true);
        EXPECT_EQ(reported.size(), 1);
        EXPECT_EQ(TuningButton::lastFolder(), broken) << "where the user looked last, loaded or not";
    }
    EXPECT_EQ(TuningButton::lastFolder(), broken) << "kept for the next session";
    EXPECT_EQ(ZoomSetting::load(), 150) << "beside the zoom, which stays";
    folders.deleteRecursively();
    EXPECT_EQ(TuningButton::lastFolder(), home) << "a folder since removed";
}

TEST(EditorFileChoosers, TheAppsSaveDialogProposesAFileNotTheDocumentsFolder)
{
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
        if (c.before.isNotEmpty())
            settings.setValue(StandaloneStateFile::settingKey, c.before);
        StandaloneStateFile::proposeIn(settings, documents);
        EXPECT_EQ(settings.getValue(StandaloneStateFile::settingKey), c.after);
    }
}
