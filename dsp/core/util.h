#ifndef KORVA_DSP_CORE_UTIL_H
#define KORVA_DSP_CORE_UTIL_H

#include <math.h>

/* Small helpers inlined into every module that includes them. */

/* 1 when x is neither infinite nor NaN. Written as two comparisons so that it
 * stays correct under -ffast-math, where isfinite() may be folded to 1. */
static inline int korva_isfinite(float x)
{
    const float inf = HUGE_VALF;
    float a = x < 0.0f ? -x : x;
    return (a < inf || a > inf) ? 1 : 0;
}

#endif
