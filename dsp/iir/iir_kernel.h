#ifndef KORVA_DSP_IIR_IIR_KERNEL_H
#define KORVA_DSP_IIR_IIR_KERNEL_H

/* One biquad section and the routines that run it. Internal to the IIR module
 * (and its tests and benchmarks); not part of the public interface. */

#ifdef __cplusplus
extern "C" {
#endif

/* One second-order section in transposed direct form II.
 *
 * The block matrix advances the section by six samples at once: for every
 * input column (x1..x6 of the step, and the state s1, s2 before it) the `_lo`
 * vector holds its contribution to (y1, y2, y3, y4) and the `_hi` vector its
 * contribution to (y5, y6, s1', s2'). y1..y4 do not depend on x5 and x6, so
 * those two columns have no `_lo` part. */
typedef struct bq_t {
    double b0, b1, b2;
    double a1, a2;
    float s1, s2;
    float x1_result_lo[4];
    float x1_result_hi[4];
    float x2_result_lo[4];
    float x2_result_hi[4];
    float x3_result_lo[4];
    float x3_result_hi[4];
    float x4_result_lo[4];
    float x4_result_hi[4];
    float x5_result_hi[4];
    float x6_result_hi[4];
    float s1_result_lo[4];
    float s1_result_hi[4];
    float s2_result_lo[4];
    float s2_result_hi[4];
} bq_t;

/* Recomputes the block matrix from the coefficients (double precision). Must
 * run whenever b0..a2 change. */
void korva_iir_optimize_biquad(bq_t* bq);

/* Runs the section over num_samples samples in place: six-sample steps with
 * the block matrix (SSE2, NEON or scalar, depending on the target), then the
 * scalar recurrence for the last 0..5 samples. num_samples >= 0. */
void korva_iir_process_biquad(bq_t* bq, float* samples, int num_samples);

#if defined(__SSE2__)
/* The x86-64 step forms behind korva_iir_process_biquad, for tests and
 * benchmarks: the SSE2 baseline and the same arithmetic with AVX, which
 * korva_iir_process_biquad uses where korva_cpu_avx (dsp/core/cpu.h) says
 * so. Call the AVX form only there. */
void korva_iir_process_biquad_sse2(bq_t* bq, float* samples, int num_samples);
void korva_iir_process_biquad_avx(bq_t* bq, float* samples, int num_samples);
#endif

/* The plain sample-by-sample recurrence with the coefficients converted to
 * float; used for the tail of a block. num_samples >= 0. */
void korva_iir_process_biquad_scalar(bq_t* bq, float* samples, int num_samples);

#ifdef __cplusplus
}
#endif

#endif
