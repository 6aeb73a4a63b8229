#include "WavOutput.h"

#include "RenderError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Writes to the unnamed file's descriptor, which stays open after the stream is gone.
class WavOutput::UnnamedFileStream : public juce::OutputStream
{
public:
    explicit UnnamedFileStream(int descriptorToUse) : descriptor(descriptorToUse) {}

    void flush() override {}
    juce::int64 getPosition() override { return position; }

    bool setPosition(juce::int64 newPosition) override
    {
        if (lseek(descriptor, newPosition, SEEK_SET) < 0)
            return fail();
        position = newPosition;
        return true;
    }

    bool write(const void* data, size_t numBytes) override
    {
        for (size_t done = 0; done < numBytes;)
        {
            const auto written = ::write(descriptor, static_cast<const char*>(data) + done, numBytes - done);
            if (written < 0 && errno != EINTR)
                return fail();
            done += static_cast<size_t>(std::max<ssize_t>(written, 0));
        }
        position += static_cast<juce::int64>(numBytes);
        return true;
    }

    juce::Result getStatus() const { return status; }

private:
    bool fail()
    {
        status = juce::Result::fail(std::strerror(errno));
        return false;
    }

    int descriptor;
    juce::int64 position = 0;
    juce::Result status = juce::Result::ok();
};

WavOutput::WavOutput(const juce::File& destination, double sampleRate, int numChannels, int bitsPerSample,
                     Staging staging)
    : temporary(destination, juce::TemporaryFile::useHiddenFile)
{
    const auto name = "'" + destination.getFullPathName() + "'";
    if (destination.isDirectory())
        throw RenderError(("cannot write " + name + ": it is a directory").toStdString());
    if (!destination.getParentDirectory().isDirectory())
        throw RenderError(("cannot write " + name + ": its folder does not exist").toStdString());
    const auto cannotWrite = [&](const juce::String& reason)
    { return RenderError(("cannot write in the folder of " + name + ": " + reason).toStdString()); };

    std::unique_ptr<juce::OutputStream> file;
    if (staging == Staging::unnamedWherePossible)
    {
        unnamedFile = open(destination.getParentDirectory().getFullPathName().toRawUTF8(),
                           O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // File systems without unnamed files answer one of these; then the hidden file serves.
        if (unnamedFile < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            throw cannotWrite(std::strerror(errno));
        if (unnamedFile >= 0)
            file = std::make_unique<UnnamedFileStream>(unnamedFile);
    }
    if (file == nullptr)
    {
        auto hidden = std::make_unique<juce::FileOutputStream>(temporary.getFile());
        if (hidden->failedToOpen())
            throw cannotWrite(hidden->getStatus().getErrorMessage());
        file = std::move(hidden);
    }

    writer.reset(juce::WavAudioFormat().createWriterFor(
        file.get(), sampleRate, static_cast<unsigned>(numChannels), bitsPerSample, {}, 0));
    if (writer == nullptr)
        throw RenderError("cannot make a WAV file in this format");
    stream = file.release();
}

WavOutput::~WavOutput()
{
    writer.reset();
    if (unnamedFile >= 0)
        close(unnamedFile);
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
    if (streamStatus().failed())
        throw RenderError(("writing the WAV file failed: " + describeFailure()).toStdString());
    writer.reset();

    // The unnamed file takes the hidden name, then, like a hidden file, replaces the destination in one
    // step. Only a kill in the instant between the two leaves the hidden file behind.
    if (unnamedFile >= 0)
    {
        const auto descriptorPath = "/proc/self/fd/" + juce::String(unnamedFile);
        if (linkat(AT_FDCWD, descriptorPath.toRawUTF8(), AT_FDCWD,
                   temporary.getFile().getFullPathName().toRawUTF8(), AT_SYMLINK_FOLLOW) != 0)
            throw RenderError(
                ("cannot name the WAV file in its folder: " + juce::String(std::strerror(errno)))
                    .toStdString());
    }
    if (!temporary.overwriteTargetFileWithTemporary())
        throw RenderError(
            ("cannot replace '" + temporary.getTargetFile().getFullPathName() + "'").toStdString());
}

juce::Result WavOutput::streamStatus() const
{
    return unnamedFile >= 0 ? static_cast<UnnamedFileStream*>(stream)->getStatus()
                            : static_cast<juce::FileOutputStream*>(stream)->getStatus();
}

juce::String WavOutput::describeFailure() const
{
    const auto status = streamStatus();
    return status.failed() ? status.getErrorMessage() : juce::String("the disk may be full");
}
