/*
 * Tests the sample library shared by CloisterProcessor instances. It covers the recordings each
 * instrument set and drone holds, how loadSample decodes WAV or FLAC data into a mono buffer, how
 * addToSet fills a fixed-capacity set, and how chooseSample picks a slot and a playback increment
 * for a note. ProcessorProbe reads the library through a processor, and libraryExists asks
 * juce::SharedResourcePointer whether a library is alive without creating one. The last tests
 * check that processors alive at once share one library, that the last one frees it, and that
 * sharing changes nothing they play.
 */
#include "BinaryData.h"
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

namespace
{
using SampleNote = CloisterProcessor::SampleNote;
using SampleSet = CloisterProcessor::SampleSet;

// A WAV file made in memory with JUCE's writer: `channels` of `frames` 16-bit samples.
juce::MemoryBlock makeWav(int channels, int frames, double sampleRate,
                          std::function<float(int channel, int frame)> value)
{
    // The inner scope destroys the writer before block is returned; destroying it completes the
    // WAV data and releases the stream that writes into block.
    juce::MemoryBlock block;
    {
        // Created with new because the writer made below takes ownership of the stream; false
        // starts the block empty instead of appending.
        auto* stream = new juce::MemoryOutputStream(block, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream, sampleRate, static_cast<unsigned>(channels), 16, {}, 0));
        juce::AudioBuffer<float> audio(channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                audio.setSample(c, i, value(c, i));
        writer->writeFromAudioSampleBuffer(audio, 0, frames);
    }
    return block;
}

SampleSet setWithRoots(std::initializer_list<int> roots)
{
    SampleSet set;
    for (int root : roots)
    {
        // Fills slots in the order given, counting them, and leaves each note's sample rate at its
        // default; a 16-frame buffer is enough for chooseSample.
        auto& note = set.notes[static_cast<size_t>(set.numNotes++)];
        note.rootNote = root;
        note.loaded = true;
        note.buffer.setSize(1, 16);
    }
    return set;
}
} // namespace

TEST(SampleLibrary, EverySetHoldsItsRecordingsLoadedWithTheirRoots)
{
    CloisterProcessor processor;
    // Roots are listed in slot order, which isn't pitch order, so the test also pins which
    // recording sits in which slot.
    const std::pair<int, std::vector<int>> sets[] = {
        {CloisterProcessor::bagpipes, {65, 67, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79}},
        {CloisterProcessor::recorder, {81, 93, 82, 83, 72, 84, 85, 74, 86, 76, 88, 77, 89, 78, 79, 91, 80}},
        {CloisterProcessor::harp,
         {45, 93, 35, 59, 83, 95, 72, 38, 86, 98, 28, 52, 76, 41, 65, 89, 101, 31, 55, 79}},
        {CloisterProcessor::guitar,
         {33, 57, 81, 58, 82, 47, 71, 36, 60, 84, 61, 38, 62, 39, 75, 52, 76, 53, 77, 66, 31, 55, 79, 56}},
        {CloisterProcessor::organ, {36, 48, 60, 72, 84, 96, 42, 54, 66, 78, 90}},
        {CloisterProcessor::horn, {60, 72}},
    };
    for (const auto& [instrument, roots] : sets)
    {
        const auto& set = ProcessorProbe::set(processor, instrument);
        ASSERT_EQ(set.numNotes, static_cast<int>(roots.size())) << instrument;
        for (size_t slot = 0; slot < roots.size(); ++slot)
        {
            const auto& note = set.notes[slot];
            SCOPED_TRACE(std::to_string(instrument) + " slot " + std::to_string(slot));
            EXPECT_TRUE(note.loaded);
            EXPECT_EQ(note.rootNote, roots[slot]);
            EXPECT_EQ(note.buffer.getNumChannels(), 1);
            EXPECT_EQ(note.sampleRate, 44100.0);
            EXPECT_GT(note.buffer.getNumSamples(), 0);
            // 176400 is four seconds at 44100 Hz, the longest any recording may be.
            EXPECT_LE(note.buffer.getNumSamples(), 176400);
        }
    }
    // Chant and Rhodes have no recordings, so the probe returns null for them.
    EXPECT_EQ(ProcessorProbe::setOrNull(processor, CloisterProcessor::chant), nullptr);
    EXPECT_EQ(ProcessorProbe::setOrNull(processor, CloisterProcessor::rhodes), nullptr);
}

TEST(SampleLibrary, DronesAreLoadedWithTheirRootsAndLengths)
{
    CloisterProcessor processor;
    const auto& low = ProcessorProbe::droneLow(processor);
    const auto& high = ProcessorProbe::droneHigh(processor);
    EXPECT_TRUE(low.loaded && high.loaded);
    EXPECT_EQ(low.rootNote, 43);
    EXPECT_EQ(high.rootNote, 55);
    EXPECT_EQ(low.buffer.getNumSamples(), 106512);
    EXPECT_EQ(high.buffer.getNumSamples(), 176400);
}

