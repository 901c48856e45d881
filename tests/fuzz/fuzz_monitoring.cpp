// The frontend's monitoring intake: any bytes as one monitoring entry, into
// a model whose two histories already hold 4096 samples, as an open editor's
// do. A record is stored exactly when it is whole and within what the
// running effect can send; then the snapshot holds its header and each
// history its newest samples. Anything else changes nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "QuarnPlugin.h"
#include "QuarnWwiseProperties.h"

namespace {

// The same model for every input, brought back to one known state each time:
// cheaper than comparing whatever a large record left behind.
QuarnWwiseProperties& model()
{
    static QuarnWwiseProperties m(nullptr, nullptr, nullptr);
    static std::vector<unsigned char> start = [] {
        korva_quarn_monitoring_t h{};
        h.sample_rate = 48000;
        h.num_channels = 2;
        h.num_output_samples = kQuarnMonitorHistoryLength;
        h.output_sample_scale = 1.0f / 32767.0f;
        std::vector<unsigned char> r(KORVA_QUARN_MONITORING_HEADER_BYTES + 4u * kQuarnMonitorHistoryLength);
        std::memcpy(r.data(), &h, sizeof h);
        for (std::size_t i = KORVA_QUARN_MONITORING_HEADER_BYTES; i < r.size(); ++i)
            r[i] = static_cast<unsigned char>(i * 7);
        return r;
    }();
    m.mSampleHistory.clear();
    QuarnPlugin::storeMonitorRecord(m, *reinterpret_cast<const korva_quarn_monitoring_t*>(start.data()));
    return m;
}

bool sameHistories(const juce::Array<juce::Array<float>>& a, const juce::Array<juce::Array<float>>& b)
{
    if (a.size() != b.size())
        return false;
    for (int c = 0; c < a.size(); ++c)
        if (a[c].size() != b[c].size() ||
            std::memcmp(a[c].begin(), b[c].begin(), sizeof(float) * static_cast<std::size_t>(a[c].size())) != 0)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QuarnWwiseProperties& m = model();
    const korva_quarn_monitoring_t monitoringBefore = m.mMonitoring;
    const juce::Array<juce::Array<float>> historiesBefore = m.mSampleHistory;

    const AK::Wwise::Plugin::V1::MonitorData entry{data, static_cast<AkUInt32>(size)};
    EnterCriticalSection(&m.mLock);
    const bool stored = QuarnPlugin::intakeMonitorRecord(m, entry);
    LeaveCriticalSection(&m.mLock);

    bool acceptable = size >= KORVA_QUARN_MONITORING_HEADER_BYTES;
    korva_quarn_monitoring_t h{};
    if (acceptable) {
        std::memcpy(&h, data, sizeof h);
        const std::int64_t c = h.num_channels, n = h.num_output_samples;
        acceptable = c >= 1 && c <= kQuarnMonitorMaxChannels && n >= 0 && n <= kQuarnMonitorMaxSamples &&
                     std::int64_t(size) >= KORVA_QUARN_MONITORING_HEADER_BYTES + 2 * c * n;
    }
    if (stored != acceptable)
        std::abort();

    if (!stored) {
        if (std::memcmp(&m.mMonitoring, &monitoringBefore, sizeof monitoringBefore) != 0 ||
            !sameHistories(m.mSampleHistory, historiesBefore))
            std::abort();
        return 0;
    }
    if (std::memcmp(&m.mMonitoring, &h, sizeof h) != 0 || m.mSampleHistory.size() != h.num_channels)
        std::abort();
    const int n = h.num_output_samples;
    const int newest = n < kQuarnMonitorHistoryLength ? n : kQuarnMonitorHistoryLength;
    for (int c = 0; c < h.num_channels; ++c) {
        const juce::Array<float>& history = m.mSampleHistory.getReference(c);
        if (history.size() != kQuarnMonitorHistoryLength)
            std::abort();
        for (int i = 0; i < newest; ++i) {
            std::int16_t s;
            std::memcpy(&s, data + KORVA_QUARN_MONITORING_HEADER_BYTES + 2 * (std::size_t(c) * n + n - newest + i), 2);
            const float expected = static_cast<float>(s) * h.output_sample_scale;
            const float got = history[kQuarnMonitorHistoryLength - newest + i];
            if (std::memcmp(&expected, &got, sizeof got) != 0)
                std::abort();
        }
    }
    return 0;
}
