/*
 * Exercises CloisterProcessor's fixed identity and bus layout, and above all the saved-state
 * format that getStateInformation writes and setStateInformation reads. As the tests read it, a
 * state is a four-byte little-endian magic, a four-byte little-endian length, one line of XML with
 * a Parameters root holding one PARAM element per parameter, and a trailing zero byte.
 * makeStateBytes and paramXml build such blocks, with the magic and length overridable so broken
 * headers can be fed in. Tests that feed in bad input compare every raw value before and after
 * loading, so a refused state must change no parameter at all.
 */
#include "PluginProcessor.h"
#include "StateBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
// Keyed by parameter id, so two snapshots compare with operator== and a failing comparison shows
// which parameter differs.
std::map<juce::String, float> rawValues(CloisterProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* parameter : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*>(parameter)->getParameterID();
        values[id] = processor.parameters.getRawParameterValue(id)->load();
    }
    return values;
}

void changeEveryParameter(CloisterProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost(parameter->getDefaultValue() < 0.5f ? 0.9f : 0.1f);
}

uint32_t readLittleEndian(const juce::MemoryBlock& block, size_t offset)
{
    // Assembles the bytes least significant first, whatever the host's byte order; each byte goes
    // through uint8_t so a char above 127 doesn't sign-extend into the high bits.
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(block[offset + i])) << (8 * i);
    return value;
}
} // namespace

TEST(ProcessorShell, ReportsItsConstantFacts)
{
    CloisterProcessor processor;
    EXPECT_EQ(processor.getName(), "Quince Lantern Cloister");
    EXPECT_TRUE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_EQ(processor.getTailLengthSeconds(), 2.0);
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    // Only one program exists, so asking for another leaves the current program at 0.
    processor.setCurrentProgram(5);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    // Names are empty for every index, including negative and out-of-range ones.
    for (int index : {-3, 0, 1, 99})
        EXPECT_EQ(processor.getProgramName(index), "");
    EXPECT_FALSE(processor.supportsDoublePrecisionProcessing());
}

TEST(ProcessorShell, HasOneStereoOutputAndNoInput)
{
    CloisterProcessor processor;
    EXPECT_EQ(processor.getBusCount(true), 0);
    ASSERT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.getBus(false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(processor.getBus(false, 0)->isEnabledByDefault());
}

TEST(ProcessorShell, SupportsMonoAndStereoOutputOnly)
{
    CloisterProcessor processor;
    const std::pair<juce::AudioChannelSet, bool> cases[] = {
        {juce::AudioChannelSet::mono(), true},           {juce::AudioChannelSet::stereo(), true},
        {juce::AudioChannelSet::create5point1(), false}, {juce::AudioChannelSet::quadraphonic(), false},
        {juce::AudioChannelSet::disabled(), false},
    };
    for (const auto& [set, supported] : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add(set);
        // Of these layouts, only a single mono or stereo output bus is accepted.
        EXPECT_EQ(processor.checkBusesLayoutSupported(layout), supported) << set.getDescription();
    }
    // A layout with no buses at all is refused as well.
    EXPECT_FALSE(processor.checkBusesLayoutSupported({}));
}

TEST(SavedState, BytesAreMagicLengthOneLineXmlAndAZero)
{
    CloisterProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation(block);

    // Eight header bytes plus the trailing zero make 9, so a larger block holds at least one byte
    // of text.
    ASSERT_GT(block.getSize(), 9u);
    EXPECT_EQ(readLittleEndian(block, 0), 0x21324356u);
    // The length counts only the text: a 509-byte block must carry 500, the bytes between the
    // header and the zero.
    EXPECT_EQ(readLittleEndian(block, 4), block.getSize() - 9);
    EXPECT_EQ(block[block.getSize() - 1], 0);

    // Takes exactly the length-prefixed text, skipping the eight header bytes and leaving out the
    // zero.
    const juce::String text(static_cast<const char*>(block.getData()) + 8, block.getSize() - 9);
    EXPECT_TRUE(text.startsWith("<?xml"));
    EXPECT_FALSE(text.containsChar('\n'));

    auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "Parameters");
    EXPECT_EQ(xml->getNumChildElements(), 12);
    for (auto* param : xml->getChildIterator())
    {
        EXPECT_EQ(param->getTagName(), "PARAM");
        EXPECT_TRUE(param->hasAttribute("id"));
        EXPECT_TRUE(param->hasAttribute("value"));
    }
    EXPECT_FLOAT_EQ(
        static_cast<float>(xml->getChildByAttribute("id", "release")->getDoubleAttribute("value")), 0.3f);
    // Values are stored as real values, not normalised ones, and the instrument index 0 is written
    // as "0.0".
    EXPECT_EQ(xml->getChildByAttribute("id", "instrument")->getStringAttribute("value"), "0.0");
}

