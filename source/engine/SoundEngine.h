#pragma once

#include "dsp/ControllerGain.h"
#include "dsp/Envelope.h"
#include "dsp/Lanes.h"
#include "dsp/OutputStage.h"
#include "dsp/Synthesis.h"
#include "dsp/VectorMath.h"
#include "dsp/VectorReverb.h"
#include "engine/ControllerSetting.h"
#include "engine/SampleLibrary.h"
#include "engine/Voice.h"
#include "tuning/PitchBend.h"
#include "tuning/TuningControl.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// Everything the audio thread does with voices: the MIDI actions, the voice pool, the voices'
// rendering, the drone, the output stage and the reverb. It knows nothing of hosts or parameters;
// a block hands it the settings it reads and the events it receives, phase after phase.
class SoundEngine
{
public:
    enum Instrument
    {
        bagpipes,
        recorder,
        harp,
        guitar,
        organ,
        horn,
        chant,
        rhodes
    };
    static constexpr int numInstruments = 8;
    static constexpr int numVoices = 16;

    SoundEngine() = default;

    // The parameters as one block uses them: seconds, fractions and switches.
    struct BlockSettings
    {
        float attack, release, droneVol;
        bool droneOn;
        float brightness, volume, ornament, drift, reverbMix, reverbSize;
        int instrument;
        bool focusMode;
    };

    // How the voices are computed. `sampleBySample` evaluates every formula one sample at a time with
    // the C library's functions: the reference that tests and benchmarks hold the vectorised engine
    // to. Call while no block is being processed.
    enum class RenderPath
    {
        vectorised,
        baselineLanes, // vectorised, in the lanes of the architecture's baseline whatever the processor
        sampleBySample
    };

    // Frees every voice, restarts the drone and the tone filter, and sets the rate of what follows.
    void prepare(double sampleRate);

    // Makes note-on randomness and CHANT noise repeatable. Call while no block is being processed.
    void seedRandom(juce::int64 seed);

    void setRenderPath(RenderPath path) { renderPath = path; }

    // The phases of a block, called in this order.
    // A tuning set since the last block replaces the one in force, MIDI tuning messages included.
    void collectTuning(TuningControl&);
    // Back to design mode, the pedals lift and the gains return to 1.
    void setControllerMode(ControllerMode);
    void changeInstrument(int instrument);
    void updateReverb(const BlockSettings&);
    void handleMidiEvent(const juce::uint8* data, int numBytes, const BlockSettings&);
    // Voices, drone, the division by the voice count and the output stage, added to every channel.
    void render(float* const* channels, int numChannels, int numSamples, const BlockSettings&,
                const OutputStage&);
    void applyReverb(float* const* channels, int numChannels, int numSamples);

private:
    friend struct ProcessorProbe;

    // A real-time tuning message also retunes the voices already sounding on the keys it changes.
    void applyRealTimeTuning(const juce::uint8* data, int numBytes);
    void startNote(int note, float velocity, int channel, const BlockSettings&);
    void releaseNote(int note, int channel);
    void freeAllVoices();
    void allNotesOff();

    // Expressive mode: the pedals and gains of each MIDI channel.
    void handleExpression(int channel, int controller, int value);
    void resetExpression(int channel);
    void setSustain(int channel, bool down);
    void setSostenuto(int channel, bool down);
    void updateChannelGain(int channel);
    bool heldByPedal(const Voice&) const;
    // Each channel's gain through the chunk, where it is not at unity.
    void fillChannelGains(int numSamples);
    const SampleSet* sampleSetFor(int instrument) const;

    // What a voice renders with in this block.
    enum class Branch
    {
        sampled,
        chant,
        rhodes,
        silent
    };
    struct VoiceContext
    {
        EnvelopeSteps steps;
        float sampleRate, modWheel, drift, chantVibratoDepth;
    };

