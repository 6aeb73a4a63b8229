#include "Consort.h"

#include "Parts.h"
#include "RenderError.h"
#include "WavOutput.h"

#include <algorithm>
#include <cmath>

namespace
{
void prepare(CloisterProcessor& processor, int numChannels, const RenderOptions& options, juce::int64 seed)
{
    auto layout = processor.getBusesLayout();
    layout.getChannelSet(false, 0) =
        numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    if (!processor.setBusesLayout(layout))
        throw RenderError("the instrument cannot play with " + std::to_string(numChannels) + " channels");
    processor.setNonRealtime(true);
    processor.setRateAndBufferSizeDetails(options.sampleRate, options.blockSize);
    processor.seedRandom(seed);
    processor.prepareToPlay(options.sampleRate, options.blockSize);
}

juce::String instrumentName(CloisterProcessor& processor)
{
    return processor.parameters.getParameter("instrument")->getCurrentValueAsText();
}

bool isRoomControl(const juce::String& id)
{
    return id.equalsIgnoreCase("reverbMix") || id.equalsIgnoreCase("reverbSize");
}

// A part's gain on each output channel: a balance law, unity on both sides at the centre, the far
// side fading to nothing as the part moves over. A mono render has no sides.
std::vector<float> channelGains(int numChannels, double decibels, double pan, float headroom)
{
    const double gain = std::pow(10.0, decibels / 20.0) * headroom;
    if (numChannels == 1)
        return {static_cast<float>(gain)};
    return {static_cast<float>(gain * std::min(1.0, 1.0 - pan)),
            static_cast<float>(gain * std::min(1.0, 1.0 + pan))};
}
} // namespace

struct Consort::Part
{
    juce::String stemName;
    CloisterProcessor processor;
    MidiSchedule schedule;
    size_t nextEvent = 0;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block;
    std::vector<float> gains; // per output channel
    std::unique_ptr<WavOutput> stem;
};

Consort::Consort(MidiSong song, const RenderOptions& options, juce::int64 seed, const Configure& configure,
                 const WarningSink& warn)
{
    configure(room, warn);
    auto plan = planParts(std::move(song), options.parts, instrumentName(room));
    lines = plan.channelLines;
    for (const auto& line : plan.warnings)
        warn(line);

    const auto numSounding = static_cast<int>(std::count_if(
        plan.parts.begin(), plan.parts.end(), [](const PlannedPart& p) { return p.numNotes > 0; }));
    const auto partHeadroom = headroom(numSounding);
    // Every part starts from the room's settings rather than reading the inputs again: a state or
    // scale that comes through a pipe can be read only once.
    juce::MemoryBlock roomState;
    room.getStateInformation(roomState);
    const PartOption unnamed;
    for (auto& planned : plan.parts)
    {
        auto part = std::make_unique<Part>();
        const auto& option = planned.option != nullptr ? *planned.option : unnamed;
        part->processor.setStateInformation(roomState.getData(), static_cast<int>(roomState.getSize()));
        try
        {
            applyControls(part->processor, planned.instrument, option.parameterValues);
        }
        catch (const RenderError& error)
        {
            throw UsageError((option.text + ": " + error.what()).toStdString());
        }
        for (const auto& [id, value] : option.parameterValues)
            if (isRoomControl(id))
                warn(option.text + ": " + id +
                     " belongs to the room, one reverb around every part; set it with --set");

        part->stemName = juce::String(planned.number + 1).paddedLeft('0', 2) + "-" +
                         planned.name.replaceCharacter(' ', '-').replaceCharacter(',', '+') + "-" +
                         instrumentName(part->processor) + ".wav";
        part->gains = channelGains(options.numChannels, option.gainDecibels, option.pan, partHeadroom);
        part->processor.leaveOutReverb(true);
        prepare(part->processor, 1, options, partSeed(seed, planned.number));
        part->schedule = scheduleEvents(std::move(planned.song), options.sampleRate);
        parts.push_back(std::move(part));
    }
    prepare(room, options.numChannels, options, seed);
}

Consort::~Consort()
{
    if (stemsFinished || !createdStemsFolder)
        return;
    // An unfinished stem leaves nothing, and the folder made for the stems goes with them.
    for (auto& part : parts)
        part->stem.reset();
    if (createdStemsFolder->getNumberOfChildFiles(
            juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*") == 0)
        createdStemsFolder->deleteRecursively();
}

juce::int64 Consort::endFrame() const
{
    return parts.front()->schedule.endFrame;
}

double Consort::tailSeconds() const
{
    return room.getTailLengthSeconds();
}

juce::int64 Consort::partSeed(juce::int64 seed, int place)
{
    if (place == 0)
        return seed;
    // splitmix64's finaliser: neighbouring places give unrelated seeds.
    auto z = static_cast<juce::uint64>(seed) + static_cast<juce::uint64>(place) * 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return static_cast<juce::int64>(z ^ (z >> 31));
}

float Consort::headroom(int numSounding)
{
    return numSounding <= 1 ? 1.0f : static_cast<float>(1.0 / std::sqrt(static_cast<double>(numSounding)));
}

void Consort::openStems(const RenderOptions& options)
{
    const auto& folder = *options.parts.stemsFolder;
    if (!folder.isDirectory())
    {
        if (folder.exists())
            throw RenderError(
                ("cannot write the stems in '" + folder.getFullPathName() + "': it is a file").toStdString());
        if (const auto made = folder.createDirectory(); made.failed())
            throw RenderError(("cannot make the stems' folder '" + folder.getFullPathName() +
                               "': " + made.getErrorMessage())
                                  .toStdString());
        createdStemsFolder = folder;
    }
    for (auto& part : parts)
        part->stem = std::make_unique<WavOutput>(folder.getChildFile(part->stemName), options.sampleRate,
                                                 options.numChannels, options.bitsPerSample);
}

void Consort::renderBlock(juce::int64 blockStart, juce::AudioBuffer<float>& mix)
{
    // As in the instrument's own blocks: numbers too small for a float's normal range count as zero.
    juce::ScopedNoDenormals noDenormals;
    const int numFrames = mix.getNumSamples(), numChannels = mix.getNumChannels();
    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::clear(mix.getWritePointer(channel), numFrames);
    panned.setSize(numChannels, numFrames, false, false, true);

    for (auto& part : parts)
    {
        part->midi.clear();
        addBlockEvents(part->schedule, part->nextEvent, blockStart, numFrames, part->midi);
        part->block.setSize(1, numFrames, false, false, true);
        part->processor.processBlock(part->block, part->midi);
        // A gain of 1 leaves every sample as it is, so one part at the centre is the processor's output.
        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* out = panned.getWritePointer(channel);
            juce::FloatVectorOperations::multiply(out, part->block.getReadPointer(0),
                                                  part->gains[static_cast<size_t>(channel)], numFrames);
            juce::FloatVectorOperations::add(mix.getWritePointer(channel), out, numFrames);
        }
        if (part->stem != nullptr)
            part->stem->write(panned);
    }
    room.applyRoom(mix);
}

void Consort::finishStems()
{
    for (auto& part : parts)
        if (part->stem != nullptr)
            part->stem->finish();
    stemsFinished = true;
}

juce::int64 Consort::getNumOverloadedStemSamples() const
{
    juce::int64 total = 0;
    for (const auto& part : parts)
        if (part->stem != nullptr)
            total += part->stem->getNumOverloadedSamples();
    return total;
}