TEST(SampleLibrary, EmbeddedRecordingsDecodeToExactlyTheSamplesOfTheirWavFiles)
{
    const auto wavFiles =
        juce::File(QLC_RECORDINGS_DIR).findChildFiles(juce::File::findFiles, false, "*.wav");
    int embedded = 0;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        embedded += juce::String(BinaryData::namedResourceList[i]).endsWith("_wav_flac") ? 1 : 0;
    ASSERT_GT(wavFiles.size(), 0);
    EXPECT_EQ(embedded, wavFiles.size());

    for (const auto& file : wavFiles)
    {
        SCOPED_TRACE(file.getFileName().toStdString());
        juce::MemoryBlock wav;
        ASSERT_TRUE(file.loadFileAsData(wav));
        const auto resource = file.getFileNameWithoutExtension() + "_wav_flac";
        int flacSize = 0;
        const char* flac = BinaryData::getNamedResource(resource.toRawUTF8(), flacSize);
        ASSERT_NE(flac, nullptr);
        // "fLaC" is the marker every FLAC stream begins with, so a resource stored in another form
        // fails here.
        ASSERT_EQ(std::memcmp(flac, "fLaC", 4), 0);

        SampleNote fromWav, fromFlac;
        loadSample(fromWav, wav.getData(), static_cast<int>(wav.getSize()), 60);
        loadSample(fromFlac, flac, flacSize, 60);
        ASSERT_TRUE(fromWav.loaded);
        ASSERT_TRUE(fromFlac.loaded);
        EXPECT_EQ(fromFlac.sampleRate, fromWav.sampleRate);
        ASSERT_EQ(fromFlac.buffer.getNumSamples(), fromWav.buffer.getNumSamples());
        // Storage must be lossless: the decoded floats must match bit for bit, not merely within a
        // tolerance.
        EXPECT_EQ(std::memcmp(fromFlac.buffer.getReadPointer(0), fromWav.buffer.getReadPointer(0),
                              sizeof(float) * static_cast<size_t>(fromWav.buffer.getNumSamples())),
                  0);
    }
}

TEST(SampleChoice, NearestRootWinsAndTiesGoToTheEarlierSlot)
{
    // Slots in name order, as the guitar set is: A1 33, A3 57, A5 81, As3 58.
    const auto set = setWithRoots({33, 57, 81, 58});
    // Note 45 is 12 from both 33 and 57 and takes slot 0; note 69 is 11 from 58, so slot 3; note
    // 70 is 11 from 81, so slot 2; notes 0 and 127 take the nearest ends, 33 and 81.
    const std::pair<int, int> cases[] = {
        {33, 0}, {45, 0}, {46, 1}, {57, 1}, {58, 3}, {69, 3}, {70, 2}, {0, 0}, {127, 2},
    };
    for (const auto& [note, slot] : cases)
        EXPECT_EQ(chooseSample(set, note, 44100.0).sample, &set.notes[static_cast<size_t>(slot)]) << note;
}

TEST(SampleChoice, IncrementTransposesByTheWholeDistanceAndCompensatesTheRate)
{
    auto set = setWithRoots({60});
    set.notes[0].sampleRate = 44100.0;
    const struct
    {
        int note;
        double hostRate;
    } cases[] = {{60, 44100.0}, {60, 48000.0}, {72, 44100.0}, {0, 96000.0}, {127, 22050.0}};
    for (const auto& c : cases)
    {
        // The increment is 2^((note − root)/12) times the recording's rate over the host's rate;
        // note 72 at 44100 gives 2.0.
        const double expected = std::pow(2.0, (c.note - 60) / 12.0) * 44100.0 / c.hostRate;
        EXPECT_NEAR(chooseSample(set, c.note, c.hostRate).increment, expected, expected * 1e-12);
    }
    // 44100/48000 = 0.91875: at a higher host rate the sample is stepped through more slowly so
    // its pitch stays the same.
    EXPECT_NEAR(chooseSample(set, 60, 48000.0).increment, 0.91875, 1e-12);
}

TEST(SampleChoice, UnloadedSlotsArePassedOverAndAnEmptySetChoosesNothing)
{
    auto set = setWithRoots({60, 64});
    set.notes[1].loaded = false;
    EXPECT_EQ(chooseSample(set, 64, 44100.0).sample, &set.notes[0]);
    set.notes[0].loaded = false;
    const auto none = chooseSample(set, 64, 44100.0);
    EXPECT_EQ(none.sample, nullptr);
    // With nothing loaded there is no sample, and the increment falls back to 1.0.
    EXPECT_EQ(none.increment, 1.0);
}

