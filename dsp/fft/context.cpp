/*
 * Sets up the FFT module's root context from the standard heap, with malloc and free wrappers as
 * its memory callbacks, then gives it a separately allocated operations table. mem_alloc and
 * mem_free forward to whichever callbacks the context holds, and freeing goes through them too:
 * installed modules are destroyed in slot order, the table is released, and the context goes to
 * its own free callback.
 */
#include "dsp/fft/context.h"

#include <stdlib.h>

/* The context itself always comes from the standard heap; the callbacks only
 * serve module code through mem_alloc / mem_free. */
static void* default_alloc(void* allocator, size_t bytes)
{
    (void)allocator;
    return malloc(bytes);
}

static void default_free(void* allocator, void* ptr)
{
    (void)allocator;
    free(ptr);
}

static void* default_calloc(void* allocator, size_t bytes)
{
    (void)allocator;
    return calloc(1, bytes);
}

static void* context_mem_alloc(korva_context_t* context, size_t bytes)
{
    if (!context)
        return NULL;
    return context->alloc(context->allocator, bytes);
}

static void context_mem_free(korva_context_t* context, void* ptr)
{
    if (!context || !ptr)
        return;
    context->free(context->allocator, ptr);
}

korva_context_t* korva_context_alloc(void)
{
    // Zeroed, so every slot starts empty and ops null; if the table allocation fails,
    // korva_context_free skips the empty slots and mem_free ignores the null table.
    korva_context_t* context = (korva_context_t*)default_calloc(NULL, sizeof(korva_context_t));
    if (!context)
        return NULL;
    context->alloc = default_alloc;
    context->free = default_free;
    context->mem_alloc = context_mem_alloc;
    context->mem_free = context_mem_free;

    context->ops = (korva_context_ops_t*)default_alloc(NULL, sizeof(korva_context_ops_t));
    if (!context->ops) {
        korva_context_free(context);
        return NULL;
    }
    context->ops->free = korva_context_free;
    context->ops->create = korva_context_create;
    return context;
}

void korva_context_free(korva_context_t* context)
{
    if (!context)
        return;
    for (int i = 0; i < KORVA_CONTEXT_SLOTS; ++i) {
        korva_module_t* module = context->modules[i];
        if (module) {
            module->destroy(module);
            context->modules[i] = NULL;
        }
    }
    context->mem_free(context, context->ops);
    context->ops = NULL;
    /* Read before the call: the callback releases the record holding them. */
    void (*release)(void*, void*) = context->free;
    void* allocator = context->allocator;
    release(allocator, context);
}

void* korva_context_create(korva_context_t* context, int index)
{
    // The unsigned cast turns a negative index into a huge value, so one comparison rejects both
    // -1 and 5.
    if (!context || (unsigned)index >= (unsigned)KORVA_CONTEXT_SLOTS)
        return NULL;
    korva_module_t* module = context->modules[index];
    if (!module)
        return NULL;
    return module->create(module);
}
