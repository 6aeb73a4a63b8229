#pragma once

#include "PluginProcessor.h"

// The plug-in's window.
class CloisterEditor : public juce::AudioProcessorEditor
{
public:
    explicit CloisterEditor(CloisterProcessor&);
    ~CloisterEditor() override;

private:
    CloisterProcessor& processor;
    juce::MidiKeyboardState keyboardState;
};
