#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

// How many floats lie between a and b: 0 for equal values, 1 for neighbours.
inline long ulpsApart(float a, float b)
{
    const auto ordered = [](float x)
    {
        std::int32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        return bits < 0 ? static_cast<long>(std::numeric_limits<std::int32_t>::min()) - bits
                        : static_cast<long>(bits);
    };
    return std::labs(ordered(a) - ordered(b));
}