TEST(LoadSample, TwoChannelsBecomeTheirMean)
{
    const auto wav =
        makeWav(2, 100, 44100.0, [](int c, int i) { return c == 0 ? 0.5f : -0.25f + i * 0.001f; });
    SampleNote note;
    loadSample(note, wav.getData(), static_cast<int>(wav.getSize()), 62);
    ASSERT_TRUE(note.loaded);
    ASSERT_EQ(note.buffer.getNumChannels(), 1);
    ASSERT_EQ(note.buffer.getNumSamples(), 100);
    EXPECT_EQ(note.rootNote, 62);
    for (int i = 0; i < 100; ++i)
        EXPECT_NEAR(note.buffer.getSample(0, i), (0.5f + (-0.25f + i * 0.001f)) / 2.0f, 1.0f / 32768.0f);
}

TEST(LoadSample, KeepsTheFilesOwnRate)
{
    const auto wav = makeWav(1, 50, 48000.0, [](int, int i) { return i / 100.0f; });
    SampleNote note;
    loadSample(note, wav.getData(), static_cast<int>(wav.getSize()), 70);
    EXPECT_TRUE(note.loaded);
    EXPECT_EQ(note.sampleRate, 48000.0);
    // Frame 25 of i/100 reads 0.25 while the rate stays 48000, so the file was not resampled to
    // 44100.
    EXPECT_NEAR(note.buffer.getSample(0, 25), 0.25f, 1.0f / 32768.0f);
}

TEST(LoadSample, UnreadableOrEmptyFilesLeaveTheNoteUntouchedButStillCountInTheSet)
{
    const char garbage[] = "RIFF\x10\0\0\0WAVEjunkjunkjunkjunk";
    const char flacGarbage[] = "fLaCjunkjunkjunkjunk";
    const auto empty = makeWav(1, 0, 44100.0, [](int, int) { return 0.0f; });
    // An embedded FLAC stream cut short: its header promises frames that never come.
    const auto truncatedFlac =
        std::make_pair(BinaryData::harp_A2_wav_flac, BinaryData::harp_A2_wav_flacSize / 2);
    const std::pair<const void*, int> files[] = {
        {garbage, static_cast<int>(sizeof(garbage))},
        {flacGarbage, static_cast<int>(sizeof(flacGarbage))},
        {truncatedFlac.first, truncatedFlac.second},
        {empty.getData(), static_cast<int>(empty.getSize())},
        {"", 0},
    };
    // Every case leaves the note at its defaults: not loaded, no channels, root 0 instead of the
    // 60 passed in, and rate 44100.
    for (const auto& [data, size] : files)
    {
        SampleNote note;
        loadSample(note, data, size, 60);
        EXPECT_FALSE(note.loaded);
        EXPECT_EQ(note.buffer.getNumChannels(), 0);
        EXPECT_EQ(note.rootNote, 0);
        EXPECT_EQ(note.sampleRate, 44100.0);
    }
}

TEST(SampleSet, CountsFailedLoadsAndStopsAtItsCapacity)
{
    const auto wav = makeWav(1, 10, 44100.0, [](int, int) { return 0.1f; });
    SampleSet set;
    // A failed load still takes a slot and raises numNotes, so slot numbers don't depend on which
    // files decode.
    addToSet(set, "junk", 4, 60);
    EXPECT_EQ(set.numNotes, 1);
    EXPECT_FALSE(set.notes[0].loaded);
    for (int i = 0; i < 30; ++i)
        addToSet(set, wav.getData(), static_cast<int>(wav.getSize()), 40 + i);
    EXPECT_EQ(set.numNotes, SampleSet::capacity);
    // Slot 0 holds the junk, so slot 24 comes from the 24th good add, i = 23, giving root 63; adds
    // beyond capacity leave numNotes at capacity.
    EXPECT_EQ(set.notes[24].rootNote, 40 + 23);
}

namespace
{
using SharedLibrary = juce::SharedResourcePointer<const SampleLibrary>;

bool libraryExists()
{
    // Asks for the shared object without creating it, so the check itself never brings a library
    // to life.
    return SharedLibrary::getSharedObjectWithoutCreating().has_value();
}

// Notes of one instrument held through four blocks and released, then four blocks of tail, through
// the whole output: drone, tone, drive and reverb.
struct Performance
{
    int instrument;
    bool drone;
    std::vector<int> notes;
    juce::int64 seed;
    // Block 0 starts the notes, block 4 releases them, and blocks 4 to 7 carry the tail.
    static constexpr int numBlocks = 8, blockSize = 512;

    void setUp(Engine& engine) const
    {
        engine.set("instrument", static_cast<float>(instrument));
        engine.set("droneOn", drone ? 1.0f : 0.0f);
    }

