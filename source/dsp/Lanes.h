#pragma once

#include <cstdint>
#include <cstring>

// Voices side by side. The recurrences of a voice (phases, smoothers) are chains of dependent
// additions, so one voice alone runs at the pace of their latency. Several voices in the lanes of a
// vector advance together instead, one instruction a step: four in the baseline of x86-64 (SSE2)
// and of 64-bit ARM (NEON), eight with AVX2. Lane arrays hold a chunk sample after sample, the
// `width` lanes of sample i at [i × width, (i + 1) × width). Each lane still does its own voice's
// arithmetic in the order and precision of the one-voice formulas; a lane whose voice stops
// sounding at sample n (`sounding[k]`) keeps its state from there on.
//
// The kernels are templates on the width, always inlined into the function that runs a lane
// group, so that they are compiled for that function's instruction set.
constexpr int baselineLaneWidth = 4;
constexpr int maxLaneWidth = 8;

template <typename T, int width> using LaneVector __attribute__((vector_size(width * sizeof(T)))) = T;
template <int width> using LaneFloats = LaneVector<float, width>;
template <int width> using LaneInts = LaneVector<std::int32_t, width>;
template <int width> using LaneDoubles = LaneVector<double, width>;
template <int width> using LaneLongs = LaneVector<std::int64_t, width>;

template <typename Vector, typename T> [[gnu::always_inline]] inline Vector loadLanes(const T* values)
{
    Vector lanes;
    std::memcpy(&lanes, values, sizeof lanes);
    return lanes;
}

template <typename Vector, typename T>
[[gnu::always_inline]] inline void storeLanes(T* values, const Vector& lanes)
{
    std::memcpy(values, &lanes, sizeof lanes);
}

// All ones in the lanes still sounding at sample i.
template <int width>
[[gnu::always_inline]] inline LaneInts<width> soundingAt(int i, const LaneInts<width>& sounding)
{
    return LaneInts<width>{} + i < sounding;
}

template <int width> [[gnu::always_inline]] inline bool anyLane(const LaneInts<width>& mask)
{
    for (int k = 0; k < width; ++k)
        if (mask[k] != 0)
            return true;
    return false;
}
