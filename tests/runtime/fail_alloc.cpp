// Preloaded into a program under test: every allocation through operator
// new of at least KORVA_FAIL_ALLOC_FROM bytes fails, once the first
// KORVA_FAIL_ALLOC_SKIP of them have gone through, so that a test can make
// each allocation of the program fail in turn, as where memory runs out
// (with KORVA_FAIL_ALLOC_ONCE, only that one fails, as where memory ran
// short for a moment).
// Built as korva_fail_malloc (KORVA_FAIL_MALLOC defined), it also takes
// the place of malloc, and with KORVA_FAIL_ALLOC_MALLOC set the C library's
// callers of malloc (JsonCpp's values among them) count and fail too; the
// sanitizers' runtime wants malloc for itself. With
// KORVA_FAIL_ALLOC_AFTER_DLOPEN set, only allocations from the program's
// first dlopen on count: those from the loading of a plug-in library on;
// with KORVA_FAIL_ALLOC_AFTER_CREATE, those from its first open with
// O_CREAT on: from the making of the render's output on. The first failure
// creates the file named by KORVA_FAIL_ALLOC_MARK. Every other allocation
// goes to malloc, and every release to free.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <new>

#define KORVA_EXPORT __attribute__((visibility("default")))

namespace {

bool g_counting =
    std::getenv("KORVA_FAIL_ALLOC_AFTER_DLOPEN") == nullptr && std::getenv("KORVA_FAIL_ALLOC_AFTER_CREATE") == nullptr;
const bool g_failMalloc = std::getenv("KORVA_FAIL_ALLOC_MALLOC") != nullptr;
const bool g_once = std::getenv("KORVA_FAIL_ALLOC_ONCE") != nullptr;

unsigned long long FromEnvironment(const char* in_name)
{
    const char* value = std::getenv(in_name);
    return value ? std::strtoull(value, nullptr, 10) : 0;
}

// The C library's malloc. dlsym may itself allocate: what it asks for
// meanwhile comes from a small store of its own, never released.
alignas(16) char g_early[4096];
std::size_t g_earlyUsed = 0;
void* (*g_realMalloc)(std::size_t) = nullptr;

void* RealMalloc(std::size_t in_size)
{
    static bool resolving = false;
    if (!g_realMalloc) {
        if (resolving) {
            const std::size_t at = g_earlyUsed;
            g_earlyUsed += (in_size + 15) / 16 * 16;
            return g_earlyUsed <= sizeof(g_early) ? g_early + at : nullptr;
        }
        resolving = true;
        g_realMalloc = reinterpret_cast<void* (*)(std::size_t)>(dlsym(RTLD_NEXT, "malloc"));
        resolving = false;
    }
    return g_realMalloc(in_size);
}

bool Fails(std::size_t in_size)
{
    static const unsigned long long from = FromEnvironment("KORVA_FAIL_ALLOC_FROM");
    static unsigned long long skip = FromEnvironment("KORVA_FAIL_ALLOC_SKIP");
    if (!g_counting || from == 0 || in_size < from)
        return false;
    static bool failed = false;
    if (skip > 0 || (failed && g_once)) {
        if (skip > 0)
            --skip;
        return false;
    }
    failed = true;
    if (const char* mark = std::getenv("KORVA_FAIL_ALLOC_MARK"))
        close(open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    return true;
}

void* Allocate(std::size_t in_size)
{
    return Fails(in_size) ? nullptr : RealMalloc(in_size ? in_size : 1);
}

} // namespace

#ifdef KORVA_FAIL_MALLOC
extern "C" KORVA_EXPORT void* malloc(std::size_t in_size)
{
    return g_failMalloc && Fails(in_size) ? nullptr : RealMalloc(in_size);
}

extern "C" KORVA_EXPORT void free(void* in_p)
{
    static void (*real)(void*) = nullptr;
    static bool resolving = false;
    if (!in_p || (static_cast<char*>(in_p) >= g_early && static_cast<char*>(in_p) < g_early + sizeof(g_early)))
        return;
    if (!real) {
        // What dlsym releases meanwhile stays: it is little, and once.
        if (resolving)
            return;
        resolving = true;
        real = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_NEXT, "free"));
        resolving = false;
    }
    real(in_p);
}
#endif

extern "C" KORVA_EXPORT void* dlopen(const char* in_file, int in_mode)
{
    static void* (*real)(const char*, int) = reinterpret_cast<void* (*)(const char*, int)>(dlsym(RTLD_NEXT, "dlopen"));
    if (std::getenv("KORVA_FAIL_ALLOC_AFTER_DLOPEN"))
        g_counting = true;
    return real(in_file, in_mode);
}

extern "C" KORVA_EXPORT int open(const char* in_path, int in_flags, ...)
{
    static int (*real)(const char*, int, ...) = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open"));
    mode_t mode = 0;
    if (in_flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, in_flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if ((in_flags & O_CREAT) && std::getenv("KORVA_FAIL_ALLOC_AFTER_CREATE"))
        g_counting = true;
    return real(in_path, in_flags, mode);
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
    free(in_p);
}

KORVA_EXPORT void operator delete[](void* in_p) noexcept
{
    free(in_p);
}

KORVA_EXPORT void operator delete(void* in_p, std::size_t) noexcept
{
    free(in_p);
}

KORVA_EXPORT void operator delete[](void* in_p, std::size_t) noexcept
{
    free(in_p);
}

KORVA_EXPORT void operator delete(void* in_p, const std::nothrow_t&) noexcept
{
    free(in_p);
}

KORVA_EXPORT void operator delete[](void* in_p, const std::nothrow_t&) noexcept
{
    free(in_p);
}