TEST(SavedState, RoundTripBringsBackEveryDefault)
{
    CloisterProcessor processor;
    const auto defaults = rawValues(processor);
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);

    changeEveryParameter(processor);
    ASSERT_NE(rawValues(processor), defaults);

    // Restores from the bytes taken while every parameter was still at its default.
    processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    // The parameter snaps restored values to its step, which may move them by one float step.
    for (const auto& [id, value] : rawValues(processor))
        EXPECT_FLOAT_EQ(value, defaults.at(id)) << id;
}

TEST(SavedState, LowerCaseRootIsAccepted)
{
    CloisterProcessor processor;
    // The root tag is matched without regard to case, so "parameters" loads like "Parameters".
    const auto bytes = makeStateBytes(paramXml("parameters", "volume", "12.5"));
    processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
    EXPECT_FLOAT_EQ(processor.parameters.getRawParameterValue("volume")->load(), 12.5f);
}

TEST(SavedState, LengthLongerThanTheDataIsCutToTheBytesPresent)
{
    CloisterProcessor processor;
    // The length field claims 100000 bytes but far fewer follow; the reader uses what is present
    // instead of refusing.
    auto bytes = makeStateBytes(paramXml("Parameters", "drift", "3.5"), 0x21324356u, 100000);
    processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
    EXPECT_FLOAT_EQ(processor.parameters.getRawParameterValue("drift")->load(), 3.5f);
}

TEST(SavedState, RejectedStatesChangeNothing)
{
    const auto valid = paramXml("Parameters", "volume", "12.5");
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    const Case cases[] = {
        {"wrong root", makeStateBytes(paramXml("PARAM", "volume", "12.5"))},
        {"other root", makeStateBytes(paramXml("Settings", "volume", "12.5"))},
        {"bad magic", makeStateBytes(valid, 0x21324357u)},
        {"zero length", makeStateBytes(valid, 0x21324356u, 0)},
        {"negative length", makeStateBytes(valid, 0x21324356u, 0x80000000u)},
        {"not xml", makeStateBytes("this is not xml at all")},
        {"exactly 8 bytes", juce::MemoryBlock(makeStateBytes(valid).getData(), 8)},
        {"empty", juce::MemoryBlock()},
    };
    for (const auto& c : cases)
    {
        // A fresh processor per case, moved off its defaults first, so a refusal that quietly
        // reset parameters would also fail.
        CloisterProcessor processor;
        changeEveryParameter(processor);
        const auto before = rawValues(processor);
        processor.setStateInformation(c.bytes.getData(), static_cast<int>(c.bytes.getSize()));
        EXPECT_EQ(rawValues(processor), before) << c.what;
    }
}

