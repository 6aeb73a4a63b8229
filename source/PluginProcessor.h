#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>

// The instrument: MIDI in, audio out, twelve parameters as its whole state.
class CloisterProcessor : public juce::AudioProcessor
{
public:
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

    juce::AudioProcessorValueTreeState parameters;

private:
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
    ParameterValues parameterValues{parameters};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CloisterProcessor)
};
