#pragma once

// Voices side by side. The recurrences of a voice (phases, read position, smoothers) are chains of
// dependent additions, so one voice alone runs at the pace of their latency. Four voices in four
// lanes advance together instead, a vector instruction a step: one vector of floats in the
// baseline of x86-64 (SSE2) and of 64-bit ARM (NEON). Lane arrays hold a chunk sample after sample, the lanes
// of sample i at [i × laneWidth, (i + 1) × laneWidth). Each lane still does its own voice's arithmetic in the
// order and precision of the one-voice formulas; a lane whose voice stops sounding at sample n
// (`sounding[k]`) keeps its state from there on.
constexpr int laneWidth = 4;

#include <cstdint>
#include <cstring>

// The lanes as vectors of the compiler's vector extension; the doubles take two machine vectors.
// Comparisons give masks of all ones or zeros per lane, and `pick(mask, a, b)` picks per lane (in
// bits, which the compiler keeps in vector registers at any width).
template <typename T> using LaneVector __attribute__((vector_size(laneWidth * sizeof(T)))) = T;
using LaneFloats = LaneVector<float>;
using LaneInts = LaneVector<std::int32_t>;
using LaneDoubles = LaneVector<double>;
using LaneLongs = LaneVector<std::int64_t>;

template <typename Vector, typename T> inline Vector loadLanes(const T* values)
{
    Vector lanes;
    std::memcpy(&lanes, values, sizeof lanes);
    return lanes;
}

template <typename Vector, typename T> inline void storeLanes(T* values, const Vector& lanes)
{
    std::memcpy(values, &lanes, sizeof lanes);
}

// The lanes still sounding at sample i.
inline LaneInts soundingAt(int i, const LaneInts& sounding)
{
    return LaneInts{} + i < sounding;
}

inline LaneFloats pick(const LaneInts& mask, const LaneFloats& chosen, const LaneFloats& otherwise)
{
    return reinterpret_cast<LaneFloats>((reinterpret_cast<LaneInts>(chosen) & mask) |
                                        (reinterpret_cast<LaneInts>(otherwise) & ~mask));
}

inline LaneInts pick(const LaneInts& mask, const LaneInts& chosen, const LaneInts& otherwise)
{
    return (chosen & mask) | (otherwise & ~mask);
}

inline LaneDoubles pick(const LaneInts& mask, const LaneDoubles& chosen, const LaneDoubles& otherwise)
{
    const auto wide = __builtin_convertvector(mask, LaneLongs);
    return reinterpret_cast<LaneDoubles>((reinterpret_cast<LaneLongs>(chosen) & wide) |
                                         (reinterpret_cast<LaneLongs>(otherwise) & ~wide));
}
