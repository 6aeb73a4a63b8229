#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "SavedStateGuard.h"
#include "tuning/TuningState.h"

#include "BinaryData.h"
#include "dsp/Drone.h"

#include <cmath>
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

struct Recording
{
    const char* data;
    int size;
    int rootNote;
};

#define RECORDING(name, root)                                                                                \
    Recording                                                                                                \
    {                                                                                                        \
        BinaryData::name, BinaryData::name##Size, root                                                       \
    }

// Slot order matters: of two equally near roots the earlier slot plays.
const Recording bagpipeRecordings[] = {
    RECORDING(F4_31_wav, 65),  RECORDING(G4_31_wav, 67), RECORDING(A4_31_wav, 69),  RECORDING(As4_31_wav, 70),
    RECORDING(B4_31_wav, 71),  RECORDING(C5_31_wav, 72), RECORDING(Cs5_31_wav, 73), RECORDING(D5_31_wav, 74),
    RECORDING(Ds5_31_wav, 75), RECORDING(E5_31_wav, 76), RECORDING(F5_31_wav, 77),  RECORDING(Fs5_31_wav, 78),
    RECORDING(G5_31_wav, 79),
};
const Recording guitarRecordings[] = {
    RECORDING(guitar_A1_wav, 33),  RECORDING(guitar_A3_wav, 57),  RECORDING(guitar_A5_wav, 81),
    RECORDING(guitar_As3_wav, 58), RECORDING(guitar_As5_wav, 82), RECORDING(guitar_B2_wav, 47),
    RECORDING(guitar_B4_wav, 71),  RECORDING(guitar_C2_wav, 36),  RECORDING(guitar_C4_wav, 60),
    RECORDING(guitar_C6_wav, 84),  RECORDING(guitar_Cs4_wav, 61), RECORDING(guitar_D2_wav, 38),
    RECORDING(guitar_D4_wav, 62),  RECORDING(guitar_Ds2_wav, 39), RECORDING(guitar_Ds5_wav, 75),
    RECORDING(guitar_E3_wav, 52),  RECORDING(guitar_E5_wav, 76),  RECORDING(guitar_F3_wav, 53),
    RECORDING(guitar_F5_wav, 77),  RECORDING(guitar_Fs4_wav, 66), RECORDING(guitar_G1_wav, 31),
    RECORDING(guitar_G3_wav, 55),  RECORDING(guitar_G5_wav, 79),  RECORDING(guitar_Gs3_wav, 56),
};
const Recording harpRecordings[] = {
    RECORDING(harp_A2_wav, 45), RECORDING(harp_A6_wav, 93),  RECORDING(harp_B1_wav, 35),
    RECORDING(harp_B3_wav, 59), RECORDING(harp_B5_wav, 83),  RECORDING(harp_B6_wav, 95),
    RECORDING(harp_C5_wav, 72), RECORDING(harp_D2_wav, 38),  RECORDING(harp_D6_wav, 86),
    RECORDING(harp_D7_wav, 98), RECORDING(harp_E1_wav, 28),  RECORDING(harp_E3_wav, 52),
    RECORDING(harp_E5_wav, 76), RECORDING(harp_F2_wav, 41),  RECORDING(harp_F4_wav, 65),
    RECORDING(harp_F6_wav, 89), RECORDING(harp_F7_wav, 101), RECORDING(harp_G1_wav, 31),
    RECORDING(harp_G3_wav, 55), RECORDING(harp_G5_wav, 79),
};
const Recording recorderRecordings[] = {
    RECORDING(recorder_A5_wav, 81),  RECORDING(recorder_A6_wav, 93),  RECORDING(recorder_As5_wav, 82),
    RECORDING(recorder_B5_wav, 83),  RECORDING(recorder_C5_wav, 72),  RECORDING(recorder_C6_wav, 84),
    RECORDING(recorder_Cs6_wav, 85), RECORDING(recorder_D5_wav, 74),  RECORDING(recorder_D6_wav, 86),
    RECORDING(recorder_E5_wav, 76),  RECORDING(recorder_E6_wav, 88),  RECORDING(recorder_F5_wav, 77),
    RECORDING(recorder_F6_wav, 89),  RECORDING(recorder_Fs5_wav, 78), RECORDING(recorder_G5_wav, 79),
    RECORDING(recorder_G6_wav, 91),  RECORDING(recorder_Gs5_wav, 80),
};
const Recording organRecordings[] = {
    RECORDING(organ_C2_wav, 36),  RECORDING(organ_C3_wav, 48),  RECORDING(organ_C4_wav, 60),
    RECORDING(organ_C5_wav, 72),  RECORDING(organ_C6_wav, 84),  RECORDING(organ_C7_wav, 96),
    RECORDING(organ_Fs2_wav, 42), RECORDING(organ_Fs3_wav, 54), RECORDING(organ_Fs4_wav, 66),
    RECORDING(organ_Fs5_wav, 78), RECORDING(organ_Fs6_wav, 90),
};
const Recording hornRecordings[] = {RECORDING(horn_C4_wav, 60), RECORDING(horn_C5_wav, 72)};

