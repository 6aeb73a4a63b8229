/*
 * Decodes the embedded recordings into mono buffers and picks which one a note plays. At
 * construction, SampleLibrary walks each instrument's table, and addToSet hands every entry to
 * loadSample. loadSample decodes it through decodeRecording, which uses libFLAC fed from memory or
 * else JUCE's WAV reader, and averages its channels into one. The two drone recordings load
 * straight into their own notes. At play time chooseSample finds the loaded slot whose root is
 * nearest the note, and incrementFor turns the pitch difference and the rate ratio into a read
 * step.
 */
#include "engine/SampleLibrary.h"

#include "BinaryData.h"

#include <FLAC/stream_decoder.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
// A FLAC stream in memory, decoded into one buffer per channel scaled as JUCE reads PCM: full scale
// at 2^(bits - 1), so a recording decodes to exactly the samples of the WAV it was made from.
class FlacDecoding
{
public:
    // The stream is read in place from `data`, which must stay valid until decodeInto returns; the
    // read callback advances `bytes` and shrinks `remaining`.
    FlacDecoding(const void* data, size_t size) : bytes(static_cast<const FLAC__byte*>(data)), remaining(size)
    {
    }

    // False unless the stream decodes whole, with every frame its header announced.
    bool decodeInto(juce::AudioBuffer<float>& audio, double& sampleRate)
    {
        // The custom deleter frees the decoder on every return path, failures included.
        std::unique_ptr<FLAC__StreamDecoder, decltype(&FLAC__stream_decoder_delete)> decoder(
            FLAC__stream_decoder_new(), &FLAC__stream_decoder_delete);
        // Only read, write, metadata and error callbacks are registered, with `this` as client
        // data, so the stream is decoded strictly forward.
        if (decoder == nullptr ||
            FLAC__stream_decoder_init_stream(decoder.get(), read, nullptr, nullptr, nullptr, nullptr, write,
                                             metadata, error, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return false;
        // Must be set before processing: the STREAMINFO callback resizes the target and every
        // write fills it.
        target = &audio;
        // A truncated stream ends with framesWritten below totalFrames. A stream without
        // STREAMINFO leaves totalFrames at 0. Both fail here even when libFLAC itself reports
        // success.
        if (!FLAC__stream_decoder_process_until_end_of_stream(decoder.get()) || failed || totalFrames <= 0 ||
            framesWritten != totalFrames)
            return false;
        // sampleRate is written only on success, though `audio` may already have been resized by
        // then.
        sampleRate = rate;
        return true;
    }

private:
    static FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* count,
                                              void* self)
    {
        auto& decoding = *static_cast<FlacDecoding*>(self);
        *count = std::min(*count, decoding.remaining);
        if (*count == 0)
            return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        std::memcpy(buffer, decoding.bytes, *count);
        decoding.bytes += *count;
        decoding.remaining -= *count;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static void metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* self)
    {
        auto& decoding = *static_cast<FlacDecoding*>(self);
        // Any block other than STREAMINFO is skipped.
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        const auto& info = block->data.stream_info;
        // A recording is seconds long; a header promising more is no recording of ours.
        if (info.total_samples == 0 || info.total_samples > static_cast<FLAC__uint64>(1 << 24))
        {
            decoding.failed = true;
            return;
        }
        // The cap of 2^24 frames, about 380 seconds at 44.1 kHz, also keeps this cast within int.
        decoding.totalFrames = static_cast<int>(info.total_samples);
        decoding.rate = info.sample_rate;
        // Example: at 16 bits the scale is 1/32768, so -32768 decodes to exactly -1.0 and 32767 to
        // just under 1.0.
        decoding.scale = 1.0f / static_cast<float>(1u << (info.bits_per_sample - 1));
        // The buffer is sized once, before any audio frame arrives, and each frame is then written
        // after the previous one.
        decoding.target->setSize(static_cast<int>(info.channels), decoding.totalFrames);
    }

    static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const channels[], void* self)
    {
        auto& decoding = *static_cast<FlacDecoding*>(self);
        const auto frames = static_cast<int>(frame->header.blocksize);
        // Aborting on a missing header, a channel count that changed, or a frame overrunning the
        // declared total makes process_until_end_of_stream return false.
        if (decoding.failed || decoding.totalFrames <= 0 ||
            static_cast<int>(frame->header.channels) != decoding.target->getNumChannels() ||
            frames > decoding.totalFrames - decoding.framesWritten)
        {
            decoding.failed = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        for (int channel = 0; channel < decoding.target->getNumChannels(); ++channel)
        {
            // Offsetting by framesWritten lays the frames end to end in decode order.
            auto* out = decoding.target->getWritePointer(channel, decoding.framesWritten);
            for (int i = 0; i < frames; ++i)
                out[i] = static_cast<float>(channels[channel][i]) * decoding.scale;
        }
        decoding.framesWritten += frames;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self)
    {
        // Any reported decoder error fails the whole decode, even if libFLAC would carry on.
        static_cast<FlacDecoding*>(self)->failed = true;
    }

    const FLAC__byte* bytes;
    size_t remaining;
    juce::AudioBuffer<float>* target = nullptr;
    int totalFrames = 0;
    int framesWritten = 0;
    double rate = 0.0;
    float scale = 1.0f;
    bool failed = false;
};

// A recording as FLAC (as the library embeds them) or as a WAV file.
bool decodeRecording(const void* data, int size, juce::AudioBuffer<float>& audio, double& sampleRate)
{
    // The size check keeps memcmp within short data; anything not starting with the FLAC marker is
    // tried as WAV.
    if (size >= 4 && std::memcmp(data, "fLaC", 4) == 0)
        return FlacDecoding(data, static_cast<size_t>(size)).decodeInto(audio, sampleRate);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::MemoryInputStream(data, static_cast<size_t>(size), false), true));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0)
        return false;
    audio.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    // Both channel flags are true, so every channel of the file is read, converted to float at the
    // same scale as the FLAC path.
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    sampleRate = reader->sampleRate;
    return true;
}

