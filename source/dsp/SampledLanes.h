#pragma once

#if defined(__x86_64__)

#include "SampledPlayback.h"

#include <algorithm>
#include <cstdint>

#include <immintrin.h>

// Eight voices' recordings read side by side with AVX2 (see Lanes.h). Each lane reads its own
// recording, so the reads are gathers from eight addresses. Every lane takes `readSampled`'s
// arithmetic in full, the wrap and the crossfade included where they apply, so each reads exactly
// as `readSampled` does; the results are added to the mix voice after voice, as one voice at a time
// adds them.
namespace SampledLanes
{
constexpr int width = 8;

// The floats at the four addresses `low` and the four `high`, in the lanes `mask` has all ones;
// zero in the others.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256 gather(__m256i low, __m256i high,
                                                                            __m256i mask)
{
    const __m256 lanes = _mm256_castsi256_ps(mask);
    return _mm256_set_m128(
        _mm256_mask_i64gather_ps(_mm_setzero_ps(), nullptr, high, _mm256_extractf128_ps(lanes, 1), 1),
        _mm256_mask_i64gather_ps(_mm_setzero_ps(), nullptr, low, _mm256_castps256_ps128(lanes), 1));
}

// The floats at the four addresses `low` and the four `high` and the floats after each, in the lanes
// `mask` has all ones; zero in the others. One gather of eight pairs reads what two of eight floats
// would.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void
gatherPairs(__m256i low, __m256i high, __m256i mask, __m256& first, __m256& second)
{
    __m256i lowMask, highMask;
    lowMask = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(mask));
    highMask = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(mask, 1));
    const __m256 lowPairs = _mm256_castsi256_ps(_mm256_mask_i64gather_epi64(
        _mm256_setzero_si256(), static_cast<const long long*>(nullptr), low, lowMask, 1));
    const __m256 highPairs = _mm256_castsi256_ps(_mm256_mask_i64gather_epi64(
        _mm256_setzero_si256(), static_cast<const long long*>(nullptr), high, highMask, 1));
    // Lanes 0, 1, 4, 5 in the low half and 2, 3, 6, 7 in the high; the permute puts them in order.
    first = _mm256_castpd_ps(_mm256_permute4x64_pd(
        _mm256_castps_pd(_mm256_shuffle_ps(lowPairs, highPairs, _MM_SHUFFLE(2, 0, 2, 0))),
        _MM_SHUFFLE(3, 1, 2, 0)));
    second = _mm256_castpd_ps(_mm256_permute4x64_pd(
        _mm256_castps_pd(_mm256_shuffle_ps(lowPairs, highPairs, _MM_SHUFFLE(3, 1, 3, 1))),
        _MM_SHUFFLE(3, 1, 2, 0)));
}

// Rows become columns: `rows[r]` lane c moves to `rows[c]` lane r.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void transpose(__m256 (&rows)[8])
{
    __m256 pairs[8], quads[8];
    for (int r = 0; r < 8; r += 2)
    {
        pairs[r] = _mm256_unpacklo_ps(rows[r], rows[r + 1]);
        pairs[r + 1] = _mm256_unpackhi_ps(rows[r], rows[r + 1]);
    }
    for (int r = 0; r < 8; r += 4)
        for (int h = 0; h < 2; ++h)
        {
            quads[r + 2 * h] = _mm256_shuffle_ps(pairs[r + h], pairs[r + 2 + h], _MM_SHUFFLE(1, 0, 1, 0));
            quads[r + 2 * h + 1] = _mm256_shuffle_ps(pairs[r + h], pairs[r + 2 + h], _MM_SHUFFLE(3, 2, 3, 2));
        }
    for (int c = 0; c < 4; ++c)
    {
        rows[c] = _mm256_permute2f128_ps(quads[c], quads[c + 4], 0x20);
        rows[c + 4] = _mm256_permute2f128_ps(quads[c], quads[c + 4], 0x31);
    }
}

// The addresses of the floats `frames` (eight lanes) into the recordings starting at `low` and
// `high` (four lanes each).
struct Addresses
{
    __m256i low, high;
};

[[gnu::always_inline]] __attribute__((target("avx2"))) inline Addresses
addressesOf(const Addresses& recordings, __m256i frames)
{
    return {
        _mm256_add_epi64(recordings.low,
                         _mm256_slli_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(frames)), 2)),
        _mm256_add_epi64(recordings.high,
                         _mm256_slli_epi64(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(frames, 1)), 2))};
}

[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i load(const std::int32_t* lanes)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
}

