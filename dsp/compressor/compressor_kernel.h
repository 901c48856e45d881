#ifndef KORVA_DSP_COMPRESSOR_COMPRESSOR_KERNEL_H
#define KORVA_DSP_COMPRESSOR_COMPRESSOR_KERNEL_H

/* The per-sample loops of the band compressor, also used by the engine's
 * meters. Internal to the DSP library; one implementation per target
 * (compressor_kernel_sse2.cpp, _neon.cpp, _generic.cpp), all with the same
 * arithmetic, so every target gives the same bits. */

#ifdef __cplusplus
extern "C" {
#endif

/* The largest x[i] * x[i] of the n samples, or `floor` when none is strictly
 * greater (a NaN never replaces it). n >= 0. */
float korva_peak_power(const float* x, int n, float floor);

/* The gain ramp of one block: ramp[i] = g * step^i for i = 0..n (n + 1
 * values, ramp[n] being the gain reached after the block), 0 <= n <= 64.
 * Formed in four lanes: the lanes start at g, g*s, g*s^2, g*s^3 (s^2 = s*s,
 * s^3 = s^2*s) and each advances by s^4 = s^2*s^2 per four samples. ramp
 * must hold 68 floats. */
void korva_gain_ramp(float* ramp, int n, float g, float step);

/* x[i] = x[i] * ramp[i] for the n samples. */
void korva_apply_ramp(float* x, const float* ramp, int n);

#ifdef __cplusplus
}
#endif

#endif
