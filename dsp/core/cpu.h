#ifndef KORVA_DSP_CORE_CPU_H
#define KORVA_DSP_CORE_CPU_H

/* What the processor offers beyond the build's baseline, decided once at load
 * time. Kernels with a wider form choose it per call from this; SSE2 stays
 * the x86-64 baseline, and every wider form gives the baseline's results. */

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the AVX kernels may run: the processor has AVX and the operating
 * system saves the upper register halves. Always 0 off x86-64, and 0 for code
 * that runs before the library's static initialisation. Read on every call,
 * so that a test can clear it to run the baseline on the same processor and
 * then put the detected value back; nothing else writes it. */
extern int korva_cpu_avx;

#ifdef __cplusplus
}
#endif

#endif