// Widens a mask of eight 32-bit lanes into two of four 64-bit lanes.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void widen(__m256i mask, __m256d& low,
                                                                         __m256d& high)
{
    low = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(mask)));
    high = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(mask, 1)));
}

// Adds, in each of the `count` samples from `first`, lane k's `values` × `levels[k]` × `velocities[k]`
// to the mix, lane after lane as one voice after another adds them. `values` holds the eight lanes of
// each sample side by side; eight samples at a time turn into eight voices' runs of samples.
__attribute__((target("avx2"))) inline void mixLanes(const float* values, const float* const* levels,
                                                     const float* velocities, int numLanes, float* mix,
                                                     int first, int count)
{
    int i = 0;
    for (; i + width <= count; i += width)
    {
        __m256 voices[width];
        for (int r = 0; r < width; ++r)
            voices[r] = _mm256_load_ps(values + (i + r) * width);
        transpose(voices);
        __m256 sum = _mm256_loadu_ps(mix + first + i);
        for (int k = 0; k < numLanes; ++k)
            sum = _mm256_add_ps(
                sum, _mm256_mul_ps(_mm256_mul_ps(voices[k], _mm256_loadu_ps(levels[k] + first + i)),
                                   _mm256_set1_ps(velocities[k])));
        _mm256_storeu_ps(mix + first + i, sum);
    }
    for (; i < count; ++i)
    {
        float sum = mix[first + i];
        for (int k = 0; k < numLanes; ++k)
            sum += values[i * width + k] * levels[k][first + i] * velocities[k];
        mix[first + i] = sum;
    }
}