    void renderVoices(int numSamples, const BlockSettings&, EnvelopeSteps);
    Branch branchFor(const Voice&) const;
    void renderVoicesSampleBySample(int numSamples, const VoiceContext&);
    template <Branch> void renderVoiceSample(Voice&, int i, const VoiceContext&);
    // The voices' envelopes, then those that sound in the chunk side by side, `width` to a lane group
    // (see Lanes.h), into the mix.
    void renderLanesBaseline(int numSamples, const VoiceContext&);
    void renderLanesAvx2(int numSamples, const VoiceContext&);
    template <int maxWidth> void renderLanes(int numSamples, const VoiceContext&);
    void drawChantNoise(int numSamples, int numLaneVoices, int numGroups);
    template <int width>
    void renderLaneGroup(int first, int numLanes, int groupIndex, int numSamples, const VoiceContext&);
    template <int width>
    void addRecordingsOfLaneGroup(Voice* const* group, const float* const* levels, int numLanes,
                                  const int* sounding, const bool* glides);
    template <int width> void glideLaneGroup(Voice* const* group, const int* sounding, bool* glides);
    template <int width>
    void renderRhodesLanes(Voice* const* group, int numLanes, const int* sounding, float* const* out,
                           int numSamples, const VoiceContext&);
    template <int width>
    void renderChantLanes(Voice* const* group, int numLanes, int groupIndex, const int* sounding,
                          float* const* out, int numSamples, const VoiceContext&);

    // Decoded by the first engine of the process and shared, read-only, by every engine; the last
    // one to go frees it.
    juce::SharedResourcePointer<const SampleLibrary> library;

    // The pitch of every key, which MIDI tuning messages change in place, and each channel's wheel.
    LiveTuning tuning;
    ChannelBends bends;

    std::array<Voice, numVoices> voices;

    struct ChannelExpression
    {
        bool sustain = false, sostenuto = false;
        float volume = 1.0f, expression = 1.0f, breath = 1.0f;
        GainRamp gain;
    };
    static constexpr int numMidiChannels = 16;
    bool expressive = false;
    std::array<ChannelExpression, numMidiChannels> channelExpression{};
    int gainRampLength = GainRamp::rampLengthFor(44100.0);
    int lastNote = -1;
    float modWheel = 0.0f;
    double dronePosition = 0.0;
    int currentInstrument = 0;
    double currentSampleRate = 44100.0;
    juce::Random random;
    VectorReverb reverb;
    juce::Reverb::Parameters reverbParams;
    float toneState = 0.0f;
    float focusGain = 1.0f;

    // A block is rendered in chunks: the voices' mix and how many voices counted, per sample.
    static constexpr int chunkSize = 256;
    std::array<float, chunkSize> chunkMix{};
    std::array<int, chunkSize> chunkVoiceCount{};
    // Each channel's gain through the chunk; `channelGained` says whose is not at unity.
    std::array<std::array<float, chunkSize>, numMidiChannels> channelGains{};
    std::array<bool, numMidiChannels> channelGained{};

    // Each voice's values through the current chunk, filled stage by stage, sized for the largest chunk.
    template <typename T> using ChunkArray = std::array<T, chunkSize>;
    std::array<ChunkArray<float>, numVoices> chunkLevels{}, chunkValues{};
    std::array<int, numVoices> chunkSamplesSounding{};
    ChunkArray<double> chunkIncrements{};
    ChunkArray<float> unusedLaneValues{};

    // The voices that sound in the chunk, in the order of their index, and a lane group's values
    // through the chunk, lane by lane (see Lanes.h), sized for the widest lanes.
    static constexpr int maxLaneGroups = numVoices / baselineLaneWidth;
    std::array<int, numVoices> laneVoices{};
    struct LaneGroup
    {
        int first, width;
    };
    std::array<LaneGroup, maxLaneGroups> laneGroups{};
    template <typename T> using LaneArray = std::array<T, chunkSize * maxLaneWidth>;
    std::array<LaneArray<float>, maxLaneGroups> laneNoise{};
    LaneArray<float> laneTrill{}, laneDrift{}, laneDriftPhases{}, laneFrequencies{}, laneTremolo{};
    LaneArray<double> laneIncrements{}, lanePitchFactors{};
    std::array<float, 3 * chunkSize * maxLaneWidth> laneScratch{};
    // AVX2's eight lanes where the processor has it, else the baseline's four.
    const bool avx2Lanes = VectorMath::processorHasAvx2();

    RenderPath renderPath = RenderPath::vectorised;

    Chant::Coefficients chantCoefficients = Chant::coefficientsFor(44100.0f);

    JUCE_DECLARE_NON_COPYABLE(SoundEngine)
};

inline SoundEngine::Branch SoundEngine::branchFor(const Voice& voice) const
{
    if (currentInstrument == chant)
        return Branch::chant;
    if (currentInstrument == rhodes)
        return Branch::rhodes;
    return voice.sample == nullptr ? Branch::silent : Branch::sampled;
}
