/* Four-lane (SSE) variant of the transforms. Data are processed in groups of
 * four complex values laid out as four real parts then four imaginary parts;
 * the twiddle table holds blocks of four cosines then four sines, read in
 * order:
 *   - one section per butterfly stage with half-size h = 4, 8, ... (complex:
 *     up to N/2; real: up to N/4), W^(j·N/(2h)) for j = 0 .. h-1;
 *   - real mode only, then the split section: block j holds W^k for
 *     k = 4j+4 .. 4j+1 (lane 0 .. lane 3), for every j with 4j+1 < N/2.
 * Sizes below the four-lane minimums (real N < 16, complex N < 4) run the
 * scalar algorithm on small tables taken from the four-lane ones. */

#include "dsp/fft/fft_impl.h"

#if defined(__SSE__) || defined(_M_X64)

#include <xmmintrin.h>

enum { MIN_REAL = 16, MIN_COMPLEX = 4 };

static int four_lane_configure(korva_fft_object_t* object, const korva_fft_config_t* config)
{
    const int checked = korva_fft_check_config(object, config);
    if (checked != KORVA_OK)
        return checked;
    const int n = config->size;
    fft_impl_t* fft = korva_fft_impl(object);
    const int is_real = config->is_real != 0;
    /* The permutation is stored for the even points below half the point
     * count (points N/2 in real mode, N in complex mode). */
    const int entries = is_real ? n / 4 : n / 2;
    const int new_bitrev = entries != fft->bitrev_len;
    /* Stored configuration = the one the twiddles were built for: they are
     * built last, and a configuration is stored only once they are. */
    const int new_twiddles = 2 * n != fft->twiddles_len || n != fft->size || is_real != (fft->is_real != 0);
    const int err = korva_fft_reserve(fft, new_bitrev ? entries : 0, new_twiddles ? 2 * n : 0);
    if (err != KORVA_OK)
        return err;

    if (new_bitrev) {
        const unsigned points = is_real ? (unsigned)n / 2 : (unsigned)n;
        for (int i = 0; i < entries; ++i)
            fft->bitrev[i] = korva_fft_bit_reverse(i, points);
        fft->bitrev_len = entries;
    }
    if (new_twiddles) {
        float* block = fft->twiddles;
        const int last_stage = is_real ? n / 4 : n / 2;
        for (int h = 4; h <= last_stage; h *= 2) {
            const int e = n / (2 * h);
            for (int j = 0; j < h; j += 4, block += 8)
                for (int lane = 0; lane < 4; ++lane)
                    korva_fft_twiddle((j + lane) * e, n, &block[lane], &block[4 + lane]);
        }
        for (int j = 0; is_real && 4 * j + 1 < n / 2; ++j, block += 8)
            for (int lane = 0; lane < 4; ++lane)
                korva_fft_twiddle(4 * j + 4 - lane, n, &block[lane], &block[4 + lane]);
        fft->twiddles_len = 2 * n;
    }
    fft->is_real = config->is_real;
    fft->size = n;
    return KORVA_OK;
}

/* Sizes below the four-lane minimums: scalar algorithm. At most four points
 * and the twiddles W^1..W^3, which the split section's first block holds. */
static void small_transform(const fft_impl_t* fft, int inverse, const float* in, float* out)
{
    const int n = fft->size;
    const int is_real = fft->is_real != 0;
    const int points = is_real ? n / 2 : n;
    int bitrev[4];
    float twiddles[8];
    for (int i = 0; i < points; ++i)
        bitrev[i] = korva_fft_bit_reverse(i, (unsigned)points);
    twiddles[0] = 1.0f; /* W^0, as cos and sin of -0 */
    twiddles[1] = -0.0f;
    for (int k = 1; k < n / 2; ++k) {
        twiddles[2 * k] = fft->twiddles[4 - k];
        twiddles[2 * k + 1] = fft->twiddles[8 - k];
    }
    korva_fft_scalar_transform(bitrev, twiddles, is_real, n, inverse, in, out);
}

