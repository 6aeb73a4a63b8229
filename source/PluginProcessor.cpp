#include "PluginProcessor.h"
#include "ControllerState.h"
#include "SavedStateGuard.h"
#include "editor/CloisterEditor.h"
#include "tuning/TuningState.h"

#include "engine/MidiAction.h"

#include <thread>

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

// Ample room for a block's host events plus the on-screen keyboard's, so merging never allocates.
constexpr int keyboardMidiReserveBytes = 64 * 1024;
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
    keyboardMidi.ensureSize(keyboardMidiReserveBytes);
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

//==============================================================================
// Host facts

const juce::String CloisterProcessor::getName() const
{
    return "Quince Lantern Cloister";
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
    return new CloisterEditor(*this);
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
void CloisterProcessor::releaseResources() {}

bool CloisterProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

void CloisterProcessor::prepareToPlay(double sampleRate, int)
{
    engine.prepare(sampleRate);
    announceParameterValuesToLv2Host();
}

// JUCE's LV2 wrapper sends a host a parameter's value only when that parameter's listeners fire,
// so without this a host shows its own guesses (zeros) until each control is moved. The wrapper
// prepares the plug-in while instantiating it and restores state on the host's instantiation
// thread, neither alongside run(); the wrapper's listener only flags the parameter, and its next
// run() writes the values into the notify port. A VST3 host reads values itself and would take a
// notification for a user's edit, so other formats are left alone.
void CloisterProcessor::announceParameterValuesToLv2Host()
{
    if (wrapperType != wrapperType_LV2)
        return;
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners(parameter->getValue());
}

void CloisterProcessor::seedRandom(juce::int64 seed)
{
    engine.seedRandom(seed);
}

void CloisterProcessor::setKeyboardState(juce::MidiKeyboardState* state)
{
    keyboardState.store(state);
    // The audio thread flags its use before it reads the pointer, so once the new pointer is
    // stored and the flag reads clear, no block can still hold the old state.
    while (keyboardInUse.load())
        std::this_thread::yield();
}

//==============================================================================
// Saved state

void CloisterProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
    {
        if (auto tuningElement = TuningState::toXml(tuning.get()))
            xml->addChildElement(tuningElement.release());
        if (auto controllerElement = ControllerState::toXml(controllers.get()))
            xml->addChildElement(controllerElement.release());
        copyXmlToBinary(*xml, destData);
    }
}

void CloisterProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    auto xml = SavedStateGuard::readParameterXml(data, sizeInBytes);
    if (xml == nullptr)
        return;

    // States from before tunings existed hold none, and play in equal temperament at 440 Hz.
    tuning.set(TuningState::takeFrom(*xml));
    // Likewise states from before the controller setting, which play in design mode.
    controllers.set(ControllerState::takeFrom(*xml));
    auto tree = juce::ValueTree::fromXml(*xml);
    SavedStateGuard::removeUnusableValues(tree);
    parameters.replaceState(tree);
    announceParameterValuesToLv2Host();
}

//==============================================================================
// One block

CloisterProcessor::BlockSettings CloisterProcessor::readParameters() const
{
    const auto& p = parameterValues;
    BlockSettings s{};
    s.attack = p.attack.load();
    s.release = p.release.load();
    s.droneVol = p.droneVol.load() / 100.0f;
    s.droneOn = p.droneOn.load() > 0.5f;
    s.brightness = p.brightness.load() / 100.0f;
    s.volume = p.volume.load() / 100.0f;
    s.ornament = p.ornament.load() / 100.0f;
    s.drift = p.drift.load() / 100.0f;
    s.reverbMix = p.reverbMix.load() / 100.0f;
    s.reverbSize = p.reverbSize.load() / 100.0f;
    s.instrument = static_cast<int>(p.instrument.load());
    s.focusMode = p.focusMode.load() > 0.5f;
    return s;
}

void CloisterProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();

    const auto settings = readParameters();
    const bool engaged = settings.focusMode ? editorEngaged.load(std::memory_order_acquire) : true;
    const auto output =
        OutputStage::forBlock(settings.brightness, settings.volume, settings.focusMode, engaged);
    engine.collectTuning(tuning);
    engine.setControllerMode(controllers.get());
    engine.changeInstrument(settings.instrument);
    engine.updateReverb(settings);

    const int numSamples = buffer.getNumSamples();
    for (const auto event : mergeKeyboard(midiMessages, numSamples))
        engine.handleMidiEvent(event.data, event.numBytes, settings);

    const int numChannels = buffer.getNumChannels();
    auto* const* channels = buffer.getArrayOfWritePointers();
    engine.render(channels, numChannels, numSamples, settings, output);
    if (!reverbLeftOut)
        engine.applyReverb(channels, numChannels, numSamples);
}

void CloisterProcessor::applyRoom(juce::AudioBuffer<float>& mix)
{
    juce::ScopedNoDenormals noDenormals;
    engine.updateReverb(readParameters());
    engine.applyReverb(mix.getArrayOfWritePointers(), mix.getNumChannels(), mix.getNumSamples());
}

const juce::MidiBuffer& CloisterProcessor::mergeKeyboard(const juce::MidiBuffer& midiMessages, int numSamples)
{
    keyboardInUse.store(true);
    auto* keyboard = keyboardState.load();
    if (keyboard == nullptr)
    {
        keyboardInUse.store(false);
        return midiMessages;
    }

    // The keyboard merges into a buffer of our own whose storage was reserved ahead. Only the
    // messages the engine acts on are copied: the short channel messages, and system exclusive
    // messages while they fill no more than half the storage, leaving the rest to the keyboard.
    keyboardMidi.clear();
    for (const auto event : midiMessages)
    {
        const auto action = classifyMidi(event.data, event.numBytes);
        if (action == MidiAction::tuning)
        {
            // A buffer event costs its bytes plus a position and a length.
            const int cost = event.numBytes + static_cast<int>(sizeof(juce::int32) + sizeof(juce::uint16));
            if (keyboardMidi.data.size() + cost <= keyboardMidiReserveBytes / 2)
                keyboardMidi.addEvent(event.data, event.numBytes, event.samplePosition);
        }
        else if (action != MidiAction::none)
        {
            keyboardMidi.addEvent(event.data, 3, event.samplePosition);
        }
    }
    keyboard->processNextMidiBuffer(keyboardMidi, 0, numSamples, true);
    keyboardInUse.store(false);
    return keyboardMidi;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CloisterProcessor();
}
