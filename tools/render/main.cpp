// cloister-render: plays a Standard MIDI File through the instrument, as a host would, into a WAV file.

#include "CommandLineText.h"
#include "Consort.h"
#include "IgnoredControllers.h"
#include "Interruption.h"
#include "MidiFileReader.h"
#include "MidiSchedule.h"
#include "ParameterSettings.h"
#include "RenderError.h"
#include "RenderOptions.h"
#include "WavOutput.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// A bar on a terminal's stderr, drawn only once a render has taken longer than a moment.
class ProgressBar
{
public:
    // The bar is enabled only when asked for and stderr is a terminal, so redirected or piped
    // stderr never receives carriage-return redraws.
    explicit ProgressBar(bool wanted) : enabled(wanted && isatty(STDERR_FILENO) == 1) {}
    // Clearing in the destructor wipes a drawn bar even when the render ends by an exception.
    ~ProgressBar() { clear(); }

    void show(double doneSeconds, double totalSeconds)
    {
        const auto now = Clock::now();
        // Nothing is drawn until half a second after construction, and then at most once every 100
        // ms, so short renders never show a bar.
        if (!enabled || now - started < delayBeforeShowing || now - lastDrawn < redrawInterval)
            return;
        lastDrawn = now;
        // For example, 30 of 120 seconds gives a fraction of 0.25, which fills 10 of the 40 cells
        // and prints 25%.
        const double fraction = doneSeconds / totalSeconds;
        const auto filled = static_cast<size_t>(fraction * width);
        std::fprintf(stderr, "\r[%s%s] %3d%%  %.0f of %.0f s", std::string(filled, '#').c_str(),
                     std::string(width - filled, '.').c_str(), static_cast<int>(fraction * 100.0),
                     doneSeconds, totalSeconds);
        drawn = true;
    }

    void clear()
    {
        if (drawn)
            std::fprintf(stderr, "\r%*s\r", static_cast<int>(width) + 40, "");
        drawn = false;
    }

private:
    static constexpr size_t width = 40;
    static constexpr auto delayBeforeShowing = std::chrono::milliseconds(500);
    static constexpr auto redrawInterval = std::chrono::milliseconds(100);
    bool enabled;
    bool drawn = false;
    // `started` is taken at construction and times the initial delay. `lastDrawn` starts at the
    // clock's epoch, so the first draw is not held back by the redraw interval.
    Clock::time_point started = Clock::now(), lastDrawn;
};

void render(Consort& consort, juce::int64 totalFrames, const RenderOptions& options, WavOutput& output,
            ProgressBar& progress)
{
    juce::AudioBuffer<float> block(options.numChannels, options.blockSize);
    for (juce::int64 blockStart = 0; blockStart < totalFrames; blockStart += options.blockSize)
    {
        // Checking at every block means an interruption takes effect within one block's worth of
        // rendering.
        Interruption::stopIfRequested();
        // The last block is shorter when needed. With 1000 frames and a block size of 512, the
        // blocks start at 0 with 512 frames and at 512 with 488 frames.
        const auto numFrames =
            static_cast<int>(std::min<juce::int64>(options.blockSize, totalFrames - blockStart));
        // The arguments drop existing content, skip clearing and avoid reallocating, so shrinking
        // the final block reuses the same memory.
        block.setSize(options.numChannels, numFrames, false, false, true);
        consort.renderBlock(blockStart, block);
        output.write(block);
        progress.show(static_cast<double>(blockStart + numFrames) / options.sampleRate,
                      static_cast<double>(totalFrames) / options.sampleRate);
    }
}

void warn(const juce::String& line)
{
    std::cerr << "cloister-render: warning: " << printable(line) << "\n";
}