#undef RECORDING

double incrementFor(const CloisterProcessor::SampleNote& sample, int note, double hostSampleRate)
{
    return std::exp2(static_cast<double>(note - sample.rootNote) / 12.0) *
           (sample.sampleRate / hostSampleRate);
}

// The engine acts on a handful of channel messages and ignores the channel itself.
enum class MidiAction
{
    none,
    modWheel,
    noteOn,
    noteOff,
    allVoicesOff
};

MidiAction classify(const juce::uint8* data, int numBytes)
{
    if (numBytes < 3)
        return MidiAction::none;
    const int status = data[0] & 0xf0;
    if (status == 0xb0)
    {
        if (data[1] == 1)
            return MidiAction::modWheel;
        if (data[1] == 120 || data[1] == 123)
            return MidiAction::allVoicesOff;
        return MidiAction::none;
    }
    if (status == 0x90)
        return data[2] > 0 ? MidiAction::noteOn : MidiAction::noteOff;
    if (status == 0x80)
        return MidiAction::noteOff;
    return MidiAction::none;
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
    loadLibrary();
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
// The sample library

void CloisterProcessor::loadLibrary()
{
    const std::pair<SampleSet*, juce::Span<const Recording>> sets[] = {
        {&bagpipeSamples, bagpipeRecordings}, {&guitarSamples, guitarRecordings},
        {&harpSamples, harpRecordings},       {&recorderSamples, recorderRecordings},
        {&organSamples, organRecordings},     {&hornSamples, hornRecordings},
    };
    for (const auto& [set, recordings] : sets)
        for (const auto& r : recordings)
            addToSet(*set, r.data, r.size, r.rootNote);
    loadSample(droneLow, BinaryData::drone_G2_1_wav, BinaryData::drone_G2_1_wavSize, 43);
    loadSample(droneHigh, BinaryData::drone_G3_3_wav, BinaryData::drone_G3_3_wavSize, 55);
}

void CloisterProcessor::addToSet(SampleSet& set, const void* data, int size, int rootNote)
{
    if (set.numNotes >= SampleSet::capacity)
        return;
    loadSample(set.notes[static_cast<size_t>(set.numNotes)], data, size, rootNote);
    ++set.numNotes;
}

void CloisterProcessor::loadSample(SampleNote& note, const void* data, int size, int rootNote)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::MemoryInputStream(data, static_cast<size_t>(size), false), true));
    // A recording without frames could not be played or looped; it counts as not loaded.
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0)
        return;

    const auto numChannels = static_cast<int>(reader->numChannels);
    const auto length = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> file(numChannels, length);
    reader->read(&file, 0, length, 0, true, true);

    note.buffer.setSize(1, length);
    note.buffer.clear();
    for (int channel = 0; channel < numChannels; ++channel)
        note.buffer.addFrom(0, 0, file, channel, 0, length, 1.0f / static_cast<float>(numChannels));

    note.sampleRate = reader->sampleRate;
    note.rootNote = rootNote;
    note.loaded = true;
}

CloisterProcessor::SampleChoice CloisterProcessor::chooseSample(const SampleSet& set, int note,
                                                                double hostSampleRate)
{
    const SampleNote* best = nullptr;
    int bestDistance = 0;
    for (int slot = 0; slot < set.numNotes; ++slot)
    {
        const auto& candidate = set.notes[static_cast<size_t>(slot)];
        if (!candidate.loaded)
            continue;
        const int distance = std::abs(note - candidate.rootNote);
        if (best == nullptr || distance < bestDistance)
        {
            best = &candidate;
            bestDistance = distance;
        }
    }
    if (best == nullptr)
        return {};
    return {best, incrementFor(*best, note, hostSampleRate)};
}

