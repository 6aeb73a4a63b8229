// The vectorised engine against its references: each chunk-at-a-time helper and lane kernel
// against the one-sample formula it replaces, and whole renders against the sample-by-sample engine.
#include "EngineHarness.h"
#include "Ulps.h"
#include "dsp/ChunkAnchors.h"
#include "dsp/LaneMath.h"
#include "dsp/SampledLanes.h"
#include "dsp/VectorMath.h"
#include "engine/NoiseDraws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <iterator>
#include <limits>
#include <tuple>
#include <type_traits>
#include <vector>

namespace
{
// One named range of float arguments for worstOver: arguments run from `from` towards `to`, and
// the name is printed when a case fails.
struct MathCase
{
    const char* name;
    float from, to;
};

// The counts cover a single value, lengths around small vector widths with remainders, and a long
// run. The arguments are semitone offsets from -2.15 to just under +2.15, divided by twelve into
// octaves. For example, count 4 gives exponents -2.15/12 ≈ -0.179 up to 1.075/12 ≈ 0.090. The
// results then lie near 1, where 4e-16 is within two units in the last place of a double.
TEST(VectorMath, Exp2OfSemitoneFractionsAgreesWithTheCLibrary)
{
    for (int count : {1, 2, 3, 4, 5, 9, 256})
    {
        std::vector<double> in(static_cast<size_t>(count)), out(in.size());
        // With i reaching only count - 1, the last argument stays below +2.15/12, so the arguments
        // never quite reach the upper end of the range.
        for (int i = 0; i < count; ++i)
            in[static_cast<size_t>(i)] = (-2.15 + 4.3 * i / count) / 12.0; // trill and drift together
        // VectorMath::exp2 reads `count` doubles from the first pointer and writes `count` results
        // to the second.
        VectorMath::exp2(in.data(), out.data(), count);
        for (int i = 0; i < count; ++i)
            EXPECT_NEAR(out[static_cast<size_t>(i)], std::exp2(in[static_cast<size_t>(i)]), 4e-16);
    }
}

// Output and input are the same array here, so the kernel must read each argument before it
// overwrites that slot. The length of eleven leaves a remainder after whole vectors at the usual
// widths. The arguments run from -1.6 to 1.4.
TEST(VectorMath, WorksInPlace)
{
    // The arguments are kept in a separate array because `values` is overwritten in place and can
    // no longer serve as the reference.
    float arguments[11], values[11];
    for (int i = 0; i < 11; ++i)
        arguments[i] = values[i] = -1.6f + 0.3f * static_cast<float>(i);
    // The same pointer is passed as both input and output; this aliasing is what the test
    // exercises.
    VectorMath::tanh(values, values, 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_LE(ulpsApart(values[i], std::tanh(arguments[i])), 1) << arguments[i];
}

//==============================================================================
// Each chunk helper against its one-sample twin: the recurrences must land on exactly the same
// state, the values within a few units in the last place of the C library's. The lane kernels run
// at every width the engine uses, each lane with its own voice, and some lanes stop sounding part way.
constexpr int chunk = 203; // an odd length: whole vectors and a remainder
// The sample rate used by all the lane kernel tests below to turn rates in hertz into per-sample
// steps.
constexpr float rate = 44100.0f;

// The lambda is called four times, each time with a std::integral_constant. Inside it,
// decltype(laneWidth)::value is therefore a constant expression that can be used as a template
// argument for the kernels under test.
template <typename Test> void forEachLaneWidth(Test test)
{
    test(std::integral_constant<int, 1>{});
    test(std::integral_constant<int, 2>{});
    test(std::integral_constant<int, baselineLaneWidth>{});
    test(std::integral_constant<int, maxLaneWidth>{});
}

// Lane k sounds through the whole chunk, part of it or not at all.
int soundingOf(int lane)
{
    // There are eight entries, so `lane` must be below eight. Lanes with `chunk` sound for the
    // whole chunk; 150, 77 and 1 stop part way; lane 3 never sounds. The kernels must leave each
    // stopped lane's state where the per-sample reference leaves it.
    const int counts[] = {chunk, 150, chunk, 0, 1, chunk, 77, chunk};
    return counts[lane];
}

// The largest distance of a lane function from its exact value over 100,000 arguments spread over
// a case's range, `width` at a time; `distance(value, x)` measures one.
template <int width, typename LaneFunction, typename Distance>
double worstOver(const MathCase& c, LaneFunction function, Distance distance)
{
    // Argument i + k is from + (to - from) · (i + k) / 100000. The arguments therefore form an
    // even grid starting at `from`, and each group of `width` is evaluated as one vector.
    constexpr int steps = 100000;
    double worst = 0.0;
    for (int i = 0; i < steps; i += width)
    {
        LaneFloats<width> x;
        for (int k = 0; k < width; ++k)
            x[k] = c.from + (c.to - c.from) * static_cast<float>(i + k) / steps;
        // The function under test receives a whole LaneFloats<width> at once, so every lane of the
        // kernel is exercised, not only lane 0.
        const auto values = function(x);
        for (int k = 0; k < width; ++k)
            worst = std::max(worst, distance(values[k], static_cast<double>(x[k])));
    }
    return worst;
}

// The sine in the lanes against the exact sine of each float argument.
TEST(LaneMath, SineIsWithinTwoUlpsOfOneFromTheExactSineAtEveryWidth)
{
    // 6.2831855 is 2π as a float, and 43.982297 is seven times that. The negative case checks
    // symmetry. The tolerance is absolute, not relative, so near-zero results are not held to a
    // relative bound.
    const MathCase cases[] = {{"phases in cycles × 2π", 0.0f, 6.2831855f},
                              {"seven times the phase", 0.0f, 43.982297f},
                              {"negative", -44.0f, 0.0f},
                              {"near zero", -1e-3f, 1e-3f},
                              {"near its largest", 200.0f, 256.0f}};
    forEachLaneWidth(
        [&](auto laneWidth)
        {
            // This recovers the compile-time width from the integral_constant passed in by
            // forEachLaneWidth.
            constexpr int width = decltype(laneWidth)::value;
            for (const auto& c : cases)
                EXPECT_LE(worstOver<width>(c, laneSine<width>,
                                           [](float value, double x)
                                           { return std::abs(static_cast<double>(value) - std::sin(x)); }),
                          1.5e-7)
                    << c.name;
        });
}

// The exponential in the lanes against the exact exponential of each float argument, rounded to float.
TEST(LaneMath, ExpIsWithinOneUlpOfTheExactExponentialAtEveryWidth)
{
    // The wide case stays within ±80. exp(80) ≈ 5.5e34 and exp(-80) ≈ 1.8e-35 are both well inside
    // the range of normal floats, so the ulp distance is never measured across overflow or
    // denormals.
    const MathCase cases[] = {{"CHANT's ramp exponent", -3.0f, 0.0f}, {"the whole range", -80.0f, 80.0f}};
    forEachLaneWidth(
        [&](auto laneWidth)
        {
            constexpr int width = decltype(laneWidth)::value;
            for (const auto& c : cases)
                EXPECT_LE(worstOver<width>(c, laneExp<width>,
                                           [](float value, double x) {
                                               // The exact exponential is computed in double and
                                               // rounded to float. ulpsApart then counts the
                                               // representable floats between it and the lane
                                               // result, and the test allows at most one.
                                               return static_cast<double>(
                                                   ulpsApart(value, static_cast<float>(std::exp(x))));
                                           }),
                          1.0)
                    << c.name;
        });
}

// Both functions through arrays of every length: whole vectors and a padded remainder.
TEST(LaneMath, ArraysOfEveryLengthGoThroughTheLaneFunctions)
{
    // Lengths from 0 to 40 cover the empty array, each remainder after whole vectors, and several
    // whole vectors. The comparison is bit-exact against the single-lane functions, so whatever
    // padding fills a remainder must not change any lane's result.
    for (int count = 0; count <= 40; ++count)
    {
        std::vector<float> sines(static_cast<size_t>(count)), exps(sines.size());
        for (int i = 0; i < count; ++i)
            sines[static_cast<size_t>(i)] = exps[static_cast<size_t>(i)] =
                -3.0f + 0.1f * static_cast<float>(i);
        sinesInPlace(sines.data(), count);
        expsInPlace(exps.data(), count);
        for (int i = 0; i < count; ++i)
        {
            // The argument is rebuilt with the same float expression that filled the arrays, so it
            // has exactly the same bits the array functions saw.
            const LaneFloats<1> x{-3.0f + 0.1f * static_cast<float>(i)};
            EXPECT_EQ(ulpsApart(sines[static_cast<size_t>(i)], laneSine<1>(x)[0]), 0) << count;
            EXPECT_EQ(ulpsApart(exps[static_cast<size_t>(i)], laneExp<1>(x)[0]), 0) << count;
        }
    }
}

// Phases must match the per-sample formula bit for bit; semitones need only be within 1e-7. The
// kernel's phases persist across the fifty passes, so any drift in the recurrence would accumulate
// and be caught.
TEST(LaneKernels, DriftAdvancesEachLanesPhaseExactlyAndBendsAsTheFormula)
{
    forEachLaneWidth(
        [](auto laneWidth)
        {
            constexpr int width = decltype(laneWidth)::value;
            // Zero drift and a full drift fall on either side of Drift::threshold. Whether 0.25
            // bends depends on where that threshold lies; the assertion below takes either
            // outcome, provided the kernel reports it correctly.
            for (float drift : {0.0f, 0.25f, 1.0f})
            {
                float phases[maxLaneWidth], steps[maxLaneWidth], referencePhases[maxLaneWidth],
                    rates[maxLaneWidth];
                int sounding[maxLaneWidth];
                for (int k = 0; k < width; ++k)
                {
                    phases[k] = referencePhases[k] = 5.9f + 0.3f * static_cast<float>(k);
                    rates[k] = 3.0f + 0.5f * static_cast<float>(k);
                    // Per-sample phase step in cycles. For example, lane 0 at 3 Hz steps 3 / 44100
                    // ≈ 6.8e-5 per sample.
                    steps[k] = rates[k] / rate;
                    sounding[k] = soundingOf(k);
                }
                // Outputs are interleaved sample-major, with lane k of sample i at i · width + k.
                // `sines` is twice as long, as the kernel's scratch space.
                std::vector<float> semitones(chunk * width), phasesOut(chunk * width),
                    sines(2 * chunk * width);
                for (int pass = 0; pass < 50;
                     ++pass) // past ten seconds, where the sines' arguments are large
                {
                    // The kernel advances `phases` in place and returns whether the chunk bends at
                    // all.
                    const bool bends =
                        Drift::semitonesThroughLanes<width>(phases, steps, drift, sounding, semitones.data(),
                                                            phasesOut.data(), sines.data(), chunk);
                    ASSERT_EQ(bends, drift > Drift::threshold);
                    for (int k = 0; k < width; ++k)
                        for (int i = 0; i < sounding[k]; ++i)
                        {
                            // Drift::semitones is called for every sounding sample even when
                            // nothing bends. Each call steps the reference phase by one sample,
                            // and the phase checks above and below rely on those steps.
                            const float expected =
                                Drift::semitones(referencePhases[k], rates[k], drift, rate);
                            const auto at = static_cast<size_t>(i * width + k);
                            // An exact comparison: the lane recurrence must produce the very same
                            // float phase at every sample, not merely a close one.
                            ASSERT_EQ(phasesOut[at], referencePhases[k]) << "lane " << k;
                            // When the kernel reports no bend, its semitone output is not
                            // inspected; only the phases are held to the formula.
                            if (bends)
                            {
                                ASSERT_NEAR(semitones[at], expected, 1e-7f) << "drift " << drift;
                            }
                        }
                }
                // Lanes that stopped part way must hold their phase from the first silent sample
                // on, just as the reference stops being called after sounding[k] samples.
                for (int k = 0; k < width; ++k)
                    EXPECT_EQ(phases[k], referencePhases[k]) << "lane " << k;
            }
        });
}

// Wheel positions run from zero up to full, so the trill is tested both off and on. Trill
// semitones must match exactly; tremolo gains must be within 2e-7.
TEST(LaneKernels, TrillAndTremoloFollowTheirFormulasInEachLane)
{
    forEachLaneWidth(
        [](auto laneWidth)
        {
            constexpr int width = decltype(laneWidth)::value;
            for (float wheel : {0.0f, 0.05f, 0.5f, 1.0f})
            {
                float trillPhases[maxLaneWidth], tremoloPhases[maxLaneWidth], referenceTrill[maxLaneWidth],
                    referenceTremolo[maxLaneWidth], intervals[maxLaneWidth];
                std::int32_t runs[maxLaneWidth];
                int sounding[maxLaneWidth];
                for (int k = 0; k < width; ++k)
                {
                    trillPhases[k] = referenceTrill[k] = 0.1f * static_cast<float>(k);
                    tremoloPhases[k] = referenceTremolo[k] = 0.9f - 0.1f * static_cast<float>(k);
                    // Even lanes get an interval of 2 and odd lanes an interval of 1, so
                    // neighbouring lanes differ.
                    intervals[k] = k % 2 == 0 ? 2.0f : 1.0f;
                    // Each lane's run flag is -1 where the trill runs for that lane and 0 where it
                    // does not. Lane 2 is passed as releasing, so its flag can differ from the
                    // others'.
                    runs[k] = Trill::runs(wheel, k == 2) ? -1 : 0; // lane 2's note is releasing
                    sounding[k] = soundingOf(k);
                }
                std::vector<float> trill(chunk * width), gains(chunk * width);
                // Both kernels advance their phase arrays in place and write interleaved outputs,
                // sample by sample, only for sounding samples.
                const bool trilled = Trill::semitonesThroughLanes<width>(trillPhases, runs, wheel, intervals,
                                                                         rate, sounding, trill.data(), chunk);
                Tremolo::gainsThroughLanes<width>(tremoloPhases, wheel, rate, sounding, gains.data(), chunk);
                // The returned flag must follow the wheel alone, as Trill::runs gives it for a
                // note that is not releasing, regardless of lane 2's release.
                EXPECT_EQ(trilled, Trill::runs(wheel, false));
                for (int k = 0; k < width; ++k)
                {
                    for (int i = 0; i < sounding[k]; ++i)
                    {
                        const auto at = static_cast<size_t>(i * width + k);
                        // Like Drift::semitones, Trill::semitones steps the reference phase on
                        // each call. The final phase equality depends on calling it once per
                        // sounding sample.
                        const float expected =
                            Trill::semitones(referenceTrill[k], wheel, k == 2, intervals[k], rate);
                        if (trilled)
                        {
                            EXPECT_EQ(trill[at], expected) << "lane " << k;
                        }
                        // Tremolo::gain likewise steps referenceTremolo[k]. It is called inside
                        // the same loop, so both references advance together.
                        EXPECT_NEAR(gains[at], Tremolo::gain(referenceTremolo[k], wheel, rate), 2e-7f);
                    }
                    EXPECT_EQ(trillPhases[k], referenceTrill[k]) << "lane " << k;
                    EXPECT_EQ(tremoloPhases[k], referenceTremolo[k]) << "lane " << k;
                }
            }
        });
}

// The sines that follow each lane's first argument (ChunkAnchors.h), against the sine of the same
// float argument in double precision: before rounding within the bound the kernel states, after it
// the C library's float sine or its neighbour. The arguments are made as the engine makes them:
// drift phases young and old (whose float steps grow coarse), a tremolo that wraps, CHANT's vibrato
// (whose argument speeds up), at 44.1 and 96 kHz, with lanes that stop part way.
TEST(ChunkAnchors, SinesStayWithinTheirBoundOfTheExactSine)
{
    // One way of producing arguments. `kind` chooses between a plain linear phase, a phase that
    // wraps at one, and an argument that grows quadratically with the phase.
    struct Case
    {
        const char* name;
        float startPhase, sampleRate;
        enum
        {
            drift,
            tremolo,
            vibrato
        } kind;
    };
    const Case cases[] = {{"young drift", 0.3f, 44100.0f, Case::drift},
                          {"drift after a minute", 400.0f, 44100.0f, Case::drift},
                          {"drift at 96 kHz", 30.0f, 96000.0f, Case::drift},
                          {"tremolo", 0.0f, 44100.0f, Case::tremolo},
                          {"vibrato after a minute", 400.0f, 44100.0f, Case::vibrato}};
    double worstBeforeRounding = 0.0;
    long worstUlps = 0, differingFromTheCLibrary = 0, compared = 0;
    forEachLaneWidth(
        [&](auto laneWidth)
        {
            constexpr int width = decltype(laneWidth)::value;
            for (const auto& c : cases)
            {
                float phases[maxLaneWidth], steps[maxLaneWidth];
                for (int k = 0; k < width; ++k)
                {
                    // Neighbouring lanes start 0.37 cycles apart, so the lanes start at different
                    // phases. The step is the rate divided by the case's sample rate. For example,
                    // lane 0 of "drift at 96 kHz" steps 3 / 96000 ≈ 3.1e-5 cycles per sample.
                    phases[k] = c.startPhase + 0.37f * static_cast<float>(k);
                    steps[k] = (c.kind == Case::tremolo ? 4.5f + 0.4f * static_cast<float>(k)
                                                        : 3.0f + 0.5f * static_cast<float>(k)) /
                               c.sampleRate;
                }
                std::vector<float> arguments(chunk * width), sines(chunk * width);
                std::vector<double> exact(chunk * width);
                for (int pass = 0; pass < 40; ++pass)
                {
                    // The arguments are built sample-major, as the engine interleaves them. A lane
                    // past its sounding count keeps its phase, so its remaining arguments are
                    // constant. The rotation must cope with that flat stretch.
                    for (int i = 0; i < chunk; ++i)
                        for (int k = 0; k < width; ++k)
                        {
                            float& p = phases[k];
                            // Only the tremolo wraps back below one. Drift and vibrato phases keep
                            // growing, so at a start of 400 the float steps become coarse and
                            // uneven.
                            if (i < soundingOf(k))
                                p = c.kind == Case::tremolo && p + steps[k] >= 1.0f ? p + steps[k] - 1.0f
                                                                                    : p + steps[k];
                            // The vibrato argument is p · (0.1p + 5.5) · 2π · 0.1, so its rate
                            // rises with p. For example, at p = 400 it is 400 · 45.5 · 0.2π ≈
                            // 11435 radians.
                            arguments[static_cast<size_t>(i * width + k)] =
                                c.kind == Case::vibrato ? p * (0.1f * p + 5.5f) * twoPi * 0.1f : p * twoPi;
                        }
                    // The same arguments go through both precisions: the double results give the
                    // error before rounding, and the float results give the final outputs to
                    // compare with the C library.
                    ChunkAnchors::sinesOfSmoothArguments<width>(arguments.data(), exact.data(), chunk);
                    ChunkAnchors::sinesOfSmoothArguments<width>(arguments.data(), sines.data(), chunk);
                    for (size_t at = 0; at < arguments.size(); ++at)
                    {
                        const float x = arguments[at];
                        // The reference is the double sine of exactly the float argument. The
                        // bound of 2e-10 is far below a float's resolution.
                        const double error = std::abs(exact[at] - std::sin(static_cast<double>(x)));
                        ASSERT_LE(error, 2e-10) << c.name << ", width " << width << ", argument " << x;
                        // The float result may differ from std::sin on the float argument by at
                        // most one representable float.
                        const long ulps = ulpsApart(sines[at], std::sin(x));
                        ASSERT_LE(ulps, 1) << c.name << ", width " << width << ", argument " << x;
                        worstBeforeRounding = std::max(worstBeforeRounding, error);
                        worstUlps = std::max(worstUlps, ulps);
                        differingFromTheCLibrary += ulps != 0 ? 1 : 0;
                        ++compared;
                    }
                }
            }
        });
    // The totals cover every width and every case. They are printed, not asserted, as a record of
    // how close the rotation runs.
    std::cout << "sines by rotation: largest error before rounding " << worstBeforeRounding << ", "
              << differingFromTheCLibrary << " of " << compared
              << " values a unit in the last place from the C library's float sine\n";
}

// The pitch factors that follow each lane's first exponent (ChunkAnchors.h) against the C library's
// exp2: exactly its value where the exponent stands still, within two units in the last place
// elsewhere, for offsets within each degree of the polynomial and beyond them (the vector exp2).
TEST(ChunkAnchors, PitchFactorsStayWithinTwoUnitsInTheLastPlaceOfExp2)
{
    // The offsets are sines of varying amplitude, so each range tests a different spread of
    // exponents around each lane's first one.
    double worstUlps = 0.0;
    forEachLaneWidth(
        [&](auto laneWidth)
        {
            constexpr int width = decltype(laneWidth)::value;
            // Semitones moved in a chunk: none, a drift's, a strong drift's, a trill's rise, a wide bend.
            const double ranges[] = {0.0, 1e-3, 0.05, 0.8, 2.4, 6.0};
            for (size_t r = 0; r < std::size(ranges); ++r)
            {
                const double range = ranges[r];
                std::vector<double> exponents(chunk * width), expected(chunk * width);
                double largestOffset = 0.0;
                for (int i = 0; i < chunk; ++i)
                    for (int k = 0; k < width; ++k)
                    {
                        const auto at = static_cast<size_t>(i * width + k);
                        // Each lane's anchor is -2 + 0.6k semitones. The factor (i == 0 ? 0 : 1)
                        // puts the first sample of every lane exactly on its anchor.
                        const auto first = static_cast<float>(-2.0 + 0.6 * k);
                        const auto semitones = static_cast<float>(first + range * std::sin(0.031 * i + k) *
                                                                              (i == 0 ? 0.0 : 1.0));
                        // largestOffset is the widest distance from the anchor over all lanes,
                        // measured after rounding to float. It is passed in twelfths, as an
                        // exponent, so the helper can choose how many terms it needs.
                        largestOffset =
                            std::max(largestOffset, std::abs(static_cast<double>(semitones - first)));
                        // The exponent in octaves is kept in double. exp2 of the same double is
                        // the reference.
                        exponents[at] = static_cast<double>(semitones) / 12.0;
                        expected[at] = std::exp2(exponents[at]);
                    }
                // The helper replaces each exponent with its factor in place, which is why
                // `exponents` is read as the result afterwards.
                ChunkAnchors::exp2NearAnchors<width>(exponents.data(), largestOffset / 12.0, chunk);
                for (size_t at = 0; at < exponents.size(); ++at)
                {
                    // With range 0 every exponent equals its lane's anchor, and the first `width`
                    // slots are the anchors themselves. In these cases the factor must be exactly
                    // std::exp2.
                    if (r == 0 || at < width)
                    {
                        ASSERT_EQ(exponents[at], expected[at]) << "width " << width << ", at " << at;
                        continue;
                    }
                    // One unit in the last place at the expected value is the gap to the next
                    // double above it. For example, near 2^(-1/6) ≈ 0.891 that gap is about
                    // 1.1e-16.
                    const double ulp = std::nextafter(expected[at], 2.0 * expected[at]) - expected[at];
                    const double ulps = std::abs(exponents[at] - expected[at]) / ulp;
                    ASSERT_LE(ulps, 2.0) << "width " << width << ", range " << range << ", at " << at;
                    worstUlps = std::max(worstUlps, ulps);
                }
            }
        });
    std::cout << "pitch factors by polynomial: largest distance from exp2 " << worstUlps
              << " units in the last place\n";
}

// Trill and drift arrays are interleaved per sample, and bend is constant per lane. A null array
// stands for a source that is absent, and all four combinations are run.
TEST(LaneKernels, PitchFactorsAreExactlyOneWhereNothingBends)
{
    forEachLaneWidth(
        [](auto laneWidth)
        {
            constexpr int width = decltype(laneWidth)::value;
            std::vector<float> trill(chunk * width), drift(chunk * width);
            float bend[maxLaneWidth];
            for (int k = 0; k < width; ++k)
                bend[k] = k % 3 == 0 ? 0.0f : 0.5f * static_cast<float>(k) - 2.0f;
            for (size_t at = 0; at < trill.size(); ++at)
            {
                trill[at] = at % 3 == 0 ? 0.0f : 1.0f;
                // Drift is zero in even slots. Odd slots take 0.01 · (at % 200 - 100), which is
                // never zero because at % 200 is odd there.
                drift[at] = at % 2 == 0 ? 0.0f : 0.01f * static_cast<float>(static_cast<int>(at % 200) - 100);
            }
            // A negative zero. The sum below still classifies as zero, so the factor must still be
            // exactly one.
            drift[3] = -0.0f;
            std::vector<double> factors(chunk * width);
            for (bool withTrill : {false, true})
                for (bool withDrift : {false, true})
                {
                    pitchFactorsThroughLanes<width>(withTrill ? trill.data() : nullptr,
                                                    withDrift ? drift.data() : nullptr, bend, factors.data(),
                                                    chunk);
                    for (size_t at = 0; at < factors.size(); ++at)
                    {
                        const float t = withTrill ? trill[at] : 0.0f, d = withDrift ? drift[at] : 0.0f;
                        const float b = bend[at % width];
                        // A zero sum can also come from cancelling terms. For example, at width 4,
                        // slot 2 has trill 1 (2 % 3 ≠ 0), drift 0 (even) and bend[2] = -1. Its
                        // factor must be exactly 1.0, not merely close to it.
                        if (std::fpclassify(t + d + b) == FP_ZERO)
                        {
                            ASSERT_EQ(factors[at], 1.0) << at;
                        }
                        else
                        {
                            // Elsewhere the factor must be within 4e-16 of the one-sample formula.
                            ASSERT_NEAR(factors[at], pitchFactor(t, d, b), 4e-16) << at;
                        }
                    }
                }
        });
}

// Inputs are interleaved, while each lane writes its own output buffer. Rhodes::render advances
// the reference copy's carrier and modulator state one sample per call.
TEST(LaneKernels, RhodesKeepsEachLanesPhasesAndFollowsTheFormula)
{
    forEachLaneWidth(
        [](auto laneWidth)
        {
            constexpr int width = decltype(laneWidth)::value;
            std::vector<float> frequencies(chunk * width), tremolo(chunk * width), scratch(3 * chunk * width);
            // Planar outputs, one vector per lane, as the out pointers the kernel takes.
            std::vector<std::vector<float>> outs(width, std::vector<float>(chunk));
            float* out[maxLaneWidth];
            Rhodes::Lanes lanes{}, reference{};
            int sounding[maxLaneWidth];
            for (int k = 0; k < width; ++k)
            {
                out[k] = outs[static_cast<size_t>(k)].data();
                // The modulator phases are staggered per lane. The carrier phase stays at the zero
                // that the value-initialisation of Lanes gives it.
                lanes.modPhase[k] = 0.01f * static_cast<float>(k);
                lanes.modDepth[k] = 1.0f;
                lanes.velocity[k] = 0.3f + 0.1f * static_cast<float>(k);
                lanes.decay[k] = Rhodes::decayFactor(40 + 6 * k, rate);
                sounding[k] = soundingOf(k);
                for (int i = 0; i < chunk; ++i)
                {
                    const auto at = static_cast<size_t>(i * width + k);
                    frequencies[at] = 110.0f * static_cast<float>(k + 1) *
                                      (1.0f + 0.001f * std::sin(0.05f * static_cast<float>(i)));
                    // The tremolo gain falls by 0.001 per sample. For example, it is 0.798 at
                    // sample 202.
                    tremolo[at] = 1.0f - 0.001f * static_cast<float>(i);
                }
            }
            // The copy is taken before the render, so the reference starts from the same state the
            // kernel started from.
            reference = lanes;
            Rhodes::renderThroughLanes<width>(lanes, frequencies.data(), tremolo.data(), rate, sounding, out,
                                              scratch.data(), chunk);
            for (int k = 0; k < width; ++k)
            {
                for (int i = 0; i < sounding[k]; ++i)
                {
                    const auto at = static_cast<size_t>(i * width + k);
                    EXPECT_NEAR(out[k][i],
                                Rhodes::render(reference.carrierPhase[k], reference.modPhase[k],
                                               reference.modDepth[k], reference.velocity[k], frequencies[at],
                                               reference.decay[k], tremolo[at], rate),
                                1e-6f)
                        << "lane " << k << " sample " << i;
                }
                // The modulator's phase and depth must land exactly where the reference leaves
                // them. The carrier phase needs only to be within 1e-6.
                EXPECT_EQ(lanes.modPhase[k], reference.modPhase[k]);
                EXPECT_EQ(lanes.modDepth[k], reference.modDepth[k]);
                EXPECT_NEAR(lanes.carrierPhase[k], reference.carrierPhase[k], 1e-6f);
            }
        });
}

// CHANT's noise drawn many at once, against juce::Random's own draws one at a time: the same floats
// in the same order, and the generator left where the single draws leave it.
TEST(NoiseDraws, ManyAtOnceAreJuceRandomsDrawsOneByOne)
{
    // The counts cover zero, lengths around four and eight, and 16 · 256 + 3 = 4099. The three
    // seeds give three different starting states.
    for (const int count : {0, 1, 3, 4, 5, 7, 8, 9, 16 * 256 + 3})
        for (const juce::int64 seed : {juce::int64{1}, juce::int64{0xffffffffffff}, juce::int64{123456789}})
        {
            // Two generators start from the same seed. One is drained in bulk and the other one
            // float at a time.
            juce::Random drawn(seed), single(seed);
            std::vector<float> values(static_cast<size_t>(count));
            {
                NoiseDraws draws(drawn);
                draws.fill(values.data(), count);
            }
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(ulpsApart(values[static_cast<size_t>(i)], single.nextFloat()), 0)
                    << "draw " << i << " of " << count << ", seed " << seed;
            // The generator must also end in the same state, so later draws by the engine stay in
            // step.
            EXPECT_EQ(drawn.getSeed(), single.getSeed()) << count;
        }
}

TEST(LaneKernels, ChantFollowsTheFormulaWithTheSameNoiseInEachLane)
{
    // The coefficients depend only on the sample rate, so they are computed once and shared by
    // every width.
    const auto coefficients = Chant::coefficientsFor(rate);
    forEachLaneWidth(
        [&coefficients](auto laneWidth)
        {
            constexpr int width = decltype(laneWidth)::value;
            std::vector<float> driftPhases(chunk * width), frequencies(chunk * width), noise(chunk * width),
                scratch(3 * chunk * width);
            std::vector<std::vector<float>> outs(width, std::vector<float>(chunk));
            float* out[maxLaneWidth];
            Chant::Lanes lanes{};
            int sounding[maxLaneWidth];
            juce::Random random(7);
            for (int k = 0; k < width; ++k)
            {
                out[k] = outs[static_cast<size_t>(k)].data();
                // Odd lanes take the high weights and even lanes the low ones. The reference below
                // receives the same k % 2 == 1 flag.
                const bool high = k % 2 == 1;
                for (int w = 0; w < 3; ++w)
                    lanes.weights[w][k] = high ? coefficients.highWeights[w] : coefficients.lowWeights[w];
                sounding[k] = soundingOf(k);
            }
            for (int i = 0; i < chunk; ++i)
                for (int k = 0; k < width; ++k)
                {
                    const auto at = static_cast<size_t>(i * width + k);
                    // The drift phases rise by 0.0002 per sample and sit a whole cycle apart per
                    // lane.
                    driftPhases[at] = 3.0f + 0.0002f * static_cast<float>(i) + static_cast<float>(k);
                    frequencies[at] = 98.0f * static_cast<float>(k + 1);
                    // The noise is drawn sample-major from one seeded generator. Kernel and
                    // reference read the same value in each slot.
                    noise[at] = random.nextFloat();
                }
            // The reference is a copy taken before rendering. The raw pointers alias its arrays,
            // so each Chant::render call advances the copy's state in place.
            auto reference = lanes;
            float *referencePhase = reference.phase, *r1 = reference.smooth1, *r2 = reference.smooth2,
                  *r3 = reference.smooth3;
            Chant::renderThroughLanes<width>(lanes, driftPhases.data(), frequencies.data(), 0.005f,
                                             noise.data(), coefficients, rate, sounding, out, scratch.data(),
                                             chunk);
            for (int k = 0; k < width; ++k)
            {
                for (int i = 0; i < sounding[k]; ++i)
                {
                    const auto at = static_cast<size_t>(i * width + k);
                    EXPECT_NEAR(out[k][i],
                                Chant::render(referencePhase[k], r1[k], r2[k], r3[k], driftPhases[at],
                                              frequencies[at], 0.005f, noise[at], k % 2 == 1, coefficients,
                                              rate),
                                1e-6f)
                        << "lane " << k << " sample " << i;
                }
                // After the chunk, the kernel's phase and smoothers must be within 1e-6 of the
                // state the per-sample calls leave.
                EXPECT_NEAR(lanes.phase[k], referencePhase[k], 1e-6f);
                EXPECT_NEAR(lanes.smooth1[k], r1[k], 1e-6f);
                EXPECT_NEAR(lanes.smooth3[k], r3[k], 1e-6f);
            }
        });
}

TEST(ChunkHelpers, EnvelopeStopsWhereTheReleaseRunsOut)
{
    // The step sizes are computed once and shared by the chunk helper and the per-sample
    // reference.
    const auto steps = envelopeSteps(0.01f, 0.002f, 44100.0);
    struct Case
    {
        float level;
        bool releasing;
    };
    // The cases are a voice at zero, halfway, at full, and one releasing from 0.9, so both paths
    // and the end of a release are exercised.
    for (const auto& c : {Case{0.0f, false}, Case{0.5f, false}, Case{1.0f, false}, Case{0.9f, true}})
    {
        float level = c.level, reference = c.level;
        float levels[chunk];
        // The helper advances `level` in place, writes each sample's level, and returns how many
        // samples still sound.
        const int sounding = advanceEnvelopeThroughChunk(level, c.releasing, steps, levels, chunk);
        int expectedSounding = chunk;
        for (int i = 0; i < chunk; ++i)
        {
            // The reference stops at the first sample where advanceEnvelope reports that the voice
            // has ended. That index is the expected count, and later slots of `levels` are not
            // checked.
            if (!advanceEnvelope(reference, c.releasing, steps))
            {
                expectedSounding = i;
                break;
            }
            EXPECT_EQ(levels[i], reference);
        }
        EXPECT_EQ(sounding, expectedSounding);
        // The final level must be bit-identical, so the next chunk starts from the same state in
        // both paths.
        EXPECT_EQ(level, reference);
    }
}

TEST(ChunkHelpers, SampledReadMatchesReadSampledThroughWrapsAndCrossfades)
{
    std::vector<float> frames(1000);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = std::sin(0.037f * static_cast<float>(i)) + 0.001f * static_cast<float>(i % 7);
    const auto loop = loopRegionFor(static_cast<int>(frames.size()), 2000.0); // a 200-frame crossfade
    float levels[chunk];
    for (int i = 0; i < chunk; ++i)
        levels[i] = 0.5f + 0.001f * static_cast<float>(i);

    // The steps are below one, exactly one and nearly three frames per sample, so the read
    // position crosses the loop's wrap and crossfade at different rates.
    for (double step : {0.37, 1.0, 2.9})
    {
        // Both positions start between frames, so interpolation is always in play. Each path
        // advances its own position.
        double position = 600.25, reference = 600.25;
        for (int pass = 0; pass < 20; ++pass) // many times round the loop
        {
            // Zeroed because the helper adds into mix rather than overwriting it.
            float mix[chunk] = {};
            // The per-sample increment grows slightly through the chunk. For example, with step
            // 2.9 it is 2.9 · 1.0202 ≈ 2.9586 at i = 202.
            addSampledThroughChunk(
                frames.data(), loop, position, [step](int i) { return step * (1.0 + 1e-4 * i); }, levels,
                0.7f, mix, chunk);
            for (int i = 0; i < chunk; ++i)
                ASSERT_EQ(mix[i], readSampled(frames.data(), loop, reference, step * (1.0 + 1e-4 * i)) *
                                      levels[i] * 0.7f);
            // After each chunk the read positions must be identical, or the next pass would start
            // elsewhere.
            ASSERT_EQ(position, reference);
        }
    }
}

#if defined(__x86_64__)
// The test needs AVX2 and is skipped on other x86-64 processors.
TEST(LaneKernels, RecordingsReadInLanesAsReadSampledReadsThemThroughWrapsAndCrossfades)
{
    // This fills in the processor feature data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "the lanes read their recordings side by side only with AVX2";
    constexpr int width = SampledLanes::width;
    // The remaining lane keeps null frame and level pointers and a sounding count of zero, so it
    // contributes nothing.
    constexpr int numLanes = width - 1; // the last lane has no voice
    std::vector<std::vector<float>> recordings(width), levels(width, std::vector<float>(chunk));
    const float* frames[width] = {};
    const float* levelsOf[width] = {};
    LoopRegion loops[width];
    double positions[width] = {}, references[width] = {}, increments[width] = {};
    float velocities[width] = {};
    bool glides[width] = {};
    int sounding[width] = {};
    std::vector<double> glideIncrements(chunk * width), pitchFactors(chunk * width);
    for (int k = 0; k < numLanes; ++k)
    {
        auto& recording = recordings[static_cast<size_t>(k)];
        // Each recording has a different length, 700 + 97k frames, so the lanes wrap at different
        // times.
        recording.resize(static_cast<size_t>(700 + 97 * k));
        for (size_t i = 0; i < recording.size(); ++i)
            recording[i] = std::sin(0.037f * static_cast<float>(i * static_cast<size_t>(k + 1))) +
                           0.001f * static_cast<float>(i % 7);
        frames[k] = recording.data();
        loops[k] =
            loopRegionFor(static_cast<int>(recording.size()), 1500.0); // crossfades of 150 frames or less
        // Each lane starts 30% into its recording, offset by a quarter frame per lane.
        positions[k] = references[k] = 0.3 * recording.size() + 0.25 * k;
        // Per-lane increments grow by 0.6. For example, lane 3 steps 0.37 + 1.8 = 2.17 frames per
        // sample.
        increments[k] = 0.37 + 0.6 * k;
        velocities[k] = 0.5f + 0.05f * static_cast<float>(k);
        // Lanes 1, 4 and further ones every third lane take their per-sample glide increments when
        // bent.
        glides[k] = k % 3 == 1;
        sounding[k] = soundingOf(k);
        for (int i = 0; i < chunk; ++i)
        {
            levels[static_cast<size_t>(k)][static_cast<size_t>(i)] =
                0.5f + 0.001f * static_cast<float>(i + k);
            const auto at = static_cast<size_t>(i * width + k);
            glideIncrements[at] = increments[k] * (1.0 + 1e-3 * i);
            // Pitch factors stay within 1e-4 of one and vary per sample and per lane.
            pitchFactors[at] = 1.0 + 1e-4 * std::sin(0.1 * i + k);
        }
        levelsOf[k] = levels[static_cast<size_t>(k)].data();
    }

    // Unbent, the glide, increment and factor arrays are null, and every lane steps by its fixed
    // increment.
    for (bool bent : {false, true})
        for (int pass = 0; pass < 20; ++pass) // many times round each loop
        {
            float mix[chunk], expected[chunk];
            // Both sums start from the same non-zero ramp, which checks that the kernel adds to
            // the existing mix.
            for (int i = 0; i < chunk; ++i)
                mix[i] = expected[i] = 0.01f * static_cast<float>(i);
            // The expected mix adds the lanes in ascending order at each sample. Bit-exact
            // agreement needs the kernel to sum in that same order.
            for (int i = 0; i < chunk; ++i)
                for (int k = 0; k < numLanes; ++k)
                {
                    if (i >= sounding[k])
                        continue;
                    const auto at = static_cast<size_t>(i * width + k);
                    // When bent, the step is the glide or fixed increment times the pitch factor,
                    // in the order the kernel is expected to multiply them.
                    const double step =
                        bent ? (glides[k] ? glideIncrements[at] : increments[k]) * pitchFactors[at]
                             : increments[k];
                    // readSampled advances references[k] by `step`, so the reference positions
                    // track the lanes sample by sample.
                    expected[i] += readSampled(frames[k], loops[k], references[k], step) *
                                   levels[static_cast<size_t>(k)][static_cast<size_t>(i)] * velocities[k];
                }
            SampledLanes::addThroughChunk(frames, loops, positions, increments, bent ? glides : nullptr,
                                          bent ? glideIncrements.data() : nullptr,
                                          bent ? pitchFactors.data() : nullptr, levelsOf, velocities,
                                          sounding, numLanes, mix, chunk);
            for (int i = 0; i < chunk; ++i)
                ASSERT_EQ(mix[i], expected[i]) << "sample " << i << (bent ? ", bent" : "");
            for (int k = 0; k < numLanes; ++k)
                ASSERT_EQ(positions[k], references[k]) << "lane " << k;
        }
}
#endif

//==============================================================================
// Whole renders: the vectorised engine against the sample-by-sample one.

enum class Setting
{
    plain,       // no drift, wheel down
    defaults,    // the default drift and ornament
    expressive,  // default drift and the wheel at full
    tuned,       // Vallotti at A415, default drift and the pitch wheel bent
    controllers, // expressive controllers: gains riding on two channels, the sustain pedal holding
};

// One render configuration. `lanes` chooses the vectorised path that is compared with the
// sample-by-sample engine.
struct RenderCase
{
    int instrument;
    Setting setting;
    double sampleRate;
    // The widest lanes this processor offers, or the baseline's on any processor.
    CloisterProcessor::RenderPath lanes = CloisterProcessor::RenderPath::vectorised;
};

// The names are indexed by the Setting's value, so this array must list them in the enum's order.
std::string describe(const RenderCase& c)
{
    const char* settings[] = {"plain", "default", "expressive", "tuned", "controllers"};
    return "instrument " + std::to_string(c.instrument) + ", " + settings[static_cast<int>(c.setting)] +
           ", " + std::to_string(static_cast<int>(c.sampleRate)) + " Hz" +
           (c.lanes == CloisterProcessor::RenderPath::baselineLanes ? ", baseline lanes" : "");
}

// What each voice's exact recurrences leave behind: the same in both engines, bit for bit.
struct VoiceEnd
{
    // Whether the voice is still active at the end, with its envelope level and drift and trill
    // phases.
    bool active;
    float envelope, driftPhase, trillPhase;
    // Exact float comparison of every field.
    bool operator==(const VoiceEnd& other) const
    {
        return std::tie(active, envelope, driftPhase, trillPhase) ==
               std::tie(other.active, other.envelope, other.driftPhase, other.trillPhase);
    }
};

// Ten seconds of sixteen voices in blocks of odd sizes: a chord across the registers, eight notes
// released mid-way whose releases end inside chunks, and eight new notes gliding in after them.
std::vector<float> render(const RenderCase& c, CloisterProcessor::RenderPath path, juce::int64& nextDraw,
                          std::vector<VoiceEnd>& voiceEnds)
{
    Engine engine(c.sampleRate, 11);
    engine.processor.setRenderPath(path);
    engine.set("instrument", static_cast<float>(c.instrument));
    // Reverb and drone are off, so the output holds only the voices under test.
    engine.set("reverbMix", 0.0f);
    engine.set("release", 0.15f);
    // Drift is 25 in every setting except plain.
    engine.set("drift", c.setting == Setting::plain ? 0.0f : 25.0f);
    engine.set("droneOn", 0.0f);
    if (c.setting == Setting::tuned)
    {
        TuningSettings tuning;
        tuning.temperament = Temperament::Id::vallotti;
        tuning.referencePitch = 415.0;
        // The pitch wheel bends within two semitones.
        tuning.bendRange = 2;
        engine.processor.tuning.set(tuning);
    }
    const bool controllers = c.setting == Setting::controllers;
    if (controllers)
        engine.processor.controllers.set(ControllerMode::expressive);

    // For example, at 44.1 kHz: 441000 samples in all, releases at 132300, new notes at 176400.
    const auto total = static_cast<int>(10.0 * c.sampleRate);
    const auto releaseAt = static_cast<int>(3.0 * c.sampleRate),
               strikeAt = static_cast<int>(4.0 * c.sampleRate);
    // The six sizes, 2127 samples per cycle, put chunk and block boundaries at shifting places.
    const int blockSizes[] = {509, 256, 37, 1024, 1, 300};
    std::vector<float> out;
    out.reserve(static_cast<size_t>(total));
    for (int done = 0, block = 0; done < total; ++block)
    {
        // The last block is clipped so the render stops at exactly `total`.
        const int size = std::min(blockSizes[block % 6], total - done);
        juce::MidiBuffer midi;
        // Everything for the first block is at offset 0: wheels and pedal first, then sixteen
        // notes from 40 to 85 at velocities 60 to 120.
        if (done == 0)
        {
            if (c.setting == Setting::expressive)
                midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 127), 0);
            if (c.setting == Setting::tuned)
                midi.addEvent(juce::MidiMessage::pitchWheel(1, 8192 + 3000), 0);
            if (controllers)
                midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), 0);
            for (int v = 0; v < 16; ++v)
                midi.addEvent(juce::MidiMessage::noteOn(controllers ? 1 + v / 2 % 2 : 1, 40 + 3 * v,
                                                        static_cast<juce::uint8>(60 + 4 * v)),
                              0);
        }
        // Channel volume, expression and breath move in most blocks, on both channels; the pedal
        // comes up after the releases.
        if (controllers && block % 3 != 2)
            for (int controller : {7, 11, 2})
                midi.addEvent(juce::MidiMessage::controllerEvent(1 + block % 2, controller,
                                                                 (block * 29 + controller) % 128),
                              0);
        // The pedal comes up in the one block that contains sample strikeAt + 10000.
        if (controllers && done <= strikeAt + 10000 && strikeAt + 10000 < done + size)
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, 0), 0);
        // The eight even-numbered voices are released on the channels they were struck on.
        if (done <= releaseAt && releaseAt < done + size)
            for (int v = 0; v < 16; v += 2)
                midi.addEvent(juce::MidiMessage::noteOff(controllers ? 1 + v / 2 % 2 : 1, 40 + 3 * v), 0);
        // Eight new notes, 43 to 78, at velocity 100, in the block that contains strikeAt.
        if (done <= strikeAt && strikeAt < done + size)
            for (int v = 0; v < 8; ++v)
                midi.addEvent(juce::MidiMessage::noteOn(1, 43 + 5 * v, static_cast<juce::uint8>(100)), 0);
        const auto buffer = engine.run(size, midi);
        // Only channel 0 is compared.
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + size);
        done += size;
    }
    // The next draw matches only if both engines consumed the same number of draws from the
    // processor's generator.
    nextDraw = ProcessorProbe::random(engine.processor).nextInt64();
    for (const auto& v : ProcessorProbe::voices(engine.processor))
        voiceEnds.push_back({v.active, v.envelope, v.driftPhase, v.trillPhase});
    return out;
}

