// The renderer's tuning options: what each accepts, what it refuses, and what it puts in force.
#include "ParameterSettings.h"
#include "RenderError.h"
#include "RenderOptions.h"
#include "tuning/TuningControl.h"

#include <gtest/gtest.h>

namespace
{
// Splits the command line at whitespace, with quotes not kept together, and parses it as the
// renderer's arguments.
RenderOptions parse(const juce::String& commandLine)
{
    return parseArguments(juce::StringArray::fromTokens(commandLine, false));
}

// Returns the UsageError's message, or "accepted" if parsing succeeds. Exceptions of other types
// are not caught here and fail the test.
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

// applyTuning reports warnings through a callback; tests that do not check warnings pass this one.
void ignoreWarnings(const juce::String&) {}

// A file in a scratch folder of the test's own, removed afterwards.
struct ScratchFile
{
    // `folder` is declared before `file`, so it is initialized first and the initializer list can
    // build `file` from it.
    ScratchFile(const char* name, const std::string& bytes) : file(folder.getChildFile(name))
    {
        folder.createDirectory();
        file.replaceWithData(bytes.data(), bytes.size());
    }
    // Removes the folder and its file when the object goes out of scope, including when an ASSERT
    // returns from the test early.
    ~ScratchFile() { folder.deleteRecursively(); }

    // A random 64-bit suffix gives each ScratchFile its own folder, so two scratch files with the
    // same name do not collide.
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("render-tuning-" + juce::String(juce::Random().nextInt64()));
    const juce::File file;
};
} // namespace

TEST(RenderTuningOptions, EachOptionIsReadAndPutInForce)
{
    // The temperament name is matched regardless of case, so Kirnberger3 gives kirnberger3.
    const auto options =
        parse("--temperament Kirnberger3 --tonic Bb --a4=415.5 --bend-range 12 in.mid out.wav");
    ASSERT_TRUE(options.tuning.temperament && options.tuning.tonic && options.tuning.referencePitch);
    EXPECT_EQ(*options.tuning.temperament, Temperament::Id::kirnberger3);
    // Bb is 10 semitones above C, with C counted as 0.
    EXPECT_EQ(*options.tuning.tonic, 10);
    EXPECT_EQ(*options.tuning.referencePitch, 415.5);
    EXPECT_EQ(options.tuning.bendRange, 12);

    CloisterProcessor processor;
    // Parsing only holds the values; applyTuning is what writes them into the processor's tuning.
    applyTuning(processor, options.tuning, ignoreWarnings);
    const auto settings = processor.tuning.get();
    EXPECT_EQ(settings.temperament, Temperament::Id::kirnberger3);
    EXPECT_EQ(settings.tonic, 10);
    EXPECT_EQ(settings.referencePitch, 415.5);
    EXPECT_EQ(settings.bendRange, 12);

    // A scale replaces the temperament, so it comes without one.
    const ScratchFile scl("third.scl", "thirds\n3\n5/4\n8/5\n2/1\n");
    CloisterProcessor withScale;
    applyTuning(withScale, parse("--a4=415.5 --scl " + scl.file.getFullPathName() + " in.mid out.wav").tuning,
                ignoreWarnings);
    const auto scaleSettings = withScale.tuning.get();
    EXPECT_EQ(scaleSettings.referencePitch, 415.5);
    ASSERT_TRUE(scaleSettings.scale.has_value());
    // Only the file's name is kept, not its path.
    EXPECT_EQ(scaleSettings.scale->fileName, "third.scl");
    EXPECT_EQ(scaleSettings.scale->scale.size(), 3);
}

TEST(RenderTuningOptions, ListingTheTemperamentsNeedsNoFiles)
{
    // The option parses with no input or output file given.
    EXPECT_TRUE(parse("--list-temperaments").tuning.listTemperaments);
    const auto list = temperamentList();
    for (const auto& info : Temperament::all())
        EXPECT_TRUE(list.contains(juce::String(std::string(info.name)))) << info.name;
    EXPECT_TRUE(helpText({}).contains("--bend-range SEMITONES"));
}

