#include "WavOutput.h"

#include "RenderError.h"

WavOutput::WavOutput(const juce::File& destination, double sampleRate, int numChannels, int bitsPerSample)
    : temporary(destination, juce::TemporaryFile::useHiddenFile)
{
    const auto name = "'" + destination.getFullPathName() + "'";
    if (destination.isDirectory())
        throw RenderError(("cannot write " + name + ": it is a folder").toStdString());
    if (!destination.getParentDirectory().isDirectory())
        throw RenderError(("cannot write " + name + ": its folder does not exist").toStdString());

    auto file = std::make_unique<juce::FileOutputStream>(temporary.getFile());
    if (file->failedToOpen())
        throw RenderError(
            ("cannot write in the folder of " + name + ": " + file->getStatus().getErrorMessage())
                .toStdString());

    writer.reset(juce::WavAudioFormat().createWriterFor(
        file.get(), sampleRate, static_cast<unsigned>(numChannels), bitsPerSample, {}, 0));
    if (writer == nullptr)
        throw RenderError("cannot make a WAV file in this format");
    stream = file.release();
}

void WavOutput::write(const juce::AudioBuffer<float>& block)
{
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
    {
        const float* samples = block.getReadPointer(channel);
        for (int i = 0; i < block.getNumSamples(); ++i)
            numOverloadedSamples += std::abs(samples[i]) > 1.0f;
    }

    if (!writer->writeFromAudioSampleBuffer(block, 0, block.getNumSamples()))
        throw RenderError(("writing the WAV file failed: " + describeFailure()).toStdString());
}

void WavOutput::finish()
{
    writer->flush();
    stream->flush();
    if (stream->getStatus().failed())
        throw RenderError(("writing the WAV file failed: " + describeFailure()).toStdString());
    writer.reset();

    if (!temporary.overwriteTargetFileWithTemporary())
        throw RenderError(
            ("cannot replace '" + temporary.getTargetFile().getFullPathName() + "'").toStdString());
}

juce::String WavOutput::describeFailure() const
{
    const auto status = stream->getStatus();
    return status.failed() ? status.getErrorMessage() : juce::String("the disk may be full");
}
