#pragma once

#include "engine/ControllerSetting.h"
#include "engine/SoundEngine.h"
#include "tuning/TuningControl.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>

// The instrument: MIDI in, audio out, twelve parameters as its whole state.
class CloisterProcessor : public juce::AudioProcessor
{
public:
    // The engine's vocabulary under the processor's name, as the editor and the tests know it.
    using Instrument = SoundEngine::Instrument;
    static constexpr Instrument bagpipes = SoundEngine::bagpipes, recorder = SoundEngine::recorder,
                                harp = SoundEngine::harp, guitar = SoundEngine::guitar,
                                organ = SoundEngine::organ, horn = SoundEngine::horn,
                                chant = SoundEngine::chant, rhodes = SoundEngine::rhodes;
    static constexpr int numInstruments = SoundEngine::numInstruments;
    static constexpr int numVoices = SoundEngine::numVoices;
    using SampleNote = ::SampleNote;
    using SampleSet = ::SampleSet;
    using RenderPath = SoundEngine::RenderPath;

    CloisterProcessor();
    ~CloisterProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Points the engine at the on-screen keyboard's state, or detaches it with nullptr. Detaching
    // returns only once no audio block still uses the state it had, so its owner may then destroy it.
    void setKeyboardState(juce::MidiKeyboardState* state);

    // Makes note-on randomness and CHANT noise repeatable. Call while no block is being processed.
    void seedRandom(juce::int64 seed);

    // See SoundEngine::RenderPath. Call while no block is being processed.
    void setRenderPath(RenderPath path) { engine.setRenderPath(path); }

    // For a renderer that plays several processors into one room: with the reverb left out, a block
    // ends before it, and applyRoom runs it over a mix with this processor's reverb settings. Call
    // while no block is being processed.
    void leaveOutReverb(bool leaveOut) { reverbLeftOut = leaveOut; }
    void applyRoom(juce::AudioBuffer<float>& mix);

    juce::AudioProcessorValueTreeState parameters;

    // Temperament, reference pitch, scale and bend range; saved with the state when not the default.
    TuningControl tuning;

    // Which MIDI controllers act; saved with the state when not the default.
    ControllerSetting controllers;

    // Written by the editor while it exists: the user is working with it. Read by the focus gate.
    std::atomic<bool> editorEngaged{true};

private:
    friend struct ProcessorProbe;

    // The raw values of the twelve parameters, looked up once so a block reads them without a search.
    struct ParameterValues
    {
        explicit ParameterValues(juce::AudioProcessorValueTreeState&);
        std::atomic<float>& instrument;
        std::atomic<float>& attack;
        std::atomic<float>& release;
        std::atomic<float>& droneVol;
        std::atomic<float>& droneOn;
        std::atomic<float>& brightness;
        std::atomic<float>& volume;
        std::atomic<float>& ornament;
        std::atomic<float>& drift;
        std::atomic<float>& reverbMix;
        std::atomic<float>& reverbSize;
        std::atomic<float>& focusMode;
    };

    using BlockSettings = SoundEngine::BlockSettings;

    BlockSettings readParameters() const;
    void announceParameterValuesToLv2Host();
    const juce::MidiBuffer& mergeKeyboard(const juce::MidiBuffer& midiMessages, int numSamples);

    ParameterValues parameterValues{parameters};

    SoundEngine engine;
    bool reverbLeftOut = false;

    // The editor's keyboard state, handed over safely between the message and the audio thread.
    std::atomic<juce::MidiKeyboardState*> keyboardState{nullptr};
    std::atomic<bool> keyboardInUse{false};
    juce::MidiBuffer keyboardMidi; // host events plus the keyboard's, storage reserved ahead

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CloisterProcessor)
};
