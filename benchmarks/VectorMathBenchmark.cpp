// Two vector math libraries from the distribution, side by side on this machine: SLEEF (behind
// VectorMath, its instruction set chosen at run time) and xsimd (its instruction set fixed when
// this file is compiled, here AVX2 with FMA), with the engine's own sine and exponential in the lanes
// (LaneMath.h), against the C library one value at a time. Each case evaluates 256 values, the engine's
// chunk, and reports the largest distance from the C library in units in the last place.
#include "dsp/LaneMath.h"
#include "dsp/VectorMath.h"

#include <benchmark/benchmark.h>
#include <xsimd/xsimd.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
constexpr int count = 256;
using Floats = std::array<float, count>;
using Doubles = std::array<double, count>;

template <typename T> std::int64_t ordered(T x)
{
    using Bits = std::conditional_t<sizeof(T) == 4, std::int32_t, std::int64_t>;
    Bits bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits < 0 ? std::numeric_limits<Bits>::min() - bits : bits;
}

template <typename T, size_t n> double worstUlps(const std::array<T, n>& a, const std::array<T, n>& b)
{
    std::int64_t worst = 0;
    for (size_t i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(ordered(a[i]) - ordered(b[i])));
    return static_cast<double>(worst);
}

// Drift phases `cycles` into a note: about 1 early on, 60 ten seconds in (the phase never wraps).
Floats sineArguments(float cycles)
{
    Floats x{};
    for (int i = 0; i < count; ++i)
        x[static_cast<size_t>(i)] = 6.2831855f * (cycles + 0.0013f * static_cast<float>(i));
    return x;
}
Floats expArguments()
{
    Floats x{};
    for (int i = 0; i < count; ++i)
        x[static_cast<size_t>(i)] = -3.0f * static_cast<float>(i) / count;
    return x;
}
Doubles exp2Arguments()
{
    Doubles x{};
    for (int i = 0; i < count; ++i)
        x[static_cast<size_t>(i)] = (-2.15 + 4.3 * i / count) / 12.0;
    return x;
}

template <typename Array, typename Function> Array apply(const Array& in, Function f)
{
    Array out{};
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = f(in[i]);
    return out;
}

template <typename T, typename Function>
std::array<T, count> applyXsimd(const std::array<T, count>& in, Function f)
{
    using Batch = xsimd::batch<T, xsimd::avx2>;
    std::array<T, count> out{};
    for (size_t i = 0; i < in.size(); i += Batch::size)
        f(Batch::load_unaligned(&in[i])).store_unaligned(&out[i]);
    return out;
}

template <typename Array, typename Run, typename Reference>
void measure(benchmark::State& state, const Array& in, Run run, Reference reference)
{
    Array out{};
    for (auto _ : state)
    {
        out = run(in);
        benchmark::DoNotOptimize(out);
    }
    state.counters["worst_ulps_vs_libc"] = worstUlps(out, reference);
    state.counters["ns_per_value"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const Floats expIn = expArguments();
const Doubles exp2In = exp2Arguments();
Floats libcSines(const Floats& x)
{
    return apply(x, [](float v) { return std::sin(v); });
}
const Floats expLibc = apply(expIn, [](float x) { return std::exp(x); });
const Doubles exp2Libc = apply(exp2In, [](double x) { return std::exp2(x); });

void sinLibcScalar(benchmark::State& s)
{
    const auto in = sineArguments(static_cast<float>(s.range(0)));
    measure(s, in, libcSines, libcSines(in));
}
void sinLanes(benchmark::State& s)
{
    const auto in = sineArguments(static_cast<float>(s.range(0)));
    measure(
        s, in,
        [](const Floats& x)
        {
            Floats y = x;
            sinesInPlace(y.data(), count);
            return y;
        },
        libcSines(in));
}
void sinXsimd(benchmark::State& s)
{
    const auto in = sineArguments(static_cast<float>(s.range(0)));
    measure(
        s, in, [](const Floats& x) { return applyXsimd(x, [](auto v) { return xsimd::sin(v); }); },
        libcSines(in));
}

void expLibcScalar(benchmark::State& s)
{
    measure(
        s, expIn, [](const Floats& x) { return apply(x, [](float v) { return std::exp(v); }); }, expLibc);
}
void expLanes(benchmark::State& s)
{
    measure(
        s, expIn,
        [](const Floats& x)
        {
            Floats y = x;
            expsInPlace(y.data(), count);
            return y;
        },
        expLibc);
}
void expXsimd(benchmark::State& s)
{
    measure(
        s, expIn, [](const Floats& x) { return applyXsimd(x, [](auto v) { return xsimd::exp(v); }); },
        expLibc);
}

void exp2LibcScalar(benchmark::State& s)
{
    measure(
        s, exp2In, [](const Doubles& x) { return apply(x, [](double v) { return std::exp2(v); }); },
        exp2Libc);
}
void exp2Sleef(benchmark::State& s)
{
    measure(
        s, exp2In,
        [](const Doubles& x)
        {
            Doubles y{};
            VectorMath::exp2(x.data(), y.data(), count);
            return y;
        },
        exp2Libc);
}
void exp2Xsimd(benchmark::State& s)
{
    measure(
        s, exp2In, [](const Doubles& x) { return applyXsimd(x, [](auto v) { return xsimd::exp2(v); }); },
        exp2Libc);
}
} // namespace

BENCHMARK(sinLibcScalar)->Arg(1)->Arg(60);
BENCHMARK(sinLanes)->Arg(1); // made for arguments below 256: phases that wrap every cycle
BENCHMARK(sinXsimd)->Arg(1)->Arg(60);
BENCHMARK(expLibcScalar);
BENCHMARK(expLanes);
BENCHMARK(expXsimd);
BENCHMARK(exp2LibcScalar);
BENCHMARK(exp2Sleef);
BENCHMARK(exp2Xsimd);

BENCHMARK_MAIN();
