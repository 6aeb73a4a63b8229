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
    return {tanh256, exp2_256, "avx2"};
}
} // namespace VectorMath
