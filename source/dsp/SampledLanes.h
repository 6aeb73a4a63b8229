#pragma once

#if defined(__x86_64__)

#include "SampledPlayback.h"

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
    alignas(32) std::int64_t recording[width] = {}, levelAt[width] = {};
    alignas(32) float velocity[width] = {};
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
        levelAt[k] = reinterpret_cast<std::int64_t>(levels[k]);
        velocity[k] = velocities[k];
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
    const __m256i levelsLow = _mm256_load_si256(reinterpret_cast<const __m256i*>(levelAt)),
                  levelsHigh = _mm256_load_si256(reinterpret_cast<const __m256i*>(levelAt + 4));
    const __m256 velocityLanes = _mm256_load_ps(velocity);
    __m256d glideLow, glideHigh;
    widen(load(gliding), glideLow, glideHigh);
    const __m256d incrementLow = _mm256_load_pd(increment), incrementHigh = _mm256_load_pd(increment + 4);
    __m256d low = _mm256_load_pd(position), high = _mm256_load_pd(position + 4);

    for (int i = 0; i < count; ++i)
    {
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
            high =
                _mm256_blendv_pd(high, _mm256_cvtepi32_pd(_mm256_extracti128_si256(loopStarts, 1)), wrapHigh);
            index = _mm256_blendv_epi8(index, loopStarts, wraps);
            remaining = _mm256_blendv_epi8(remaining, _mm256_sub_epi32(lengths, loopStarts), wraps);
        }
        const __m256 fraction = _mm256_set_m128(
            _mm256_cvtpd_ps(_mm256_sub_pd(high, _mm256_cvtepi32_pd(_mm256_extracti128_si256(index, 1)))),
            _mm256_cvtpd_ps(_mm256_sub_pd(low, _mm256_cvtepi32_pd(_mm256_castsi256_si128(index)))));
        __m256i next = _mm256_add_epi32(index, one);
        next = _mm256_and_si256(next, _mm256_cmpgt_epi32(lengths, next)); // back to frame 0 past the end
        const Addresses here = addressesOf(recordings, index), there = addressesOf(recordings, next);
        const __m256 before = gather(here.low, here.high, live);
        const __m256 after = gather(there.low, there.high, live);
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
            const __m256 crossfaded = _mm256_add_ps(
                _mm256_mul_ps(value, gain), _mm256_mul_ps(faded, _mm256_sub_ps(_mm256_set1_ps(1.0f), gain)));
            value = _mm256_blendv_ps(value, crossfaded, _mm256_castsi256_ps(fades));
        }

        __m256d stepLow = incrementLow, stepHigh = incrementHigh;
        if (bent)
        {
            const double* at = pitchFactors + i * width;
            if (anyGlide)
            {
                stepLow = _mm256_blendv_pd(stepLow, _mm256_loadu_pd(glideIncrements + i * width), glideLow);
                stepHigh =
                    _mm256_blendv_pd(stepHigh, _mm256_loadu_pd(glideIncrements + i * width + 4), glideHigh);
            }
            stepLow = _mm256_mul_pd(stepLow, _mm256_loadu_pd(at));
            stepHigh = _mm256_mul_pd(stepHigh, _mm256_loadu_pd(at + 4));
        }
        low = _mm256_blendv_pd(low, _mm256_add_pd(low, stepLow), liveLow);
        high = _mm256_blendv_pd(high, _mm256_add_pd(high, stepHigh), liveHigh);

        const __m256i sampleOffset = _mm256_set1_epi64x(static_cast<std::int64_t>(i) * 4);
        const __m256 level = gather(_mm256_add_epi64(levelsLow, sampleOffset),
                                    _mm256_add_epi64(levelsHigh, sampleOffset), live);
        // value × level × velocity, each lane's product rounded as one voice's is
        alignas(32) float contribution[width];
        _mm256_store_ps(contribution, _mm256_mul_ps(_mm256_mul_ps(value, level), velocityLanes));
        float sum = mix[i];
        for (int k = 0; k < width; ++k)
            sum += contribution[k]; // lanes without a voice add zero
        mix[i] = sum;
    }
    _mm256_store_pd(position, low);
    _mm256_store_pd(position + 4, high);
    for (int k = 0; k < numLanes; ++k)
        positions[k] = position[k];
}
} // namespace SampledLanes

#endif