    void playBlock(Engine& engine, int block, std::vector<float>& out) const
    {
        juce::MidiBuffer midi;
        for (int note : notes)
            if (block == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
            else if (block == numBlocks / 2)
                midi.addEvent(juce::MidiMessage::noteOff(1, note), 0);
        // Both channels of each block are appended to out, first channel then second, so whole
        // performances compare as one flat vector.
        const auto buffer = engine.run(blockSize, midi, 2);
        for (int channel = 0; channel < 2; ++channel)
            out.insert(out.end(), buffer.getReadPointer(channel), buffer.getReadPointer(channel) + blockSize);
    }
};

const Performance performances[] = {
    {CloisterProcessor::bagpipes, true, {67, 71, 74}, 11},
    {CloisterProcessor::guitar, false, {40, 52, 64, 71}, 12},
    {CloisterProcessor::chant, false, {48, 60, 72}, 13},
};
} // namespace

TEST(SharedSampleLibrary, InstancesHoldOneLibraryThatTheLastOneFrees)
{
    // Requires that no processor from an earlier test is still alive.
    ASSERT_FALSE(libraryExists());
    {
        auto first = std::make_unique<CloisterProcessor>();
        CloisterProcessor second;
        for (int instrument = CloisterProcessor::bagpipes; instrument <= CloisterProcessor::horn;
             ++instrument)
            EXPECT_EQ(&ProcessorProbe::set(*first, instrument), &ProcessorProbe::set(second, instrument));
        EXPECT_EQ(&ProcessorProbe::droneLow(*first), &ProcessorProbe::droneLow(second));
        EXPECT_EQ(&ProcessorProbe::droneHigh(*first), &ProcessorProbe::droneHigh(second));

        // Freeing the first processor must not free the library the second one still reads.
        first.reset();
        EXPECT_TRUE(libraryExists());
        EXPECT_EQ(ProcessorProbe::set(second, CloisterProcessor::guitar).numNotes, 24);
        EXPECT_EQ(ProcessorProbe::droneHigh(second).buffer.getNumSamples(), 176400);
    }
    EXPECT_FALSE(libraryExists());
}

TEST(SharedSampleLibrary, InstancesAliveTogetherPlayAsEachDoesAlone)
{
    std::vector<std::vector<float>> alone;
    for (const auto& performance : performances)
    {
        // Each engine lives only for its own pass of the loop, so no two of them exist at the same
        // time.
        Engine engine(44100.0, performance.seed);
        performance.setUp(engine);
        auto& out = alone.emplace_back();
        for (int block = 0; block < Performance::numBlocks; ++block)
            performance.playBlock(engine, block, out);
    }
    ASSERT_FALSE(libraryExists()); // each played with a library of its own

    std::vector<std::unique_ptr<Engine>> engines;
    for (const auto& performance : performances)
    {
        engines.push_back(std::make_unique<Engine>(44100.0, performance.seed));
        performance.setUp(*engines.back());
    }
    std::vector<std::vector<float>> together(std::size(performances));
    // Blocks are interleaved across the three engines, so each plays while the others hold the
    // same library.
    for (int block = 0; block < Performance::numBlocks; ++block)
        for (size_t k = 0; k < std::size(performances); ++k)
            performances[k].playBlock(*engines[k], block, together[k]);

    for (size_t k = 0; k < std::size(performances); ++k)
    {
        // The 0.01 floor shows each performance made sound, so the equality check below isn't
        // silence matching silence.
        EXPECT_GT(
            juce::FloatVectorOperations::findMaximum(alone[k].data(), static_cast<int>(alone[k].size())),
            0.01f);
        // Exact equality: sharing the library must not change a single sample.
        EXPECT_EQ(together[k], alone[k]) << "performance " << k;
    }
}

// Hosts create and destroy instances on threads of their own, several at once.
TEST(SharedSampleLibrary, InstancesComeAndGoOnSeveralThreads)
{
    constexpr int numThreads = 4, rounds = 3;
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back(
            [&started, t]
            {
                // A start barrier: each thread counts itself in and yields until all four have
                // arrived, so the constructions overlap.
                started.fetch_add(1);
                while (started.load() < numThreads)
                    std::this_thread::yield();
                for (int round = 0; round < rounds; ++round)
                {
                    CloisterProcessor processor;
                    processor.prepareToPlay(44100.0, 256);
                    EXPECT_EQ(ProcessorProbe::set(processor, CloisterProcessor::guitar).numNotes, 24);
                    EXPECT_TRUE(ProcessorProbe::droneLow(processor).loaded);

                    juce::AudioBuffer<float> buffer(2, 256);
                    auto midi = Engine::notesOn({65 + t});
                    processor.processBlock(buffer, midi);
                    // Output on the first channel shows the library was usable in every round on
                    // every thread.
                    EXPECT_GT(buffer.getMagnitude(0, 0, 256), 0.0f);
                }
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(libraryExists());
}
