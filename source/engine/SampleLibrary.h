#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// One decoded recording, mono, at its own sample rate.
struct SampleNote
{
    juce::AudioBuffer<float> buffer;
    int rootNote = 0;
    double sampleRate = 44100.0;
    bool loaded = false;
};

// The recordings of one sampled instrument; a slot counts once a load into it was tried.
struct SampleSet
{
    static constexpr int capacity = 25;
    std::array<SampleNote, capacity> notes;
    int numNotes = 0;
};

// The recording a note plays and the read step that plays it at the host rate.
struct SampleChoice
{
    const SampleNote* sample = nullptr;
    double increment = 1.0;
};

// Decodes a FLAC stream or a WAV file into `note`; one that cannot be read whole, or holds no frames,
// leaves it untouched.
void loadSample(SampleNote& note, const void* data, int size, int rootNote);

// Loads into the next free slot of `set`; a full set ignores it.
void addToSet(SampleSet& set, const void* data, int size, int rootNote);

// Nearest root wins, the earlier slot on a tie; unloaded slots are passed over.
SampleChoice chooseSample(const SampleSet& set, int note, double hostSampleRate);

// The read step that plays `pitch` (a note number, fractional when tuned) on `sample` at the host rate.
double incrementFor(const SampleNote& sample, double pitch, double hostSampleRate);

// Every embedded recording, decoded at construction and never changed afterwards. The engines of one
// process share a single library (see SoundEngine).
struct SampleLibrary
{
    SampleLibrary();

    SampleSet bagpipeSamples;
    SampleSet recorderSamples;
    SampleSet harpSamples;
    SampleSet guitarSamples;
    SampleSet organSamples;
    SampleSet hornSamples;
    SampleNote droneLow;
    SampleNote droneHigh;

    JUCE_DECLARE_NON_COPYABLE(SampleLibrary)
};
