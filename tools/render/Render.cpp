#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "QuarnPluginIds.h"
#include "QuarnRuntimeParams.h"
#include "RenderCore.h"
#include "SoundEngineHost.h"

namespace quarn_render {

namespace {

// The peak of the finite samples in dB, in double precision (a float's
// square overflows from about 1.8e19, and a huge finite sample is still a
// sample with a level), and those that are not finite, over buffer after
// buffer.
class SampleScan {
public:
    void Add(const float* const* in_channels, unsigned in_numChannels, std::size_t in_frames, std::size_t in_offset)
    {
        for (unsigned c = 0; c < in_numChannels; ++c) {
            const float* ch = in_channels[c];
            for (std::size_t i = 0; i < in_frames; ++i) {
                if (std::isfinite(ch[i])) {
                    mPeak = std::max(mPeak, std::fabs(static_cast<double>(ch[i])));
                    continue;
                }
                if (mNonFinite == 0 || in_offset + i < mFirstNonFiniteFrame)
                    mFirstNonFiniteFrame = in_offset + i;
                ++mNonFinite;
            }
        }
    }
    double PeakDb() const { return 20.0 * std::log10(mPeak); }
    std::size_t NonFinite() const { return mNonFinite; }
    std::size_t FirstNonFiniteFrame() const { return mFirstNonFiniteFrame; }

private:
    double mPeak = 1e-10; // -200 dBFS, what silence reports
    std::size_t mNonFinite = 0;
    std::size_t mFirstNonFiniteFrame = 0; // meaningful when there is one
};

// One of the engine's buffers, with the channel pointers into it.
struct Buffer {
    Buffer(AkChannelConfig in_config, AkUInt16 in_maxFrames)
        : audio(in_config, in_maxFrames), channels(in_config.uNumChannels)
    {
        for (AkUInt32 c = 0; c < in_config.uNumChannels; ++c)
            channels[c] = audio.Channel(c);
    }
    standin::AudioBuffer audio;
    std::vector<float*> channels;
    std::size_t frames = 0;
};

// The parameter object lives in the plug-in library, whose type information
// is hidden, so the sanitizer's dynamic type check cannot follow it there.
__attribute__((no_sanitize("vptr"))) int NumBandsOf(const AK::IAkPluginParam* in_pParams)
{
    return static_cast<const QuarnRuntimeParams*>(in_pParams)->mParams.num_bands;
}

// Why the effect refused its settings. A block may hold any value the
// effect refuses; without one, what --set can reach is only refused for a
// crossover too low to split at the sample rate, which is named.
__attribute__((no_sanitize("vptr"))) std::string SettingsRefusal(const AK::IAkPluginParam* in_pParams,
                                                                 int in_sampleRate, bool in_blockGiven)
{
    const korva_quarn_params_t& p = static_cast<const QuarnRuntimeParams*>(in_pParams)->mParams;
    for (int i = 0; i + 1 < p.num_bands && i < 3; ++i) {
        const float hz = p.crossovers_hz[i];
        if (korva_quarn_crossover_splits(hz, in_sampleRate))
            continue;
        char line[160];
        std::snprintf(line, sizeof(line),
                      "the effect refused its settings: crossover %d at %g Hz is too low for the sample rate of %d Hz",
                      i + 1, static_cast<double>(hz), in_sampleRate);
        return line;
    }
    return in_blockGiven ? "the effect refused its settings (a value out of range in the block?)"
                         : "the effect refused its settings";
}

} // namespace

struct Renderer::State {
    explicit State(AkUInt16 in_bufferFrames) : bufferFrames(in_bufferFrames), global(in_bufferFrames) {}
    AkUInt16 bufferFrames;
    // The library outlives the effect, whose code it holds.
    standin::PluginLibrary library;
    standin::HostAllocator allocator;
    standin::HostGlobalContext global;
    std::unique_ptr<standin::EffectInstance> effect;
    std::function<void(std::size_t, std::size_t)> progress;
    RenderReport report;
};

Renderer::Renderer() = default;
Renderer::~Renderer() = default;

bool Renderer::Init(const std::string& in_libraryPath, int in_sampleRate, unsigned in_numChannels,
                    const RenderOptions& in_options, std::string* out_error)
{
    if (in_numChannels == 0 || in_sampleRate <= 0) {
        *out_error = "no audio to render";
        return false;
    }
    if (in_options.bufferFrames == 0) {
        *out_error = "the buffer length must be at least 1 frame";
        return false;
    }
    mState.reset(new State(in_options.bufferFrames));
    State& s = *mState;
    if (!s.library.Load(in_libraryPath, out_error))
        return false;
    const AK::PluginRegistration* registration =
        s.library.Find(AkPluginTypeEffect, kQuarnCompanyID, kQuarnPluginID);
    if (!registration) {
        *out_error = "no Korvanthe Quarn effect registered in " + in_libraryPath;
        return false;
    }
    s.effect.reset(new standin::EffectInstance(*registration, s.allocator, s.global));
    standin::EffectInstance& effect = *s.effect;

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
    format.uSampleRate = static_cast<AkUInt32>(in_sampleRate);
    format.channelConfig = ChannelConfigFor(in_numChannels);
    // Told before the effect starts: a refused start releases the settings.
    const std::string refusal = SettingsRefusal(effect.Params(), in_sampleRate, !block.empty());
    result = effect.InitEffect(format);
    if (result != AK_Success) {
        *out_error = result == AK_Fail ? refusal : "the effect could not be created";
        return false;
    }

    RenderReport& report = s.report;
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
    // The render shows no game parameters: none is kept, however many
    // buffers write them.
    s.global.onRtpcCall = [](const standin::RtpcCall&) {};
    s.progress = in_options.progress;
    return true;
}

bool Renderer::Run(AudioInput& io_input, AudioOutput& io_output, RenderReport* out_report, std::string* out_error)
{
    if (!mState || !mState->effect || !mState->effect->Effect()) {
        *out_error = "the effect is not set up";
        return false;
    }
    State& s = *mState;
    const AkChannelConfig config = s.effect->Format().channelConfig;
    const unsigned numChannels = config.uNumChannels;
    if (io_input.NumChannels() != numChannels) {
        *out_error = "the effect is set up for another channel count";
        return false;
    }
    // The effect must know which buffer is the last, so the next one is
    // read before a whole buffer is processed.
    Buffer a(config, s.bufferFrames), b(config, s.bufferFrames);
    Buffer* current = &a;
    Buffer* next = &b;
    const auto fill = [&](Buffer& buffer) {
        return io_input.Read(buffer.channels.data(), s.bufferFrames, &buffer.frames, out_error);
    };
    if (!fill(*current))
        return false;
    if (current->frames == 0) {
        *out_error = "no audio to render";
        return false;
    }
    // The effect reports no failure: an allocation it could not make
    // leaves it passing every later buffer through untouched. The host's
    // allocator saw it.
    const int allocationsRefused = s.allocator.Failures();
    SampleScan in, out;
    std::size_t done = 0;
    while (current->frames > 0) {
        next->frames = 0;
        if (current->frames == s.bufferFrames && !fill(*next))
            return false;
        const bool last = next->frames == 0;
        in.Add(current->channels.data(), numChannels, current->frames, done);
        AkAudioBuffer& ak = current->audio.Get();
        ak.uValidFrames = static_cast<AkUInt16>(current->frames);
        ak.eState = last ? AK_NoMoreData : AK_DataReady;
        s.effect->Execute(ak);
        if (s.allocator.Failures() != allocationsRefused) {
            *out_error = "out of memory";
            return false;
        }
        out.Add(current->channels.data(), numChannels, current->frames, done);
        if (!io_output.Write(current->channels.data(), current->frames, out_error))
            return false;
        done += current->frames;
        // Never 100 % before the end, wherever the input's announced length
        // was wrong.
        if (s.progress)
            s.progress(done, last ? done : std::max(io_input.AnnouncedFrames(), done + 1));
        std::swap(current, next);
    }
    s.effect->Term();

    RenderReport& report = s.report;
    report.inputPeakDb = in.PeakDb();
    report.nonFiniteInputSamples = in.NonFinite();
    report.firstNonFiniteFrame = in.FirstNonFiniteFrame();
    report.outputPeakDb = out.PeakDb();
    report.nonFiniteOutputSamples = out.NonFinite();
    report.frames = done;
    if (out_report)
        *out_report = report;
    return true;
}

bool AudioInMemory::Read(float* const* out_channels, std::size_t in_frames, std::size_t* out_frames, std::string*)
{
    const std::size_t count = std::min(in_frames, mAudio.Frames() - mAt);
    for (std::size_t c = 0; c < mAudio.channels.size(); ++c)
        std::copy_n(mAudio.channels[c].data() + mAt, count, out_channels[c]);
    mAt += count;
    *out_frames = count;
    return true;
}

} // namespace quarn_render
