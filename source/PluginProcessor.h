#pragma once

#include "dsp/Envelope.h"
#include "dsp/Expression.h"
#include "dsp/OutputStage.h"
#include "dsp/SampledPlayback.h"
#include "dsp/Synthesis.h"
#include "tuning/TuningControl.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>

// The instrument: MIDI in, audio out, twelve parameters as its whole state.
class CloisterProcessor : public juce::AudioProcessor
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
        int trillInterval = 1;
        float chantPhase = 0.0f;
        float chantSmooth1 = 0.0f;
        float chantSmooth2 = 0.0f;
        float chantSmooth3 = 0.0f;
        float rhodesCarrierPhase = 0.0f;
        float rhodesModPhase = 0.0f;
        float rhodesModDepth = 1.0f;
        float tremoloPhase = 0.0f;

        // Fixed for the voice's life once its note starts; kept so the sample loop need not recompute them.
        double ornamentStartIncrement = 1.0;
        LoopRegion loop;
        float frequency = 0.0f;
        float rhodesDecay = 1.0f;
    };

    CloisterProcessor();
    ~CloisterProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Decodes a WAV file into `note`; a file that cannot be read, or holds no frames, leaves it untouched.
    void loadSample(SampleNote& note, const void* data, int size, int rootNote);

    // Nearest root wins, the earlier slot on a tie; unloaded slots are passed over.
    static SampleChoice chooseSample(const SampleSet& set, int note, double hostSampleRate);

    // Points the engine at the on-screen keyboard's state, or detaches it with nullptr. Detaching
    // returns only once no audio block still uses the state it had, so its owner may then destroy it.
    void setKeyboardState(juce::MidiKeyboardState* state);

    // Makes note-on randomness and CHANT noise repeatable. Call while no block is being processed.
    void seedRandom(juce::int64 seed);

    // How the voices are computed. `sampleBySample` evaluates every formula one sample at a time with
    // the C library's functions: the reference that tests and benchmarks hold the vectorised engine
    // to. Call while no block is being processed.
    enum class RenderPath
    {
        vectorised,
        sampleBySample
    };
    void setRenderPath(RenderPath path) { renderPath = path; }

    juce::AudioProcessorValueTreeState parameters;

    // Temperament, reference pitch, scale and bend range; saved with the state when not the default.
    TuningControl tuning;

    // Written by the editor while it exists: the user is working with it. Read by the focus gate.
    std::atomic<bool> editorEngaged{true};

private:
    friend struct ProcessorProbe;

    // The raw values of the twelve parameters, looked up once so a block reads them without a search.
    struct ParameterValues
    {
        explicit ParameterValues(juce::AudioProcessorValueTreeState&);
        std::atomic<float>& instrument;
        std::atomic<float>& attack;
        std::atomic<float>& release;
        std::atomic<float>& droneVol;
        std::atomic<float>& droneOn;
        std::atomic<float>& brightness;
        std::atomic<float>& volume;
        std::atomic<float>& ornament;
        std::atomic<float>& drift;
        std::atomic<float>& reverbMix;
        std::atomic<float>& reverbSize;
        std::atomic<float>& focusMode;
    };

    // The parameters as one block uses them: seconds, fractions and switches.
    struct BlockSettings
    {
        float attack, release, droneVol;
        bool droneOn;
        float brightness, volume, ornament, drift, reverbMix, reverbSize;
        int instrument;
        bool focusMode;
    };

    BlockSettings readParameters() const;
    void announceParameterValuesToLv2Host();
    void changeInstrument(int instrument);
    void updateReverb(const BlockSettings&);
    const juce::MidiBuffer& mergeKeyboard(const juce::MidiBuffer& midiMessages, int numSamples);
    void handleMidiEvent(const juce::uint8* data, int numBytes, const BlockSettings&);
    void startNote(int note, float velocity, const BlockSettings&);
    void releaseNote(int note);
    void freeAllVoices();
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
    void drawChantNoise(int numSamples);
    void renderVoiceThroughChunk(int voiceIndex, int numSamples, const VoiceContext&);
    // Fills the glide increments (while the glide runs) and the pitch factors; `bent` says whether
    // the trill or the drift may move the pitch at all.
    void bendThroughChunk(Voice&, int numSamples, const VoiceContext&, bool bent);
    const SampleSet* sampleSetFor(int instrument) const;
    void loadLibrary();
    void addToSet(SampleSet& set, const void* data, int size, int rootNote);

    ParameterValues parameterValues{parameters};

    SampleSet bagpipeSamples;
    SampleSet recorderSamples;
    SampleSet harpSamples;
    SampleSet guitarSamples;
    SampleSet organSamples;
    SampleSet hornSamples;
    SampleNote droneLow;
    SampleNote droneHigh;

    std::array<Voice, numVoices> voices;
    int lastNote = -1;
    float modWheel = 0.0f;
    double dronePosition = 0.0;
    int currentInstrument = 0;
    double currentSampleRate = 44100.0;
    juce::Random random;
    juce::Reverb reverb;
    juce::Reverb::Parameters reverbParams;
    float toneState = 0.0f;

    // The editor's keyboard state, handed over safely between the message and the audio thread.
    std::atomic<juce::MidiKeyboardState*> keyboardState{nullptr};
    std::atomic<bool> keyboardInUse{false};
    juce::MidiBuffer keyboardMidi; // host events plus the keyboard's, storage reserved ahead

    float focusGain = 1.0f;

    // A block is rendered in chunks: the voices' mix and how many voices counted, per sample.
    static constexpr int chunkSize = 256;
    std::array<float, chunkSize> chunkMix{};
    std::array<int, chunkSize> chunkVoiceCount{};

    // Each voice's values through the current chunk, filled stage by stage, sized for the largest chunk.
    template <typename T> using ChunkArray = std::array<T, chunkSize>;
    std::array<ChunkArray<float>, numVoices> chunkLevels{};
    std::array<int, numVoices> chunkSamplesSounding{};
    std::array<ChunkArray<float>, numVoices> chunkNoise{};
    ChunkArray<float> chunkTrill{}, chunkDrift{}, chunkDriftPhases{}, chunkFrequencies{}, chunkTremolo{},
        chunkValues{};
    ChunkArray<double> chunkIncrements{}, chunkPitchFactors{};
    std::array<float, 3 * chunkSize> chunkScratch{};
    RenderPath renderPath = RenderPath::vectorised;

    Chant::Coefficients chantCoefficients = Chant::coefficientsFor(44100.0f);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CloisterProcessor)
};
