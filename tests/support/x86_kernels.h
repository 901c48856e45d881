#ifndef KORVA_TESTS_SUPPORT_X86_KERNELS_H
#define KORVA_TESTS_SUPPORT_X86_KERNELS_H

// For tests that hold the AVX kernels against the SSE2 baseline on x86-64:
// values off the ordinary path of the arithmetic, bit-level comparison (a
// NaN's sign and payload count), the floating-point modes, and a scope that
// runs the engine on the baseline.

#if defined(__SSE2__)

#include <xmmintrin.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dsp/core/cpu.h"

namespace korva_test {

inline uint32_t bits_of(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

inline float float_of(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

struct SpecialValue {
    const char* name;
    float value;
};

// Infinities, NaNs of both signs and with a payload, finite values whose
// products overflow, subnormals (which flush-to-zero and denormals-are-zero
// change) and both zeros (whose sign an added zero of the wrong sign loses).
inline std::vector<SpecialValue> special_values()
{
    const float inf = std::numeric_limits<float>::infinity();
    return {{"inf", inf},
            {"-inf", -inf},
            {"nan", float_of(0x7FC00000u)},
            {"-nan", float_of(0xFFC00000u)},
            {"nan payload", float_of(0x7FC12345u)},
            {"-nan payload", float_of(0xFFE54321u)},
            {"3e38", 3e38f},
            {"-3e38", -3e38f},
            {"FLT_MAX", std::numeric_limits<float>::max()},
            {"1e20", 1e20f},
            {"FLT_MIN", std::numeric_limits<float>::min()},
            {"subnormal 1e-40", 1e-40f},
            {"subnormal -3e-39", -3e-39f},
            {"denorm_min", std::numeric_limits<float>::denorm_min()},
            {"+0", 0.0f},
            {"-0", -0.0f}};
}

// MXCSR: the default mode and the engine's (flush-to-zero and
// denormals-are-zero).
const unsigned kDefaultMode = 0x1F80u;
const unsigned kFlushMode = 0x1F80u | 0x8040u;

class FpModeScope {
public:
    explicit FpModeScope(unsigned mode) : saved_(_mm_getcsr()) { _mm_setcsr(mode); }
    ~FpModeScope() { _mm_setcsr(saved_); }
    FpModeScope(const FpModeScope&) = delete;
    FpModeScope& operator=(const FpModeScope&) = delete;

private:
    unsigned saved_;
};

inline const char* mode_name(unsigned mode)
{
    return mode == kFlushMode ? "flush-to-zero" : "default mode";
}

// Runs the run-time chosen kernels on the SSE2 baseline while it lives.
class BaselineKernels {
public:
    BaselineKernels() : saved_(korva_cpu_avx) { korva_cpu_avx = 0; }
    ~BaselineKernels() { korva_cpu_avx = saved_; }
    BaselineKernels(const BaselineKernels&) = delete;
    BaselineKernels& operator=(const BaselineKernels&) = delete;

private:
    int saved_;
};

// Index of the first float whose bits differ, or -1.
inline long first_bit_difference(const float* a, const float* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (bits_of(a[i]) != bits_of(b[i]))
            return long(i);
    return -1;
}

} // namespace korva_test

#endif

#endif
