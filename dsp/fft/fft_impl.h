#ifndef KORVA_DSP_FFT_FFT_IMPL_H
#define KORVA_DSP_FFT_FFT_IMPL_H

/* Private to the FFT module: the object record and what the scalar and
 * four-lane files share. */

#include "dsp/fft/fft.h"

/* One FFT object. Starts with `ops` like korva_fft_object_t, which is the
 * only part callers see. */
typedef struct fft_impl_t {
    const korva_fft_ops_t* ops; /* inside the module record */
    int is_real;                /* configuration in force */
    int size;
    int* bitrev;
    int bitrev_cap; /* entries allocated */
    int bitrev_len; /* entries built */
    float* twiddles;
    int twiddles_cap; /* floats allocated */
    int twiddles_len; /* floats built (scalar: N, four-lane: 2N) */
} fft_impl_t;

enum { KORVA_FFT_MAX_SIZE = 1 << 20 };

static inline fft_impl_t* korva_fft_impl(korva_fft_object_t* fft)
{
    return reinterpret_cast<fft_impl_t*>(fft);
}

/* Entry checks shared by both variants: -2 for a null object or
 * configuration, -3 for a size outside the powers of two 1 .. 2^20. */
int korva_fft_check_config(const korva_fft_object_t* fft, const korva_fft_config_t* config);

/* Entry checks of a transform: -2 for a null argument, -1 when the object
 * has no tables. */
int korva_fft_check_run(const korva_fft_object_t* fft, const float* in, const float* out);

/* `index` with its log2(n) low bits reversed; 0 when n < 2. */
int korva_fft_bit_reverse(int index, unsigned n);

/* W^f of an n-point transform: cos and sin of -(f·2π/n), in single precision. */
void korva_fft_twiddle(int f, int n, float* c, float* s);

/* Makes room for `bitrev_entries` and `twiddle_floats` (0: leave that table
 * alone). All or nothing: on failure (-1) both tables are as they were, so
 * the object stays usable with the configuration in force. Grown tables
 * lose their contents and must be rebuilt by the caller. */
int korva_fft_reserve(fft_impl_t* fft, int bitrev_entries, int twiddle_floats);

/* The scalar transforms on raw tables: `bitrev` holds the point permutation
 * (N points complex, N/2 real) and `twiddles` the N/2 values W^k as (cos, sin)
 * pairs. A real inverse may run in place. */
void korva_fft_scalar_transform(const int* bitrev, const float* twiddles, int is_real, int n,
                                int inverse, const float* in, float* out);

/* Switches the module record to the four-lane transforms where the processor
 * has them; otherwise leaves the scalar ones in place. */
void korva_fft_install_four_lane(korva_fft_t* module);

#endif
