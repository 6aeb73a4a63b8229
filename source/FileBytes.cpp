#include "FileBytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileBytes
{
namespace
{
// Small enough that a stop is seen within a moment, large enough to read a big file quickly.
constexpr size_t pieceSize = 1 << 20;

Result failed(Outcome outcome, juce::String reason = {})
{
    Result result;
    result.outcome = outcome;
    result.reason = std::move(reason);
    return result;
}

// Closes the descriptor on every way out.
struct Descriptor
{
    explicit Descriptor(int d) : value(d) {}
    ~Descriptor()
    {
        if (value >= 0)
            close(value);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    const int value;
};
} // namespace

Result read(const juce::File& file, size_t largestSize, const std::function<bool()>& stopRequested)
{
    const auto shouldStop = [&] { return stopRequested && stopRequested(); };
    const auto path = file.getFullPathName();

    int opened = -1;
    // Opening a named pipe waits for its writer.
    while ((opened = open(path.toRawUTF8(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR)
        if (shouldStop())
            return failed(Outcome::stopped);
    if (opened < 0)
        return errno == ENOENT || errno == ENOTDIR ? failed(Outcome::missing)
                                                   : failed(Outcome::unreadable, std::strerror(errno));
    const Descriptor descriptor(opened);

    struct stat status = {};
    if (fstat(descriptor.value, &status) != 0)
        return failed(Outcome::unreadable, std::strerror(errno));
    if (S_ISDIR(status.st_mode))
        return failed(Outcome::directory);

    Result result;
    auto& bytes = result.bytes;
    if (S_ISREG(status.st_mode))
        bytes.reserve(std::min(static_cast<size_t>(status.st_size), largestSize + 1));
    while (bytes.size() <= largestSize)
    {
        if (shouldStop())
            return failed(Outcome::stopped);
        const auto used = bytes.size();
        const auto wanted = std::min(pieceSize, largestSize + 1 - used);
        bytes.resize(used + wanted);
        const auto numRead = ::read(descriptor.value, bytes.data() + used, wanted);
        bytes.resize(used + static_cast<size_t>(std::max<ssize_t>(numRead, 0)));
        if (numRead == 0)
            break;
        if (numRead < 0 && errno != EINTR)
            return failed(Outcome::unreadable, std::strerror(errno));
    }
    if (bytes.size() > largestSize)
        return failed(Outcome::tooLarge);
    if (bytes.empty())
        return failed(Outcome::empty);
    return result;
}
} // namespace FileBytes