// Points at embedded bytes with their size and the note number the recording sounds at.
struct Recording
{
    const char* data;
    int size;
    int rootNote;
};

// Each recording is embedded as the FLAC of its WAV file: resources/samples/F4_31.wav is
// BinaryData::F4_31_wav_flac.
#define RECORDING(name, root)                                                                                \
    Recording                                                                                                \
    {                                                                                                        \
        BinaryData::name##_flac, BinaryData::name##_flacSize, root                                           \
    }

// Slot order matters: of two equally near roots the earlier slot plays.
const Recording bagpipeRecordings[] = {
    RECORDING(F4_31_wav, 65),  RECORDING(G4_31_wav, 67), RECORDING(A4_31_wav, 69),  RECORDING(As4_31_wav, 70),
    RECORDING(B4_31_wav, 71),  RECORDING(C5_31_wav, 72), RECORDING(Cs5_31_wav, 73), RECORDING(D5_31_wav, 74),
    RECORDING(Ds5_31_wav, 75), RECORDING(E5_31_wav, 76), RECORDING(F5_31_wav, 77),  RECORDING(Fs5_31_wav, 78),
    RECORDING(G5_31_wav, 79),
};
// The tables are not sorted by root, so ties depend on this order. Example: note 32 lies 1 from G1
// (31, slot 20) and 1 from A1 (33, slot 0), so A1 plays.
const Recording guitarRecordings[] = {
    RECORDING(guitar_A1_wav, 33),  RECORDING(guitar_A3_wav, 57),  RECORDING(guitar_A5_wav, 81),
    RECORDING(guitar_As3_wav, 58), RECORDING(guitar_As5_wav, 82), RECORDING(guitar_B2_wav, 47),
    RECORDING(guitar_B4_wav, 71),  RECORDING(guitar_C2_wav, 36),  RECORDING(guitar_C4_wav, 60),
    RECORDING(guitar_C6_wav, 84),  RECORDING(guitar_Cs4_wav, 61), RECORDING(guitar_D2_wav, 38),
    RECORDING(guitar_D4_wav, 62),  RECORDING(guitar_Ds2_wav, 39), RECORDING(guitar_Ds5_wav, 75),
    RECORDING(guitar_E3_wav, 52),  RECORDING(guitar_E5_wav, 76),  RECORDING(guitar_F3_wav, 53),
    RECORDING(guitar_F5_wav, 77),  RECORDING(guitar_Fs4_wav, 66), RECORDING(guitar_G1_wav, 31),
    RECORDING(guitar_G3_wav, 55),  RECORDING(guitar_G5_wav, 79),  RECORDING(guitar_Gs3_wav, 56),
};
const Recording harpRecordings[] = {
    RECORDING(harp_A2_wav, 45), RECORDING(harp_A6_wav, 93),  RECORDING(harp_B1_wav, 35),
    RECORDING(harp_B3_wav, 59), RECORDING(harp_B5_wav, 83),  RECORDING(harp_B6_wav, 95),
    RECORDING(harp_C5_wav, 72), RECORDING(harp_D2_wav, 38),  RECORDING(harp_D6_wav, 86),
    RECORDING(harp_D7_wav, 98), RECORDING(harp_E1_wav, 28),  RECORDING(harp_E3_wav, 52),
    RECORDING(harp_E5_wav, 76), RECORDING(harp_F2_wav, 41),  RECORDING(harp_F4_wav, 65),
    RECORDING(harp_F6_wav, 89), RECORDING(harp_F7_wav, 101), RECORDING(harp_G1_wav, 31),
    RECORDING(harp_G3_wav, 55), RECORDING(harp_G5_wav, 79),
};
const Recording recorderRecordings[] = {
    RECORDING(recorder_A5_wav, 81),  RECORDING(recorder_A6_wav, 93),  RECORDING(recorder_As5_wav, 82),
    RECORDING(recorder_B5_wav, 83),  RECORDING(recorder_C5_wav, 72),  RECORDING(recorder_C6_wav, 84),
    RECORDING(recorder_Cs6_wav, 85), RECORDING(recorder_D5_wav, 74),  RECORDING(recorder_D6_wav, 86),
    RECORDING(recorder_E5_wav, 76),  RECORDING(recorder_E6_wav, 88),  RECORDING(recorder_F5_wav, 77),
    RECORDING(recorder_F6_wav, 89),  RECORDING(recorder_Fs5_wav, 78), RECORDING(recorder_G5_wav, 79),
    RECORDING(recorder_G6_wav, 91),  RECORDING(recorder_Gs5_wav, 80),
};
const Recording organRecordings[] = {
    RECORDING(organ_C2_wav, 36),  RECORDING(organ_C3_wav, 48),  RECORDING(organ_C4_wav, 60),
    RECORDING(organ_C5_wav, 72),  RECORDING(organ_C6_wav, 84),  RECORDING(organ_C7_wav, 96),
    RECORDING(organ_Fs2_wav, 42), RECORDING(organ_Fs3_wav, 54), RECORDING(organ_Fs4_wav, 66),
    RECORDING(organ_Fs5_wav, 78), RECORDING(organ_Fs6_wav, 90),
};
// Note 66 lies 6 from both roots, so C4 plays, being the earlier slot.
const Recording hornRecordings[] = {RECORDING(horn_C4_wav, 60), RECORDING(horn_C5_wav, 72)};

