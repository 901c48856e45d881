#ifndef KORVA_DSP_CORE_ALLOC_H
#define KORVA_DSP_CORE_ALLOC_H

#include <stddef.h>

#include "dsp/core/result.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Pluggable allocator. Set both callbacks or neither: a null record or a null
 * callback falls back to the standard heap for that direction. Every object
 * copies the record at creation, so the caller's record need not outlive it. */
typedef struct korva_alloc_t {
    void* (*alloc)(void* allocator, size_t bytes);
    void (*free)(void* allocator, void* ptr);
    void* allocator; /* handed unchanged to both callbacks */
} korva_alloc_t;

/* Allocates `bytes` (zero is passed on as is). Null means failure. */
void* korva_alloc(const korva_alloc_t* allocator, size_t bytes);

/* Releases `ptr`; a null `ptr` does nothing. The record is read before the
 * callback runs, so an object may release the memory holding its own copy. */
void korva_free(const korva_alloc_t* allocator, void* ptr);

#ifdef __cplusplus
}
#endif

#endif
