// What each plug-in instance costs when a host keeps several in one process: resident memory and
// construction time as instances are added one after another, up to eight. Each instance is also
// prepared, as a host would before playing, so its own buffers count.
#include "PluginProcessor.h"

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <vector>

namespace
{
double residentMegabytes()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// Heap bytes in use. Resident memory alone hides small instances: they reuse heap pages that the
// first instance's decoding touched and gave back.
double heapMegabytes()
{
    const auto info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / 1e6;
}

double threadCpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double wallMilliseconds()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    constexpr int maxInstances = 8;
    std::vector<std::unique_ptr<CloisterProcessor>> instances;
    const double residentBefore = residentMegabytes(), heapBefore = heapMegabytes();

    std::printf("| instances | resident MB | heap MB | heap added by the last, MB | its construction: CPU ms "
                "| wall ms |\n");
    std::printf("| ---: | ---: | ---: | ---: | ---: | ---: |\n");
    double previousHeap = heapBefore;
    for (int n = 1; n <= maxInstances; ++n)
    {
        const double cpuStart = threadCpuMilliseconds();
        const double wallStart = wallMilliseconds();
        instances.push_back(std::make_unique<CloisterProcessor>());
        const double cpu = threadCpuMilliseconds() - cpuStart;
        const double wall = wallMilliseconds() - wallStart;
        instances.back()->prepareToPlay(48000.0, 512);

        const double heap = heapMegabytes();
        std::printf("| %d | %.1f | %.1f | %.2f | %.2f | %.2f |\n", n, residentMegabytes() - residentBefore,
                    heap - heapBefore, heap - previousHeap, cpu, wall);
        previousHeap = heap;
    }
    return 0;
}
