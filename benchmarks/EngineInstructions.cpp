// Renders a fixed number of blocks for one scenario, so that callgrind can count the
// instructions spent in processBlock: see count_instructions.sh.
#include "EngineScenario.h"

#include <cstdlib>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf(stderr, "usage: %s INSTRUMENT VOICES EXPRESSIVE(0|1) BLOCKS\n", argv[0]);
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    EngineScenario scenario(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]) != 0);
    for (int block = std::atoi(argv[4]); block > 0; --block)
        scenario.renderBlock();
    return 0;
}
