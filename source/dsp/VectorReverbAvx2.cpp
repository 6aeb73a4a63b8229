// Built with AVX2 enabled and without contraction (see CMakeLists.txt); only called on processors
// that have AVX2.
#include "VectorReverbLanes.h"

namespace VectorReverbKernels
{
Kernels avx2Kernels()
{
    return Lanes<xsimd::avx2>::kernels("avx2");
}
} // namespace VectorReverbKernels
