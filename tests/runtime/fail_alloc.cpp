// Preloaded into a program under test: every allocation through operator
// new of at least KORVA_FAIL_ALLOC_FROM bytes fails, once the first
// KORVA_FAIL_ALLOC_SKIP of them have gone through, so that a test can make
// each large allocation of the program fail in turn, as where memory runs
// out. The first failure creates the file named by KORVA_FAIL_ALLOC_MARK.
// Every other allocation goes to malloc, and every release to free.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#define KORVA_EXPORT __attribute__((visibility("default")))

namespace {

unsigned long long FromEnvironment(const char* in_name)
{
    const char* value = std::getenv(in_name);
    return value ? std::strtoull(value, nullptr, 10) : 0;
}

void* Allocate(std::size_t in_size)
{
    static const unsigned long long from = FromEnvironment("KORVA_FAIL_ALLOC_FROM");
    static unsigned long long skip = FromEnvironment("KORVA_FAIL_ALLOC_SKIP");
    if (from != 0 && in_size >= from) {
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