/* Lane signs as an xor mask: 1 flips the sign of that lane. */
static inline __m128 sign_mask(int l0, int l1, int l2, int l3)
{
    return _mm_set_ps(l3 ? -0.0f : 0.0f, l2 ? -0.0f : 0.0f, l1 ? -0.0f : 0.0f, l0 ? -0.0f : 0.0f);
}

/* Step 2 for one group: the first two stages on the four points p0 p1
 * (v0) and p2 p3 (v1), stored as four real parts then four imaginary parts.
 * y0 = s0 + s1, y2 = s0 - s1, y1 = d0 - j·d1, y3 = d0 + j·d1 (forward; the
 * inverse swaps the last two signs), with s/d the pair sums and differences. */
template <bool Inverse>
static inline void first_stages(__m128 v0, __m128 v1, float* group)
{
    const __m128 re_signs = Inverse ? sign_mask(0, 1, 1, 0) : sign_mask(0, 0, 1, 1);
    const __m128 im_signs = Inverse ? sign_mask(0, 0, 1, 1) : sign_mask(0, 1, 1, 0);
    const __m128 a = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(1, 0, 1, 0)); /* p0 p2 */
    const __m128 b = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 2, 3, 2)); /* p1 p3 */
    const __m128 s = _mm_add_ps(a, b);                                 /* s0 s1 */
    const __m128 d = _mm_sub_ps(a, b);                                 /* d0 d1 */
    const __m128 lo = _mm_unpacklo_ps(s, d);                           /* s0r d0r s0i d0i */
    const __m128 hi = _mm_unpackhi_ps(s, d);                           /* s1r d1r s1i d1i */
    const __m128 re1 = _mm_movelh_ps(lo, lo);                           /* s0r d0r s0r d0r */
    const __m128 re2 = _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(3, 0, 3, 0)); /* s1r d1i s1r d1i */
    const __m128 im1 = _mm_movehl_ps(lo, lo);                           /* s0i d0i s0i d0i */
    const __m128 im2 = _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(1, 2, 1, 2)); /* s1i d1r s1i d1r */
    _mm_storeu_ps(group, _mm_add_ps(re1, _mm_xor_ps(re2, re_signs)));
    _mm_storeu_ps(group + 4, _mm_add_ps(im1, _mm_xor_ps(im2, im_signs)));
}

/* Steps 1 and 2: bit-reversed copy of `points` complex values from `in`,
 * each group of four going straight through its first two stages into
 * `out`. For even i < points/2 with r = bitrev[i], point i takes r, i+1
 * takes r+half, half+i takes r+1 and half+i+1 takes r+half+1: two loaded
 * pairs fill two pairs of the output. */
template <bool Inverse>
static void permute_and_first_stages(const int* bitrev, int points, const float* in, float* out)
{
    const int half = points / 2;
    if (points == 4) {
        const __m128 a = _mm_loadu_ps(in);
        const __m128 b = _mm_loadu_ps(in + 4);
        first_stages<Inverse>(_mm_movelh_ps(a, b), _mm_movehl_ps(b, a), out);
        return;
    }
    /* Groups i .. i+3 and half+i .. half+i+3 come from bitrev[i] and bitrev[i+2]. */
    for (int i = 0; i < half; i += 4) {
        const int r0 = bitrev[i], r2 = bitrev[i + 2];
        const __m128 a0 = _mm_loadu_ps(in + 2 * r0);
        const __m128 b0 = _mm_loadu_ps(in + 2 * (r0 + half));
        const __m128 a2 = _mm_loadu_ps(in + 2 * r2);
        const __m128 b2 = _mm_loadu_ps(in + 2 * (r2 + half));
        first_stages<Inverse>(_mm_movelh_ps(a0, b0), _mm_movelh_ps(a2, b2), out + 2 * i);
        first_stages<Inverse>(_mm_movehl_ps(b0, a0), _mm_movehl_ps(b2, a2), out + 2 * (half + i));
    }
}

/* Step 3: the stages h = 4, 8, ... below `points`, four butterflies at a
 * time. Returns the twiddle position after the stage sections. */
