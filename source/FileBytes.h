#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

// A whole file read into memory with a limit on its size, whatever kind of file it is: a regular
// file, a pipe (as the shell's <(...) makes) or a device such as /dev/zero, whose reported size of 0
// says nothing. The limit is kept while reading, not trusted to the reported size.
namespace FileBytes
{
enum class Outcome
{
    read,
    missing,
    directory,
    empty,
    tooLarge,
    unreadable, // `reason` says why
    stopped     // `stopRequested` said so
};

struct Result
{
    Outcome outcome = Outcome::read;
    std::vector<juce::uint8> bytes; // the whole file when read
    juce::String reason;
};

// Reads at most `largestSize` + 1 bytes. `stopRequested`, when given, is asked before each piece and
// whenever a signal wakes a blocked open or read, so a pipe that never delivers cannot hold the
// reader.
Result read(const juce::File& file, size_t largestSize, const std::function<bool()>& stopRequested = {});
} // namespace FileBytes
