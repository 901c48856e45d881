/*
 * Advances the section six samples per step from the block matrix, keeping s1 and s2 in locals,
 * then stores the state and hands the 0..5 leftover samples to the scalar recurrence; built only
 * without SSE2 and NEON.
 */
#if !defined(__SSE2__) && !defined(__ARM_NEON)

#include "dsp/iir/iir_kernel.h"

/* Targets without four-lane vectors run the same block matrix, lane by lane,
 * with the same grouping of additions as the vector paths. */
extern "C" void korva_iir_process_biquad(bq_t* bq, float* samples, int num_samples)
{
    float* p = samples;
    int remaining = num_samples;
    float s1 = bq->s1;
    float s2 = bq->s2;
    while (remaining >= 6) {
        const float x1 = p[0], x2 = p[1], x3 = p[2], x4 = p[3], x5 = p[4], x6 = p[5];
        float lo[4];
        float hi[4];
        for (int k = 0; k < 4; ++k) {
            lo[k] = ((x1 * bq->x1_result_lo[k] + x2 * bq->x2_result_lo[k]) +
                     (x3 * bq->x3_result_lo[k] + x4 * bq->x4_result_lo[k])) +
                    (s1 * bq->s1_result_lo[k] + s2 * bq->s2_result_lo[k]);
            // Both lo and hi read the state from before the step, so s1 and s2 are replaced only
            // after both are done.
            hi[k] = ((x1 * bq->x1_result_hi[k] + x2 * bq->x2_result_hi[k]) +
                     (x3 * bq->x3_result_hi[k] + x4 * bq->x4_result_hi[k])) +
                    ((x5 * bq->x5_result_hi[k] + x6 * bq->x6_result_hi[k]) +
                     (s1 * bq->s1_result_hi[k] + s2 * bq->s2_result_hi[k]));
        }
        p[0] = lo[0];
        p[1] = lo[1];
        p[2] = lo[2];
        p[3] = lo[3];
        p[4] = hi[0];
        p[5] = hi[1];
        s1 = hi[2];
        s2 = hi[3];
        p += 6;
        remaining -= 6;
    }
    bq->s1 = s1;
    bq->s2 = s2;

    // For 14 samples, two steps cover 12 and the last 2 go here.
    korva_iir_process_biquad_scalar(bq, p, remaining);
}

#endif