#undef RECORDING
} // namespace

SampleLibrary::SampleLibrary()
{
    // Each table is paired with its set; slot n of a set holds entry n of its table.
    const std::pair<SampleSet*, juce::Span<const Recording>> sets[] = {
        {&bagpipeSamples, bagpipeRecordings}, {&guitarSamples, guitarRecordings},
        {&harpSamples, harpRecordings},       {&recorderSamples, recorderRecordings},
        {&organSamples, organRecordings},     {&hornSamples, hornRecordings},
    };
    // A recording that fails to decode still takes its slot, so slots stay aligned with the table.
    for (const auto& [set, recordings] : sets)
        for (const auto& r : recordings)
            addToSet(*set, r.data, r.size, r.rootNote);
    // render plays the drone only when both of these loaded.
    loadSample(droneLow, BinaryData::drone_G2_1_wav_flac, BinaryData::drone_G2_1_wav_flacSize, 43);
    loadSample(droneHigh, BinaryData::drone_G3_3_wav_flac, BinaryData::drone_G3_3_wav_flacSize, 55);
}

void addToSet(SampleSet& set, const void* data, int size, int rootNote)
{
    // Recordings past the 25th are silently dropped; the largest table here, guitar, has 24.
    if (set.numNotes >= SampleSet::capacity)
        return;
    // numNotes advances even when the load fails, leaving an unloaded slot that chooseSample
    // skips.
    loadSample(set.notes[static_cast<size_t>(set.numNotes)], data, size, rootNote);
    ++set.numNotes;
}

void loadSample(SampleNote& note, const void* data, int size, int rootNote)
{
    // Decoding into a local buffer means a failed decode returns before `note` is touched.
    juce::AudioBuffer<float> file;
    double sampleRate = 0.0;
    // A recording without frames could not be played or looped; it counts as not loaded.
    if (!decodeRecording(data, size, file, sampleRate) || file.getNumSamples() <= 0 ||
        file.getNumChannels() == 0)
        return;

    const auto numChannels = file.getNumChannels();
    const auto length = file.getNumSamples();

    // clear is needed because addFrom accumulates. Each channel adds at 1/numChannels: a stereo
    // frame of 0.8 and 0.2 becomes 0.5.
    note.buffer.setSize(1, length);
    note.buffer.clear();
    for (int channel = 0; channel < numChannels; ++channel)
        note.buffer.addFrom(0, 0, file, channel, 0, length, 1.0f / static_cast<float>(numChannels));

    note.sampleRate = sampleRate;
    note.rootNote = rootNote;
    note.loaded = true;
}

double incrementFor(const SampleNote& sample, double pitch, double hostSampleRate)
{
    // Example: root 65 recorded at 44100 Hz, pitch 67 at a host rate of 48000 gives 2^(2/12) ×
    // 0.91875 ≈ 1.0313.
    return std::exp2((pitch - sample.rootNote) / 12.0) * (sample.sampleRate / hostSampleRate);
}

SampleChoice chooseSample(const SampleSet& set, int note, double hostSampleRate)
{
    const SampleNote* best = nullptr;
    int bestDistance = 0;
    // bestDistance is read only once best is set, so its starting value does not matter.
    for (int slot = 0; slot < set.numNotes; ++slot)
    {
        const auto& candidate = set.notes[static_cast<size_t>(slot)];
        if (!candidate.loaded)
            continue;
        const int distance = std::abs(note - candidate.rootNote);
        // Strict < keeps the earlier slot on a tie.
        if (best == nullptr || distance < bestDistance)
        {
            best = &candidate;
            bestDistance = distance;
        }
    }
    // An empty set, or one with no loaded slot, yields a null sample; branchFor then renders the
    // voice as silent.
    if (best == nullptr)
        return {};
    // This step uses the untuned note number; startNote takes only the sample and recomputes the
    // step from the tuned pitch.
    return {best, incrementFor(*best, note, hostSampleRate)};
}
