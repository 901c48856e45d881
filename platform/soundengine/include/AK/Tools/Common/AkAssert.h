#ifndef AK_TOOLS_COMMON_AKASSERT_H
#define AK_TOOLS_COMMON_AKASSERT_H

// Assertion facility of plug-in code. Enabled in debug builds (no NDEBUG) or
// with AK_ENABLE_ASSERTS. A failed check goes to the hook when one is set,
// otherwise to the default handler, which reports on stderr; either way the
// code carries on after the check, as the engine expects of plug-ins.

#if !defined(AK_ENABLE_ASSERTS) && !defined(NDEBUG)
#define AK_ENABLE_ASSERTS
#endif

#include <cstdio>

namespace AK {

typedef void (*AkAssertHook)(const char* in_pszExpression, const char* in_pszFileName, int in_lineNumber);

// The hook of this module (each plug-in library has its own).
inline AkAssertHook& AssertHook()
{
    static AkAssertHook hook = nullptr;
    return hook;
}

inline void DefaultAssertHandler(const char* in_pszExpression, const char* in_pszFileName, int in_lineNumber)
{
    std::fprintf(stderr, "AKASSERT failed: %s (%s:%d)\n", in_pszExpression, in_pszFileName, in_lineNumber);
}

inline void ReportAssert(const char* in_pszExpression, const char* in_pszFileName, int in_lineNumber)
{
    AkAssertHook hook = AssertHook();
    if (hook)
        hook(in_pszExpression, in_pszFileName, in_lineNumber);
    else
        DefaultAssertHandler(in_pszExpression, in_pszFileName, in_lineNumber);
}

} // namespace AK

#ifdef AK_ENABLE_ASSERTS
#define AKASSERT(Condition)                                                                       \
    do {                                                                                          \
        if (!(Condition))                                                                         \
            ::AK::ReportAssert(#Condition, __FILE__, __LINE__);                                   \
    } while (0)
#else
#define AKASSERT(Condition) ((void)0)
#endif

#endif
