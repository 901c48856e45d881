#ifndef KORVA_DSP_COMPRESSOR_COMPRESSOR_KERNEL_H
#define KORVA_DSP_COMPRESSOR_COMPRESSOR_KERNEL_H

/* The per-sample loops of the band compressor, also used by the engine's
 * meters. Internal to the DSP library; one implementation per target
 * (compressor_kernel_sse2.cpp, _neon.cpp, _generic.cpp), all with the same
 * arithmetic, so every target gives the same bits. */

#include <float.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The largest x[i] * x[i] of the n samples, or `floor` when none is strictly
 * greater (a NaN never replaces it). n >= 0. */
float korva_peak_power(const float* x, int n, float floor);

#if defined(__SSE2__)
/* The x86-64 forms behind korva_peak_power, for tests: the SSE2 baseline and
 * the same maximum with AVX, used where korva_cpu_avx (dsp/core/cpu.h) says
 * so. Call the AVX form only there. */
float korva_peak_power_sse2(const float* x, int n, float floor);
float korva_peak_power_avx(const float* x, int n, float floor);
#endif

/* The largest x[i] * x[i] of the n samples that are finite, or `floor` when
 * none is strictly greater, with a square that overflows counted as FLT_MAX.
 * Plain code, common to every target: it runs only after a scan came out
 * infinite, never on ordinary input. */
float korva_finite_peak_power(const float* x, int n, float floor);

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

/* The scalar forms, for the samples the vector loops leave over (and for
 * targets without vectors): the same operations lane by lane. */
static inline float korva_peak_power_scalar(const float* x, int n, float m)
{
    for (int i = 0; i < n; ++i) {
        const float s = x[i] * x[i];
        m = s > m ? s : m;
    }
    return m;
}

/* The peak power every level is measured by, over n samples of each of the
 * channels from `floor` (finite): korva_peak_power, which a finite result
 * leaves bit for bit, kept finite. A sample that is not finite gives no level
 * (the scan passes over a NaN, but an infinity would win it), and a finite
 * sample whose square overflows counts as FLT_MAX, the loudest level. The
 * test is the level conversion's own (korva_compressor_level_db), so that an
 * ordinary block makes one comparison for both. */
static inline float korva_level_power(const float* const* channels, int num_channels, int n, float floor)
{
    float m = floor;
    for (int c = 0; c < num_channels; ++c)
        m = korva_peak_power(channels[c], n, m);
    if (!(m < FLT_MAX)) {
        m = floor;
        for (int c = 0; c < num_channels; ++c)
            m = korva_finite_peak_power(channels[c], n, m);
    }
    return m;
}

static inline void korva_apply_ramp_scalar(float* x, const float* ramp, int n)
{
    for (int i = 0; i < n; ++i)
        x[i] = x[i] * ramp[i];
}

#endif
