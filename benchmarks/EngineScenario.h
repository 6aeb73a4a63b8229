#pragma once

#include "PluginProcessor.h"

// The settings a scenario plays at.
enum class Setting
{
    plain,       // no drift, wheel down: recordings at their own pitch
    defaults,    // the parameters' defaults: drift 25 %, ornament 60 %, wheel down
    expressive,  // default drift, the wheel at full (trill, tremolo), and the drone on BAGPIPES
    controllers, // the defaults with expressive controllers: channel volume and expression below full
};

inline const char* nameOf(Setting setting)
{
    const char* names[] = {"plain", "default", "expressive", "controllers"};
    return names[static_cast<int>(setting)];
}

// Sixteen notes held on one instrument, ready to be rendered block after block.
struct EngineScenario
{
    static constexpr int blockSize = 256;
    static constexpr double sampleRate = 44100.0;

    EngineScenario(int instrument, int voices, Setting setting, int channels = 2,
                   CloisterProcessor::RenderPath path = CloisterProcessor::RenderPath::vectorised)
        : buffer(channels, blockSize)
    {
        processor.seedRandom(1);
        processor.setRenderPath(path);
        set("instrument", static_cast<float>(instrument));
        set("drift", setting == Setting::plain ? 0.0f : 25.0f);
        set("droneOn", setting == Setting::expressive ? 1.0f : 0.0f);
        processor.prepareToPlay(sampleRate, blockSize);

        juce::MidiBuffer midi;
        if (setting == Setting::expressive)
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 127), 0);
        if (setting == Setting::controllers)
        {
            processor.controllers.set(ControllerMode::expressive);
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 0);
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 11, 90), 0);
        }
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
