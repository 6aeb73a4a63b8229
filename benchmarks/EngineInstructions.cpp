// Renders a fixed number of blocks for one scenario, so that callgrind can count the
// instructions spent in processBlock: see count_instructions.sh.
#include "EngineScenario.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6)
    {
        std::fprintf(
            stderr,
            "usage: %s INSTRUMENT VOICES SETTING(0 plain|1 default|2 expressive|3 controllers) BLOCKS "
            "[reference]\n",
            argv[0]);
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const auto path = argc == 6 && std::strcmp(argv[5], "reference") == 0
                          ? CloisterProcessor::RenderPath::sampleBySample
                          : CloisterProcessor::RenderPath::vectorised;
    EngineScenario scenario(std::atoi(argv[1]), std::atoi(argv[2]), static_cast<Setting>(std::atoi(argv[3])),
                            2, path);
    for (int block = std::atoi(argv[4]); block > 0; --block)
        scenario.renderBlock();
    return 0;
}
