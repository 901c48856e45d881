#include "dsp/iir/iir_kernel.h"

#include <math.h>
#include <string.h>

#include "dsp/iir/iir.h"
#include "dsp/iir/iir_recurrence.h"

/* Target-independent parts of the kernel: the block matrix and the scalar
 * recurrence. The six-sample step itself lives in iir_kernel_<target>.cpp. */

namespace {

/* Runs the recurrence over six samples from the state (s1, s2) in double
 * precision; out receives y1..y6, then the final s1 and s2. */
void run_six(const bq_t* bq, const double x[6], double s1, double s2, double out[8])
{
    for (int n = 0; n < 6; ++n) {
        const double y = bq->b0 * x[n] + s1;
        const double next_s1 = bq->b1 * x[n] - bq->a1 * y + s2;
        s2 = bq->b2 * x[n] - bq->a2 * y;
        s1 = next_s1;
        out[n] = y;
    }
    out[6] = s1;
    out[7] = s2;
}

void store(const double* src, float* dst)
{
    for (int k = 0; k < 4; ++k)
        dst[k] = (float)src[k];
}

} // namespace

extern "C" void korva_iir_optimize_biquad(bq_t* bq)
{
    float* const lo[8] = {bq->x1_result_lo, bq->x2_result_lo, bq->x3_result_lo,
                          bq->x4_result_lo, nullptr,          nullptr,
                          bq->s1_result_lo, bq->s2_result_lo};
    float* const hi[8] = {bq->x1_result_hi, bq->x2_result_hi, bq->x3_result_hi,
                          bq->x4_result_hi, bq->x5_result_hi, bq->x6_result_hi,
                          bq->s1_result_hi, bq->s2_result_hi};
    for (int column = 0; column < 8; ++column) {
        double x[6] = {0, 0, 0, 0, 0, 0};
        double s1 = 0.0;
        double s2 = 0.0;
        if (column < 6)
            x[column] = 1.0;
        else if (column == 6)
            s1 = 1.0;
        else
            s2 = 1.0;
        double out[8];
        run_six(bq, x, s1, s2, out);
        if (lo[column] != nullptr)
            store(out, lo[column]);
        store(out + 4, hi[column]);
    }
}

extern "C" void korva_iir_process_biquad_scalar(bq_t* bq, float* samples, int num_samples)
{
    korva_iir_recurrence(bq, samples, num_samples);
}

namespace {

/* How far inside the unit circle every pole of the block step must lie. The
 * smallest distance from the circle that float rounding leaves a pole of
 * that step is a multiple of 2^-21; a quarter of that separates "on or past
 * the circle" from "inside" with room for the rounding of this check. */
const double kDecayMargin = 1.0 / (1 << 23);

/* Both eigenvalues of [[p, q], [r, s]] within the circle of the given radius
 * (the conditions on the characteristic polynomial x^2 - trace x + det,
 * scaled by the radius); on the circle counts as within when `closed`. */
bool poles_within(double p, double q, double r, double s, double radius, bool closed)
{
    const double trace = (p + s) / radius;
    const double det = (p * s - q * r) / (radius * radius);
    if (closed)
        return det <= 1.0 && fabs(trace) <= 1.0 + det;
    return det < 1.0 && fabs(trace) < 1.0 + det;
}

} // namespace

extern "C" int korva_iir_section_decays(double a1, double a2, double decay)
{
    bq_t bq;
    memset(&bq, 0, sizeof(bq));
    bq.b0 = 1.0;
    bq.a1 = a1;
    bq.a2 = a2;
    korva_iir_optimize_biquad(&bq);
    /* Six samples of the block step with no input: (s1, s2) to lanes 2, 3.
     * It carries all but at most five samples of a block, so it must decay. */
    /* (1 - decay)^6 multiplied out, the same bits on every target. */
    const double shrink = (1.0 - decay) * (1.0 - decay);
    const double asked = shrink * shrink * shrink;
    const bool block = poles_within(bq.s1_result_hi[2], bq.s2_result_hi[2], bq.s1_result_hi[3],
                                    bq.s2_result_hi[3], asked < 1.0 - kDecayMargin ? asked : 1.0 - kDecayMargin,
                                    false);
    /* One sample of the recurrence with no input (y = s1, s1 = -a1 y + s2,
     * s2 = -a2 y). It only runs the last few samples of a block, between
     * block steps; a pole exactly on the circle (a1 + a2 = -1 once rounded,
     * frequent below 3e-4 rad/sample) does not grow there, one past it does.
     * This condition is exact in double. */
    const double fa1 = (float)a1;
    const double fa2 = (float)a2;
    const bool scalar = poles_within(-fa1, 1.0, -fa2, 0.0, 1.0, true);
    return block && scalar ? 1 : 0;
}
