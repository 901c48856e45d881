/*
 * x86 kernels with SSE2 as the baseline: the peak-power scan, which switches per call to the AVX
 * scan when that build option and the processor allow, plus the four-lane gain ramp and the vector
 * ramp multiply.
 */
#if defined(__SSE2__)

#include <xmmintrin.h>

#include "dsp/compressor/compressor_kernel.h"
#include "dsp/core/cpu.h"

/* _mm_max_ps(s, m) is s > m ? s : m lane by lane, NaN included: a NaN square
 * leaves the running maximum as it was. */
extern "C" float korva_peak_power_sse2(const float* x, int n, float floor)
{
    __m128 m0 = _mm_set1_ps(floor);
    __m128 m1 = m0;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128 a = _mm_loadu_ps(x + i);
        const __m128 b = _mm_loadu_ps(x + i + 4);
        // The square goes first: _mm_max_ps returns its second operand when the comparison fails,
        // which is what keeps a NaN square out of the running maximum.
        m0 = _mm_max_ps(_mm_mul_ps(a, a), m0);
        m1 = _mm_max_ps(_mm_mul_ps(b, b), m1);
    }
    for (; i + 4 <= n; i += 4) {
        const __m128 a = _mm_loadu_ps(x + i);
        m0 = _mm_max_ps(_mm_mul_ps(a, a), m0);
    }
    m0 = _mm_max_ps(m1, m0);
    // movehl folds lanes 2 and 3 onto lanes 0 and 1, then the shuffle folds lane 1 onto lane 0.
    m0 = _mm_max_ps(_mm_movehl_ps(m0, m0), m0);
    m0 = _mm_max_ss(_mm_shuffle_ps(m0, m0, _MM_SHUFFLE(1, 1, 1, 1)), m0);
    return korva_peak_power_scalar(x + i, n - i, _mm_cvtss_f32(m0));
}

extern "C" float korva_peak_power(const float* x, int n, float floor)
{
#if defined(KORVA_AVX_KERNELS)
    if (korva_cpu_avx)
        return korva_peak_power_avx(x, n, floor);
#endif
    return korva_peak_power_sse2(x, n, floor);
}

extern "C" void korva_gain_ramp(float* ramp, int n, float g, float step)
{
    const float s2 = step * step;
    const float s3 = s2 * step;
    const __m128 s4 = _mm_set1_ps(s2 * s2);
    __m128 lanes = _mm_mul_ps(_mm_set1_ps(g), _mm_setr_ps(1.0f, step, s2, s3));
    // Each pass stores four gains, so the last store may reach ramp[n + 3].
    for (int i = 0; i <= n; i += 4) {
        _mm_storeu_ps(ramp + i, lanes);
        lanes = _mm_mul_ps(lanes, s4);
    }
}

extern "C" void korva_apply_ramp(float* x, const float* ramp, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(x + i, _mm_mul_ps(_mm_loadu_ps(x + i), _mm_loadu_ps(ramp + i)));
    korva_apply_ramp_scalar(x + i, ramp + i, n - i);
}

#endif
