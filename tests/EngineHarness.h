#pragma once

#include "PluginProcessor.h"

#include <initializer_list>
#include <utility>

// Reaches the engine's private state for tests.
struct ProcessorProbe
{
    static auto& voices(CloisterProcessor& p) { return p.engine.voices; }
    static int lastNote(const CloisterProcessor& p) { return p.engine.lastNote; }
    static float modWheel(const CloisterProcessor& p) { return p.engine.modWheel; }
    static int currentInstrument(const CloisterProcessor& p) { return p.engine.currentInstrument; }
    static double dronePosition(const CloisterProcessor& p) { return p.engine.dronePosition; }
    static float focusGain(const CloisterProcessor& p) { return p.engine.focusGain; }
    static float toneState(const CloisterProcessor& p) { return p.engine.toneState; }
    static const juce::Reverb::Parameters& reverbParams(const CloisterProcessor& p)
    {
        return p.engine.reverbParams;
    }
    static const VectorReverb& reverb(const CloisterProcessor& p) { return p.engine.reverb; }
    static const CloisterProcessor::SampleNote& droneLow(const CloisterProcessor& p)
    {
        return p.engine.library->droneLow;
    }
    static const CloisterProcessor::SampleNote& droneHigh(const CloisterProcessor& p)
    {
        return p.engine.library->droneHigh;
    }
    static const CloisterProcessor::SampleSet& set(const CloisterProcessor& p, int instrument)
    {
        return *p.engine.sampleSetFor(instrument);
    }
    static const CloisterProcessor::SampleSet* setOrNull(const CloisterProcessor& p, int instrument)
    {
        return p.engine.sampleSetFor(instrument);
    }
    static juce::Random& random(CloisterProcessor& p) { return p.engine.random; }
    static juce::MidiKeyboardState* keyboardState(const CloisterProcessor& p)
    {
        return p.keyboardState.load();
    }
};

// A processor driven block by block, as a host would.
struct Engine
{
    explicit Engine(double sampleRate = 44100.0, juce::int64 seed = 1)
    {
        processor.seedRandom(seed);
        processor.prepareToPlay(sampleRate, 512);
    }

    // Sets a parameter to a real value in its own range, through the host's normalised path.
    void set(const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }

    // Settings under which the dry signal is easy to compute: no bend, no reverb, open tone.
    void plain()
    {
        set("drift", 0.0f);
        set("ornament", 0.0f);
        set("reverbMix", 0.0f);
        set("brightness", 100.0f);
    }

    // Renders one block; three channels keep the reverb out of the way unless asked otherwise.
    juce::AudioBuffer<float> run(int numSamples, juce::MidiBuffer midi = {}, int numChannels = 3)
    {
        juce::AudioBuffer<float> buffer(numChannels, numSamples);
        buffer.clear();
        processor.processBlock(buffer, midi);
        return buffer;
    }

    static juce::MidiBuffer notesOn(std::initializer_list<int> notes, juce::uint8 velocity = 100)
    {
        juce::MidiBuffer midi;
        for (int note : notes)
            midi.addEvent(juce::MidiMessage::noteOn(1, note, velocity), 0);
        return midi;
    }

    static juce::MidiBuffer events(std::initializer_list<juce::MidiMessage> messages)
    {
        juce::MidiBuffer midi;
        for (const auto& m : messages)
            midi.addEvent(m, 0);
        return midi;
    }

    auto& voices() { return ProcessorProbe::voices(processor); }

    CloisterProcessor processor;
};
