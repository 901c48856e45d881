/*
 * Forwards allocation and release to the caller's callbacks, falling back to malloc or free for
 * each direction whose record or callback is null.
 */
#include "dsp/core/alloc.h"

#include <stdlib.h>

extern "C" void* korva_alloc(const korva_alloc_t* allocator, size_t bytes)
{
    if (allocator != NULL && allocator->alloc != NULL)
        return allocator->alloc(allocator->allocator, bytes);
    return malloc(bytes);
}

extern "C" void korva_free(const korva_alloc_t* allocator, void* ptr)
{
    // Callbacks never see a null pointer.
    if (ptr == NULL)
        return;
    void (*release)(void*, void*) = allocator != NULL ? allocator->free : NULL;
    void* context = allocator != NULL ? allocator->allocator : NULL;
    if (release != NULL)
        release(context, ptr);
    else
        free(ptr);
}