class VectorisedRender : public ::testing::TestWithParam<RenderCase>
{
};

// Both paths render the same case. Voice end states must match exactly, and samples within the
// tolerance set for each instrument.
TEST_P(VectorisedRender, StaysWithinTheToleranceOfTheSampleBySampleEngine)
{
    const auto c = GetParam();
    juce::int64 fastDraw = 0, referenceDraw = 0;
    std::vector<VoiceEnd> fastEnds, referenceEnds;
    const auto fast = render(c, c.lanes, fastDraw, fastEnds);
    const auto reference =
        render(c, CloisterProcessor::RenderPath::sampleBySample, referenceDraw, referenceEnds);
    // Each voice must end with the same state bit for bit.
    for (size_t v = 0; v < fastEnds.size(); ++v)
        EXPECT_TRUE(fastEnds[v] == referenceEnds[v]) << describe(c) << ": voice " << v << " ended elsewhere";

    float worst = 0.0f, loudest = 0.0f;
    size_t worstAt = 0, beyondTolerance = 0;
    for (size_t i = 0; i < fast.size(); ++i)
    {
        loudest = std::max(loudest, std::abs(reference[i]));
        const float d = std::abs(fast[i] - reference[i]);
        // The count of samples beyond 1e-5, printed for every case and bounded for CHANT.
        beyondTolerance += d > 1e-5f ? 1 : 0;
        if (d > worst)
        {
            worst = d;
            worstAt = i;
        }
    }
    // A silent pair of renders would agree trivially, so the reference must reach 0.05.
    EXPECT_GT(loudest, 0.05f) << describe(c) << ": the render should sound";
    EXPECT_EQ(fastDraw, referenceDraw) << describe(c) << ": the random draws must stay in step";
    std::cout << describe(c) << ": worst " << worst << " at " << worstAt << ", " << beyondTolerance
              << " samples beyond 1e-5\n";

    if (c.instrument == CloisterProcessor::chant)
    {
        // CHANT's ramp jumps by a full step where its phase wraps. Its phase integrates the vibrato
        // and the pitch factor for the whole note, so a last-bit difference in a sine stays in it,
        // and when it falls on a wrap the two engines jump one sample apart: one full-size sample of
        // difference, which the smoothers carry for a few hundred samples. Everywhere else the
        // difference stays within 1e-5.
        // One such sample is at most the ramp's jump through the voice's gain and the mix's
        // division by four: below 0.2.
        EXPECT_LT(static_cast<double>(beyondTolerance), 0.01 * static_cast<double>(fast.size()))
            << describe(c);
        EXPECT_LT(worst, 0.2f) << describe(c);
        return;
    }
    // RHODES's carrier phase integrates its modulator's last-bit differences too, but its sines
    // are continuous across the wrap, so the difference stays small.
    EXPECT_LE(worst, 1e-5f) << describe(c) << ", worst at sample " << worstAt;
}