void run(const RenderOptions& options)
{
    auto song = readMidiFile(options.midiFile);
    // Without a given seed, a random one below 2^30 is drawn. It is printed in the summary so the
    // same render can be repeated.
    const auto seed = options.seed.value_or(juce::Random::getSystemRandom().nextInt(1 << 30));
    const auto controllersUsed = controllersUsedBy(song);
    // The room's mode and bend range are every part's.
    bool expressive = false, bending = false;
    // Warnings are shown even with --quiet: the render differs from what was asked for.
    Consort consort(
        std::move(song), options, seed,
        [&](CloisterProcessor& processor, const WarningSink& sink)
        {
            applySettings(processor, options, sink);
            applyTuning(processor, options.tuning, sink);
            if (options.controllers)
                processor.controllers.set(*options.controllers);
            // These flags are captured by reference and read only after the Consort constructor
            // returns. They hold the processor's state as the callback last left it.
            expressive = processor.controllers.get() == ControllerMode::expressive;
            bending = processor.tuning.get().bendRange > 0;
        },
        warn);
    for (const auto& line : ignoredControllerWarnings(controllersUsed, expressive, bending))
        warn(line);
    // The check comes before the WAV file is created, so an early interruption leaves no output
    // behind.
    Interruption::stopIfRequested();
    if (!options.quiet)
        for (const auto& line : consort.channelLines())
            std::cout << printable(line) << "\n";
    WavOutput output(options.outputFile, options.sampleRate, options.numChannels, options.bitsPerSample);
    if (options.parts.stemsFolder)
        consort.openStems(options);

    const auto tailSeconds = options.tailSeconds.value_or(consort.tailSeconds());
    // The tail is added in frames, rounded. For example, a 2 s tail at 48000 Hz adds 96000 frames
    // after the last MIDI event.
    const auto totalFrames = consort.endFrame() + std::llround(tailSeconds * options.sampleRate);

    ProgressBar progress(!options.quiet);
    const auto started = Clock::now();
    render(consort, totalFrames, options, output, progress);
    // An interruption that arrives after the last block is still caught before the WAV header and
    // the stems are finalised.
    Interruption::stopIfRequested();
    output.finish();
    consort.finishStems();
    // The wall time includes finishing the files, not just rendering the blocks.
    const std::chrono::duration<double> wallTime = Clock::now() - started;
    // The bar is cleared before the summary is printed, so the summary does not overwrite or mix
    // with the bar's line.
    progress.clear();

    if (options.quiet)
        return;
    // Overloads are reported only for the integer sample formats. The 32f format mentioned in the
    // warning is never clipped.
    if (options.bitsPerSample != 32)
        for (const auto& [count, what] : {std::pair(output.getNumOverloadedSamples(), ""),
                                          std::pair(consort.getNumOverloadedStemSamples(), " of the stems")})
            if (count > 0)
                std::cerr << "cloister-render: warning: " << count << " samples" << what
                          << " went past full scale and were clipped; lower --set volume or use --bits 32f\n";
    const double audioSeconds = static_cast<double>(totalFrames) / options.sampleRate;
    // The wall time is floored at 1e-9 s so the real-time ratio never divides by zero.
    std::cout << juce::String::formatted("Rendered %.2f s of audio in %.2f s (%.1fx real time) to ",
                                         audioSeconds, wallTime.count(),
                                         audioSeconds / std::max(wallTime.count(), 1e-9))
              << printable(options.outputFile.getFullPathName()) << ", seed " << seed << std::endl;
}
} // namespace

int main(int argc, char* argv[])
{
    // The processor's parameters expect JUCE's message machinery, as they find it in any host.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // Ctrl-C, a closed terminal or a kill end the render cleanly, taking the unfinished file away.
    Interruption::catchSignals();

    try
    {
        const auto options = parseArguments(argumentsAsText(argc, argv));
        // Help, version and the temperament list each exit before any output file is checked or
        // written.
        if (options.showHelp)
        {
            // A processor is built here only so the help text can list its parameters.
            CloisterProcessor processor;
            std::cout << helpText(parameterTable(processor));
            return 0;
        }
        if (options.showVersion)
        {
            std::cout << versionText();
            return 0;
        }
        if (options.tuning.listTemperaments)
        {
            std::cout << temperamentList();
            return 0;
        }
        // An output that would overwrite an input is refused before any audio is rendered.
        refuseOutputThatIsAnInput(options);
        run(options);
        return 0;
    }
    catch (const UsageError& error)
    {
        std::cerr << "cloister-render: " << printable(juce::String::fromUTF8(error.what())) << " ("
                  << error.whereToLook << ")\n";
        // Exit codes are 2 for bad usage, 1 for a failed or interrupted render, and 0 on success.
        return 2;
    }
    catch (const RenderError& error)
    {
        // A signal may also surface as a failed system call (EINTR) somewhere inside JUCE.
        std::cerr << "cloister-render: "
                  << printable(juce::String::fromUTF8(
                         Interruption::requested() ? Interruption::Interrupted().what() : error.what()))
                  << "\n";
        return 1;
    }
}
