// Renders a fixed number of output-stage blocks, so that callgrind can count the instructions spent
// in them: see count_instructions.sh.
#include "OutputStageScenario.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "lanes") != 0 && std::strcmp(argv[1], "sample-by-sample") != 0))
    {
        std::fprintf(stderr, "usage: %s lanes|sample-by-sample BLOCKS\n", argv[0]);
        return 2;
    }
    OutputStageScenario scenario(std::strcmp(argv[1], "lanes") == 0
                                     ? OutputStageScenario::Path::lanes
                                     : OutputStageScenario::Path::sampleBySample);
    for (int block = std::atoi(argv[2]); block > 0; --block)
        scenario.renderBlock();
    return 0;
}
