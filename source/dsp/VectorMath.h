#pragma once

// Elementary functions over whole arrays, evaluated several lanes at a time with 1-ulp vector
// functions. The widest instruction set the processor offers is chosen once, at start-up, so the
// program itself targets the baseline of its architecture. `in` and `out` may be the same array.
namespace VectorMath
{
void tanh(const float* in, float* out, int count);
void exp2(const double* in, double* out, int count);

// Whether this processor has AVX2, asked once: what chooses every AVX2 kernel in the program.
bool processorHasAvx2();

// Which kernels run on this processor, for benchmarks and reports.
const char* instructionSet();
} // namespace VectorMath
