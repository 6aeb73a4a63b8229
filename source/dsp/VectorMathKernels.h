#pragma once

// The per-instruction-set kernels behind VectorMath: whole vectors first, then the last few
// elements through one zero-padded vector, so every element goes through the same function.
#include <algorithm>
#include <cstddef>

namespace VectorMath
{
struct Kernels
{
    void (*tanh)(const float*, float*, int);
    void (*exp2)(const double*, double*, int);
    const char* name;
};

// Kernels for 256-bit AVX2 with FMA, compiled separately with those instructions enabled. (The
// 512-bit kernels were measured no faster here, so they are not offered.)
Kernels avx2Kernels();

// Applies `function` (one vector in, one vector out) to `count` elements, `lanes` at a time.
template <size_t lanes, typename Scalar, typename Load, typename Store, typename Function>
inline void applyToArray(const Scalar* in, Scalar* out, int count, Load load, Store store, Function function)
{
    int i = 0;
    for (; i + static_cast<int>(lanes) <= count; i += static_cast<int>(lanes))
        store(out + i, function(load(in + i)));
    if (i < count)
    {
        Scalar padded[lanes] = {};
        std::copy(in + i, in + count, padded);
        store(padded, function(load(padded)));
        std::copy(padded, padded + (count - i), out + i);
    }
}
} // namespace VectorMath
