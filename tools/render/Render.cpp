#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "QuarnPluginIds.h"
#include "QuarnRuntimeParams.h"
#include "RenderCore.h"
#include "SoundEngineHost.h"

namespace quarn_render {

namespace {

// One pass over the samples: the peak of the finite ones in dB, in double
// precision (a float's square overflows from about 1.8e19, and a huge finite
// sample is still a sample with a level), and those that are not finite.
struct SampleScan {
    double peakDb = -200; // what silence reports
    std::size_t nonFinite = 0;
    std::size_t firstNonFiniteFrame = 0; // meaningful when there is one
};

SampleScan ScanSamples(const Audio& audio)
{
    SampleScan scan;
    double peak = 1e-10; // -200 dBFS
    for (const auto& ch : audio.channels) {
        for (std::size_t i = 0; i < ch.size(); ++i) {
            if (std::isfinite(ch[i])) {
                peak = std::max(peak, std::fabs(static_cast<double>(ch[i])));
                continue;
            }
            if (scan.nonFinite == 0 || i < scan.firstNonFiniteFrame)
                scan.firstNonFiniteFrame = i;
            ++scan.nonFinite;
        }
    }
    scan.peakDb = 20.0 * std::log10(peak);
    return scan;
}

// The parameter object lives in the plug-in library, whose type information
// is hidden, so the sanitizer's dynamic type check cannot follow it there.
__attribute__((no_sanitize("vptr"))) int NumBandsOf(const AK::IAkPluginParam* in_pParams)
{
    return static_cast<const QuarnRuntimeParams*>(in_pParams)->mParams.num_bands;
}

} // namespace

bool Render(const std::string& in_libraryPath, Audio& io_audio, const RenderOptions& in_options,
            RenderReport* out_report, std::string* out_error)
{
    const unsigned numChannels = static_cast<unsigned>(io_audio.channels.size());
    if (numChannels == 0 || io_audio.Frames() == 0 || io_audio.sampleRate <= 0) {
        *out_error = "no audio to render";
        return false;
    }
    if (in_options.bufferFrames == 0) {
        *out_error = "the buffer length must be at least 1 frame";
        return false;
    }

    // The library outlives the effect, whose code it holds.
    standin::PluginLibrary library;
    if (!library.Load(in_libraryPath, out_error))
        return false;
    const AK::PluginRegistration* registration =
        library.Find(AkPluginTypeEffect, kQuarnCompanyID, kQuarnPluginID);
    if (!registration) {
        *out_error = "no Korvanthe Quarn effect registered in " + in_libraryPath;
        return false;
    }
    standin::HostAllocator allocator;
    standin::HostGlobalContext global(in_options.bufferFrames);
    standin::EffectInstance effect(*registration, allocator, global);

    const std::vector<AkUInt8>& block = in_options.block;
    AKRESULT result = effect.InitParams(block.empty() ? nullptr : block.data(), static_cast<AkUInt32>(block.size()));
    if (result != AK_Success) {
        *out_error = result == AK_Fail ? "the parameter block is truncated or malformed"
                                       : "the effect's parameter object could not be created";
        return false;
    }
    for (const ParamValue& v : in_options.settings) {
        if (effect.SetParam(v.id, v.bytes.data(), static_cast<AkUInt32>(v.bytes.size())) != AK_Success) {
            *out_error = "the effect refused the value of parameter " + std::to_string(v.id);
            return false;
        }
    }
    // Metering on, as with an open editor, for the report.
    effect.SetBool(KORVA_QUARNPARAM_GUIVISIBLE, true);

    AkAudioFormat format;
    format.uSampleRate = static_cast<AkUInt32>(io_audio.sampleRate);
    format.channelConfig = ChannelConfigFor(numChannels);
    result = effect.InitEffect(format);
    if (result != AK_Success) {
        *out_error = result == AK_Fail ? "the effect refused its settings (a value out of range in the block?)"
                                       : "the effect could not be created";
        return false;
    }

    RenderReport report;
    report.numBands = NumBandsOf(effect.Params());
    for (int b = 0; b < 4; ++b) {
        report.bands[b].inUse = b < report.numBands;
        report.bands[b].minGainDb = std::numeric_limits<float>::infinity();
    }
    effect.Context().canPostMonitorData = true;
    effect.Context().onMonitorData = [&report](const void* data, AkUInt32 size) {
        if (size < KORVA_QUARN_MONITORING_HEADER_BYTES)
            return;
        korva_quarn_monitoring_t mon;
        std::memcpy(&mon, data, sizeof(mon));
        for (int b = 0; b < 4; ++b) {
            report.bands[b].endGainDb = mon.band_gains[b];
            report.bands[b].minGainDb = std::min(report.bands[b].minGainDb, mon.band_gains[b]);
        }
        ++report.monitoringRecords;
    };

    const SampleScan in = ScanSamples(io_audio);
    report.inputPeakDb = in.peakDb;
    report.nonFiniteInputSamples = in.nonFinite;
    report.firstNonFiniteFrame = in.firstNonFiniteFrame;
    const std::size_t total = io_audio.Frames();
    std::function<void(std::size_t)> progress;
    if (in_options.progress)
        progress = [&](std::size_t done) { in_options.progress(done, total); };
    effect.ProcessPlanar(io_audio.channels, progress);
    const SampleScan out = ScanSamples(io_audio);
    report.outputPeakDb = out.peakDb;
    report.nonFiniteOutputSamples = out.nonFinite;
    effect.Term();
    if (out_report)
        *out_report = report;
    return true;
}

} // namespace quarn_render
