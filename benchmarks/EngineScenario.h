#pragma once

#include "PluginProcessor.h"

// Sixteen notes held on one instrument, ready to be rendered block after block.
struct EngineScenario
{
    static constexpr int blockSize = 256;
    static constexpr double sampleRate = 44100.0;

    // `expressive`: default drift and the wheel at full (trill, tremolo), plus the drone on BAGPIPES.
    EngineScenario(int instrument, int voices, bool expressive, int channels = 2)
        : buffer(channels, blockSize)
    {
        processor.seedRandom(1);
        set("instrument", static_cast<float>(instrument));
        set("drift", expressive ? 25.0f : 0.0f);
        set("droneOn", expressive ? 1.0f : 0.0f);
        processor.prepareToPlay(sampleRate, blockSize);

        juce::MidiBuffer midi;
        if (expressive)
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 127), 0);
        for (int v = 0; v < voices; ++v)
            midi.addEvent(juce::MidiMessage::noteOn(1, 48 + 2 * v, 0.8f), 0);
        processor.processBlock(buffer, midi);
        // Past the attack and any glide, so the measurement sees held notes.
        for (int i = 0; i < 8; ++i)
            renderBlock();
    }

    void renderBlock()
    {
        juce::MidiBuffer none;
        processor.processBlock(buffer, none);
    }

    void set(const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }

    CloisterProcessor processor;
    juce::AudioBuffer<float> buffer;
};
