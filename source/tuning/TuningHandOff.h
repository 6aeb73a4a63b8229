#pragma once

#include "Tuning.h"

#include <atomic>
#include <mutex>
#include <thread>

// What the audio thread plays with: the pitch of every key and the bend range.
struct LiveTuning
{
    TuningTable table = TuningTable::fromSettings({});
    int bendRange = 0;
};

// Carries a new tuning from the threads that change it to the audio thread. The audio thread
// never waits and takes no lock: it flags that it is reading, and a writer waits for the flag to
// clear before it overwrites the tuning waiting to be taken.
class TuningHandOff
{
public:
    // Any thread but the audio thread.
    void publish(const LiveTuning& tuning)
    {
        const std::scoped_lock lock(writer);
        ready.store(false);
        while (audioReading.load())
            std::this_thread::yield();
        pending = tuning;
        ready.store(true);
    }

    // Audio thread: copies into `live` a tuning published since the last call; returns whether there was one.
    bool collect(LiveTuning& live)
    {
        audioReading.store(true);
        const bool fresh = ready.exchange(false);
        if (fresh)
            live = pending;
        audioReading.store(false);
        return fresh;
    }

private:
    std::mutex writer;
    LiveTuning pending;
    std::atomic<bool> ready{false}, audioReading{false};
};
