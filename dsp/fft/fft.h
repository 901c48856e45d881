#ifndef KORVA_DSP_FFT_FFT_H
#define KORVA_DSP_FFT_FFT_H

#include "dsp/fft/context.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Power-of-two FFTs of single-precision data. Forward uses e^(-j2πkn/N),
 * inverse e^(+j2πkn/N); neither scales, so inverse(forward(x)) = N·x.
 * Complex data are interleaved (re, im) pairs. The real forward transform
 * writes a packed spectrum of N floats: X[0], X[N/2] (both real), then re and
 * im of X[1] .. X[N/2 - 1]; the real inverse reads the same layout. */

typedef struct korva_fft_config_t {
    int is_real; /* nonzero: `size` real values; zero: `size` complex values */
    int size;    /* N, a power of two from 1 to 2^20 */
} korva_fft_config_t;

typedef struct korva_fft_object_t korva_fft_object_t;

/* The operations an FFT object calls through. It lives inside the module
 * record, so every object runs the variant installed at the time of a call. */
typedef struct korva_fft_ops_t {
    int (*configure)(korva_fft_object_t* fft, const korva_fft_config_t* config);
    int (*forward)(korva_fft_object_t* fft, const float* in, float* out);
    int (*inverse)(korva_fft_object_t* fft, const float* in, float* out);
    void (*free)(korva_fft_object_t* fft);
    korva_context_t* owner;
    int (*bit_reverse)(int index, unsigned n);
} korva_fft_ops_t;

/* Public view of an FFT object: callers reach everything through `ops`. */
struct korva_fft_object_t {
    const korva_fft_ops_t* ops;
};

/* The module record in slot KORVA_MODULE_FFT: `module.destroy`,
 * `module.create`, then the object table. */
typedef struct korva_fft_t {
    korva_module_t module;
    korva_fft_ops_t ops;
} korva_fft_t;

/* Installs the scalar module. -2 for a null context; 0 without change when
 * the slot is taken; -1 when the record cannot be allocated. */
int korva_fft_register(korva_context_t* context);

/* Installs the module if needed, then switches it to the four-lane
 * transforms. Call it before creating objects: tables built by one variant
 * only suit that variant. */
int korva_fft_register_sse(korva_context_t* context);

/* The context the object's module was installed in; null for null. */
korva_context_t* korva_fft_get_context(const korva_fft_object_t* fft);

/* The module record the object calls through; null for null. */
korva_fft_t* korva_fft_get_module(const korva_fft_object_t* fft);

#ifdef __cplusplus
}
#endif

#endif
