#ifndef KORVA_DSP_COMPRESSOR_PEAK_H
#define KORVA_DSP_COMPRESSOR_PEAK_H

/* Block peak power, shared by the compressor's level detector and the
 * engine's meters. */

/* The largest x[i] * x[i] of the n samples, or `floor` when none is strictly
 * greater (a NaN never replaces it). Four running maxima keep the comparisons
 * out of one dependency chain; the result is the same maximum. */
static inline float korva_peak_power(const float* x, int n, float floor)
{
    float m0 = floor, m1 = floor, m2 = floor, m3 = floor;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        float s0 = x[i] * x[i], s1 = x[i + 1] * x[i + 1];
        float s2 = x[i + 2] * x[i + 2], s3 = x[i + 3] * x[i + 3];
        m0 = s0 > m0 ? s0 : m0;
        m1 = s1 > m1 ? s1 : m1;
        m2 = s2 > m2 ? s2 : m2;
        m3 = s3 > m3 ? s3 : m3;
    }
    for (; i < n; ++i) {
        float s = x[i] * x[i];
        m0 = s > m0 ? s : m0;
    }
    m0 = m1 > m0 ? m1 : m0;
    m0 = m2 > m0 ? m2 : m0;
    return m3 > m0 ? m3 : m0;
}

#endif
