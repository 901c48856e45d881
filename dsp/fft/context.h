#ifndef KORVA_DSP_FFT_CONTEXT_H
#define KORVA_DSP_FFT_CONTEXT_H

#include <stddef.h>

#include "dsp/core/result.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Module slots of a context. Only the FFT slot is in use. */
enum {
    KORVA_CONTEXT_SLOTS = 5,
    KORVA_MODULE_FFT = 2
};

typedef struct korva_context_t korva_context_t;

/* The head every module record starts with: the context destroys installed
 * modules and creates their objects through these two entries. */
typedef struct korva_module_t korva_module_t;
struct korva_module_t {
    void (*destroy)(korva_module_t* module);
    void* (*create)(korva_module_t* module);
};

/* The context's own table of operations (kept apart from the context). */
typedef struct korva_context_ops_t {
    void (*free)(korva_context_t* context);
    void* (*create)(korva_context_t* context, int index);
} korva_context_ops_t;

/* Root object of the FFT module: memory callbacks and the module slots.
 * The callbacks start out as the standard heap. Module code allocates
 * through `mem_alloc` / `mem_free`, never through the callbacks directly. */
struct korva_context_t {
    korva_context_ops_t* ops;
    void* (*alloc)(void* allocator, size_t bytes);
    void (*free)(void* allocator, void* ptr);
    void* allocator; /* handed unchanged to both callbacks */
    void* (*mem_alloc)(korva_context_t* context, size_t bytes);
    void (*mem_free)(korva_context_t* context, void* ptr);
    korva_module_t* modules[KORVA_CONTEXT_SLOTS];
};

/* A new context with empty slots, taken from the standard heap; null when
 * memory runs out. */
korva_context_t* korva_context_alloc(void);

/* Destroys the installed modules (slot 0 first), then the table, then the
 * context. Objects created through the context must be freed before. A null
 * context does nothing. */
void korva_context_free(korva_context_t* context);

/* Creates an object of the module in slot `index`; null for a null context,
 * an index outside 0..4, an empty slot or a failure of the module. */
void* korva_context_create(korva_context_t* context, int index);

#ifdef __cplusplus
}
#endif

#endif
