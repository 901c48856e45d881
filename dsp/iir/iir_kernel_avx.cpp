#if defined(__AVX__)

#include <immintrin.h>

#include "dsp/iir/iir_recurrence.h"

namespace {

/* a + b, where a NaN in both gives a's, as add() in the SSE2 step does. */
inline __m256 add(__m256 a, __m256 b)
{
    __asm__("vaddps %0, %1, %0" : "+x"(b) : "x"(a));
    return b;
}

} // namespace

/* The SSE2 step in eight lanes: one 256-bit register holds a column's lo
 * and hi vectors side by side, so each input is broadcast once and each
 * column costs one multiplication. Only chosen at run time on processors
 * with AVX (iir_kernel_sse2.cpp); no fused multiply-add, and the same
 * products and sums as every other target:
 *   lo = A + B and hi = A + (C + B), with
 *   A = (x1 X1 + x2 X2) + (x3 X3 + x4 X4), B = s1 S1 + s2 S2,
 *   C = x5 X5 + x6 X6.
 * The lo half of C is forced to -0 after the products: x5*0 + x6*0 would be
 * NaN for an infinite x5 or x6 and +0 otherwise, and B + +0 loses the sign of
 * a B of -0, while B + -0 is B for every B. The blend takes no part in the
 * recurrence's chain through y. */
extern "C" void korva_iir_process_biquad_avx(bq_t* bq, float* samples, int num_samples)
{
    float* p = samples;
    int remaining = num_samples;
    if (remaining >= 6) {
        const __m128 zero = _mm_setzero_ps();
        const __m256 negative_zero = _mm256_set1_ps(-0.0f);
        auto column = [](const float* lo, const float* hi) {
            return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
        };
        const __m256 X1 = column(bq->x1_result_lo, bq->x1_result_hi);
        const __m256 X2 = column(bq->x2_result_lo, bq->x2_result_hi);
        const __m256 X3 = column(bq->x3_result_lo, bq->x3_result_hi);
        const __m256 X4 = column(bq->x4_result_lo, bq->x4_result_hi);
        const __m256 X5 = _mm256_insertf128_ps(_mm256_castps128_ps256(zero), _mm_loadu_ps(bq->x5_result_hi), 1);
        const __m256 X6 = _mm256_insertf128_ps(_mm256_castps128_ps256(zero), _mm_loadu_ps(bq->x6_result_hi), 1);
        const __m256 S1 = column(bq->s1_result_lo, bq->s1_result_hi);
        const __m256 S2 = column(bq->s2_result_lo, bq->s2_result_hi);

        /* Lanes 6 and 7 carry s1 and s2, where the step leaves them. */
        __m256 y = _mm256_insertf128_ps(_mm256_setzero_ps(), _mm_set_ps(bq->s2, bq->s1, 0.0f, 0.0f), 1);
        while (remaining >= 6) {
            const __m256 a =
                add(add(_mm256_mul_ps(_mm256_broadcast_ss(p), X1), _mm256_mul_ps(_mm256_broadcast_ss(p + 1), X2)),
                    add(_mm256_mul_ps(_mm256_broadcast_ss(p + 2), X3), _mm256_mul_ps(_mm256_broadcast_ss(p + 3), X4)));
            const __m256 high = _mm256_permute2f128_ps(y, y, 0x11);
            const __m256 b = add(_mm256_mul_ps(_mm256_permute_ps(high, 0xAA), S1),
                                 _mm256_mul_ps(_mm256_permute_ps(high, 0xFF), S2));
            const __m256 c = _mm256_blend_ps(
                add(_mm256_mul_ps(_mm256_broadcast_ss(p + 4), X5), _mm256_mul_ps(_mm256_broadcast_ss(p + 5), X6)),
                negative_zero, 0x0F);
            y = add(a, add(c, b));
            const __m128 hi = _mm256_extractf128_ps(y, 1);
            _mm_storeu_ps(p, _mm256_castps256_ps128(y));
            _mm_storel_pi(reinterpret_cast<__m64*>(p + 4), hi);
            p += 6;
            remaining -= 6;
        }
        float lanes[8];
        _mm256_storeu_ps(lanes, y);
        bq->s1 = lanes[6];
        bq->s2 = lanes[7];
    }
    korva_iir_recurrence(bq, p, remaining);
}

#endif