// For each instrument there are twelve cases: three settings at two rates, tuned at two rates,
// controllers, and three settings on the baseline lanes.
std::vector<RenderCase> renderCases()
{
    std::vector<RenderCase> cases;
    for (int instrument = 0; instrument < CloisterProcessor::numInstruments; ++instrument)
    {
        for (auto setting : {Setting::plain, Setting::defaults, Setting::expressive})
            for (double sampleRate : {44100.0, 96000.0})
                cases.push_back({instrument, setting, sampleRate});
        for (double sampleRate : {44100.0, 96000.0})
            cases.push_back({instrument, Setting::tuned, sampleRate});
        cases.push_back({instrument, Setting::controllers, 44100.0});
        for (auto setting : {Setting::defaults, Setting::expressive, Setting::tuned})
            cases.push_back({instrument, setting, 44100.0, CloisterProcessor::RenderPath::baselineLanes});
    }
    return cases;
}

// Test names allow only letters, digits and underscores. For example, "instrument 0, plain, 44100
// Hz" becomes "instrument_0__plain__44100_Hz".
std::string caseName(const ::testing::TestParamInfo<RenderCase>& test)
{
    auto name = describe(test.param);
    for (auto& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

// One test for each case, named with caseName.
INSTANTIATE_TEST_SUITE_P(EveryInstrumentSettingAndRate, VectorisedRender, ::testing::ValuesIn(renderCases()),
                         caseName);
} // namespace
