#if defined(__SSE2__)

#include <emmintrin.h>

#include "dsp/iir/iir_kernel.h"

extern "C" void korva_iir_process_biquad(bq_t* bq, float* samples, int num_samples)
{
    const __m128 X1lo = _mm_loadu_ps(bq->x1_result_lo);
    const __m128 X1hi = _mm_loadu_ps(bq->x1_result_hi);
    const __m128 X2lo = _mm_loadu_ps(bq->x2_result_lo);
    const __m128 X2hi = _mm_loadu_ps(bq->x2_result_hi);
    const __m128 X3lo = _mm_loadu_ps(bq->x3_result_lo);
    const __m128 X3hi = _mm_loadu_ps(bq->x3_result_hi);
    const __m128 X4lo = _mm_loadu_ps(bq->x4_result_lo);
    const __m128 X4hi = _mm_loadu_ps(bq->x4_result_hi);
    const __m128 X5hi = _mm_loadu_ps(bq->x5_result_hi);
    const __m128 X6hi = _mm_loadu_ps(bq->x6_result_hi);
    const __m128 S1lo = _mm_loadu_ps(bq->s1_result_lo);
    const __m128 S1hi = _mm_loadu_ps(bq->s1_result_hi);
    const __m128 S2lo = _mm_loadu_ps(bq->s2_result_lo);
    const __m128 S2hi = _mm_loadu_ps(bq->s2_result_hi);

    /* Lanes 2 and 3 carry s1 and s2, where the step's hi vector leaves them. */
    __m128 state = _mm_set_ps(bq->s2, bq->s1, 0.0f, 0.0f);

    float* p = samples;
    int remaining = num_samples;
    while (remaining >= 6) {
        const __m128 x1 = _mm_set1_ps(p[0]);
        const __m128 x2 = _mm_set1_ps(p[1]);
        const __m128 x3 = _mm_set1_ps(p[2]);
        const __m128 x4 = _mm_set1_ps(p[3]);
        const __m128 x5 = _mm_set1_ps(p[4]);
        const __m128 x6 = _mm_set1_ps(p[5]);
        const __m128 s1 = _mm_shuffle_ps(state, state, _MM_SHUFFLE(2, 2, 2, 2));
        const __m128 s2 = _mm_shuffle_ps(state, state, _MM_SHUFFLE(3, 3, 3, 3));

        const __m128 lo = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(x1, X1lo), _mm_mul_ps(x2, X2lo)),
                       _mm_add_ps(_mm_mul_ps(x3, X3lo), _mm_mul_ps(x4, X4lo))),
            _mm_add_ps(_mm_mul_ps(s1, S1lo), _mm_mul_ps(s2, S2lo)));
        const __m128 hi = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(x1, X1hi), _mm_mul_ps(x2, X2hi)),
                       _mm_add_ps(_mm_mul_ps(x3, X3hi), _mm_mul_ps(x4, X4hi))),
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(x5, X5hi), _mm_mul_ps(x6, X6hi)),
                       _mm_add_ps(_mm_mul_ps(s1, S1hi), _mm_mul_ps(s2, S2hi))));

        _mm_storeu_ps(p, lo);
        _mm_storel_pi(reinterpret_cast<__m64*>(p + 4), hi);
        state = hi;
        p += 6;
        remaining -= 6;
    }

    float lanes[4];
    _mm_storeu_ps(lanes, state);
    bq->s1 = lanes[2];
    bq->s2 = lanes[3];

    korva_iir_process_biquad_scalar(bq, p, remaining);
}

#endif
