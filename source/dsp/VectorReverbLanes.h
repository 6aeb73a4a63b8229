#pragma once

// VectorReverb's kernels for one instruction set, `Arch` being an xsimd architecture. Included only
// by the files that compile them (VectorReverb.cpp, VectorReverbAvx2.cpp), each with floating-point
// contraction off: every value must round exactly as in juce::Reverb, where a fused multiply-add
// would round once instead of twice.
#include "VectorReverbKernels.h"

#include <xsimd/xsimd.hpp>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace VectorReverbKernels
{
// juce::Reverb passes its filter states through (x + 0.1f) - 0.1f on Intel processors (its
// JUCE_UNDENORMALISE), which flushes denormals and also rounds small values to the step of 0.1f.
// VectorReverb.cpp checks that this follows JUCE's own test.
#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
constexpr bool roundsStatesThroughATenth = true;
#else
constexpr bool roundsStatesThroughATenth = false;
#endif

template <class Arch> struct Lanes
{
    using Floats = xsimd::batch<float, Arch>;
    using Ints = xsimd::batch<std::int32_t, Arch>;
    static constexpr int width = static_cast<int>(Floats::size);
    static constexpr size_t vectorsPerBank = static_cast<size_t>(numCombs) / Floats::size;
    static_assert(vectorsPerBank * Floats::size == numCombs, "a bank fills whole vectors");

    template <typename T> static T undenormalised(T x)
    {
        if constexpr (roundsStatesThroughATenth)
        {
            x += T(0.1f);
            x -= T(0.1f);
        }
        return x;
    }

    // xsimd 8.1's batch::gather never reaches its AVX2 overload for floats (its call names two
    // template arguments where that overload takes one) and loads lane by lane instead, so the
    // AVX2 gather is asked for directly.
    static Floats gather(const float* base, const Ints& offsets)
    {
#if defined(__AVX2__)
        if constexpr (std::is_same_v<Arch, xsimd::avx2>)
            return _mm256_i32gather_ps(base, offsets, sizeof(float));
        else
#endif
            return Floats::gather(base, offsets);
    }

    // A gain or filter setting: the same for the whole run, or one value per step.
    struct Steady
    {
        float value;
        float at(int) const { return value; }
        Floats batchAt(int) const { return Floats(value); }
    };
    struct Ramping
    {
        const float* values;
        float at(int i) const { return values[i]; }
        Floats batchAt(int i) const { return Floats::load_unaligned(values + i); }
    };

    // Each step, per comb: out = line[step − length]; lowpass = out × (1 − damping) + lowpass ×
    // damping; line[step] = input + lowpass × feedback. The outputs are kept, a frame per step, and
    // added up after the run.
    template <size_t numBanks, class Setting>
    static void runCombs(CombBank* banks, const float* input, Setting damping, Setting feedback,
                         float* const* sums, int count)
    {
        // Held in locals: the vector stores may alias anything, so fields would be read again each step.
        float* frames[numBanks];
        float* outputs[numBanks];
        std::int32_t writes[numBanks], wrapMasks[numBanks];
        Ints wraps[numBanks];
        Floats lowpass[numBanks][vectorsPerBank];
        Ints reads[numBanks][vectorsPerBank];
        for (size_t b = 0; b < numBanks; ++b)
        {
            frames[b] = banks[b].frames;
            outputs[b] = banks[b].outputs;
            writes[b] = banks[b].writeOffset;
            wrapMasks[b] = banks[b].wrapMask;
            wraps[b] = Ints(wrapMasks[b]);
            for (size_t v = 0; v < vectorsPerBank; ++v)
            {
                lowpass[b][v] = Floats::load_unaligned(banks[b].lowpass + v * Floats::size);
                reads[b][v] = Ints::load_unaligned(banks[b].readOffsets + v * Floats::size);
            }
        }

        const Ints frameStep(numCombs);
        for (int i = 0; i < count; ++i)
        {
            const Floats damp(damping.at(i)), keep(1.0f - damping.at(i)), feed(feedback.at(i)), in(input[i]);
            for (size_t b = 0; b < numBanks; ++b)
            {
                for (size_t v = 0; v < vectorsPerBank; ++v)
                {
                    const Floats out = gather(frames[b], reads[b][v]);
                    lowpass[b][v] = undenormalised(out * keep + lowpass[b][v] * damp);
                    undenormalised(in + lowpass[b][v] * feed)
                        .store_aligned(frames[b] + writes[b] + v * Floats::size);
                    out.store_aligned(outputs[b] + i * numCombs + v * Floats::size);
                    reads[b][v] = (reads[b][v] + frameStep) & wraps[b];
                }
                writes[b] = (writes[b] + numCombs) & wrapMasks[b];
            }
        }

        for (size_t b = 0; b < numBanks; ++b)
        {
            banks[b].writeOffset = writes[b];
            for (size_t v = 0; v < vectorsPerBank; ++v)
            {
                lowpass[b][v].store_unaligned(banks[b].lowpass + v * Floats::size);
                reads[b][v].store_unaligned(banks[b].readOffsets + v * Floats::size);
            }
            addInCombOrder(outputs[b], sums[b], count);
        }
    }

    // sums[i] = 0 + outputs[i][0] + outputs[i][1] + … + outputs[i][7], added left to right as
    // juce::Reverb adds its combs. With AVX2, eight steps at a time: their frames transposed, so
    // that each addition is one vector instruction for eight steps.
    static void addInCombOrder(const float* outputs, float* sums, int count)
    {
        int i = 0;
#if defined(__AVX2__)
        if constexpr (std::is_same_v<Arch, xsimd::avx2>)
            for (; i + 8 <= count; i += 8)
            {
                __m256 c[numCombs];
                transpose8(outputs + i * numCombs, c);
                __m256 sum = _mm256_add_ps(_mm256_setzero_ps(), c[0]);
                for (int j = 1; j < numCombs; ++j)
                    sum = _mm256_add_ps(sum, c[j]);
                _mm256_storeu_ps(sums + i, sum);
            }
#endif
        for (; i < count; ++i)
        {
            float sum = 0.0f;
            for (int j = 0; j < numCombs; ++j)
                sum += outputs[i * numCombs + j];
            sums[i] = sum;
        }
    }

#if defined(__AVX2__)
    // Eight rows of eight (32-byte aligned) in, their columns out: columns[j][k] = rows[k][j].
    static void transpose8(const float* rows, __m256* columns)
    {
        __m256 r[8], t[8];
        for (int k = 0; k < 8; ++k)
            r[k] = _mm256_load_ps(rows + 8 * k);
        for (int k = 0; k < 8; k += 2)
        {
            t[k] = _mm256_unpacklo_ps(r[k], r[k + 1]);
            t[k + 1] = _mm256_unpackhi_ps(r[k], r[k + 1]);
        }
        for (int k = 0; k < 8; k += 4)
        {
            r[k] = _mm256_shuffle_ps(t[k], t[k + 2], 0x44);
            r[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], 0xee);
            r[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0x44);
            r[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0xee);
        }
        for (int k = 0; k < 4; ++k)
        {
            columns[k] = _mm256_permute2f128_ps(r[k], r[k + 4], 0x20);
            columns[k + 4] = _mm256_permute2f128_ps(r[k], r[k + 4], 0x31);
        }
    }
#endif

    static void runCombs(CombBank* banks, int numBanks, const float* input, const float* damping,
                         const float* feedback, bool ramping, float* const* sums, int count)
    {
        if (ramping)
        {
            if (numBanks == 2)
                runCombs<2>(banks, input, Ramping{damping}, Ramping{feedback}, sums, count);
            else
                runCombs<1>(banks, input, Ramping{damping}, Ramping{feedback}, sums, count);
        }
        else
        {
            if (numBanks == 2)
                runCombs<2>(banks, input, Steady{*damping}, Steady{*feedback}, sums, count);
            else
                runCombs<1>(banks, input, Steady{*damping}, Steady{*feedback}, sums, count);
        }
    }

    // A stretch of a line that does not wrap: each position in it comes up once, so every step
    // reads a value written a whole line earlier, before the call, and the steps are independent
    // and go a vector at a time.
    static void allPassRun(float* line, float* samples, int count)
    {
        int i = 0;
        for (; i + width <= count; i += width)
        {
            const auto held = Floats::load_unaligned(line + i), in = Floats::load_unaligned(samples + i);
            undenormalised(in + held * Floats(0.5f)).store_unaligned(line + i);
            (held - in).store_unaligned(samples + i);
        }
        for (; i < count; ++i)
        {
            const float held = line[i], in = samples[i];
            line[i] = undenormalised(in + held * 0.5f);
            samples[i] = held - in;
        }
    }

    static void runAllPasses(AllPass* passes, float* samples, int count)
    {
        for (int p = 0; p < numAllPasses; ++p)
        {
            auto& pass = passes[p];
            for (int done = 0; done < count;)
            {
                const int run = std::min(count - done, pass.length - pass.position);
                allPassRun(pass.line + pass.position, samples + done, run);
                pass.position += run;
                if (pass.position == pass.length)
                    pass.position = 0;
                done += run;
            }
        }
    }

    template <class Gain>
    static void mixStereo(float* left, float* right, const float* sumLeft, const float* sumRight, Gain dry,
                          Gain wet1, Gain wet2, int count)
    {
        int i = 0;
        for (; i + width <= count; i += width)
        {
            const auto l = Floats::load_unaligned(sumLeft + i), r = Floats::load_unaligned(sumRight + i);
            const auto d = dry.batchAt(i), w1 = wet1.batchAt(i), w2 = wet2.batchAt(i);
            (l * w1 + r * w2 + Floats::load_unaligned(left + i) * d).store_unaligned(left + i);
            (r * w1 + l * w2 + Floats::load_unaligned(right + i) * d).store_unaligned(right + i);
        }
        for (; i < count; ++i)
        {
            const float l = sumLeft[i], r = sumRight[i];
            left[i] = l * wet1.at(i) + r * wet2.at(i) + left[i] * dry.at(i);
            right[i] = r * wet1.at(i) + l * wet2.at(i) + right[i] * dry.at(i);
        }
    }

    template <class Gain>
    static void mixMono(float* samples, const float* sum, Gain dry, Gain wet1, int count)
    {
        int i = 0;
        for (; i + width <= count; i += width)
            (Floats::load_unaligned(sum + i) * wet1.batchAt(i) +
             Floats::load_unaligned(samples + i) * dry.batchAt(i))
                .store_unaligned(samples + i);
        for (; i < count; ++i)
            samples[i] = sum[i] * wet1.at(i) + samples[i] * dry.at(i);
    }

    static void mix(float* const* channels, int numChannels, const float* const* sums, const float* dry,
                    const float* wet1, const float* wet2, bool ramping, int count)
    {
        if (numChannels == 2)
        {
            if (ramping)
                mixStereo(channels[0], channels[1], sums[0], sums[1], Ramping{dry}, Ramping{wet1},
                          Ramping{wet2}, count);
            else
                mixStereo(channels[0], channels[1], sums[0], sums[1], Steady{*dry}, Steady{*wet1},
                          Steady{*wet2}, count);
        }
        else if (ramping)
            mixMono(channels[0], sums[0], Ramping{dry}, Ramping{wet1}, count);
        else
            mixMono(channels[0], sums[0], Steady{*dry}, Steady{*wet1}, count);
    }

    static Kernels kernels(const char* name)
    {
        return {runCombs, runAllPasses, mix, name};
    }
};
} // namespace VectorReverbKernels
