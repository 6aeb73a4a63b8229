#include "engine/MidiAction.h"
#include "engine/SoundEngine.h"
#include "tuning/MidiTuning.h"

// The voice pool: what MIDI does to the sixteen voices, which voice a note takes and how it starts.

void SoundEngine::handleMidiEvent(const juce::uint8* data, int numBytes, const BlockSettings& settings)
{
    switch (classifyMidi(data, numBytes))
    {
        case MidiAction::modWheel:
            modWheel = static_cast<float>(data[2]) / 127.0f;
            break;
        case MidiAction::noteOn:
            startNote(data[1], static_cast<float>(data[2]) * (1.0f / 127.0f), data[0] & 0x0f, settings);
            break;
        case MidiAction::noteOff:
            releaseNote(data[1]);
            break;
        case MidiAction::allVoicesOff:
            freeAllVoices();
            bends.handle(data, numBytes); // all notes off centres the channel's wheel
            break;
        case MidiAction::bend:
            bends.handle(data, numBytes);
            break;
        case MidiAction::tuning:
            if (MidiTuning::isRealTime(data, numBytes))
                applyRealTimeTuning(data, numBytes);
            else
                MidiTuning::apply(data, numBytes, tuning.table);
            break;
        case MidiAction::none:
            break;
    }
}

void SoundEngine::collectTuning(TuningControl& control)
{
    if (control.collect(tuning) && tuning.bendRange != bends.range())
        bends.setRange(tuning.bendRange);
}

void SoundEngine::applyRealTimeTuning(const juce::uint8* data, int numBytes)
{
    const auto before = tuning.table;
    if (!MidiTuning::apply(data, numBytes, tuning.table))
        return;
    // Each voice of a retuned key moves to its new pitch; a glide under way carries on towards it.
    for (auto& v : voices)
    {
        const auto key = static_cast<size_t>(v.note);
        if (!v.active || !tuning.table.sounds[key] ||
            juce::exactlyEqual(tuning.table.pitch[key], before.pitch[key]))
            continue;
        const double pitch = tuning.table.pitch[key];
        v.targetIncrement = v.sample != nullptr ? incrementFor(*v.sample, pitch, currentSampleRate) : 1.0;
        if (!v.ornamentActive)
            v.currentIncrement = v.targetIncrement;
        v.frequency = noteFrequency(pitch);
    }
}

void SoundEngine::startNote(int note, float velocity, int channel, const BlockSettings& settings)
{
    // A key the tuning leaves unmapped does not sound.
    const auto& table = tuning.table;
    if (!table.sounds[static_cast<size_t>(note)])
        return;

    Voice* voice = nullptr;
    for (auto& candidate : voices)
        if (!candidate.active)
        {
            voice = &candidate;
            break;
        }
    if (voice == nullptr)
    {
        voice = &voices[0];
        for (auto& candidate : voices)
            if (candidate.envelope < voice->envelope)
                voice = &candidate;
    }

    auto& v = *voice;
    v.active = true;
    v.note = note;
    v.velocity = velocity;
    v.position = 0.0;
    v.releasing = false;
    v.envelope = 0.0f;
    v.channel = channel;

    // The recording is chosen by note number; the read step plays the note's tuned pitch.
    const double pitch = table.pitch[static_cast<size_t>(note)];
    const auto* set = sampleSetFor(currentInstrument);
    const auto choice = set != nullptr ? chooseSample(*set, note, currentSampleRate) : SampleChoice{};
    v.sample = choice.sample;
    v.targetIncrement = v.sample != nullptr ? incrementFor(*v.sample, pitch, currentSampleRate) : 1.0;

    v.chantPhase = 0.0f;
    v.chantSmooth1 = v.chantSmooth2 = v.chantSmooth3 = 0.0f;
    v.rhodesCarrierPhase = 0.0f;
    v.tremoloPhase = 0.0f;
    v.trillPhase = 0.0f;
    v.rhodesModDepth = 1.0f;

    v.trillInterval = static_cast<float>(table.intervalAbove(note, random.nextBool() ? 1 : 2));
    v.rhodesModPhase = random.nextFloat() * 0.1f;
    v.driftRate = random.nextFloat() * 4.0f + 3.0f;
    v.driftPhase = random.nextFloat() * twoPi;

    if (lastNote >= 0 && settings.ornament > Glide::threshold && lastNote != note)
    {
        v.ornamentActive = true;
        v.ornamentFromNote = lastNote;
        v.ornamentProgress = 0.0f;
        v.ornamentRate = Glide::rateFor(settings.ornament);
        v.ornamentStartIncrement =
            v.sample != nullptr
                ? incrementFor(*v.sample, table.pitch[static_cast<size_t>(lastNote)], currentSampleRate)
                : 1.0;
        v.currentIncrement = v.ornamentStartIncrement;
    }
    else
    {
        v.ornamentActive = false;
        v.currentIncrement = v.targetIncrement;
    }

    if (v.sample != nullptr)
        v.loop = loopRegionFor(v.sample->buffer.getNumSamples(), currentSampleRate);
    v.frequency = noteFrequency(pitch);
    v.rhodesDecay = Rhodes::decayFactor(note, static_cast<float>(currentSampleRate));

    lastNote = note;
}

void SoundEngine::releaseNote(int note)
{
    for (auto& voice : voices)
        if (voice.active && voice.note == note && !voice.releasing)
            voice.releasing = true;
}

void SoundEngine::freeAllVoices()
{
    for (auto& voice : voices)
        voice.active = false;
}

const SampleSet* SoundEngine::sampleSetFor(int instrument) const
{
    switch (instrument)
    {
        case bagpipes:
            return &library->bagpipeSamples;
        case recorder:
            return &library->recorderSamples;
        case harp:
            return &library->harpSamples;
        case guitar:
            return &library->guitarSamples;
        case organ:
            return &library->organSamples;
        case horn:
            return &library->hornSamples;
        default:
            return nullptr;
    }
}
