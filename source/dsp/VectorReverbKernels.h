#pragma once

// The per-sample work of VectorReverb, behind a table of functions chosen for the processor at
// start-up like VectorMath's. This header carries only the shared state; the kernels themselves are
// written once in VectorReverbLanes.h and compiled once per instruction set.
#include <cstdint>

namespace VectorReverbKernels
{
constexpr int numCombs = 8;
constexpr int numAllPasses = 4;

// One channel's eight combs as one interleaved delay line: frame n holds what every comb wrote at
// step n, comb j in lane j. Comb j reads back the frame written `length_j` steps earlier, so a step
// gathers one value per lane, each from its own frame, and stores one whole frame.
struct CombBank
{
    float* frames = nullptr;            // a power of two of frames, numCombs floats each, 32-byte aligned
    std::int32_t wrapMask = 0;          // number of floats in `frames` − 1
    std::int32_t writeOffset = 0;       // where the next frame goes
    std::int32_t readOffsets[numCombs]; // per lane: the float it reads next
    float lowpass[numCombs];            // each comb's damping filter state
    float* outputs = nullptr;           // room for a run's outputs, a frame per step, 32-byte aligned
};

// One all-pass filter's delay line, read and written at `position`.
struct AllPass
{
    float* line = nullptr;
    int length = 0;
    int position = 0;
};

struct Kernels
{
    // `count` steps of one or two banks fed the same input; `damping` and `feedback` hold a value
    // per step when `ramping`, else one value for all. Each bank's summed outputs go to `sums`.
    void (*runCombs)(CombBank* banks, int numBanks, const float* input, const float* damping,
                     const float* feedback, bool ramping, float* const* sums, int count);
    // The numAllPasses filters in series over `samples`, in place.
    void (*runAllPasses)(AllPass* passes, float* samples, int count);
    // out = sums[0] × wet1 + sums[1] × wet2 + out × dry, for one channel (without the wet2 term) or
    // two (crossed); the gains as for runCombs.
    void (*mix)(float* const* channels, int numChannels, const float* const* sums, const float* dry,
                const float* wet1, const float* wet2, bool ramping, int count);
    const char* name;
};

// 256-bit AVX2 kernels, compiled separately with those instructions enabled.
Kernels avx2Kernels();
} // namespace VectorReverbKernels
