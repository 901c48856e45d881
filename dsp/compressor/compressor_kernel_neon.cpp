/*
 * NEON kernels for ARM builds without SSE2: the peak-power scan over running maxima, the four-lane
 * gain ramp and the vector ramp multiply, each finishing leftover samples with the scalar helpers.
 */
#if defined(__ARM_NEON) && !defined(__SSE2__)

#include <arm_neon.h>

#include "dsp/compressor/compressor_kernel.h"

namespace {

/* s > m ? s : m lane by lane; vmaxq_f32 would let a NaN through. */
inline float32x4_t keep_greater(float32x4_t s, float32x4_t m)
{
    return vbslq_f32(vcgtq_f32(s, m), s, m);
}

} // namespace

extern "C" float korva_peak_power(const float* x, int n, float floor)
{
    float32x4_t m0 = vdupq_n_f32(floor);
    float32x4_t m1 = m0;
    int i = 0;
    // Two running maxima keep the comparisons in separate dependency chains.
    for (; i + 8 <= n; i += 8) {
        const float32x4_t a = vld1q_f32(x + i);
        const float32x4_t b = vld1q_f32(x + i + 4);
        m0 = keep_greater(vmulq_f32(a, a), m0);
        m1 = keep_greater(vmulq_f32(b, b), m1);
    }
    for (; i + 4 <= n; i += 4) {
        const float32x4_t a = vld1q_f32(x + i);
        m0 = keep_greater(vmulq_f32(a, a), m0);
    }
    m0 = keep_greater(m1, m0);
    float m = vgetq_lane_f32(m0, 0);
    // Lanes 1 to 3 fold into lane 0 with the same strict comparison, so the final reduction also
    // never lets a NaN replace the maximum.
    for (int k = 1; k < 4; ++k) {
        const float s = m0[k];
        m = s > m ? s : m;
    }
    return korva_peak_power_scalar(x + i, n - i, m);
}

extern "C" void korva_gain_ramp(float* ramp, int n, float g, float step)
{
    const float s2 = step * step;
    const float s3 = s2 * step;
    const float32x4_t s4 = vdupq_n_f32(s2 * s2);
    const float powers[4] = {1.0f, step, s2, s3};
    float32x4_t lanes = vmulq_f32(vdupq_n_f32(g), vld1q_f32(powers));
    // For n = 64 the last pass starts at i = 64 and stores ramp[64..67], which is why ramp must
    // hold 68 floats.
    for (int i = 0; i <= n; i += 4) {
        vst1q_f32(ramp + i, lanes);
        lanes = vmulq_f32(lanes, s4);
    }
}

extern "C" void korva_apply_ramp(float* x, const float* ramp, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        vst1q_f32(x + i, vmulq_f32(vld1q_f32(x + i), vld1q_f32(ramp + i)));
    korva_apply_ramp_scalar(x + i, ramp + i, n - i);
}

#endif
