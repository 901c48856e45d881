#ifndef KORVA_DSP_IIR_IIR_RECURRENCE_H
#define KORVA_DSP_IIR_IIR_RECURRENCE_H

#include "dsp/iir/iir_kernel.h"

/* a + b, where a NaN in both gives a's: the SSE2 and the AVX form of the
 * recurrence then pick the same NaN, which the compiler, free to swap the
 * operands of a sum, would otherwise choose per build. */
static inline float korva_iir_add(float a, float b)
{
#if defined(__AVX__)
    float sum;
    __asm__("vaddss %2, %1, %0" : "=x"(sum) : "x"(a), "x"(b));
    return sum;
#elif defined(__SSE2__)
    __asm__("addss %1, %0" : "+x"(a) : "x"(b));
    return a;
#else
    return a + b;
#endif
}

/* The plain transposed-direct-form-II recurrence with the coefficients
 * converted to float. Inline so that each kernel file compiles it for its own
 * instruction set (the AVX file gets three-operand forms without register
 * copies); the operations, and so the results, are the same everywhere. */
static inline void korva_iir_recurrence(bq_t* bq, float* samples, int num_samples)
{
    const float b0 = (float)bq->b0;
    const float b1 = (float)bq->b1;
    const float b2 = (float)bq->b2;
    const float a1 = (float)bq->a1;
    const float a2 = (float)bq->a2;
    float s1 = bq->s1;
    float s2 = bq->s2;
    for (int n = 0; n < num_samples; ++n) {
        const float x = samples[n];
        const float y = korva_iir_add(b0 * x, s1);
        s1 = korva_iir_add(b1 * x - a1 * y, s2);
        s2 = b2 * x - a2 * y;
        samples[n] = y;
    }
    bq->s1 = s1;
    bq->s2 = s2;
}

#endif
