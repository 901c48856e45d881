#include "dsp/iir/iir_kernel.h"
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