TEST(RenderTuningOptions, ValuesItCannotTakeAreRefusedWithTheirReason)
{
    // A near-miss name gets the one or two closest names as suggestions; a word close to none gets
    // the bare error. Out-of-range values, non-numbers and NaN each get the range in their
    // message, and the text given is quoted back.
    const std::pair<const char*, const char*> cases[] = {
        {"--temperament werckmeister in.mid out.wav",
         "unknown temperament 'werckmeister'; did you mean werckmeister3?"},
        {"--temperament werkmeister in.mid out.wav",
         "unknown temperament 'werkmeister'; did you mean werckmeister3?"},
        {"--temperament meantone in.mid out.wav",
         "unknown temperament 'meantone'; did you mean meantone-quarter or meantone-sixth?"},
        {"--temperament Valoti in.mid out.wav", "unknown temperament 'Valoti'; did you mean vallotti?"},
        {"--temperament baroque in.mid out.wav", "unknown temperament 'baroque'"},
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
    const ScratchFile scale("fifths.scl", "fifths\n2\n3/2\n2/1\n");
    const ScratchFile faraway("far.kbm", "0\n0\n127\n60\n60\n0.000001\n0\n");
    // As an editor saves it in UTF-16, little-endian with its byte-order mark.
    const ScratchFile wide("wide.scl", "\xff\xfe" + std::string("f\0i\0f\0t\0h\0s\0\n\0", 14));
    // The missing-file message goes on with the path, which is why the checks below match by
    // prefix.
    const std::pair<juce::String, const char*> cases[] = {
        {"--scl " + wide.file.getFullPathName(), "wide.scl: the file is saved as UTF-16; save it as UTF-8"},
        {"--scl " + scale.file.getFullPathName() + " --kbm " + faraway.file.getFullPathName(),
         "far.kbm, line 6: the reference frequency is not a number of hertz from 1 to 20000"},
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
            applyTuning(processor, parse(arguments + " in.mid out.wav").tuning, ignoreWarnings);
            ADD_FAILURE() << "accepted";
        }
        catch (const RenderError& error)
        {
            // Load failures surface as RenderError, unlike the UsageError of bad option values.
            EXPECT_TRUE(juce::String(error.what()).startsWith(message)) << error.what();
        }
        // After each failure the processor's tuning is still the default, so nothing is applied in
        // part.
        EXPECT_TRUE(processor.tuning.get().isDefault());
    }
}

