#ifndef KORVA_DSP_CORE_RESULT_H
#define KORVA_DSP_CORE_RESULT_H

/* Result codes shared by every signal-processing module. The values are part
 * of the contract with callers and must not change. */
enum {
    KORVA_OK = 0,
    KORVA_ERR_ALLOC = -1,       /* an allocation failed (FFT: not configured yet) */
    KORVA_ERR_NULL = -2,        /* a required pointer is null, or a channel has no buffer */
    KORVA_ERR_INVALID = -3,     /* a value, index or size is out of range */
    KORVA_ERR_TOO_SMALL = -4,   /* a caller's output array is too small */
    KORVA_ERR_UNAVAILABLE = -5  /* the operation is not offered by this variant */
};

#endif
