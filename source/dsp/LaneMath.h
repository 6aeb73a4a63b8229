#pragma once

#include "Lanes.h"

#include <algorithm>

// Elementary functions of float lanes, for the voices' per-sample arithmetic: a score of float
// operations for a whole vector, where a library call per value would cost several times as much.

// The sine of each lane's float argument, for oscillators whose phase in cycles times 2π makes the
// argument. The argument is taken to within a quarter turn of a whole
// number of half turns n, and sin x = (−1)^n sin(x − nπ) follows from an odd polynomial fitted to the
// sine over a quarter turn (relative error 6e-9). The result is within 1.5e-7 of the exact sine of
// the argument, two units in the last place of a value near 1 (see the tests), for arguments below
// 256 in magnitude, where n times the first part of π stays exact.
template <int width> [[gnu::always_inline]] inline LaneFloats<width> laneSine(LaneFloats<width> argument)
{
    using Floats = LaneFloats<width>;
    using Ints = LaneInts<width>;
    constexpr float roundingShift = 12582912.0f; // 1.5 × 2^23: added and taken away, it rounds
    const Floats halfTurns = (argument * 0.318309886f + roundingShift) - roundingShift;
    // x − nπ, with π in two parts of which the first has few bits: its product with n is exact.
    const Floats r = (argument - halfTurns * 3.140625f) - halfTurns * 0.000967653585f;
    const Floats r2 = r * r;
    const Floats sine =
        r +
        (r * r2) * (-0.166666597f + r2 * (0.00833306648f + r2 * (-0.000198096022f + r2 * 2.60577986e-6f)));
    const Ints oddHalfTurn = __builtin_convertvector(halfTurns, Ints) << 31;
    return (Floats)((Ints)sine ^ oddHalfTurn); // a vector cast keeps the bits
}

// e^x of each lane's float argument, for x between −80 and 80, where the result stays a normal float.
// x is taken to within half of ln 2 of k ln 2 for a whole number k, and e^x = 2^k e^(x − k ln 2)
// follows from a polynomial fitted to e^r over that half (relative error 3e-9) and k added to the
// exponent's bits. The result is within one unit in the last place of the exact exponential (see
// the tests).
template <int width> [[gnu::always_inline]] inline LaneFloats<width> laneExp(LaneFloats<width> argument)
{
    using Floats = LaneFloats<width>;
    using Ints = LaneInts<width>;
    constexpr float roundingShift = 12582912.0f; // 1.5 × 2^23: added and taken away, it rounds
    const Floats k = (argument * 1.44269502f + roundingShift) - roundingShift;
    // x − k ln 2, with ln 2 in two parts of which the first has few bits: its product with k is exact.
    const Floats r = (argument - k * 0.693359375f) - k * -2.12194442e-4f;
    const Floats e =
        1.0f +
        (r + (r * r) * (0.49999994f +
                        r * (0.166665152f + r * (0.041668456f + r * (0.00836941879f + r * 0.00138131378f)))));
    return (Floats)((Ints)e + (__builtin_convertvector(k, Ints) << 23)); // a vector cast keeps the bits
}

namespace LaneMathDetail
{
// `function` over `count` values in place, a whole vector at a time whatever lanes they belong to, so
// that a narrow lane group fills its vectors too; the last few go through one zero-padded vector.
template <typename Function>
[[gnu::always_inline]] inline void inPlaceThroughWholeVectors(float* values, int count, Function function)
{
    using Floats = LaneFloats<maxLaneWidth>;
    int i = 0;
    for (; i + maxLaneWidth <= count; i += maxLaneWidth)
        storeLanes(values + i, function(loadLanes<Floats>(values + i)));
    if (i < count)
    {
        float padded[maxLaneWidth] = {};
        std::copy(values + i, values + count, padded);
        storeLanes(padded, function(loadLanes<Floats>(padded)));
        std::copy(padded, padded + (count - i), values + i);
    }
}
} // namespace LaneMathDetail

// The sines of `count` arguments below 256 in magnitude, in place, whole vectors at a time.
[[gnu::always_inline]] inline void sinesInPlace(float* values, int count)
{
    LaneMathDetail::inPlaceThroughWholeVectors(values, count,
                                               [](auto x) { return laneSine<maxLaneWidth>(x); });
}

// e^x of `count` arguments between −80 and 80, in place, whole vectors at a time.
[[gnu::always_inline]] inline void expsInPlace(float* values, int count)
{
    LaneMathDetail::inPlaceThroughWholeVectors(values, count,
                                               [](auto x) { return laneExp<maxLaneWidth>(x); });
}