template <bool Inverse>
static const float* later_stages(float* data, int points, const float* twiddles)
{
    for (int h = 4; h < points; h *= 2) {
        for (int base = 0; base < points; base += 2 * h) {
            float* top = data + 2 * base;
            float* bottom = top + 2 * h;
            const float* w = twiddles;
            for (int j = 0; j < h; j += 4, top += 8, bottom += 8, w += 8) {
                const __m128 wr = _mm_loadu_ps(w);
                const __m128 wi = _mm_loadu_ps(w + 4);
                const __m128 br = _mm_loadu_ps(bottom);
                const __m128 bi = _mm_loadu_ps(bottom + 4);
                __m128 pr, pi;
                if (Inverse) {
                    pr = _mm_add_ps(_mm_mul_ps(br, wr), _mm_mul_ps(bi, wi));
                    pi = _mm_sub_ps(_mm_mul_ps(bi, wr), _mm_mul_ps(br, wi));
                } else {
                    pr = _mm_sub_ps(_mm_mul_ps(br, wr), _mm_mul_ps(bi, wi));
                    pi = _mm_add_ps(_mm_mul_ps(br, wi), _mm_mul_ps(bi, wr));
                }
                const __m128 tr = _mm_loadu_ps(top);
                const __m128 ti = _mm_loadu_ps(top + 4);
                _mm_storeu_ps(top, _mm_add_ps(tr, pr));
                _mm_storeu_ps(top + 4, _mm_add_ps(ti, pi));
                _mm_storeu_ps(bottom, _mm_sub_ps(tr, pr));
                _mm_storeu_ps(bottom + 4, _mm_sub_ps(ti, pi));
            }
        }
        twiddles += 2 * h;
    }
    return twiddles;
}

/* Step 4 of the real forward: split the M = N/2 point spectrum Z into the
 * half spectrum X, bins i, i-1, i-2, i-3 against M-i .. M-i+3, then DC and
 * Nyquist into bin 0. Bins i-3 .. i span two groups; the group ahead is
 * carried in registers (its untouched values, and the new value of its first
 * bin), so no iteration waits for the previous one's store. */
static void real_split(float* z, int n, const float* w)
{
    const int m = n / 2;
    const __m128 half = _mm_set1_ps(0.5f);
    __m128 g0r = _mm_loadu_ps(z), g0i = _mm_loadu_ps(z + 4); /* bins i-4 .. i-1 as they were */
    __m128 keep_r = g0r, keep_i = g0i;                       /* lane 0: new value of bin i-4 */
    for (int i = 4; i <= n / 4; i += 4, w += 8) {
        float* g0 = z + 2 * (i - 4);
        float* gb = z + 2 * (m - i); /* bins M-i .. M-i+3 */
        const __m128 g1r = _mm_loadu_ps(z + 2 * i), g1i = _mm_loadu_ps(z + 2 * i + 4); /* bins i .. i+3 */
        /* A = bins i, i-1, i-2, i-3 */
        __m128 t = _mm_move_ss(g0r, g1r);
        const __m128 ar = _mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 2, 3, 0));
        t = _mm_move_ss(g0i, g1i);
        const __m128 ai = _mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 2, 3, 0));
        const __m128 br = _mm_loadu_ps(gb), bi = _mm_loadu_ps(gb + 4);
        const __m128 c = _mm_loadu_ps(w), s = _mm_loadu_ps(w + 4);

        const __m128 o = _mm_add_ps(bi, ai);
        const __m128 diff = _mm_sub_ps(ar, br);
        const __m128 tt = _mm_mul_ps(diff, s);
        const __m128 u = _mm_mul_ps(diff, c);
        const __m128 oc = _mm_mul_ps(o, c);
        const __m128 os = _mm_mul_ps(o, s);
        const __m128 xar = _mm_mul_ps(half, _mm_add_ps(_mm_add_ps(_mm_add_ps(oc, ar), br), tt));
        const __m128 xai = _mm_mul_ps(half, _mm_add_ps(_mm_sub_ps(_mm_sub_ps(ai, bi), u), os));
        const __m128 xbr = _mm_mul_ps(half, _mm_sub_ps(_mm_sub_ps(_mm_add_ps(ar, br), oc), tt));
        const __m128 xbi = _mm_mul_ps(half, _mm_add_ps(_mm_sub_ps(_mm_sub_ps(bi, ai), u), os));

        /* Bins i, i-3, i-2, i-1: the last three complete the group behind,
         * the first waits for the next round (or, at i = N/4, is overwritten
         * by the second value of the same bin in gb). */
        const __m128 rr = _mm_shuffle_ps(xar, xar, _MM_SHUFFLE(1, 2, 3, 0));
        const __m128 ri = _mm_shuffle_ps(xai, xai, _MM_SHUFFLE(1, 2, 3, 0));
        _mm_storeu_ps(g0, _mm_move_ss(rr, keep_r));
        _mm_storeu_ps(g0 + 4, _mm_move_ss(ri, keep_i));
        keep_r = rr;
        keep_i = ri;
        g0r = g1r;
        g0i = g1i;
        _mm_storeu_ps(gb, xbr);
        _mm_storeu_ps(gb + 4, xbi);
    }
    const float z0r = z[0], z0i = z[4];
    z[0] = z0r + z0i; /* X[0] */
    z[4] = z0r - z0i; /* X[N/2], packed beside X[0] */
}