const CloisterProcessor::SampleSet* CloisterProcessor::sampleSetFor(int instrument) const
{
    switch (instrument)
    {
        case bagpipes:
            return &bagpipeSamples;
        case recorder:
            return &recorderSamples;
        case harp:
            return &harpSamples;
        case guitar:
            return &guitarSamples;
        case organ:
            return &organSamples;
        case horn:
            return &hornSamples;
        default:
            return nullptr;
    }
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
    currentSampleRate = sampleRate;
    dronePosition = 0.0;
    lastNote = -1;
    modWheel = 0.0f;
    toneState = 0.0f;
    for (auto& voice : voices)
        voice.active = false;
    reverb.setSampleRate(sampleRate);
    chantCoefficients = Chant::coefficientsFor(static_cast<float>(sampleRate));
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
    random.setSeed(seed);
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
    changeInstrument(settings.instrument);
    updateReverb(settings);
    const bool droneActive =
        settings.droneOn && currentInstrument == bagpipes && droneLow.loaded && droneHigh.loaded;

    const int numSamples = buffer.getNumSamples();
    for (const auto event : mergeKeyboard(midiMessages, numSamples))
        handleMidiEvent(event.data, event.numBytes, settings);

    const auto steps = envelopeSteps(settings.attack, settings.release, currentSampleRate);
    // An unloaded drone has no channel to point at, so the recordings are looked at only when it plays.
    const Drone drone = droneActive
                            ? Drone{droneLow.buffer.getReadPointer(0), droneLow.buffer.getNumSamples(),
                                    droneHigh.buffer.getReadPointer(0), droneHigh.buffer.getNumSamples()}
                            : Drone{};
    const int numChannels = buffer.getNumChannels();
    auto* const* channels = buffer.getArrayOfWritePointers();

    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += chunkSize)
    {
        const int chunkLength = std::min(chunkSize, numSamples - chunkStart);
        renderVoices(chunkLength, settings, steps);

        for (int i = 0; i < chunkLength; ++i)
        {
            float mix = chunkMix[static_cast<size_t>(i)];
            if (droneActive)
                mix += drone.next(dronePosition, settings.droneVol, settings.drift);
            if (const int count = chunkVoiceCount[static_cast<size_t>(i)]; count >= 2)
                mix /= std::sqrt(static_cast<float>(count));

            const float out = output.process(mix, toneState, focusGain);
            for (int channel = 0; channel < numChannels; ++channel)
                channels[channel][chunkStart + i] += out;
        }
    }

    if (numChannels == 2)
        reverb.processStereo(channels[0], channels[1], numSamples);
    else if (numChannels == 1)
        reverb.processMono(channels[0], numSamples);
}

void CloisterProcessor::changeInstrument(int instrument)
{
    if (instrument == currentInstrument)
        return;
    for (auto& voice : voices)
        if (voice.active)
            voice.releasing = true;
    currentInstrument = instrument;
}

void CloisterProcessor::updateReverb(const BlockSettings& settings)
{
    reverbParams.roomSize = settings.reverbSize;
    reverbParams.damping = 0.5f;
    reverbParams.wetLevel = settings.reverbMix;
    reverbParams.dryLevel = 1.0f - 0.5f * settings.reverbMix;
    reverbParams.width = 1.0f;
    reverb.setParameters(reverbParams);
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
    // short channel messages the engine acts on are copied, so nothing long is ever re-encoded.
    keyboardMidi.clear();
    for (const auto event : midiMessages)
        if (classify(event.data, event.numBytes) != MidiAction::none)
            keyboardMidi.addEvent(event.data, 3, event.samplePosition);
    keyboard->processNextMidiBuffer(keyboardMidi, 0, numSamples, true);
    keyboardInUse.store(false);
    return keyboardMidi;
}

