#if defined(__SSE2__)

#include <emmintrin.h>

#include "dsp/core/cpu.h"
#include "dsp/iir/iir_kernel.h"

namespace {

/* a + b, where a NaN in both gives a's: addps keeps its destination's NaN,
 * and the compiler, free to swap the operands of a sum, would choose which
 * NaN comes out of a step. Written out, it is the one the AVX step gives
 * too. Products need no such care: the matrix is finite, so only the sample
 * or state side of a product can be NaN. */
inline __m128 add(__m128 a, __m128 b)
{
    __asm__("addps %1, %0" : "+x"(a) : "x"(b));
    return a;
}

} // namespace

extern "C" void korva_iir_process_biquad_sse2(bq_t* bq, float* samples, int num_samples)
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

    /* Each broadcast is a three-operand pshufd of one load, and every product
     * gets a broadcast of its own: two-operand mulps overwrites it, so no
     * register copies are needed. The products and sums are those of the
     * recurrence's block form, grouped as on every other target. */
    float* p = samples;
    int remaining = num_samples;
    while (remaining >= 6) {
        const __m128i x14 = _mm_castps_si128(_mm_loadu_ps(p));
        const __m128i x56 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 4)); /* p + 4 may be unaligned */
        const __m128i st = _mm_castps_si128(state);
#define KORVA_LANE(v, k) _mm_castsi128_ps(_mm_shuffle_epi32(v, _MM_SHUFFLE(k, k, k, k)))
        const __m128 lo = add(add(add(_mm_mul_ps(KORVA_LANE(x14, 0), X1lo), _mm_mul_ps(KORVA_LANE(x14, 1), X2lo)),
                                  add(_mm_mul_ps(KORVA_LANE(x14, 2), X3lo), _mm_mul_ps(KORVA_LANE(x14, 3), X4lo))),
                              add(_mm_mul_ps(KORVA_LANE(st, 2), S1lo), _mm_mul_ps(KORVA_LANE(st, 3), S2lo)));
        const __m128 hi = add(add(add(_mm_mul_ps(KORVA_LANE(x14, 0), X1hi), _mm_mul_ps(KORVA_LANE(x14, 1), X2hi)),
                                  add(_mm_mul_ps(KORVA_LANE(x14, 2), X3hi), _mm_mul_ps(KORVA_LANE(x14, 3), X4hi))),
                              add(add(_mm_mul_ps(KORVA_LANE(x56, 0), X5hi), _mm_mul_ps(KORVA_LANE(x56, 1), X6hi)),
                                  add(_mm_mul_ps(KORVA_LANE(st, 2), S1hi), _mm_mul_ps(KORVA_LANE(st, 3), S2hi))));
#undef KORVA_LANE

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

extern "C" void korva_iir_process_biquad(bq_t* bq, float* samples, int num_samples)
{
#if defined(KORVA_AVX_KERNELS)
    if (korva_cpu_avx) {
        korva_iir_process_biquad_avx(bq, samples, num_samples);
        return;
    }
#endif
    korva_iir_process_biquad_sse2(bq, samples, num_samples);
}

#endif
