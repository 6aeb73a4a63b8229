#include "VectorMath.h"
#include "VectorMathKernels.h"

#include <sleef.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QLC_VECTOR_MATH_X86 1
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace VectorMath
{
namespace
{
// 128-bit kernels: SSE2 on x86 (SLEEF picks SSE4.1 or 128-bit AVX2 variants itself), NEON on ARM.
#if QLC_VECTOR_MATH_X86
const auto loadFloats = [](const float* p) { return _mm_loadu_ps(p); };
const auto storeFloats = [](float* p, __m128 v) { _mm_storeu_ps(p, v); };
const auto loadDoubles = [](const double* p) { return _mm_loadu_pd(p); };
const auto storeDoubles = [](double* p, __m128d v) { _mm_storeu_pd(p, v); };
#else
const auto loadFloats = [](const float* p) { return vld1q_f32(p); };
const auto storeFloats = [](float* p, float32x4_t v) { vst1q_f32(p, v); };
const auto loadDoubles = [](const double* p) { return vld1q_f64(p); };
const auto storeDoubles = [](double* p, float64x2_t v) { vst1q_f64(p, v); };
#endif

void tanh128(const float* in, float* out, int count)
{
    applyToArray<4>(in, out, count, loadFloats, storeFloats, [](auto v) { return Sleef_tanhf4_u10(v); });
}

void exp2_128(const double* in, double* out, int count)
{
    applyToArray<2>(in, out, count, loadDoubles, storeDoubles, [](auto v) { return Sleef_exp2d2_u10(v); });
}

Kernels chooseKernels()
{
#if QLC_VECTOR_MATH_X86
    if (processorHasAvx2() && __builtin_cpu_supports("fma"))
        return avx2Kernels();
    return {tanh128, exp2_128, "sse2"};
#else
    return {tanh128, exp2_128, "neon"};
#endif
}

// Chosen during static initialisation, long before any audio runs.
const Kernels kernels = chooseKernels();
} // namespace

void tanh(const float* in, float* out, int count)
{
    kernels.tanh(in, out, count);
}

void exp2(const double* in, double* out, int count)
{
    kernels.exp2(in, out, count);
}

bool processorHasAvx2()
{
#if QLC_VECTOR_MATH_X86
    static const bool hasAvx2 = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return hasAvx2;
#else
    return false;
#endif
}

const char* instructionSet()
{
    return kernels.name;
}
} // namespace VectorMath