void CloisterProcessor::handleMidiEvent(const juce::uint8* data, int numBytes, const BlockSettings& settings)
{
    switch (classify(data, numBytes))
    {
        case MidiAction::modWheel:
            modWheel = static_cast<float>(data[2]) / 127.0f;
            break;
        case MidiAction::noteOn:
            startNote(data[1], static_cast<float>(data[2]) * (1.0f / 127.0f), settings);
            break;
        case MidiAction::noteOff:
            releaseNote(data[1]);
            break;
        case MidiAction::allVoicesOff:
            freeAllVoices();
            break;
        case MidiAction::none:
            break;
    }
}

void CloisterProcessor::startNote(int note, float velocity, const BlockSettings& settings)
{
    Voice* voice = nullptr;
    for (auto& candidate : voices)
        if (!candidate.active)
        {
            voice = &candidate;
            break;
        }
    if (voice == nullptr)
    {
        voice = &voices[0];
        for (auto& candidate : voices)
            if (candidate.envelope < voice->envelope)
                voice = &candidate;
    }

    auto& v = *voice;
    v.active = true;
    v.note = note;
    v.velocity = velocity;
    v.position = 0.0;
    v.releasing = false;
    v.envelope = 0.0f;

    const auto* set = sampleSetFor(currentInstrument);
    const auto choice = set != nullptr ? chooseSample(*set, note, currentSampleRate) : SampleChoice{};
    v.sample = choice.sample;
    v.targetIncrement = choice.increment;

    v.chantPhase = 0.0f;
    v.chantSmooth1 = v.chantSmooth2 = v.chantSmooth3 = 0.0f;
    v.rhodesCarrierPhase = 0.0f;
    v.tremoloPhase = 0.0f;
    v.trillPhase = 0.0f;
    v.rhodesModDepth = 1.0f;

    v.trillInterval = random.nextBool() ? 1 : 2;
    v.rhodesModPhase = random.nextFloat() * 0.1f;
    v.driftRate = random.nextFloat() * 4.0f + 3.0f;
    v.driftPhase = random.nextFloat() * twoPi;

    if (lastNote >= 0 && settings.ornament > Glide::threshold && lastNote != note)
    {
        v.ornamentActive = true;
        v.ornamentFromNote = lastNote;
        v.ornamentProgress = 0.0f;
        v.ornamentRate = Glide::rateFor(settings.ornament);
        v.ornamentStartIncrement =
            v.sample != nullptr ? incrementFor(*v.sample, lastNote, currentSampleRate) : 1.0;
        v.currentIncrement = v.ornamentStartIncrement;
    }
    else
    {
        v.ornamentActive = false;
        v.currentIncrement = v.targetIncrement;
    }

    if (v.sample != nullptr)
        v.loop = loopRegionFor(v.sample->buffer.getNumSamples(), currentSampleRate);
    v.frequency = noteFrequency(note);
    v.rhodesDecay = Rhodes::decayFactor(note, static_cast<float>(currentSampleRate));

    lastNote = note;
}

void CloisterProcessor::releaseNote(int note)
{
    for (auto& voice : voices)
        if (voice.active && voice.note == note && !voice.releasing)
            voice.releasing = true;
}

void CloisterProcessor::freeAllVoices()
{
    for (auto& voice : voices)
        voice.active = false;
}

// Fills the chunk's mix and voice counts. Within a chunk the voices do not touch each other, so
// running each voice through the whole chunk adds the same values in the same order as visiting
// every voice sample by sample. CHANT's noise comes from one generator shared by the voices, so its
// draws are made first, in the order sample by sample rendering makes them.
void CloisterProcessor::renderVoices(int numSamples, const BlockSettings& settings, EnvelopeSteps steps)
{
    std::fill_n(chunkMix.begin(), numSamples, 0.0f);
    std::fill_n(chunkVoiceCount.begin(), numSamples, 0);

    const VoiceContext context{steps, static_cast<float>(currentSampleRate), modWheel, settings.drift,
                               Chant::vibratoDepth(settings.drift)};
    if (renderPath == RenderPath::sampleBySample)
    {
        renderVoicesSampleBySample(numSamples, context);
        return;
    }

    for (size_t k = 0; k < voices.size(); ++k)
    {
        auto& voice = voices[k];
        if (!voice.active)
            continue;
        const int sounding = advanceEnvelopeThroughChunk(voice.envelope, voice.releasing, steps,
                                                         chunkLevels[k].data(), numSamples);
        chunkSamplesSounding[k] = sounding;
        // A voice still counts in the sample its release runs out.
        const int counted = std::min(sounding + 1, numSamples);
        for (int i = 0; i < counted; ++i)
            ++chunkVoiceCount[static_cast<size_t>(i)];
    }
    if (currentInstrument == chant)
        drawChantNoise(numSamples);

    for (size_t k = 0; k < voices.size(); ++k)
        if (voices[k].active)
            renderVoiceThroughChunk(static_cast<int>(k), numSamples, context);
}

