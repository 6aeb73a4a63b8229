#pragma once

#include "TuningHandOff.h"

#include <atomic>
#include <functional>
#include <mutex>

// The tuning as the user has set it, kept for the editor and the saved state, and its way to the
// audio thread. Every operation but `collect` is for threads other than the audio thread.
class TuningControl
{
public:
    TuningSettings get() const;

    // Puts `settings` in force from the next audio block on; MIDI tuning messages received since are
    // replaced with it.
    void set(const TuningSettings& settings);

    // Counts the changes made by `set`, so a view can see when to redraw.
    int revision() const { return changes.load(); }

    // Audio thread: copies a tuning set since the last call into `live`; returns whether there was one.
    bool collect(LiveTuning& live) { return handOff.collect(live); }

private:
    mutable std::mutex lock;
    TuningSettings settings;
    TuningHandOff handOff;
    std::atomic<int> changes{0};
};

// Reading a scale or a keyboard mapping from disk into `settings`, from a regular file, a pipe or a
// device, never reading more than a scale file may hold. On failure `settings` stays as it was and
// `error` names the file, the line and what is wrong. `stopRequested`, when given, can end a read
// that waits on a pipe (see FileBytes::read).
namespace TuningFiles
{
bool loadScale(const juce::File& file, TuningSettings& settings, juce::String& error,
               const std::function<bool()>& stopRequested = {});
bool loadMapping(const juce::File& file, TuningSettings& settings, juce::String& error,
                 const std::function<bool()>& stopRequested = {});
} // namespace TuningFiles
