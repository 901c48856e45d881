// Preloaded into a program under test: every allocation through operator
// new of at least KORVA_FAIL_ALLOC_FROM bytes fails, once the first
// KORVA_FAIL_ALLOC_SKIP of them have gone through, so that a test can make
// each allocation of the program fail in turn, as where memory runs out.
// With KORVA_FAIL_ALLOC_AFTER_DLOPEN set, only allocations from the
// program's first dlopen on count: those from the loading of a plug-in
// library on. The first failure creates the file named by
// KORVA_FAIL_ALLOC_MARK. Every other allocation goes to malloc, and every
// release to free.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#define KORVA_EXPORT __attribute__((visibility("default")))

namespace {

bool g_counting = std::getenv("KORVA_FAIL_ALLOC_AFTER_DLOPEN") == nullptr;

unsigned long long FromEnvironment(const char* in_name)
{
    const char* value = std::getenv(in_name);
    return value ? std::strtoull(value, nullptr, 10) : 0;
}

void* Allocate(std::size_t in_size)
{
    static const unsigned long long from = FromEnvironment("KORVA_FAIL_ALLOC_FROM");
    static unsigned long long skip = FromEnvironment("KORVA_FAIL_ALLOC_SKIP");
    if (g_counting && from != 0 && in_size >= from) {
        if (skip == 0) {
            if (const char* mark = std::getenv("KORVA_FAIL_ALLOC_MARK"))
                close(open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            return nullptr;
        }
        --skip;
    }
    return std::malloc(in_size ? in_size : 1);
}

} // namespace

extern "C" KORVA_EXPORT void* dlopen(const char* in_file, int in_mode)
{
    static void* (*real)(const char*, int) = reinterpret_cast<void* (*)(const char*, int)>(dlsym(RTLD_NEXT, "dlopen"));
    g_counting = true;
    return real(in_file, in_mode);
}

KORVA_EXPORT void* operator new(std::size_t in_size)
{
    if (void* p = Allocate(in_size))
        return p;
    throw std::bad_alloc();
}

KORVA_EXPORT void* operator new[](std::size_t in_size)
{
    if (void* p = Allocate(in_size))
        return p;
    throw std::bad_alloc();
}

KORVA_EXPORT void* operator new(std::size_t in_size, const std::nothrow_t&) noexcept
{
    return Allocate(in_size);
}

KORVA_EXPORT void* operator new[](std::size_t in_size, const std::nothrow_t&) noexcept
{
    return Allocate(in_size);
}

KORVA_EXPORT void operator delete(void* in_p) noexcept
{
    std::free(in_p);
}

KORVA_EXPORT void operator delete[](void* in_p) noexcept
{
    std::free(in_p);
}

KORVA_EXPORT void operator delete(void* in_p, std::size_t) noexcept
{
    std::free(in_p);
}

KORVA_EXPORT void operator delete[](void* in_p, std::size_t) noexcept
{
    std::free(in_p);
}

KORVA_EXPORT void operator delete(void* in_p, const std::nothrow_t&) noexcept
{
    std::free(in_p);
}

KORVA_EXPORT void operator delete[](void* in_p, const std::nothrow_t&) noexcept
{
    std::free(in_p);
}
