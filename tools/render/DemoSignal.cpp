#include <cmath>
#include <cstdint>

#include "RenderCore.h"

namespace quarn_render {

Audio MakeDemoSignal()
{
    const int rate = 48000;
    const double twoPi = 6.283185307179586;
    const std::size_t frames = static_cast<std::size_t>(kDemoSeconds * rate);
    Audio audio;
    audio.sampleRate = rate;
    audio.channels.assign(2, std::vector<float>(frames));

    // A bass line of eight half-second notes, repeated.
    const double notes[8] = {55.0, 55.0, 65.41, 73.42, 49.0, 49.0, 61.74, 73.42};
    double bassPhase = 0;
    // Deterministic noise for the snare.
    std::uint32_t seed = 22222u;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double beat = std::floor(t / kDemoBeatSeconds);
        const double inBeat = t - beat * kDemoBeatSeconds;
        const double f = notes[static_cast<int>(beat) % 8];
        bassPhase += twoPi * f / rate;
        double bass = 0;
        for (int k = 1; k <= 6; ++k)
            bass += std::sin(k * bassPhase) / k;
        bass *= 0.2 * (0.7 + 0.3 * std::exp(-inBeat / 0.1)) * std::min(1.0, inBeat / 0.005);

        double kick = 0, snare = 0;
        if (t >= kDemoBassOnlySeconds) {
            // Kick on the beat: a sine falling from 80 to 40 Hz, peaking above
            // full scale in the lowest band.
            const double kickPhase = twoPi * (40.0 * inBeat + 40.0 * 0.03 * (1.0 - std::exp(-inBeat / 0.03)));
            kick = 2.5 * std::exp(-inBeat / 0.15) * std::sin(kickPhase);
            // Snare on the off-beat: a noise burst with a tone.
            const double s = inBeat - kDemoBeatSeconds / 2;
            if (s >= 0) {
                seed = seed * 1664525u + 1013904223u;
                const double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
                snare = 1.2 * std::exp(-s / 0.06) * noise + 0.5 * std::exp(-s / 0.08) * std::sin(twoPi * 190.0 * s);
            }
        }
        audio.channels[0][i] = static_cast<float>(bass + kick + 0.9 * snare);
        audio.channels[1][i] = static_cast<float>(0.95 * bass + kick + snare);
    }
    return audio;
}

} // namespace quarn_render
