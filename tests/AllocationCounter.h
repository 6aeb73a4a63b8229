#pragma once

#include <cstddef>

// Counts heap allocations made by the calling thread between start and stop.
namespace allocationCounter
{
void start();
std::size_t stop();
} // namespace allocationCounter
