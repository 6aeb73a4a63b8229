// What crowded MIDI files and signals cost cloister-render, measured on the program as a user runs
// it: wall time and peak memory for files with many events at one instant, and how long the program
// takes to stop after SIGTERM in each phase of a render. Figures for docs/PERFORMANCE.md.
//
// Usage: render_input_benchmark [RENDERER]    (default: the renderer of this build; give another
//        build's program to compare; RUNS=N sets the repetitions, 3 by default)
#include "../tests/render/SpawnProgram.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<juce::uint8>;
constexpr double giveUpSeconds = 60.0;

void appendBigEndian(Bytes& bytes, juce::uint32 value, int numBytes)
{
    for (int shift = 8 * (numBytes - 1); shift >= 0; shift -= 8)
        bytes.push_back(static_cast<juce::uint8>(value >> shift));
}

// A type 0 file at 480 ticks per quarter note (a tick lasts 1/960 s) of the given track body.
Bytes midiFile(const Bytes& events)
{
    Bytes file{'M', 'T', 'h', 'd'};
    appendBigEndian(file, 6, 4);
    appendBigEndian(file, 0, 2);
    appendBigEndian(file, 1, 2);
    appendBigEndian(file, 480, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    appendBigEndian(file, static_cast<juce::uint32>(events.size() + 4), 4);
    file.insert(file.end(), events.begin(), events.end());
    file.insert(file.end(), {0x00, 0xff, 0x2f, 0x00});
    return file;
}

// `numPairs` note-ons at tick 0, then their note-offs, also at tick 0.
Bytes pairsAtOneInstant(int numPairs)
{
    Bytes events;
    for (const int status : {0x90, 0x80})
        for (int i = 0; i < numPairs; ++i)
            events.insert(events.end(), {0x00, static_cast<juce::uint8>(status),
                                         static_cast<juce::uint8>(36 + i % 60), 100});
    return midiFile(events);
}

// `perTick` events at each of `numTicks` ticks in a row, in running status: half note-ons, half
// note-ons of velocity 0.
Bytes crowdedTicks(int numTicks, int perTick)
{
    Bytes events{0x00, 0x90, 36, 90};
    for (int tick = 0; tick < numTicks; ++tick)
        for (int i = tick == 0 ? 1 : 0; i < perTick; ++i)
            events.insert(events.end(),
                          {static_cast<juce::uint8>(i == 0 ? 1 : 0), static_cast<juce::uint8>(36 + i % 60),
                           static_cast<juce::uint8>(i % 2 == 0 ? 90 : 0)});
    return midiFile(events);
}

struct Run
{
    double seconds = 0.0;       // from start to exit, or from the signal to exit
    double peakMegabytes = 0.0; // resident
    int exitCode = -1;          // 128 + signal for a program ended by one
};

class Renderer
{
public:
    Renderer(const std::string& program, const juce::StringArray& arguments)
    {
        started = Clock::now();
        pid = spawnProgram(program, arguments, "/dev/null");
    }

    void send(int signal)
    {
        signalled = Clock::now();
        kill(pid, signal);
    }

    // Waits for the end, killing the program once it has taken more than giveUpSeconds (since the
    // signal, if one was sent).
    Run wait()
    {
        Run run;
        int status = 0;
        rusage usage{};
        for (;;)
        {
            if (wait4(pid, &status, WNOHANG, &usage) == pid)
                break;
            if ((signalled ? seconds(*signalled) : seconds(started)) > giveUpSeconds)
                kill(pid, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        run.seconds = signalled ? seconds(*signalled) : seconds(started);
        run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return run;
    }

    static double seconds(Clock::time_point since)
    {
        return std::chrono::duration<double>(Clock::now() - since).count();
    }

private:
    pid_t pid = -1;
    Clock::time_point started;
    std::optional<Clock::time_point> signalled;
};

juce::String describe(const Run& run)
{
    if (run.exitCode == 128 + SIGKILL)
        return "more than " + juce::String(giveUpSeconds, 0) + " s (killed)";
    return juce::String(run.seconds, 3) + " s, " + juce::String(juce::roundToInt(run.peakMegabytes)) +
           " MB, exit " + juce::String(run.exitCode);
}

Run median(const std::function<Run()>& once)
{
    static const int times =
        std::max(1, juce::SystemStats::getEnvironmentVariable("RUNS", "3").getIntValue());
    std::vector<Run> runs;
    for (int i = 0; i < times; ++i)
        runs.push_back(once());
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    const std::string program = argc > 1 ? argv[1] : QLC_RENDER_PROGRAM;
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("render-input-benchmark-" + juce::Uuid().toString());
    folder.createDirectory();
    const auto write = [&](const char* name, const Bytes& bytes)
    {
        folder.getChildFile(name).replaceWithData(bytes.data(), bytes.size());
        return folder.getChildFile(name).getFullPathName();
    };
    const auto out = folder.getChildFile("out.wav").getFullPathName();
    const auto render = [&](const juce::String& midi) {
        return Renderer(program, {midi, out, "--tail", "0", "--seed", "1", "--quiet"}).wait();
    };

    std::printf("renderer: %s\n\n", program.c_str());
    const std::pair<const char*, Bytes> files[] = {
        {"one note (start-up and the instrument's recordings)", pairsAtOneInstant(1)},
        {"25,000 note pairs at one instant (50,000 events)", pairsAtOneInstant(25'000)},
        {"200,000 events at one instant", pairsAtOneInstant(100'000)},
        {"2,500,000 events over 2.6 s", crowdedTicks(2500, 1000)},
    };
    std::printf("%-55s %s\n", "file", "wall time, peak resident memory (median of RUNS)");
    for (const auto& [name, bytes] : files)
    {
        const auto midi = write("crowded.mid", bytes);
        std::printf("%-55s %s\n", name, describe(median([&] { return render(midi); })).toRawUTF8());
        std::fflush(stdout);
    }

    // SIGTERM in each phase: while the file is read and scheduled, while the program waits for a
    // file that is slow to arrive, and while it renders.
    std::printf("\n%-55s %s\n", "SIGTERM", "from the signal to the exit (median of RUNS)");
    const auto crowded = write("crowded.mid", crowdedTicks(2500, 1000));
    Bytes held;
    for (int note = 48; note < 80; note += 2)
        held.insert(held.end(), {0x00, 0x90, static_cast<juce::uint8>(note), 100});
    const auto longNotes = write("long.mid", midiFile(held)); // never released: lasts until the tail ends
    const auto signalAfter = [&](const juce::StringArray& arguments, double delaySeconds)
    {
        return median(
            [&]
            {
                Renderer renderer(program, arguments);
                std::this_thread::sleep_for(std::chrono::duration<double>(delaySeconds));
                renderer.send(SIGTERM);
                return renderer.wait();
            });
    };
    std::printf("%-55s %s\n", "reading and scheduling 2,500,000 events, after 0.5 s",
                describe(signalAfter({crowded, out, "--quiet"}, 0.5)).toRawUTF8());
    std::printf("%-55s %s\n", "rendering sixteen held notes, after 2 s",
                describe(signalAfter({longNotes, out, "--tail", "600", "--quiet"}, 2.0)).toRawUTF8());
    const auto pipe = folder.getChildFile("pipe.mid").getFullPathName();
    mkfifo(pipe.toRawUTF8(), 0600);
    const auto waiting = median(
        [&]
        {
            Renderer renderer(program, {pipe, out, "--quiet"});
            const int writeEnd = open(pipe.toRawUTF8(), O_WRONLY);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            renderer.send(SIGTERM);
            const auto run = renderer.wait();
            close(writeEnd);
            return run;
        });
    std::printf("%-55s %s\n", "waiting for a MIDI file from a pipe, after 0.3 s",
                describe(waiting).toRawUTF8());

    folder.deleteRecursively();
    return 0;
}
