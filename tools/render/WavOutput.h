#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// A WAV file written under a hidden temporary name beside its destination and renamed only once
// complete, so a failed or interrupted render never leaves a file that looks finished.
class WavOutput
{
public:
    // Opens the temporary file at once, so an unwritable destination is reported before rendering.
    // `bitsPerSample` is 16, 24, or 32 for 32-bit float. Throws RenderError.
    WavOutput(const juce::File& destination, double sampleRate, int numChannels, int bitsPerSample);

    // Appends all frames of `block`. Throws RenderError if the disk refuses them.
    void write(const juce::AudioBuffer<float>& block);

    // Completes the header and moves the file to its destination. Throws RenderError.
    void finish();

    // Samples beyond full scale so far, which a 16- or 24-bit file clips.
    juce::int64 getNumOverloadedSamples() const { return numOverloadedSamples; }

private:
    juce::String describeFailure() const;

    juce::TemporaryFile temporary;
    juce::FileOutputStream* stream = nullptr; // owned by the writer
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::int64 numOverloadedSamples = 0;
};