/* Step 5: every group back to interleaved (re, im) pairs. */
static void interleave(float* data, int points)
{
    for (float* g = data; g < data + 2 * points; g += 8) {
        const __m128 re = _mm_loadu_ps(g);
        const __m128 im = _mm_loadu_ps(g + 4);
        _mm_storeu_ps(g, _mm_unpacklo_ps(re, im));
        _mm_storeu_ps(g + 4, _mm_unpackhi_ps(re, im));
    }
}

template <bool Inverse>
static void complex_transform(const fft_impl_t* fft, const float* in, float* out)
{
    permute_and_first_stages<Inverse>(fft->bitrev, fft->size, in, out);
    later_stages<Inverse>(out, fft->size, fft->twiddles);
    interleave(out, fft->size);
}

static void real_forward(const fft_impl_t* fft, const float* in, float* out)
{
    const int points = fft->size / 2;
    permute_and_first_stages<false>(fft->bitrev, points, in, out);
    const float* split = later_stages<false>(out, points, fft->twiddles);
    real_split(out, fft->size, split);
    interleave(out, points);
}

static int four_lane_forward(korva_fft_object_t* object, const float* in, float* out)
{
    const int checked = korva_fft_check_run(object, in, out);
    if (checked != KORVA_OK)
        return checked;
    const fft_impl_t* fft = korva_fft_impl(object);
    if (fft->is_real) {
        if (fft->size < MIN_REAL)
            small_transform(fft, 0, in, out);
        else
            real_forward(fft, in, out);
    } else {
        if (fft->size < MIN_COMPLEX)
            small_transform(fft, 0, in, out);
        else
            complex_transform<false>(fft, in, out);
    }
    return KORVA_OK;
}

static int four_lane_inverse(korva_fft_object_t* object, const float* in, float* out)
{
    const int checked = korva_fft_check_run(object, in, out);
    if (checked != KORVA_OK)
        return checked;
    const fft_impl_t* fft = korva_fft_impl(object);
    if (fft->is_real)
        return KORVA_ERR_UNAVAILABLE;
    if (fft->size < MIN_COMPLEX)
        small_transform(fft, 1, in, out);
    else
        complex_transform<true>(fft, in, out);
    return KORVA_OK;
}

void korva_fft_install_four_lane(korva_fft_t* module)
{
    module->ops.configure = four_lane_configure;
    module->ops.forward = four_lane_forward;
    module->ops.inverse = four_lane_inverse;
}

#else

/* No four-lane transforms on this processor (arm64 among others): the
 * four-lane registration leaves the module on the scalar variant. */
void korva_fft_install_four_lane(korva_fft_t* module)
{
    (void)module;
}

#endif
