#ifndef KORVA_TESTS_SUPPORT_QUARN_PARAMS_H
#define KORVA_TESTS_SUPPORT_QUARN_PARAMS_H

// An ordinary engine record for tests: stereo at 48 kHz, four bands split at
// 100 Hz, 1 kHz and 5 kHz, ratio 2, 5 ms attack, 20 ms release, fully wet.

#include <cstring>

#include "dsp/quarn/quarn.h"

namespace korva_test {

inline korva_quarn_params_t quarn_defaults()
{
    korva_quarn_params_t p;
    std::memset(&p, 0, sizeof(p));
    p.max_num_samples = 64;
    p.num_channels = 2;
    p.sample_rate = 48000;
    p.percent_wet = 100.0f;
    p.num_bands = KORVA_QUARN_MAX_NUM_BANDS;
    for (auto& b : p.bands) {
        b.ratio = 2.0f;
        b.attack_ms = 5.0f;
        b.release_ms = 20.0f;
    }
    p.crossovers_hz[0] = 100.0f;
    p.crossovers_hz[1] = 1000.0f;
    p.crossovers_hz[2] = 5000.0f;
    return p;
}

} // namespace korva_test

#endif
