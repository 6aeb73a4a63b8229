#include "PluginProcessor.h"

#include <cmath>

namespace
{
const juce::StringArray instrumentNames{"BAGPIPES", "RECORDER", "HARP",  "GUITAR",
                                        "ORGAN",    "HORN",     "CHANT", "RHODES"};

std::unique_ptr<juce::AudioParameterFloat> makeFloat(const char* id, const char* name, float start, float end,
                                                     float step, float skew, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{id, 1}, name, juce::NormalisableRange<float>{start, end, step, skew}, defaultValue);
}

std::unique_ptr<juce::AudioParameterFloat> makePercent(const char* id, const char* name, float defaultValue)
{
    return makeFloat(id, name, 0.0f, 100.0f, 0.1f, 1.0f, defaultValue);
}

std::unique_ptr<juce::AudioParameterBool> makeSwitch(const char* id, const char* name)
{
    return std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, 1}, name, false);
}

std::atomic<float>& rawValue(juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    auto* value = parameters.getRawParameterValue(id);
    jassert(value != nullptr);
    return *value;
}

// A saved state may carry values that are no numbers at all ("nan", "inf"). Dropping such a value
// makes the parameter tree fall back to the parameter's default instead of passing NaN on.
void removeNonFiniteValues(juce::ValueTree& tree)
{
    static const juce::Identifier value{"value"};
    for (auto child : tree)
        if (child.hasProperty(value) && !std::isfinite(static_cast<float>(child.getProperty(value))))
            child.removeProperty(value, nullptr);
}
} // namespace

CloisterProcessor::ParameterValues::ParameterValues(juce::AudioProcessorValueTreeState& p)
    : instrument(rawValue(p, "instrument")), attack(rawValue(p, "attack")), release(rawValue(p, "release")),
      droneVol(rawValue(p, "droneVol")), droneOn(rawValue(p, "droneOn")),
      brightness(rawValue(p, "brightness")), volume(rawValue(p, "volume")), ornament(rawValue(p, "ornament")),
      drift(rawValue(p, "drift")), reverbMix(rawValue(p, "reverbMix")), reverbSize(rawValue(p, "reverbSize")),
      focusMode(rawValue(p, "focusMode"))
{
}

CloisterProcessor::CloisterProcessor()
    : AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "Parameters", createParameterLayout())
{
}

CloisterProcessor::~CloisterProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout CloisterProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{"instrument", 1}, "Instrument",
                                                            instrumentNames, 0),
               makeFloat("attack", "Attack", 0.001f, 1.0f, 0.001f, 0.4f, 0.01f),
               makeFloat("release", "Release", 0.01f, 3.0f, 0.01f, 0.4f, 0.3f),
               makePercent("droneVol", "Drone Volume", 50.0f), makeSwitch("droneOn", "Drone On"),
               makePercent("brightness", "Brightness", 70.0f), makePercent("volume", "Volume", 80.0f),
               makePercent("ornament", "Ornament", 60.0f), makePercent("drift", "Drift", 25.0f),
               makePercent("reverbMix", "Reverb Mix", 30.0f), makePercent("reverbSize", "Reverb Size", 50.0f),
               makeSwitch("focusMode", "Focus Mode"));
    return layout;
}

const juce::String CloisterProcessor::getName() const
{
    return "Quince Lantern Cloister";
}

void CloisterProcessor::prepareToPlay(double, int) {}

void CloisterProcessor::releaseResources() {}

void CloisterProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
}

double CloisterProcessor::getTailLengthSeconds() const
{
    return 2.0;
}
bool CloisterProcessor::acceptsMidi() const
{
    return true;
}
bool CloisterProcessor::producesMidi() const
{
    return false;
}
bool CloisterProcessor::isMidiEffect() const
{
    return false;
}
juce::AudioProcessorEditor* CloisterProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}
bool CloisterProcessor::hasEditor() const
{
    return true;
}
int CloisterProcessor::getNumPrograms()
{
    return 1;
}
int CloisterProcessor::getCurrentProgram()
{
    return 0;
}
void CloisterProcessor::setCurrentProgram(int) {}
const juce::String CloisterProcessor::getProgramName(int)
{
    return {};
}
void CloisterProcessor::changeProgramName(int, const juce::String&) {}

void CloisterProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary(*xml, destData);
}

void CloisterProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(parameters.state.getType().toString()))
        return;

    auto tree = juce::ValueTree::fromXml(*xml);
    removeNonFiniteValues(tree);
    parameters.replaceState(tree);
}

bool CloisterProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CloisterProcessor();
}