CloisterProcessor::Branch CloisterProcessor::branchFor(const Voice& voice) const
{
    if (currentInstrument == chant)
        return Branch::chant;
    if (currentInstrument == rhodes)
        return Branch::rhodes;
    return voice.sample == nullptr ? Branch::silent : Branch::sampled;
}

// Sample after sample, voice after voice: the noise of every sounding CHANT voice.
void CloisterProcessor::drawChantNoise(int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        for (size_t k = 0; k < voices.size(); ++k)
            if (voices[k].active && i < chunkSamplesSounding[k])
                chunkNoise[k][static_cast<size_t>(i)] = random.nextFloat();
}

// One voice through the chunk, stage by stage: glide, trill, drift and pitch factor, then the
// instrument, then the mix. The voice's envelope has already been advanced.
void CloisterProcessor::renderVoiceThroughChunk(int voiceIndex, int numSamples, const VoiceContext& context)
{
    auto& v = voices[static_cast<size_t>(voiceIndex)];
    const int sounding = chunkSamplesSounding[static_cast<size_t>(voiceIndex)];
    const float* levels = chunkLevels[static_cast<size_t>(voiceIndex)].data();
    if (sounding < numSamples)
        v.active = false;

    const auto branch = branchFor(v);
    if (branch == Branch::silent || sounding == 0)
        return;

    // The recording read through the chunk with the read step `stepAt(i)` of each sample.
    const auto addRecording = [&](auto stepAt)
    {
        addSampledThroughChunk(v.sample->buffer.getReadPointer(0), v.loop, v.position, stepAt, levels,
                               v.velocity, chunkMix.data(), sounding);
    };
    const bool bent = Trill::runs(context.modWheel, v.releasing) || context.drift > Drift::threshold;
    if (branch == Branch::sampled && !v.ornamentActive && !bent)
    {
        // Played at its own pitch: one read step for the whole chunk.
        const double step = v.currentIncrement;
        addRecording([step](int) { return step; });
        return;
    }

    const bool gliding = v.ornamentActive;
    bendThroughChunk(v, sounding, context, bent);
    const double* pitch = chunkPitchFactors.data();
    if (branch == Branch::sampled)
    {
        if (gliding)
            addRecording([increments = chunkIncrements.data(), pitch](int i)
                         { return increments[i] * pitch[i]; });
        else
            addRecording([increment = v.currentIncrement, pitch](int i) { return increment * pitch[i]; });
        return;
    }

    for (int i = 0; i < sounding; ++i)
        chunkFrequencies[static_cast<size_t>(i)] = v.frequency * static_cast<float>(pitch[i]);
    if (branch == Branch::rhodes)
    {
        Tremolo::gainsThroughChunk(v.tremoloPhase, context.modWheel, context.sampleRate, chunkTremolo.data(),
                                   sounding);
        Rhodes::renderThroughChunk(v.rhodesCarrierPhase, v.rhodesModPhase, v.rhodesModDepth, v.velocity,
                                   chunkFrequencies.data(), v.rhodesDecay, chunkTremolo.data(),
                                   context.sampleRate, chunkValues.data(), chunkScratch.data(), sounding);
    }
    else
    {
        Chant::renderThroughChunk(v.chantPhase, v.chantSmooth1, v.chantSmooth2, v.chantSmooth3,
                                  chunkDriftPhases.data(), chunkFrequencies.data(), context.chantVibratoDepth,
                                  chunkNoise[static_cast<size_t>(voiceIndex)].data(), v.note >= 60,
                                  chantCoefficients, context.sampleRate, chunkValues.data(),
                                  chunkScratch.data(), sounding);
    }
    for (int i = 0; i < sounding; ++i)
        chunkMix[static_cast<size_t>(i)] += chunkValues[static_cast<size_t>(i)] * levels[i] * v.velocity;
}