TEST(SavedState, HostileValuesLeaveEveryParameterFiniteAndInRange)
{
    // Every parameter gets the same bad text in one state; whatever it becomes, it must stay
    // finite and within its range.
    const char* hostileValues[] = {"nan", "NaN", "inf", "-inf", "1e30", "-1e30", "1e39", "abc", ""};
    const char* ids[] = {"instrument", "attack",   "release", "droneVol",  "droneOn",    "brightness",
                         "volume",     "ornament", "drift",   "reverbMix", "reverbSize", "focusMode"};
    for (const char* value : hostileValues)
    {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters>";
        for (const char* id : ids)
            xml += std::string("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
        xml += "</Parameters>";

        CloisterProcessor processor;
        const auto bytes = makeStateBytes(xml);
        processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));

        for (auto* p : processor.getParameters())
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(p);
            const float raw = processor.parameters.getRawParameterValue(parameter->getParameterID())->load();
            const auto& range = parameter->getNormalisableRange();
            SCOPED_TRACE(std::string(value) + " -> " + parameter->getParameterID().toStdString());
            ASSERT_TRUE(std::isfinite(raw));
            EXPECT_GE(raw, range.start);
            EXPECT_LE(raw, range.end);
        }
        const float instrument = processor.parameters.getRawParameterValue("instrument")->load();
        // The stepped instrument index must also stay a whole number.
        EXPECT_EQ(instrument, std::trunc(instrument));
    }
}

TEST(ProcessorShell, OutputIsSilenceAndInputNeverPassesThrough)
{
    CloisterProcessor processor;
    processor.prepareToPlay(44100.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            buffer.setSample(ch, i, 0.5f);
    juce::MidiBuffer midi;
    // droneOn defaults to Off and no notes arrive, so the 0.5 written into the buffer must be
    // replaced, not passed through.
    processor.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 64), 0.0f);
}

// Found by fuzzing: text that is not valid UTF-8 once made JUCE's XML reader read past its end.
TEST(SavedState, TextThatIsNotUtf8IsIgnored)
{
    const std::string valid = paramXml("Parameters", "volume", "12.5");
    for (const std::string& badBytes :
         {std::string("\xff\xff"), std::string("\xe2\x82"), std::string("\xc3")})
    {
        std::string text = valid;
        // The bad bytes go just before the number, inside the volume attribute; volume must then
        // keep its default of 80.
        text.insert(text.find("12.5"), badBytes);
        CloisterProcessor processor;
        const auto bytes = makeStateBytes(text);
        processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
        EXPECT_FLOAT_EQ(processor.parameters.getRawParameterValue("volume")->load(), 80.0f);
    }
    // A zero byte ends the text, as it always has: what follows it is never read.
    std::string text = valid + std::string("\0\xff\xff", 3);
    CloisterProcessor processor;
    const auto bytes = makeStateBytes(text);
    processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
    EXPECT_FLOAT_EQ(processor.parameters.getRawParameterValue("volume")->load(), 12.5f);
}

// Found by fuzzing: JUCE's XML reader loops forever on a processing instruction followed by text
// inside an element. Only the leading declaration is allowed.
TEST(SavedState, ProcessingInstructionsInsideTheDocumentAreRefused)
{
    const std::string cases[] = {
        "<?xml version=\"1.0\"?> <Parameters><PARAM id=\"volume\" value=\"12.5\"/><?x?>b</Parameters>",
        "<Parameters><?x?>text<PARAM id=\"volume\" value=\"12.5\"/></Parameters>",
        "<?xml version=\"1.0\"?> <?xml version=\"1.0\"?> <Parameters><PARAM id=\"volume\" "
        "value=\"12.5\"/></Parameters>",
    };
    for (const auto& text : cases)
    {
        CloisterProcessor processor;
        const auto bytes = makeStateBytes(text);
        processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
        EXPECT_FLOAT_EQ(processor.parameters.getRawParameterValue("volume")->load(), 80.0f) << text;
    }
    CloisterProcessor processor;
    // Whitespace before the single leading declaration is allowed.
    const auto bytes = makeStateBytes(
        "  <?xml version=\"1.0\"?><Parameters><PARAM id=\"volume\" value=\"12.5\"/></Parameters>");
    processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
    EXPECT_FLOAT_EQ(processor.parameters.getRawParameterValue("volume")->load(), 12.5f);
}

