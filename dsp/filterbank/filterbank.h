#ifndef KORVA_DSP_FILTERBANK_FILTERBANK_H
#define KORVA_DSP_FILTERBANK_FILTERBANK_H

#include "dsp/core/alloc.h"
#include "dsp/core/result.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Splits one channel into bands with a balanced tree of second-order
 * Linkwitz-Riley crossovers, with all-pass phase compensation so that the sum
 * of the bands is an all-pass. Frequencies are in radians per sample. The
 * first failure of an allocation, a crossover design or processing sticks to
 * the object and is returned by every later call but free. */

#define KORVA_FILTERBANK_MAX_BANDS 9

typedef struct korva_filterbank_params_t {
    int num_bands;   /* 1 to 9 */
    int max_samples; /* largest block process accepts, at least 1 */
    /* Crossover k lies between band k and band k + 1; only the first
     * num_bands - 1 are used, each within [3.142e-5, 3.141], in any order. */
    float crossover_frequencies[KORVA_FILTERBANK_MAX_BANDS - 1];
} korva_filterbank_params_t;

/* 1 when w lies in the crossover range set_params accepts (it answers -3
 * otherwise). Compared in float, the type the caller uses; written as a
 * positive range test so that NaN fails too. */
static inline int korva_filterbank_crossover_valid(float w)
{
    return w >= 3.142e-5f && w <= 3.141f;
}

typedef struct korva_filterbank_t korva_filterbank_t;

struct korva_filterbank_t {
    /* Releases everything the object owns; a null object does nothing. */
    void (*free)(korva_filterbank_t* fb);
    /* Reconfigures; grows memory only when the new layout needs more. */
    int (*set_params)(korva_filterbank_t* fb, const korva_filterbank_params_t* params);
    /* Splits num_samples samples of input. *outputs_ptr receives the band
     * buffer array (band 0 lowest); the buffers stay the object's. */
    int (*process)(korva_filterbank_t* fb, const float* input, int num_samples,
                   float*** outputs_ptr);
    /* Zeroes the state of every crossover in use. */
    int (*reset)(korva_filterbank_t* fb);
    /* The filters band `band` passes through, as one polynomial pair. On entry
     * *order is the capacity (arrays of *order + 1 doubles). */
    int (*get_band_coefficients)(korva_filterbank_t* fb, int band, double* b, double* a,
                                 int* order);
    /* The biquads band `band` passes through, in processing order. On entry
     * *array_sizes is the capacity of each array in doubles; on return the
     * number of doubles written. */
    int (*get_band_biquad_coefficients)(korva_filterbank_t* fb, int band, double* b,
                                        double* a, int* array_sizes);
};

/* Creates a one-band bank with 32-sample buffers; a null allocator record
 * means the standard heap. Returns null when an allocation fails. */
korva_filterbank_t* korva_filterbank_alloc(korva_alloc_t* allocator);

#ifdef __cplusplus
}
#endif

#endif
