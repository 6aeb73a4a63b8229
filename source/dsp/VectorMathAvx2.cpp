// Built with AVX2 and FMA enabled (see CMakeLists.txt); only called on processors that have them.
#include "VectorMathKernels.h"

#include <immintrin.h>
#include <sleef.h>

namespace VectorMath
{
namespace
{
const auto loadFloats = [](const float* p) { return _mm256_loadu_ps(p); };
const auto storeFloats = [](float* p, __m256 v) { _mm256_storeu_ps(p, v); };
const auto loadDoubles = [](const double* p) { return _mm256_loadu_pd(p); };
const auto storeDoubles = [](double* p, __m256d v) { _mm256_storeu_pd(p, v); };

// The sine of four floats (as doubles) beyond SLEEF's fast range: reduced by whole turns in double
// precision, where the reduction is exact to far below a float's last place, then taken in double.
// Rounded to float the result is within half a unit in the last place and a hair.
__m128 sinOfLargeArguments(__m256d x)
{
    constexpr double turn = 6.283185307179586;          // 2π in double, its first 53 bits
    constexpr double turnRest = 2.4492935982947064e-16; // 2π minus `turn`
    const __m256d turns = _mm256_round_pd(_mm256_mul_pd(x, _mm256_set1_pd(1.0 / turn)),
                                          _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d reduced =
        _mm256_fnmadd_pd(turns, _mm256_set1_pd(turnRest), _mm256_fnmadd_pd(turns, _mm256_set1_pd(turn), x));
    return _mm256_cvtpd_ps(Sleef_sind4_u35avx2(reduced));
}

// SLEEF's 1-ulp float sine, except where an argument reaches 125: there its own reduction takes a
// path four times as slow, which a long-held note's drift (whose phase never wraps) reaches after a
// few seconds.
__m256 sinFloats(__m256 v)
{
    const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v);
    if (_mm256_movemask_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(125.0f), _CMP_GE_OQ)) == 0)
        return Sleef_sinf8_u10avx2(v);
    return _mm256_set_m128(sinOfLargeArguments(_mm256_cvtps_pd(_mm256_extractf128_ps(v, 1))),
                           sinOfLargeArguments(_mm256_cvtps_pd(_mm256_castps256_ps128(v))));
}

void sin256(const float* in, float* out, int count)
{
    applyToArray<8>(in, out, count, loadFloats, storeFloats, sinFloats);
}

void sinOfSmallArguments256(const float* in, float* out, int count)
{
    applyToArray<8>(in, out, count, loadFloats, storeFloats, [](__m256 v) { return Sleef_sinf8_u10avx2(v); });
}

void exp256(const float* in, float* out, int count)
{
    applyToArray<8>(in, out, count, loadFloats, storeFloats, [](__m256 v) { return Sleef_expf8_u10avx2(v); });
}

void tanh256(const float* in, float* out, int count)
{
    applyToArray<8>(in, out, count, loadFloats, storeFloats,
                    [](__m256 v) { return Sleef_tanhf8_u10avx2(v); });
}

void exp2_256(const double* in, double* out, int count)
{
    applyToArray<4>(in, out, count, loadDoubles, storeDoubles,
                    [](__m256d v) { return Sleef_exp2d4_u10avx2(v); });
}
} // namespace

Kernels avx2Kernels()
{
    return {sin256, sinOfSmallArguments256, exp256, tanh256, exp2_256, "avx2"};
}
} // namespace VectorMath
