#pragma once

#include "Lanes.h"

#include <algorithm>

// The sine of each lane's float argument, for oscillators whose phase in cycles times 2π makes the
// argument: a score of float operations for a whole vector of lanes, where a library call per
// sample would cost several times as much. The argument is taken to within a quarter turn of a whole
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

// The sines of `count` arguments, in place, a whole vector at a time whatever lanes they belong to,
// so that a narrow lane group fills its vectors too; the last few go through one zero-padded vector.
[[gnu::always_inline]] inline void sinesInPlace(float* values, int count)
{
    using Floats = LaneFloats<maxLaneWidth>;
    int i = 0;
    for (; i + maxLaneWidth <= count; i += maxLaneWidth)
        storeLanes(values + i, laneSine<maxLaneWidth>(loadLanes<Floats>(values + i)));
    if (i < count)
    {
        float padded[maxLaneWidth] = {};
        std::copy(values + i, values + count, padded);
        storeLanes(padded, laneSine<maxLaneWidth>(loadLanes<Floats>(padded)));
        std::copy(padded, padded + (count - i), values + i);
    }
}
