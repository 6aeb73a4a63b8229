#pragma once

#include "Lanes.h"
#include "VectorMath.h"

#include <array>
#include <cmath>
#include <type_traits>

// Sines and pitch factors of slowly moving arguments through a chunk, for the voices of a lane group
// side by side (see Lanes.h). Each lane is anchored at the chunk's start with the C library's
// double-precision function, exact to half a unit in its last place; the values after it follow from
// the anchor by a rotation or a short polynomial in double precision, which costs a few multiplies
// and adds a value instead of a library call. Where an argument strays beyond what the short form
// keeps exact, that lane falls back on the library.
//
// The passes run over whole lane arrays in vectors of four doubles whatever the width: element e of
// a vector belongs to lane e mod width, so a narrow group (a lone voice) fills the vector with
// consecutive samples of its lanes instead of leaving it empty.
namespace ChunkAnchors
{
using Doubles = LaneDoubles<4>;
using Floats = LaneFloats<4>;

// The largest distance of an argument from its lane's rotation, in radians, for which
// s + δ(c − δs/2) stays within 2e-10 of sin(θ + δ) (the next term is δ³/6). A float argument is
// within half its last place of the line while it is below 4096 (a drift phase of 650 cycles).
constexpr double largestSineDeviation = 1e-3;

// sin of every float argument in the lane array `arguments` (`count` samples of `width` lanes),
// into `out` (float, or double to read the value before it is rounded). Made for arguments that
// move smoothly and slowly, such as phase × 2π of an oscillator a few hertz fast: each lane runs a
// rotation in double precision along the straight line from its first argument to its last, and
// adds the argument's small distance from that line to second order. The value before rounding is
// within 2e-10 of the sine of the float argument (see the tests for what is measured); where a lane's
// argument leaves the line by more than `largestSineDeviation` (it wraps, stops sounding part way, or bends),
// that lane is taken from the C library's float sine instead, the one-sample formulas' own function. `out`
// must not be `arguments`.
template <int width, typename Out>
[[gnu::always_inline]] inline void sinesOfSmoothArguments(const float* arguments, Out* out, int count)
{
    constexpr int span = width < 4 ? 4 : width; // elements a step: `parts` vectors
    constexpr int parts = span / 4;
    constexpr int samplesPerStep = span / width;
    const int values = count * width;
    const int steps = values / span;

    // Each element's anchor, gathered in plain arrays and loaded whole.
    double laneStep[maxLaneWidth] = {}, laneStepSine[maxLaneWidth] = {}, laneStepCosine[maxLaneWidth] = {};
    for (int k = 0; k < width; ++k)
    {
        const auto first = static_cast<double>(arguments[k]);
        laneStep[k] =
            count > 1 ? (static_cast<double>(arguments[(count - 1) * width + k]) - first) / (count - 1) : 0.0;
        laneStepSine[k] = std::sin(samplesPerStep * laneStep[k]);
        laneStepCosine[k] = std::cos(samplesPerStep * laneStep[k]);
    }
    double anchorAt[maxLaneWidth], angleStepAt[maxLaneWidth], sineAt[maxLaneWidth], cosineAt[maxLaneWidth],
        stepSineAt[maxLaneWidth], stepCosineAt[maxLaneWidth];
    for (int e = 0; e < span; ++e)
    {
        const int lane = e % width;
        anchorAt[e] = static_cast<double>(arguments[lane]) + (e / width) * laneStep[lane];
        angleStepAt[e] = samplesPerStep * laneStep[lane];
        sineAt[e] = std::sin(anchorAt[e]);
        cosineAt[e] = std::cos(anchorAt[e]);
        stepSineAt[e] = laneStepSine[lane];
        stepCosineAt[e] = laneStepCosine[lane];
    }
    constexpr auto vectors = static_cast<size_t>(parts);
    Doubles anchor[vectors], angleStep[vectors], sine[vectors], cosine[vectors], stepSine[vectors],
        stepCosine[vectors], highest[vectors], lowest[vectors];
    for (int q = 0; q < parts; ++q)
    {
        anchor[q] = loadLanes<Doubles>(anchorAt + 4 * q);
        angleStep[q] = loadLanes<Doubles>(angleStepAt + 4 * q);
        sine[q] = loadLanes<Doubles>(sineAt + 4 * q);
        cosine[q] = loadLanes<Doubles>(cosineAt + 4 * q);
        stepSine[q] = loadLanes<Doubles>(stepSineAt + 4 * q);
        stepCosine[q] = loadLanes<Doubles>(stepCosineAt + 4 * q);
        highest[q] = lowest[q] = Doubles{};
    }

    for (int m = 0; m < steps; ++m)
        for (int q = 0; q < parts; ++q)
        {
            const int at = m * span + 4 * q;
            const auto x = __builtin_convertvector(loadLanes<Floats>(arguments + at), Doubles);
            const Doubles deviation = x - (anchor[q] + static_cast<double>(m) * angleStep[q]);
            highest[q] = deviation > highest[q] ? deviation : highest[q];
            lowest[q] = deviation < lowest[q] ? deviation : lowest[q];
            const Doubles s = sine[q], c = cosine[q];
            const Doubles value = s + deviation * (c - (0.5 * deviation) * s);
            if constexpr (sizeof(Out) == sizeof(float))
                storeLanes(out + at, __builtin_convertvector(value, Floats));
            else
                storeLanes(out + at, value);
            sine[q] = s * stepCosine[q] + c * stepSine[q];
            cosine[q] = c * stepCosine[q] - s * stepSine[q];
        }

    const auto exactly = [arguments, out](int at)
    {
        if constexpr (sizeof(Out) == sizeof(float))
            out[at] = std::sin(arguments[at]);
        else
            out[at] = std::sin(static_cast<double>(arguments[at]));
    };
    double highestAt[maxLaneWidth], lowestAt[maxLaneWidth];
    for (int q = 0; q < parts; ++q)
    {
        storeLanes(highestAt + 4 * q, highest[q]);
        storeLanes(lowestAt + 4 * q, lowest[q]);
    }
    bool strays[maxLaneWidth] = {};
    for (int e = 0; e < span; ++e)
        strays[e % width] =
            strays[e % width] || highestAt[e] > largestSineDeviation || lowestAt[e] < -largestSineDeviation;
    for (int k = 0; k < width; ++k)
        if (strays[k])
            for (int at = k; at < steps * span; at += width)
                exactly(at);
    for (int at = steps * span; at < values; ++at)
        exactly(at);
}

// The largest |z| for which the polynomial of each degree below keeps e^z − 1 within 2^-56 of its
// value relative to e^z (the first term left out, z^(n+1)/(n+1)!, with room for the rest).
struct Exp2Degree
{
    int degree;
    double largestExponent;
};
constexpr Exp2Degree exp2Degrees[] = {{3, 1.3e-4}, {4, 1.1e-3}, {6, 0.011}, {8, 0.054}, {12, 0.28}};

// 1/n! for n up to `degree`.
template <int degree> struct TaylorCoefficients
{
    static constexpr auto values = []
    {
        std::array<double, static_cast<size_t>(degree + 1)> c{};
        double factorial = 1.0;
        for (int n = 1; n <= degree; ++n)
        {
            factorial *= n;
            c[static_cast<size_t>(n)] = 1.0 / factorial;
        }
        return c;
    }();
};

// e^z − 1 by its Taylor polynomial of the given degree, Horner's scheme.
template <int degree, typename T> [[gnu::always_inline]] inline T expMinusOne(T z)
{
    constexpr auto& c = TaylorCoefficients<degree>::values;
    T sum = z * c[static_cast<size_t>(degree)];
    for (int n = degree - 1; n >= 1; --n)
        sum = z * (sum + c[static_cast<size_t>(n)]);
    return sum;
}

// 2^x of every element of the lane array `exponents` (`count` samples of `width` lanes), in place,
// where each lane's exponents stay within `largestOffset` of its first (the caller knows). Each lane
// is anchored at 2^(first exponent) from the C library, and every other value is that anchor plus the
// anchor times e^((x − first) ln 2) − 1, whose polynomial's degree is chosen for `largestOffset`:
// exactly the library's value where the exponent stands still, and within about a unit in the last
// place of the exact value elsewhere (the anchor's rounding and the sum's; see the tests). Beyond the
// largest offset the table allows, the vector exp2 runs instead.
template <int width>
[[gnu::always_inline]] inline void exp2NearAnchors(double* exponents, double largestOffset, int count)
{
    constexpr double ln2 = 0.6931471805599453;
    constexpr int parts = width > 4 ? width / 4 : 1;
    const int values = count * width;
    // Each element's lane's first exponent and anchor, in plain arrays loaded whole.
    double first[maxLaneWidth], anchor[maxLaneWidth], firstAt[maxLaneWidth], anchorAt[maxLaneWidth];
    for (int k = 0; k < width; ++k)
    {
        first[k] = exponents[k];
        anchor[k] = std::exp2(first[k]);
    }
    for (int e = 0; e < 4 * parts; ++e)
    {
        firstAt[e] = first[e % width];
        anchorAt[e] = anchor[e % width];
    }
    constexpr auto vectors = static_cast<size_t>(parts);
    Doubles firstLanes[vectors], anchorLanes[vectors];
    for (int q = 0; q < parts; ++q)
    {
        firstLanes[q] = loadLanes<Doubles>(firstAt + 4 * q);
        anchorLanes[q] = loadLanes<Doubles>(anchorAt + 4 * q);
    }
    const auto run = [&](auto degree)
    {
        constexpr int n = decltype(degree)::value;
        int at = 0;
        for (; at + 4 * parts <= values; at += 4 * parts)
            for (int q = 0; q < parts; ++q)
            {
                const Doubles z = (loadLanes<Doubles>(exponents + at + 4 * q) - firstLanes[q]) * ln2;
                storeLanes(exponents + at + 4 * q, anchorLanes[q] + anchorLanes[q] * expMinusOne<n>(z));
            }
        // The last few, fewer than a vector, each with its lane's anchor.
        for (int e = 0; e < values - at; ++e)
        {
            exponents[at + e] =
                anchorAt[e] + anchorAt[e] * expMinusOne<n>((exponents[at + e] - firstAt[e]) * ln2);
        }
    };
    const double largestExponent = largestOffset * ln2 * (1.0 + 1e-6); // room for the offset's rounding
    if (largestExponent <= exp2Degrees[0].largestExponent)
        run(std::integral_constant<int, exp2Degrees[0].degree>{});
    else if (largestExponent <= exp2Degrees[1].largestExponent)
        run(std::integral_constant<int, exp2Degrees[1].degree>{});
    else if (largestExponent <= exp2Degrees[2].largestExponent)
        run(std::integral_constant<int, exp2Degrees[2].degree>{});
    else if (largestExponent <= exp2Degrees[3].largestExponent)
        run(std::integral_constant<int, exp2Degrees[3].degree>{});
    else if (largestExponent <= exp2Degrees[4].largestExponent)
        run(std::integral_constant<int, exp2Degrees[4].degree>{});
    else
        VectorMath::exp2(exponents, exponents, values);
}
} // namespace ChunkAnchors
