/* Scalar radix-2 decimation-in-time transforms. */

#include "dsp/fft/fft_impl.h"

static void permute_copy(const int* bitrev, int points, const float* in, float* out)
{
    for (int i = 0; i < points; ++i) {
        const int r = bitrev[i];
        out[2 * i] = in[2 * r];
        out[2 * i + 1] = in[2 * r + 1];
    }
}

/* Butterfly stages on `points` bit-reversed complex values in place. The
 * transform of size points·stride owns the twiddle table, so column j of the
 * stage with half-size h uses entry j·stride·points/(2h). */
static void stages(float* d, int points, const float* twiddles, int stride, int inverse)
{
    for (int h = 1; h < points; h *= 2) {
        const int span = points / (2 * h) * stride;
        for (int j = 0; j < h; ++j) {
            const float wr = twiddles[2 * j * span];
            const float wi = inverse ? -twiddles[2 * j * span + 1] : twiddles[2 * j * span + 1];
            for (int t = j; t < points; t += 2 * h) {
                const int b = t + h;
                const float br = d[2 * b], bi = d[2 * b + 1];
                const float pr = br * wr - bi * wi;
                const float pi = br * wi + bi * wr;
                const float tr = d[2 * t], ti = d[2 * t + 1];
                d[2 * t] = tr + pr;
                d[2 * t + 1] = ti + pi;
                d[2 * b] = tr - pr;
                d[2 * b + 1] = ti - pi;
            }
        }
    }
}

/* N real values as N/2 complex points, transformed, then split into the
 * packed half spectrum. */
static void real_forward(const int* bitrev, const float* twiddles, int n, const float* in, float* out)
{
    if (n == 1) { /* one real value: its own spectrum; out holds one float */
        out[0] = in[0];
        return;
    }
    const int m = n / 2;
    permute_copy(bitrev, m, in, out);
    if (n >= 4)
        stages(out, m, twiddles, 2, 0);

    const float z0r = out[0], z0i = out[1];
    out[0] = z0r + z0i;
    out[1] = z0r - z0i;
    for (int k = 1; n >= 4 && k <= n / 4; ++k) {
        float* a = out + 2 * k;
        float* b = out + 2 * (m - k);
        const float ar = a[0], ai = a[1], br = b[0], bi = b[1];
        const float c = twiddles[2 * k], s = twiddles[2 * k + 1];
        const float o = bi + ai;
        const float t = (ar - br) * s;
        const float u = (ar - br) * c;
        /* At k = N/4 both land on the same bin; the second one stays. */
        a[0] = 0.5f * (o * c + ar + br + t);
        a[1] = 0.5f * (ai - bi - u + o * s);
        b[0] = 0.5f * (ar + br - o * c - t);
        b[1] = 0.5f * (bi - ai - u + o * s);
    }
}

/* Packed half spectrum back to N real values, times N. Every bin pair is
 * read before it is written, so in may equal out. */
static void real_inverse(const int* bitrev, const float* twiddles, int n, const float* in, float* out)
{
    if (n == 1) {
        out[0] = in[0];
        return;
    }
    const int m = n / 2;
    const float dc = in[0], nyquist = in[1];
    out[0] = dc + nyquist;
    out[1] = dc - nyquist;
    for (int k = 1; n >= 4 && k <= n / 4; ++k) {
        const float ar = in[2 * k], ai = in[2 * k + 1];
        const float br = in[2 * (m - k)], bi = in[2 * (m - k) + 1];
        const float c = twiddles[2 * k], s = twiddles[2 * k + 1];
        const float f = bi + ai;
        const float d = ar - br;
        out[2 * k] = ar + br - f * c + d * s;
        out[2 * k + 1] = d * c + (ai - bi) + f * s;
        out[2 * (m - k)] = f * c + ar + br - d * s;
        out[2 * (m - k) + 1] = d * c - (ai - bi) + f * s;
    }
    for (int i = 0; i < m; ++i) {
        const int r = bitrev[i];
        if (i < r) {
            const float xr = out[2 * i], xi = out[2 * i + 1];
            out[2 * i] = out[2 * r];
            out[2 * i + 1] = out[2 * r + 1];
            out[2 * r] = xr;
            out[2 * r + 1] = xi;
        }
    }
    if (n >= 4)
        stages(out, m, twiddles, 2, 1);
}

void korva_fft_scalar_transform(const int* bitrev, const float* twiddles, int is_real, int n,
                                int inverse, const float* in, float* out)
{
    if (is_real) {
        if (inverse)
            real_inverse(bitrev, twiddles, n, in, out);
        else
            real_forward(bitrev, twiddles, n, in, out);
        return;
    }
    permute_copy(bitrev, n, in, out);
    stages(out, n, twiddles, 1, inverse);
}