// `addSampledThroughChunk` for lanes 0 to `numLanes`: lane k reads `frames[k]` through `loops[k]`
// from `positions[k]` and adds value × `levels[k][i]` × `velocities[k]` to `mix[i]` in each of its
// `sounding[k]` samples, the lanes one after another. Its read step is `increments[k]`, or where
// `glides[k]` is set the lane array `glideIncrements`, times the lane array `pitchFactors`; without
// `glides` nothing bends, and the step is `increments[k]` alone. Called once a lane group and chunk,
// and only where the processor has AVX2.
__attribute__((target("avx2"))) inline void
addThroughChunk(const float* const* frames, const LoopRegion* loops, double* positions,
                const double* increments, const bool* glides, const double* glideIncrements,
                const double* pitchFactors, const float* const* levels, const float* velocities,
                const int* sounding, int numLanes, float* mix, int count)
{
    alignas(32) std::int32_t length[width] = {}, loopStart[width] = {}, crossfade[width] = {},
                             gliding[width] = {};
    alignas(32) std::int64_t recording[width] = {};
    alignas(32) double increment[width] = {}, position[width] = {};
    const bool bent = glides != nullptr;
    bool anyGlide = false;
    for (int k = 0; k < numLanes; ++k)
    {
        anyGlide = anyGlide || (bent && glides[k]);
        length[k] = loops[k].length;
        loopStart[k] = loops[k].loopStart;
        crossfade[k] = loops[k].crossfadeLength;
        gliding[k] = bent && glides[k] ? -1 : 0;
        recording[k] = reinterpret_cast<std::int64_t>(frames[k]);
        increment[k] = increments[k];
        position[k] = positions[k];
    }
    const __m256i lengths = load(length), loopStarts = load(loopStart), crossfades = load(crossfade);
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1),
                  soundingFor = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sounding));
    const __m256i fading = _mm256_cmpgt_epi32(crossfades, zero);
    const __m256 fadeSpans =
        _mm256_cvtepi32_ps(_mm256_max_epi32(crossfades, one)); // no division by zero where no fade
    const Addresses recordings{_mm256_load_si256(reinterpret_cast<const __m256i*>(recording)),
                               _mm256_load_si256(reinterpret_cast<const __m256i*>(recording + 4))};
    __m256d glideLow, glideHigh;
    widen(load(gliding), glideLow, glideHigh);
    const __m256d incrementLow = _mm256_load_pd(increment), incrementHigh = _mm256_load_pd(increment + 4);
    __m256d low = _mm256_load_pd(position), high = _mm256_load_pd(position + 4);

    // The values of a stretch of samples, eight lanes a sample, mixed at the end of the stretch.
    constexpr int stretch = 64;
    alignas(32) float values[stretch * width];
    for (int first = 0; first < count; first += stretch)
    {
        const int run = std::min(stretch, count - first);
        for (int n = 0; n < run; ++n)
        {
            const int i = first + n;
            const __m256i live = _mm256_cmpgt_epi32(soundingFor, _mm256_set1_epi32(i));
            __m256d liveLow, liveHigh;
            widen(live, liveLow, liveHigh);
            __m256i index = _mm256_set_m128i(_mm256_cvttpd_epi32(high), _mm256_cvttpd_epi32(low));
            __m256i remaining = _mm256_sub_epi32(lengths, index);
            const __m256i wraps = _mm256_and_si256(live, _mm256_cmpgt_epi32(one, remaining));
            if (!_mm256_testz_si256(wraps, wraps))
            {
                __m256d wrapLow, wrapHigh;
                widen(wraps, wrapLow, wrapHigh);
                low = _mm256_blendv_pd(low, _mm256_cvtepi32_pd(_mm256_castsi256_si128(loopStarts)), wrapLow);
                high = _mm256_blendv_pd(high, _mm256_cvtepi32_pd(_mm256_extracti128_si256(loopStarts, 1)),
                                        wrapHigh);
                index = _mm256_blendv_epi8(index, loopStarts, wraps);
                remaining = _mm256_blendv_epi8(remaining, _mm256_sub_epi32(lengths, loopStarts), wraps);
            }
            const __m256 fraction = _mm256_set_m128(
                _mm256_cvtpd_ps(_mm256_sub_pd(high, _mm256_cvtepi32_pd(_mm256_extracti128_si256(index, 1)))),
                _mm256_cvtpd_ps(_mm256_sub_pd(low, _mm256_cvtepi32_pd(_mm256_castsi256_si128(index)))));
            // The frame after the last is frame 0: those lanes read their two frames apart.
            const __m256i last = _mm256_and_si256(live, _mm256_cmpeq_epi32(remaining, one));
            const Addresses here = addressesOf(recordings, index);
            __m256 before, after;
            gatherPairs(here.low, here.high, _mm256_andnot_si256(last, live), before, after);
            if (!_mm256_testz_si256(last, last))
            {
                const __m256 lastLanes = _mm256_castsi256_ps(last);
                before = _mm256_blendv_ps(before, gather(here.low, here.high, last), lastLanes);
                after = _mm256_blendv_ps(after, gather(recordings.low, recordings.high, last), lastLanes);
            }
            __m256 value = _mm256_add_ps(before, _mm256_mul_ps(_mm256_sub_ps(after, before), fraction));

            const __m256i incoming = _mm256_sub_epi32(loopStarts, remaining);
            const __m256i fades = _mm256_andnot_si256(
                _mm256_cmpgt_epi32(zero, incoming),
                _mm256_and_si256(_mm256_and_si256(live, fading), _mm256_cmpgt_epi32(crossfades, remaining)));
            if (!_mm256_testz_si256(fades, fades))
            {
                const __m256 gain = _mm256_div_ps(_mm256_cvtepi32_ps(remaining), fadeSpans);
                const Addresses from = addressesOf(recordings, incoming);
                const __m256 faded = gather(from.low, from.high, fades);
                const __m256 crossfaded =
                    _mm256_add_ps(_mm256_mul_ps(value, gain),
                                  _mm256_mul_ps(faded, _mm256_sub_ps(_mm256_set1_ps(1.0f), gain)));
                value = _mm256_blendv_ps(value, crossfaded, _mm256_castsi256_ps(fades));
            }
            _mm256_store_ps(values + n * width, value); // zero in the lanes not sounding

            __m256d stepLow = incrementLow, stepHigh = incrementHigh;
            if (bent)
            {
                const double* at = pitchFactors + i * width;
                if (anyGlide)
                {
                    stepLow =
                        _mm256_blendv_pd(stepLow, _mm256_loadu_pd(glideIncrements + i * width), glideLow);
                    stepHigh = _mm256_blendv_pd(stepHigh, _mm256_loadu_pd(glideIncrements + i * width + 4),
                                                glideHigh);
                }
                stepLow = _mm256_mul_pd(stepLow, _mm256_loadu_pd(at));
                stepHigh = _mm256_mul_pd(stepHigh, _mm256_loadu_pd(at + 4));
            }
            low = _mm256_blendv_pd(low, _mm256_add_pd(low, stepLow), liveLow);
            high = _mm256_blendv_pd(high, _mm256_add_pd(high, stepHigh), liveHigh);
        }
        mixLanes(values, levels, velocities, numLanes, mix, first, run);
    }
    _mm256_store_pd(position, low);
    _mm256_store_pd(position + 4, high);
    for (int k = 0; k < numLanes; ++k)
        positions[k] = position[k];
}
} // namespace SampledLanes

#endif