// Found while fuzzing: deep nesting made JUCE's XML reader run out of stack, and declarations
// would let it expand entities without bound. Our states are two levels deep and declare nothing.
TEST(SavedState, DeepNestingAndDeclarationsAreRefused)
{
    std::string deep = "<Parameters><PARAM id=\"volume\" value=\"12.5\"/>";
    // 100000 unclosed elements sit inside the root, so the refusal comes from depth, not from the
    // document being malformed.
    for (int depth = 0; depth < 100000; ++depth)
        deep += "<a>";
    deep += "</Parameters>";
    const std::string cases[] = {
        deep,
        "<!DOCTYPE p [<!ENTITY a \"aaaa\">]><Parameters><PARAM id=\"volume\" value=\"12.5\"/></Parameters>",
        "<Parameters><!-- note --><PARAM id=\"volume\" value=\"12.5\"/></Parameters>",
    };
    for (const auto& text : cases)
    {
        CloisterProcessor processor;
        const auto bytes = makeStateBytes(text);
        processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
        EXPECT_FLOAT_EQ(processor.parameters.getRawParameterValue("volume")->load(), 80.0f)
            << text.substr(0, 60);
    }
}

// Found by fuzzing: an element that repeats its value attribute kept a NaN behind a removed copy.
TEST(SavedState, RepeatedValueAttributesAreAllChecked)
{
    CloisterProcessor processor;
    const auto bytes =
        makeStateBytes("<?xml version=\"1.0\"?> <Parameters><PARAM id=\"release\" value=\"-inf\" "
                       "value=\"NaN\" value=\"inf\"/></Parameters>");
    processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
    const float release = processor.parameters.getRawParameterValue("release")->load();
    EXPECT_TRUE(std::isfinite(release));
    EXPECT_FLOAT_EQ(release, 0.3f);
}

// Found by fuzzing: JUCE's number reader overflows on an exponent of ten or more digits.
TEST(SavedState, ValuesWithHugeExponentsFallBackToTheirDefaults)
{
    for (const char* value : {"1e8888888888", "5E-00000000000000000000123456789012", "2e+99999999999"})
    {
        CloisterProcessor processor;
        const auto bytes = makeStateBytes(paramXml("Parameters", "release", value));
        processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
        EXPECT_FLOAT_EQ(processor.parameters.getRawParameterValue("release")->load(), 0.3f) << value;
    }
    CloisterProcessor processor;
    // A short exponent still reads: 25e-1 is 2.5, inside release's 0.01–3 range.
    const auto bytes = makeStateBytes(paramXml("Parameters", "release", "25e-1"));
    processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
    EXPECT_FLOAT_EQ(processor.parameters.getRawParameterValue("release")->load(), 2.5f);
}

// Found by fuzzing: JUCE's XML reader steps past the end of the text on an unfinished character
// reference. References must be complete; the ones our states contain still read.
TEST(SavedState, UnfinishedCharacterReferencesAreRefused)
{
    for (const char* tail : {"&#x", "&#", "&#12", "&am", "&", "&#xZZ;", "&#x123456789;"})
    {
        CloisterProcessor processor;
        // The broken reference is appended after the root element, yet the whole state is refused
        // even though the PARAM itself is sound.
        const auto bytes = makeStateBytes(paramXml("Parameters", "volume", "12.5") + tail);
        processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
        EXPECT_FLOAT_EQ(processor.parameters.getRawParameterValue("volume")->load(), 80.0f) << tail;
    }
    CloisterProcessor processor;
    const auto bytes =
        makeStateBytes(paramXml("Parameters", "volume", "1&#50;.5") + "&amp;&lt;&gt;&quot;&apos;&#x41;");
    processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
    EXPECT_FLOAT_EQ(processor.parameters.getRawParameterValue("volume")->load(), 12.5f);
}
