#ifndef KORVA_DSP_IIR_IIR_H
#define KORVA_DSP_IIR_IIR_H

#include "dsp/core/alloc.h"
#include "dsp/core/result.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A causal filter held as a cascade of second-order sections.
 *
 * Frequencies are in radians per sample (pi is Nyquist). Design runs in double
 * precision; the state and the audio are single precision. A section is
 * H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) and the cascade is
 * the product of its sections in order. The object keeps no sticky error:
 * every failure is only returned by the call that met it. */
typedef struct korva_iir_t korva_iir_t;

struct korva_iir_t {
    /* Releases the sections and the object; a null object does nothing. */
    void (*free)(korva_iir_t* iir);
    /* Filters num_samples samples in place through every section in turn. */
    int (*process)(korva_iir_t* iir, float* samples, int num_samples);
    /* Zeroes the state of every section in use. */
    int (*reset)(korva_iir_t* iir);
    /* Removes all sections; memory and the state stored in the slots stay. */
    int (*clear)(korva_iir_t* iir);
    /* The cascade as one polynomial pair in z^-1. On entry *order is the
     * largest order b and a can take (each holds *order + 1 doubles); on
     * return the order produced, a[0] = 1. */
    int (*get_coefficients)(korva_iir_t* iir, double* b, double* a, int* order);
    /* Each section's (b0, b1, b2) and (1, a1, a2), in cascade order. On entry
     * *array_sizes is the capacity of each array in doubles; on success the
     * number of doubles written (3 per section). */
    int (*get_biquad_coefficients)(korva_iir_t* iir, double* b, double* a, int* array_sizes);
    /* Complex response at w in [-10, 10], evaluated with z^-1 = e^{jw}. */
    int (*get_frequency_response)(korva_iir_t* iir, double w, double* response_r,
                                  double* response_i);
    /* Design functions: append sections for the given order and cut-off. */
    int (*add_butterworth_lp)(korva_iir_t* iir, int order, double w_cutoff);
    int (*add_butterworth_hp)(korva_iir_t* iir, int order, double w_cutoff);
    int (*add_linkwitzriley_lp)(korva_iir_t* iir, int order, double w_cutoff);
    int (*add_linkwitzriley_hp)(korva_iir_t* iir, int order, double w_cutoff);
    int (*add_linkwitzriley_ap)(korva_iir_t* iir, int order, double w_cutoff);
};

/* Creates an empty cascade; a null allocator record means the standard heap.
 * Returns null when the allocation fails. */
korva_iir_t* korva_iir_alloc(korva_alloc_t* allocator);

/* 1 when a section with the denominator 1 + a1 z^-1 + a2 z^-2 does not grow
 * as process really runs it, with its coefficients rounded to float: every
 * pole of the six-sample block step lies inside the unit circle with a
 * margin, and no pole of the sample-by-sample recurrence that ends a block
 * lies outside it. A double pole within about 3e-4 of z = 1 is finer than
 * float resolves, and the rounding can put it on or past the circle, so
 * that the filter grows without bound. With `decay` above 0 the block step
 * must also shrink its state by at least that fraction per sample. */
int korva_iir_section_decays(double a1, double a2, double decay);

#ifdef __cplusplus
}
#endif

#endif