// Glide increments, trill and drift semitones and the pitch factors of the voice's sounding samples.
void CloisterProcessor::bendThroughChunk(Voice& v, int numSamples, const VoiceContext& context, bool bent)
{
    if (v.ornamentActive) // otherwise the increment stays as it is
        Glide::incrementsThroughChunk(v.ornamentActive, v.ornamentProgress, v.ornamentRate,
                                      v.ornamentStartIncrement, v.targetIncrement, v.currentIncrement,
                                      chunkIncrements.data(), numSamples);
    Trill::semitonesThroughChunk(v.trillPhase, context.modWheel, v.releasing, v.trillInterval,
                                 context.sampleRate, chunkTrill.data(), numSamples);
    Drift::semitonesThroughChunk(v.driftPhase, v.driftRate, context.drift, context.sampleRate,
                                 chunkDrift.data(), chunkDriftPhases.data(), chunkScratch.data(), numSamples);
    if (bent)
        pitchFactors(chunkTrill.data(), chunkDrift.data(), chunkPitchFactors.data(), numSamples);
    else
        std::fill_n(chunkPitchFactors.begin(), numSamples, 1.0);
}

// The reference: every voice, every sample, every formula in turn.
void CloisterProcessor::renderVoicesSampleBySample(int numSamples, const VoiceContext& context)
{
    for (int i = 0; i < numSamples; ++i)
        for (auto& voice : voices)
        {
            if (!voice.active)
                continue;
            switch (branchFor(voice))
            {
                case Branch::chant:
                    renderVoiceSample<Branch::chant>(voice, i, context);
                    break;
                case Branch::rhodes:
                    renderVoiceSample<Branch::rhodes>(voice, i, context);
                    break;
                case Branch::sampled:
                    renderVoiceSample<Branch::sampled>(voice, i, context);
                    break;
                case Branch::silent:
                    renderVoiceSample<Branch::silent>(voice, i, context);
                    break;
            }
        }
}

// One voice, one sample: envelope, glide, trill, drift, then the instrument's branch. A voice
// left without a recording under a sampled instrument (a CHANT or RHODES note still releasing
// after a switch) runs out its envelope in silence.
template <CloisterProcessor::Branch branch>
inline void CloisterProcessor::renderVoiceSample(Voice& v, int i, const VoiceContext& context)
{
    ++chunkVoiceCount[static_cast<size_t>(i)];
    if (!advanceEnvelope(v.envelope, v.releasing, context.steps))
    {
        v.active = false;
        return;
    }
    if constexpr (branch == Branch::silent)
        return;

    if (v.ornamentActive)
        v.currentIncrement = Glide::step(v.ornamentActive, v.ornamentProgress, v.ornamentRate,
                                         v.ornamentStartIncrement, v.targetIncrement);
    const float trill =
        Trill::semitones(v.trillPhase, context.modWheel, v.releasing, v.trillInterval, context.sampleRate);
    const float drift = Drift::semitones(v.driftPhase, v.driftRate, context.drift, context.sampleRate);
    const double bend = pitchFactor(trill, drift);

    float value = 0.0f;
    if constexpr (branch == Branch::rhodes)
    {
        const float tremolo = Tremolo::gain(v.tremoloPhase, context.modWheel, context.sampleRate);
        value = Rhodes::render(v.rhodesCarrierPhase, v.rhodesModPhase, v.rhodesModDepth, v.velocity,
                               v.frequency * static_cast<float>(bend), v.rhodesDecay, tremolo,
                               context.sampleRate);
    }
    else if constexpr (branch == Branch::chant)
    {
        value = Chant::render(v.chantPhase, v.chantSmooth1, v.chantSmooth2, v.chantSmooth3, v.driftPhase,
                              v.frequency * static_cast<float>(bend), context.chantVibratoDepth,
                              random.nextFloat(), v.note >= 60, chantCoefficients, context.sampleRate);
    }
    else
    {
        value =
            readSampled(v.sample->buffer.getReadPointer(0), v.loop, v.position, v.currentIncrement * bend);
    }
    chunkMix[static_cast<size_t>(i)] += value * v.envelope * v.velocity;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CloisterProcessor();
}
