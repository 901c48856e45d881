#ifndef KORVA_TESTS_AUTHORING_FRONTEND_SUPPORT_H
#define KORVA_TESTS_AUTHORING_FRONTEND_SUPPORT_H

// Shared by the frontend tests: monitoring records as the running effect
// posts them (the effect of a plug-in library, driven by the stand-in sound
// engine with monitoring on), and a reference of what a channel's history
// must hold after a run of records; a wait for what the tool's message loop
// brings.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AuthoringTool.h"
#include "SoundEngineHost.h"
#include "dsp/quarn/quarn.h"

namespace frontend_test {

// Runs the tool's message loop until `done` holds; false when it did not
// within the time. Generous: a loaded machine can take seconds for what
// takes milliseconds.
inline bool pumpUntil(korva::AuthoringTool& tool, const std::function<bool()>& done, int timeoutMs = 30000)
{
    for (int waited = 0; !done(); waited += 10) {
        if (waited > timeoutMs)
            return false;
        tool.pumpMessages(10);
    }
    return true;
}

typedef std::vector<unsigned char> Record;

// The parameter that turns the effect's monitoring on ("GUIVisible").
const AkPluginParamID kGuiVisibleParam = 57;

// Records of `buffers` buffers of `length` frames of a two-channel signal
// (a sine on the left, a quieter one on the right) through the library's
// effect with its default settings, its monitoring on or (as "GUIVisible"
// false leaves it) off.
inline std::vector<Record> effectRecords(const std::string& library, int buffers, int length,
                                         bool monitoring = true)
{
    std::vector<Record> records;
    standin::PluginLibrary lib;
    std::string error;
    EXPECT_TRUE(lib.Load(library, &error)) << error;
    const AK::PluginRegistration* reg = lib.Find(AkPluginTypeEffect, 1207, 213);
    EXPECT_NE(reg, nullptr);
    if (!reg)
        return records;
    standin::HostAllocator alloc;
    standin::HostGlobalContext global(static_cast<AkUInt16>(length));
    standin::EffectInstance effect(*reg, alloc, global);
    effect.Context().canPostMonitorData = true;
    AkAudioFormat format;
    format.uSampleRate = 48000;
    format.channelConfig = AkChannelConfig(2, AK_SPEAKER_SETUP_STEREO);
    EXPECT_EQ(effect.Init(format, nullptr, 0), AK_Success);
    EXPECT_EQ(effect.SetBool(kGuiVisibleParam, monitoring), AK_Success);

    std::vector<std::vector<float>> audio(2, std::vector<float>(static_cast<std::size_t>(buffers * length)));
    for (std::size_t i = 0; i < audio[0].size(); ++i) {
        audio[0][i] = 0.5f * static_cast<float>(std::sin(0.031 * static_cast<double>(i)));
        audio[1][i] = 0.125f * static_cast<float>(std::sin(0.17 * static_cast<double>(i)));
    }
    effect.ProcessPlanar(audio);
    for (const auto& r : effect.Context().postedMonitorData)
        records.push_back(Record(r.begin(), r.end()));
    return records;
}

// A record built by hand: header fields and channel-major samples.
inline Record makeRecord(int channels, int n, float scale, int sampleRate = 48000)
{
    Record r(KORVA_QUARN_MONITORING_HEADER_BYTES + 2u * static_cast<std::size_t>(channels) * n);
    korva_quarn_monitoring_t h{};
    for (int b = 0; b < 4; ++b) {
        h.band_gains[b] = -1.5f * static_cast<float>(b);
        h.band_input_levels[b] = -20.0f - static_cast<float>(b);
    }
    h.input_level = -6.0f;
    h.output_level = -7.0f;
    h.sample_rate = sampleRate;
    h.num_channels = channels;
    h.num_output_samples = n;
    h.output_sample_scale = scale;
    std::memcpy(r.data(), &h, sizeof h);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i) {
            const std::int16_t v = static_cast<std::int16_t>((c + 1) * 1000 + (i % 997) - 500);
            std::memcpy(r.data() + KORVA_QUARN_MONITORING_HEADER_BYTES + 2u * (static_cast<std::size_t>(c) * n + i),
                        &v, 2);
        }
    return r;
}

// Records the running effect cannot send, each as `bytes` bytes with the
// channel and sample counts claimed in its header.
struct BadRecord {
    const char* what;
    std::int32_t channels;
    std::int32_t samples;
    std::size_t bytes;
};
const BadRecord kBadRecords[] = {
    // 56 bytes pass the size check (56 >= 56 + 2 x C x 0), then size the
    // histories with a count that overflows inside the array.
    {"2147483647 channels, no samples", 2147483647, 0, 56},
    {"1073741824 channels, no samples", 1073741824, 0, 56},
    // 1.6 GB of histories from 56 bytes.
    {"100000 channels, no samples", 100000, 0, 56},
    {"256 channels, no samples", 256, 0, 56},
    {"no channels", 0, 0, 56},
    {"negative channels", -1, 0, 56},
    {"negative samples", 1, -1, 56},
    {"65536 samples", 1, 65536, 56 + 2 * 65536},
};

// A record of `bytes` bytes whose header claims the given counts.
inline Record claimingRecord(std::int32_t channels, std::int32_t samples, std::size_t bytes)
{
    Record r = makeRecord(1, 0, 0.5f);
    r.resize(bytes, 0);
    std::memcpy(r.data() + offsetof(korva_quarn_monitoring_t, num_channels), &channels, 4);
    std::memcpy(r.data() + offsetof(korva_quarn_monitoring_t, num_output_samples), &samples, 4);
    return r;
}

inline korva_quarn_monitoring_t header(const Record& r)
{
    korva_quarn_monitoring_t h;
    std::memcpy(&h, r.data(), sizeof h);
    return h;
}

// What channel c's history holds after the records, in order, starting from
// an empty history: the newest 4096 scaled samples, zeros in front.
inline std::vector<float> expectedHistory(const std::vector<Record>& records, int c)
{
    std::vector<double> all;
    for (const Record& r : records) {
        const korva_quarn_monitoring_t h = header(r);
        for (int i = 0; i < h.num_output_samples; ++i) {
            std::int16_t v;
            std::memcpy(&v,
                        r.data() + KORVA_QUARN_MONITORING_HEADER_BYTES +
                            2u * (static_cast<std::size_t>(c) * h.num_output_samples + i),
                        2);
            all.push_back(static_cast<double>(static_cast<float>(v) * h.output_sample_scale));
        }
    }
    std::vector<float> out(4096, 0.0f);
    const std::size_t take = all.size() < 4096 ? all.size() : 4096;
    for (std::size_t i = 0; i < take; ++i)
        out[4096 - take + i] = static_cast<float>(all[all.size() - take + i]);
    return out;
}

} // namespace frontend_test

#endif
