#if defined(__AVX__)

#include <immintrin.h>

#include "dsp/compressor/compressor_kernel.h"

/* The SSE2 scan in eight lanes, chosen at run time on processors with AVX.
 * _mm256_max_ps(s, m) is s > m ? s : m lane by lane, as _mm_max_ps is, and a
 * maximum is the same whatever order it is taken in. */
extern "C" float korva_peak_power_avx(const float* x, int n, float floor)
{
    __m256 m0 = _mm256_set1_ps(floor);
    __m256 m1 = m0;
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256 a = _mm256_loadu_ps(x + i);
        const __m256 b = _mm256_loadu_ps(x + i + 8);
        m0 = _mm256_max_ps(_mm256_mul_ps(a, a), m0);
        m1 = _mm256_max_ps(_mm256_mul_ps(b, b), m1);
    }
    m0 = _mm256_max_ps(m1, m0);
    __m128 m = _mm_max_ps(_mm256_extractf128_ps(m0, 1), _mm256_castps256_ps128(m0));
    for (; i + 4 <= n; i += 4) {
        const __m128 a = _mm_loadu_ps(x + i);
        m = _mm_max_ps(_mm_mul_ps(a, a), m);
    }
    m = _mm_max_ps(_mm_movehl_ps(m, m), m);
    m = _mm_max_ss(_mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 1, 1, 1)), m);
    return korva_peak_power_scalar(x + i, n - i, _mm_cvtss_f32(m));
}

#endif
