// The renderer's command line read in the program's own process: arguments as bytes, and how
// names are printed.
#include "CommandLineText.h"
#include "RenderError.h"
#include "RenderOptions.h"

#include <gtest/gtest.h>

namespace
{
juce::String usageErrorOf(std::vector<const char*> argv)
{
    argv.insert(argv.begin(), "cloister-render");
    try
    {
        parseArguments(argumentsAsText(static_cast<int>(argv.size()), argv.data()));
    }
    catch (const UsageError& error)
    {
        return juce::String::fromUTF8(error.what());
    }
    return "accepted";
}
} // namespace

TEST(RenderCommandLine, ArgumentsAreUtf8AndOneThatIsNotIsRefusedShownByItsBytes)
{
    const char* const argv[] = {"cloister-render", "lied-f\xc3\xbcr.mid",
                                "--scl=gr\xc3\xb6\xc3\x9f"
                                "e.scl",
                                "ausgabe-\xc3\xa4.wav"};
    const auto options = parseArguments(argumentsAsText(4, argv));
    EXPECT_EQ(options.midiFile.getFileName(), juce::String::fromUTF8("lied-f\xc3\xbcr.mid"));
    EXPECT_EQ(options.outputFile.getFileName(), juce::String::fromUTF8("ausgabe-\xc3\xa4.wav"));
    ASSERT_TRUE(options.tuning.scaleFile.has_value());
    EXPECT_EQ(options.tuning.scaleFile->getFileName(), juce::String::fromUTF8("gr\xc3\xb6\xc3\x9f"
                                                                              "e.scl"));

    const std::pair<const char*, const char*> notUtf8[] = {
        {"lied-f\xfcr.mid", "lied-f\\xfcr.mid"},      // Latin-1
        {"out\xc3.wav", "out\\xc3.wav"},              // a sequence cut short
        {"x\xc0\xafy", "x\\xc0\\xafy"},               // "/" in an overlong form
        {"s\xed\xa0\x80", "s\\xed\\xa0\\x80"},        // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}, // past U+10FFFF
    };
    for (const auto& [argument, shown] : notUtf8)
        EXPECT_EQ(usageErrorOf({argument, "out.wav"}),
                  "argument '" + juce::String(shown) +
                      "' is not UTF-8 text; file names and values are read as UTF-8");
    EXPECT_EQ(usageErrorOf({"\xf0\x9f\x8e\xb5.mid", "out.wav"}), "accepted"); // four bytes, U+1F3B5
}

TEST(RenderCommandLine, ShortHelpDashDashAndOutputsThatAreNoWav)
{
    EXPECT_TRUE(parseArguments({"-h"}).showHelp);
    EXPECT_TRUE(parseArguments({"--version"}).showVersion);
    const auto dashed = parseArguments({"--", "-take.mid", "-take.wav"});
    EXPECT_EQ(dashed.midiFile.getFileName(), "-take.mid");
    EXPECT_EQ(dashed.outputFile.getFileName(), "-take.wav");
    EXPECT_EQ(parseArguments({"in.mid", "OUT.WAV"}).outputFile.getFileName(), "OUT.WAV");

    const std::pair<std::vector<const char*>, const char*> cases[] = {
        {{"-take.mid", "out.wav"}, "unknown option '-take.mid'"},
        {{"in.mid", "out.mp3"},
         "the output 'out.mp3' does not end in .wav; cloister-render writes WAV files only"},
        {{"in.mid", "out"}, "the output 'out' does not end in .wav; cloister-render writes WAV files only"},
        {{"in.mid", "out.wav.flac"},
         "the output 'out.wav.flac' does not end in .wav; cloister-render writes WAV files only"},
    };
    for (const auto& [arguments, message] : cases)
        EXPECT_EQ(usageErrorOf(arguments), message);
}

TEST(RenderCommandLine, PrintableTextEscapesWhatATerminalWouldObeyAndKeepsTheRest)
{
    const std::pair<const char*, const char*> cases[] = {
        {"plain name.mid", "plain name.mid"},
        {"f\xc3\xbcr \xe2\x99\xab", "f\xc3\xbcr \xe2\x99\xab"},   // letters and symbols stay
        {"a\x1b]0;title\x07z", "a\\x1b]0;title\\x07z"},           // an escape sequence
        {"line\r\nnext\tx\x7f", "line\\x0d\\x0anext\\x09x\\x7f"}, // line breaks, tab, delete
        {"\xc2\x9b"
         "31m",
         "\\x9b31m"},                                         // a C1 control
        {"x\xe2\x80\xaeyz\xe2\x81\xa6", "x\\u202eyz\\u2066"}, // marks that reorder text
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(printable(juce::String::fromUTF8(text)), juce::String::fromUTF8(shown)) << shown;
}
