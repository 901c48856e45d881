#ifndef AK_SOUNDENGINE_COMMON_IAKPLUGINMEMALLOC_H
#define AK_SOUNDENGINE_COMMON_IAKPLUGINMEMALLOC_H

// The host's allocator for plug-ins, and placement creation and deletion of
// plug-in objects through it.

#include <cstddef>
#include <new>

#include "AK/SoundEngine/Common/AkTypes.h"

namespace AK {

class IAkPluginMemAlloc {
protected:
    virtual ~IAkPluginMemAlloc() {}

public:
    // The file and line identify the caller for the host's memory tracking.
    virtual void* Malloc(std::size_t in_uSize, const char* in_pszFile, AkUInt32 in_uLine) = 0;
    virtual void Free(void* in_pMemAddress) = 0;
};

struct PluginNewTag {};

// Destroys an object made by AK_PLUGIN_NEW and returns its memory to the host.
template <class T>
inline void PluginDelete(IAkPluginMemAlloc* in_pAllocator, T* in_pObject)
{
    if (in_pObject) {
        in_pObject->~T();
        in_pAllocator->Free(in_pObject);
    }
}

} // namespace AK

// Non-throwing, so a failed Malloc makes the new-expression yield null without
// running the constructor.
inline void* operator new(std::size_t in_uSize, AK::PluginNewTag, AK::IAkPluginMemAlloc* in_pAllocator,
                          const char* in_pszFile, AkUInt32 in_uLine) noexcept
{
    return in_pAllocator ? in_pAllocator->Malloc(in_uSize, in_pszFile, in_uLine) : nullptr;
}

// Only called when a constructor throws, which plug-in classes never do.
inline void operator delete(void* in_pMemAddress, AK::PluginNewTag, AK::IAkPluginMemAlloc* in_pAllocator,
                            const char*, AkUInt32) noexcept
{
    if (in_pAllocator)
        in_pAllocator->Free(in_pMemAddress);
}

// AK_PLUGIN_NEW(allocator, Type(args)): a new object in host memory, or null.
#define AK_PLUGIN_NEW(_allocator, _what)                                                          \
    new (::AK::PluginNewTag(), (_allocator), __FILE__, static_cast<AkUInt32>(__LINE__)) _what
#define AK_PLUGIN_DELETE(_allocator, _object) ::AK::PluginDelete((_allocator), (_object))

#endif
