// The renderer's tuning options: what each accepts, what it refuses, and what it puts in force.
#include "RenderError.h"
#include "RenderOptions.h"

#include <gtest/gtest.h>

namespace
{
RenderOptions parse(const juce::String& commandLine)
{
    return parseArguments(juce::StringArray::fromTokens(commandLine, false));
}

juce::String usageErrorOf(const juce::String& commandLine)
{
    try
    {
        parse(commandLine);
    }
    catch (const UsageError& error)
    {
        return error.what();
    }
    return "accepted";
}

// A file in a scratch folder of the test's own, removed afterwards.
struct ScratchFile
{
    ScratchFile(const char* name, const char* text) : file(folder.getChildFile(name))
    {
        folder.createDirectory();
        file.replaceWithText(text);
    }
    ~ScratchFile() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("render-tuning-" + juce::String(juce::Random().nextInt64()));
    const juce::File file;
};
} // namespace

TEST(RenderTuningOptions, EachOptionIsReadAndPutInForce)
{
    const ScratchFile scl("third.scl", "thirds\n3\n5/4\n8/5\n2/1\n");
    const auto options = parse("--temperament Kirnberger3 --tonic Bb --a4=415.5 --bend-range 12 --scl " +
                               scl.file.getFullPathName() + " in.mid out.wav");
    ASSERT_TRUE(options.tuning.temperament && options.tuning.tonic && options.tuning.referencePitch);
    EXPECT_EQ(*options.tuning.temperament, Temperament::Id::kirnberger3);
    EXPECT_EQ(*options.tuning.tonic, 10);
    EXPECT_EQ(*options.tuning.referencePitch, 415.5);
    EXPECT_EQ(options.tuning.bendRange, 12);

    CloisterProcessor processor;
    applyTuning(processor, options.tuning);
    const auto settings = processor.tuning.get();
    EXPECT_EQ(settings.temperament, Temperament::Id::kirnberger3);
    EXPECT_EQ(settings.tonic, 10);
    EXPECT_EQ(settings.referencePitch, 415.5);
    EXPECT_EQ(settings.bendRange, 12);
    ASSERT_TRUE(settings.scale.has_value());
    EXPECT_EQ(settings.scale->fileName, "third.scl");
    EXPECT_EQ(settings.scale->scale.size(), 3);
}

TEST(RenderTuningOptions, ListingTheTemperamentsNeedsNoFiles)
{
    EXPECT_TRUE(parse("--list-temperaments").tuning.listTemperaments);
    const auto list = temperamentList();
    for (const auto& info : Temperament::all())
        EXPECT_TRUE(list.contains(juce::String(std::string(info.name)))) << info.name;
    EXPECT_TRUE(helpText({}).contains("--bend-range SEMITONES"));
}

TEST(RenderTuningOptions, ValuesItCannotTakeAreRefusedWithTheirReason)
{
    const std::pair<const char*, const char*> cases[] = {
        {"--temperament werckmeister in.mid out.wav",
         "unknown temperament 'werckmeister'; see --list-temperaments"},
        {"--tonic H in.mid out.wav", "--tonic must be a note name, C, C#, Db, D, ... B, not 'H'"},
        {"--a4 379.9 in.mid out.wav", "--a4 must be a number of hertz from 380 to 480, not '379.9'"},
        {"--a4 nan in.mid out.wav", "--a4 must be a number of hertz from 380 to 480, not 'nan'"},
        {"--bend-range 25 in.mid out.wav",
         "--bend-range must be a whole number of semitones from 0 to 24, not '25'"},
        {"--bend-range 1.5 in.mid out.wav",
         "--bend-range must be a whole number of semitones from 0 to 24, not '1.5'"},
        {"in.mid out.wav --scl", "--scl needs a value"},
    };
    for (const auto& [commandLine, message] : cases)
        EXPECT_EQ(usageErrorOf(commandLine), juce::String(message)) << commandLine;
}

TEST(RenderTuningOptions, AScaleOrMappingThatDoesNotLoadStopsTheRenderNamingFileAndLine)
{
    const ScratchFile broken("broken.scl", "broken\n2\n3/2\nabc\n");
    const ScratchFile mapping("keys.kbm", "0\n0\n127\n60\n60\n261.6\n0\n");
    const std::pair<juce::String, const char*> cases[] = {
        {"--scl " + broken.file.getFullPathName(),
         "broken.scl, line 4: \"abc\" is not a ratio or a number of cents"},
        {"--scl " + broken.folder.getChildFile("missing.scl").getFullPathName(), "cannot find "},
        {"--kbm " + mapping.file.getFullPathName(),
         "--kbm maps the keys of a scale: give the scale with --scl as well"},
    };
    for (const auto& [arguments, message] : cases)
    {
        SCOPED_TRACE(arguments);
        CloisterProcessor processor;
        try
        {
            applyTuning(processor, parse(arguments + " in.mid out.wav").tuning);
            ADD_FAILURE() << "accepted";
        }
        catch (const RenderError& error)
        {
            EXPECT_TRUE(juce::String(error.what()).startsWith(message)) << error.what();
        }
        EXPECT_TRUE(processor.tuning.get().isDefault());
    }
}
