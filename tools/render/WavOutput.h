#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// A WAV file that appears at its destination only once complete, so a failed or interrupted render
// never leaves a file that looks finished and never touches an earlier file of that name.
//
// It is written as an unnamed file in the destination's folder (O_TMPFILE), which even a killed
// render leaves nothing of, and given a name at the end. Where the folder's file system cannot hold
// unnamed files, it is written under a hidden temporary name beside the destination instead.
class WavOutput
{
public:
    enum class Staging
    {
        unnamedWherePossible,
        hiddenFile
    };

    // Opens the file at once, so an unwritable destination is reported before rendering.
    // `bitsPerSample` is 16, 24, or 32 for 32-bit float. Throws RenderError.
    WavOutput(const juce::File& destination, double sampleRate, int numChannels, int bitsPerSample,
              Staging staging = Staging::unnamedWherePossible);
    ~WavOutput();

    // Appends all frames of `block`. Throws RenderError if the disk refuses them.
    void write(const juce::AudioBuffer<float>& block);

    // Completes the header and moves the file to its destination. Throws RenderError.
    void finish();

    // Samples beyond full scale so far, which a 16- or 24-bit file clips.
    juce::int64 getNumOverloadedSamples() const { return numOverloadedSamples; }

private:
    class UnnamedFileStream;

    juce::Result streamStatus() const;
    juce::String describeFailure() const;

    juce::TemporaryFile temporary; // the hidden name, also the unnamed file's name for a moment at the end
    int unnamedFile = -1;          // its descriptor
    juce::OutputStream* stream = nullptr; // owned by the writer
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::int64 numOverloadedSamples = 0;
};
