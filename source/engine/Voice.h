#pragma once

#include "dsp/SampledPlayback.h"
#include "engine/SampleLibrary.h"

// One sounding note.
struct Voice
{
    bool active = false;
    int note = -1;
    float velocity = 0.0f;
    double position = 0.0;
    double currentIncrement = 1.0;
    double targetIncrement = 1.0;
    const SampleNote* sample = nullptr;
    float envelope = 0.0f;
    bool releasing = false;
    bool ornamentActive = false;
    int ornamentFromNote = -1;
    float ornamentProgress = 0.0f;
    float ornamentRate = 0.0f;
    float driftPhase = 0.0f;
    float driftRate = 0.0f;
    float trillPhase = 0.0f;
    float trillInterval = 1.0f; // semitones up to the key 1 or 2 above, as tuned
    float chantPhase = 0.0f;
    float chantSmooth1 = 0.0f;
    float chantSmooth2 = 0.0f;
    float chantSmooth3 = 0.0f;
    float rhodesCarrierPhase = 0.0f;
    float rhodesModPhase = 0.0f;
    float rhodesModDepth = 1.0f;
    float tremoloPhase = 0.0f;
    int channel = 0;    // MIDI channel of the note-on, 0 to 15: whose wheel, pedals and gains act on it
    bool keyUp = false; // its note-off came while a pedal held it: it sounds until the pedal lifts
    bool sostenutoHeld = false; // it sounded when its channel's sostenuto pedal went down

    // Fixed for the voice's life once its note starts; kept so the sample loop need not recompute them.
    double ornamentStartIncrement = 1.0;
    LoopRegion loop;
    float frequency = 0.0f;
    float rhodesDecay = 1.0f;
};