TEST(RenderTuningOptions, AnOptionTheScaleOrMappingOverrulesIsRefusedSayingWhatWinsAndARepeatIsRefused)
{
    const ScratchFile scl("third.scl", "thirds\n3\n5/4\n8/5\n2/1\n");
    const ScratchFile kbm("keys.kbm", "0\n0\n127\n60\n69\n432.5\n0\n");
    const auto scale = " --scl " + scl.file.getFullPathName();
    const auto mapping = " --kbm " + kbm.file.getFullPathName();
    struct Case
    {
        juce::String arguments;
        bool stateHasTheScale; // the scale and mapping come from a state rather than the options
        juce::String message;
    };
    const Case cases[] = {
        {"--temperament vallotti" + scale, false,
         "--temperament has no effect beside --scl: a scale replaces the temperament and its tonic, in the "
         "app as here. Leave out --temperament to play the scale, or --scl to play the temperament"},
        {"--tonic D" + scale, false,
         "--tonic has no effect beside --scl: a scale replaces the temperament and its tonic, in the app as "
         "here. Leave out --tonic to play the scale, or --scl to play the temperament; --kbm maps the scale "
         "to start on another key"},
        {"--temperament just", true,
         "--temperament has no effect beside the scale of the --state file, 'third.scl': a scale replaces "
         "the "
         "temperament and its tonic, in the app as here. Leave out --temperament to play the scale, or clear "
         "the scale in the app and save the state again"},
        {"--a4 415" + scale + mapping, false,
         "--a4 has no effect beside --kbm: the keyboard mapping 'keys.kbm' tunes key 69 to 432.5 Hz, which "
         "wins in the app as here. Leave out --a4, or change that frequency in the .kbm file"},
        {"--a4 415", true,
         "--a4 has no effect beside the mapping of the --state file: the keyboard mapping 'keys.kbm' tunes "
         "key 69 to 432.5 Hz, which wins in the app as here. Leave out --a4, or change that frequency in the "
         ".kbm file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        CloisterProcessor processor;
        // Loads the scale and mapping straight into the processor, as a saved state would put them
        // there.
        if (c.stateHasTheScale)
        {
            auto settings = processor.tuning.get();
            juce::String error;
            ASSERT_TRUE(TuningFiles::loadScale(scl.file, settings, error) &&
                        TuningFiles::loadMapping(kbm.file, settings, error))
                << error;
            processor.tuning.set(settings);
        }
        // The revision taken before is compared after the refusal, so the refusal must come before
        // any change to the tuning.
        const auto changesBefore = processor.tuning.revision();
        try
        {
            applyTuning(processor, parse(c.arguments + " in.mid out.wav").tuning, ignoreWarnings);
            ADD_FAILURE() << "accepted";
        }
        catch (const UsageError& error)
        {
            EXPECT_EQ(juce::String(error.what()), c.message);
        }
        EXPECT_EQ(processor.tuning.revision(), changesBefore) << "the tuning was changed";
    }

    // Every option of one value, given twice, whatever the two values.
    for (const char* repeated :
         {"--a4 415 --a4=440", "--scl a.scl --scl b.scl", "--temperament just --temperament just",
          "--tonic C --tonic D", "--kbm a.kbm --kbm a.kbm", "--bend-range 2 --bend-range 2",
          "--instrument HARP --instrument ORGAN", "--state a --state b", "--seed 1 --seed 2",
          "--tail 1 --tail 2", "--bits 16 --bits 24", "--channels 1 --channels 2",
          "--sample-rate 48000 --sample-rate 48000", "--block-size 64 --block-size 64"})
    {
        // The option's name is the text before the first space. So "--a4 415 --a4=440" names --a4,
        // and the = form counts as the same option.
        const auto option = juce::String(repeated).upToFirstOccurrenceOf(" ", false, false);
        EXPECT_EQ(usageErrorOf(juce::String(repeated) + " in.mid out.wav"),
                  option + " is given more than once; it takes one value");
    }
    // --set may be repeated, so two of them are accepted.
    EXPECT_EQ(usageErrorOf("--set drift=0 --set drift=10 in.mid out.wav"), "accepted");
}

TEST(RenderTuningOptions, AScaleWithAByteOrderMarkLoadsAndKeysItSilencesAreCounted)
{
    // The file starts with a UTF-8 byte-order mark, which must not end up in the description.
    const ScratchFile marked("marked.scl", "\xef\xbb\xbfhalf steps\n1\n100.0\n");
    // At 100000 cents per step, every key but one lies outside 1 Hz to 50 kHz.
    const ScratchFile wide("wide.scl", "wide steps\n1\n100000.0\n");
    const std::pair<const ScratchFile*, juce::StringArray> cases[] = {
        {&marked, {}},
        {&wide, {"the tuning leaves 127 of the 128 keys silent: their pitches lie outside 1 Hz to 50 kHz"}},
    };
    for (const auto& [scale, warnings] : cases)
    {
        SCOPED_TRACE(scale->file.getFileName());
        CloisterProcessor processor;
        juce::StringArray told;
        applyTuning(processor, parse("--scl " + scale->file.getFullPathName() + " in.mid out.wav").tuning,
                    [&](const juce::String& line) { told.add(line); });
        // The marked scale gives no warning; the wide one gives a single line counting the silent
        // keys.
        EXPECT_EQ(told, warnings);
        ASSERT_TRUE(processor.tuning.get().scale.has_value());
        EXPECT_EQ(processor.tuning.get().scale->scale.description,
                  scale->file == marked.file ? "half steps" : "wide steps");
    }
}

namespace
{
// Builds a saved state: a fresh processor's state is decoded to XML, each '|'-separated element of
// `tuningXml` is parsed and appended as a child, and the result is encoded again. Giving two
// elements puts TUNING in twice.
juce::MemoryBlock stateWithTuning(const juce::String& tuningXml)
{
    CloisterProcessor processor;
    juce::MemoryBlock bytes;
    processor.getStateInformation(bytes);
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary(bytes.getData(), static_cast<int>(bytes.getSize()));
    for (const auto& element : juce::StringArray::fromTokens(tuningXml, "|", ""))
        xml->addChildElement(juce::parseXML(element).release());
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary(*xml, state);
    return state;
}
} // namespace

TEST(RenderTuningOptions, AStatesTuningValuesNotAppliedAreToldOneLineEachAndTheRestApplies)
{
    const juce::String mappingOnly =
        R"(<MAPPING file="keys.kbm" text="0&#10;0&#10;127&#10;60&#10;60&#10;256&#10;0"/>)";
    struct Case
    {
        juce::String tuningXml;
        Temperament::Id temperament;
        double a4;
        juce::StringArray warnings;
    };
    // In the first case, tonic and a4 are each refused with their own line and keep their defaults
    // while the temperament applies. In the second, a mapping with no scale is skipped and the
    // rest of TUNING applies. In the third, only the first TUNING element counts.
    const Case cases[] = {
        {R"(<TUNING temperament="vallotti" a4="nan" tonic="12"/>)",
         Temperament::Id::vallotti,
         440.0,
         {"tonic takes a whole number from 0 to 11, not '12'; it stays at its default, 0",
          "a4 takes 380 to 480, not 'nan'; it stays at its default, 440"}},
        {R"(<TUNING temperament="vallotti" a4="415">)" + mappingOnly + "</TUNING>",
         Temperament::Id::vallotti,
         415.0,
         {"the keyboard mapping 'keys.kbm' maps the keys of a scale, and the state holds no scale that "
          "applies; it is not applied"}},
        {R"(<TUNING temperament="just"/>|<TUNING temperament="vallotti"/>)",
         Temperament::Id::just,
         440.0,
         {"TUNING is given again; only its first element applies"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.tuningXml);
        CloisterProcessor processor;
        const auto state = stateWithTuning(c.tuningXml);
        juce::StringArray told;
        const auto tell = [&](const juce::String& line) { told.add(line); };
        // State warnings go to the same list as applyTuning's, so `told` holds both in the order
        // given.
        applyState(processor, state.getData(), static_cast<int>(state.getSize()), tell);
        // Nothing on the command line: the state's mapping without a scale is no fault of --kbm.
        applyTuning(processor, {}, tell);
        EXPECT_EQ(told, c.warnings);
        const auto settings = processor.tuning.get();
        EXPECT_EQ(settings.temperament, c.temperament);
        EXPECT_EQ(settings.referencePitch, c.a4);
        EXPECT_EQ(settings.tonic, 0);
        // In every case no mapping is left in force, and the tonic stays at 0.
        EXPECT_FALSE(settings.mapping.has_value());
    }
}
