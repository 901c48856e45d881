/*
 * Scalar kernels for targets with neither SSE2 nor NEON, doing each vector form's lane arithmetic
 * one lane at a time.
 */
#if !defined(__SSE2__) && !defined(__ARM_NEON)

#include "dsp/compressor/compressor_kernel.h"

/* Targets without four-lane vectors: the same arithmetic, lane by lane. */

extern "C" float korva_peak_power(const float* x, int n, float floor)
{
    return korva_peak_power_scalar(x, n, floor);
}

extern "C" void korva_gain_ramp(float* ramp, int n, float g, float step)
{
    const float s2 = step * step;
    const float s3 = s2 * step;
    const float s4 = s2 * s2;
    // g * 1.0f matches the vector forms, which multiply g by a powers vector whose first lane is
    // 1.
    float lanes[4] = {g * 1.0f, g * step, g * s2, g * s3};
    for (int i = 0; i <= n; i += 4) {
        for (int k = 0; k < 4; ++k) {
            ramp[i + k] = lanes[k];
            lanes[k] = lanes[k] * s4;
        }
    }
}

extern "C" void korva_apply_ramp(float* x, const float* ramp, int n)
{
    korva_apply_ramp_scalar(x, ramp, n);
}

#endif
