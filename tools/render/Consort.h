#pragma once

#include "MidiSchedule.h"
#include "ParameterSettings.h"
#include "PluginProcessor.h"
#include "RenderOptions.h"

#include <functional>
#include <memory>
#include <vector>

// What a render plays: its parts, each a processor of its own (sixteen voices, its own controls, a
// generator seeded for it) playing its share of the file into a mono output stage, placed in the
// stereo field, scaled and summed; then one room, the reverb of --set, over the sum. Without part
// options the one part plays every event at the centre at unity gain: the instrument's own output.
class Consort
{
public:
    // Sets a processor up as the command line asks (state, --instrument, --set, tuning), telling
    // `warn` what it does not apply. Called once, for the room; each part starts from the room's
    // settings.
    using Configure = std::function<void(CloisterProcessor&, const WarningSink&)>;

    // Throws UsageError, naming the option, for a part's instrument or control that cannot be set
    // or a track the file lacks, and RenderError for anything else that stops the render.
    Consort(MidiSong song, const RenderOptions& options, juce::int64 seed, const Configure& configure,
            const WarningSink& warn);
    ~Consort();

    // With --parts-from-programs, what each channel plays.
    const juce::StringArray& channelLines() const { return lines; }

    juce::int64 endFrame() const; // the file's last event
    double tailSeconds() const;   // for the last notes and the room to die away

    // With --stems, opens a WAV file for each part in the folder, making it if need be.
    void openStems(const RenderOptions& options);

    // Fills `mix`, the frames from `blockStart` on, and writes each part's share to its stem.
    void renderBlock(juce::int64 blockStart, juce::AudioBuffer<float>& mix);

    // Completes the stems' files; a render that does not get here leaves none.
    void finishStems();
    juce::int64 getNumOverloadedStemSamples() const;

    // The seed of the part at `place` among the parts: the render's own for the first.
    static juce::int64 partSeed(juce::int64 seed, int place);

    // How much each part is scaled when `numSounding` parts play notes, so that parts sum as the
    // instrument's voices do.
    static float headroom(int numSounding);

private:
    struct Part;

    CloisterProcessor room;
    std::vector<std::unique_ptr<Part>> parts;
    juce::AudioBuffer<float> panned;
    juce::StringArray lines;
    std::optional<juce::File> createdStemsFolder;
    bool stemsFinished = false;
};
