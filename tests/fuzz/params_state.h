#ifndef KORVA_TESTS_FUZZ_PARAMS_STATE_H
#define KORVA_TESTS_FUZZ_PARAMS_STATE_H

// What a parameter object holds, as bytes, so that harnesses can tell whether
// a call changed it; and the output name's shape, which every call must keep.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "QuarnRuntimeParams.h"

namespace fuzz_params {

inline std::vector<unsigned char> state(const QuarnRuntimeParams& p)
{
    std::vector<unsigned char> s;
    const auto add = [&s](const void* v, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(v);
        s.insert(s.end(), b, b + n);
    };
    add(&p.mBypassCenter, sizeof p.mBypassCenter);
    add(&p.mBypassLFE, sizeof p.mBypassLFE);
    add(&p.mBypassOther, sizeof p.mBypassOther);
    add(&p.mSidechainMode, sizeof p.mSidechainMode);
    add(p.mSidechainOutputName, sizeof p.mSidechainOutputName);
    add(&p.GetParamStruct(), sizeof(korva_quarn_params_t));
    return s;
}

// At most 62 characters, a terminator, and a second NUL right behind it.
inline void checkOutputName(const QuarnRuntimeParams& p)
{
    const char* name = p.mSidechainOutputName;
    const std::size_t len = strnlen(name, sizeof p.mSidechainOutputName);
    if (len > kSidechainOutputNameMaxChars || name[len + 1] != 0)
        std::abort();
}

} // namespace fuzz_params

#endif
