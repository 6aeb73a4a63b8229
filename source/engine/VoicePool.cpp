#include "engine/MidiAction.h"
#include "engine/SoundEngine.h"
#include "tuning/MidiTuning.h"

// The voice pool: what MIDI does to the sixteen voices, which voice a note takes and how it starts.

void SoundEngine::handleMidiEvent(const juce::uint8* data, int numBytes, const BlockSettings& settings)
{
    const int channel = numBytes > 0 ? data[0] & 0x0f : 0;
    switch (classifyMidi(data, numBytes))
    {
        case MidiAction::modWheel:
            modWheel = static_cast<float>(data[2]) / 127.0f;
            break;
        case MidiAction::noteOn:
            startNote(data[1], static_cast<float>(data[2]) * (1.0f / 127.0f), channel, settings);
            break;
        case MidiAction::noteOff:
            releaseNote(data[1], channel);
            break;
        case MidiAction::allVoicesOff:
            if (data[1] == 123 && expressive)
                allNotesOff();
            else
                freeAllVoices();
            bends.handle(data, numBytes); // all notes off centres the channel's wheel
            break;
        case MidiAction::bend:
            bends.handle(data, numBytes);
            break;
        case MidiAction::resetControllers:
            bends.handle(data, numBytes);
            if (expressive)
                resetExpression(channel);
            break;
        case MidiAction::expression:
            if (expressive)
                handleExpression(channel, data[1], data[2]);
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

    // A key struck again while a pedal holds its last note: the held voice gives way, so that
    // repeated notes under the pedal do not pile up.
    if (expressive)
        for (auto& held : voices)
            if (held.active && held.keyUp && !held.releasing && held.note == note && held.channel == channel)
                held.releasing = true;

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
    v.keyUp = false;
    v.sostenutoHeld = false;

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

// In design mode a note-off releases the note on every channel; in expressive mode only on its own,
// and a pedal that is down keeps the note sounding with its key up.
void SoundEngine::releaseNote(int note, int channel)
{
    for (auto& voice : voices)
    {
        if (!voice.active || voice.note != note || voice.releasing)
            continue;
        if (!expressive)
            voice.releasing = true;
        else if (voice.channel == channel && !voice.keyUp)
        {
            if (heldByPedal(voice))
                voice.keyUp = true;
            else
                voice.releasing = true;
        }
    }
}

void SoundEngine::freeAllVoices()
{
    for (auto& voice : voices)
        voice.active = false;
}

// All notes off frees the voices, as in design mode, except those a pedal holds: their keys count as
// lifted, and they sound until the pedal comes up.
void SoundEngine::allNotesOff()
{
    for (auto& voice : voices)
    {
        if (!voice.active)
            continue;
        if (!voice.releasing && heldByPedal(voice))
            voice.keyUp = true;
        else
            voice.active = false;
    }
}

//==============================================================================
// Expressive mode

void SoundEngine::setControllerMode(ControllerMode mode)
{
    const bool nowExpressive = mode == ControllerMode::expressive;
    if (nowExpressive == expressive)
        return;
    if (!nowExpressive)
        for (int channel = 0; channel < numMidiChannels; ++channel)
            resetExpression(channel);
    expressive = nowExpressive;
}

void SoundEngine::handleExpression(int channel, int controller, int value)
{
    auto& c = channelExpression[static_cast<size_t>(channel)];
    switch (controller)
    {
        case 2:
            c.breath = controllerGain(value);
            updateChannelGain(channel);
            break;
        case 7:
            c.volume = controllerGain(value);
            updateChannelGain(channel);
            break;
        case 11:
            c.expression = controllerGain(value);
            updateChannelGain(channel);
            break;
        case 64:
            setSustain(channel, value >= 64);
            break;
        case 66:
            setSostenuto(channel, value >= 64);
            break;
        default:
            break;
    }
}

void SoundEngine::resetExpression(int channel)
{
    setSustain(channel, false);
    setSostenuto(channel, false);
    auto& c = channelExpression[static_cast<size_t>(channel)];
    c.volume = c.expression = c.breath = 1.0f;
    updateChannelGain(channel);
}

bool SoundEngine::heldByPedal(const Voice& voice) const
{
    const auto& c = channelExpression[static_cast<size_t>(voice.channel)];
    return c.sustain || (c.sostenuto && voice.sostenutoHeld);
}

// Lifting the pedal releases the channel's notes whose keys are up, unless the sostenuto holds them.
void SoundEngine::setSustain(int channel, bool down)
{
    channelExpression[static_cast<size_t>(channel)].sustain = down;
    if (down)
        return;
    for (auto& voice : voices)
        if (voice.active && voice.channel == channel && voice.keyUp && !voice.releasing &&
            !heldByPedal(voice))
            voice.releasing = true;
}

// The sostenuto pedal holds the channel's notes that sound as it goes down, not those started later.
void SoundEngine::setSostenuto(int channel, bool down)
{
    auto& c = channelExpression[static_cast<size_t>(channel)];
    if (down == c.sostenuto)
        return;
    c.sostenuto = down;
    for (auto& voice : voices)
    {
        if (!voice.active || voice.channel != channel || voice.releasing)
            continue;
        voice.sostenutoHeld = down;
        if (!down && voice.keyUp && !heldByPedal(voice))
            voice.releasing = true;
    }
}

void SoundEngine::updateChannelGain(int channel)
{
    auto& c = channelExpression[static_cast<size_t>(channel)];
    const float target = c.volume * c.expression * c.breath;
    if (!juce::exactlyEqual(target, c.gain.target))
        c.gain.setTarget(target, gainRampLength);
}

void SoundEngine::fillChannelGains(int numSamples)
{
    for (size_t channel = 0; channel < channelExpression.size(); ++channel)
    {
        auto& ramp = channelExpression[channel].gain;
        channelGained[channel] = !ramp.isUnity();
        if (channelGained[channel])
            ramp.fill(channelGains[channel].data(), numSamples);
    }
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
