/*
 * Decides AVX support once, during static initialisation, and stores it in korva_cpu_avx for the
 * kernels.
 */
#include "dsp/core/cpu.h"

namespace {

int detect_avx()
{
#if defined(KORVA_AVX_KERNELS) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") ? 1 : 0;
#else
    return 0;
#endif
}

} // namespace

int korva_cpu_avx = detect_avx(); /* C linkage from cpu.h */
