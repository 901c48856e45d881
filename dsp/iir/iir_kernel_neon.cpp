/*
 * Runs the section in place on NEON: loads the block matrix into registers once, advances six
 * samples per step with the state held in a vector, stores it back to bq and lets the scalar
 * recurrence finish the last 0..5 samples.
 */
#if defined(__ARM_NEON) && !defined(__SSE2__)

#include <arm_neon.h>

#include "dsp/iir/iir_kernel.h"

extern "C" void korva_iir_process_biquad(bq_t* bq, float* samples, int num_samples)
{
    // The matrix is read once per call, so korva_iir_optimize_biquad must have run for the current
    // coefficients beforehand.
    const float32x4_t X1lo = vld1q_f32(bq->x1_result_lo);
    const float32x4_t X1hi = vld1q_f32(bq->x1_result_hi);
    const float32x4_t X2lo = vld1q_f32(bq->x2_result_lo);
    const float32x4_t X2hi = vld1q_f32(bq->x2_result_hi);
    const float32x4_t X3lo = vld1q_f32(bq->x3_result_lo);
    const float32x4_t X3hi = vld1q_f32(bq->x3_result_hi);
    const float32x4_t X4lo = vld1q_f32(bq->x4_result_lo);
    const float32x4_t X4hi = vld1q_f32(bq->x4_result_hi);
    const float32x4_t X5hi = vld1q_f32(bq->x5_result_hi);
    const float32x4_t X6hi = vld1q_f32(bq->x6_result_hi);
    const float32x4_t S1lo = vld1q_f32(bq->s1_result_lo);
    const float32x4_t S1hi = vld1q_f32(bq->s1_result_hi);
    const float32x4_t S2lo = vld1q_f32(bq->s2_result_lo);
    const float32x4_t S2hi = vld1q_f32(bq->s2_result_hi);

    /* Lanes 2 and 3 carry s1 and s2, where the step's hi vector leaves them. */
    float32x4_t state = vdupq_n_f32(0.0f);
    state = vsetq_lane_f32(bq->s1, state, 2);
    state = vsetq_lane_f32(bq->s2, state, 3);

    float* p = samples;
    int remaining = num_samples;
    while (remaining >= 6) {
        const float32x4_t x1 = vdupq_n_f32(p[0]);
        const float32x4_t x2 = vdupq_n_f32(p[1]);
        const float32x4_t x3 = vdupq_n_f32(p[2]);
        const float32x4_t x4 = vdupq_n_f32(p[3]);
        const float32x4_t x5 = vdupq_n_f32(p[4]);
        const float32x4_t x6 = vdupq_n_f32(p[5]);
        // s1 and s2 come from lanes 2 and 3 of the previous hi vector, each broadcast to all four
        // lanes.
        const float32x2_t state_hi = vget_high_f32(state);
        const float32x4_t s1 = vdupq_lane_f32(state_hi, 0);
        const float32x4_t s2 = vdupq_lane_f32(state_hi, 1);

        /* Separate multiplies and adds (no vmla/vfma) keep the rounding the
         * same as on every other target. */
        const float32x4_t lo = vaddq_f32(
            vaddq_f32(vaddq_f32(vmulq_f32(x1, X1lo), vmulq_f32(x2, X2lo)),
                      vaddq_f32(vmulq_f32(x3, X3lo), vmulq_f32(x4, X4lo))),
            vaddq_f32(vmulq_f32(s1, S1lo), vmulq_f32(s2, S2lo)));
        const float32x4_t hi = vaddq_f32(
            vaddq_f32(vaddq_f32(vmulq_f32(x1, X1hi), vmulq_f32(x2, X2hi)),
                      vaddq_f32(vmulq_f32(x3, X3hi), vmulq_f32(x4, X4hi))),
            vaddq_f32(vaddq_f32(vmulq_f32(x5, X5hi), vmulq_f32(x6, X6hi)),
                      vaddq_f32(vmulq_f32(s1, S1hi), vmulq_f32(s2, S2hi))));

        // lo gives y1..y4 and the low half of hi gives y5 and y6, so exactly six samples are
        // written.
        vst1q_f32(p, lo);
        vst1_f32(p + 4, vget_low_f32(hi));
        // Lanes 0 and 1 of the kept vector are never read again.
        state = hi;
        p += 6;
        remaining -= 6;
    }

    // With fewer than six samples the loop never runs, and these are the incoming s1 and s2
    // unchanged.
    bq->s1 = vgetq_lane_f32(state, 2);
    bq->s2 = vgetq_lane_f32(state, 3);

    korva_iir_process_biquad_scalar(bq, p, remaining);
}

#endif
