#pragma once

#include "Tuning.h"

#include <atomic>
#include <thread>

// What the audio thread plays with: the pitch of every key and the bend range.
struct LiveTuning
{
    TuningTable table = TuningTable::fromSettings({});
    int bendRange = 0;
};

// Carries a new tuning from the thread that changes it to the audio thread. The audio thread
// never waits and takes no lock: it flags that it is reading, and the writer waits for the flag to
// clear before it overwrites the tuning waiting to be taken. One writer at a time.
class TuningHandOff
{
public:
    // Any thread but the audio thread.
    void publish(const LiveTuning& tuning)
    {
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
    LiveTuning pending;
    std::atomic<bool> ready{false}, audioReading{false};
};
