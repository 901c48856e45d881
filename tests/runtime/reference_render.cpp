/*
 * Builds a fixed 5.1 test signal, renders it through the effect of a loaded plug-in library, and
 * stores input and output in a flat file. ReferenceInput makes the signal. RenderReference loads
 * the library, finds the effect, starts it with a block written from ReferenceSettings, and
 * processes the channels in place in two halves with a band 2 ratio change between them.
 * WriteReferenceFile and ReadReferenceFile share one layout: two 32-bit counts, then every input
 * channel, then every output channel.
 */
#include "reference_render.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "QuarnPluginIds.h"
#include "QuarnRuntimeParams.h"
#include "SoundEngineHost.h"
#include "block_writer.h"

namespace korva_test {

namespace {

const std::size_t kChannels = 6;
const std::size_t kFrames = 12000; // a quarter second at 48 kHz
// Buffer length given to the host's global context, so the effect processes at most 512 frames at
// a time.
const AkUInt16 kBufferFrames = 512;

// Settings as a SoundBank would carry them: every band compresses, the
// crossovers and times differ from the defaults, the LFE passes untouched.
BlockSettings ReferenceSettings()
{
    BlockSettings s;
    s.wet = 90;
    s.inputGain = 3;
    s.outputGain = -1.5f;
    s.crossovers[0] = 120;
    s.crossovers[1] = 900;
    s.crossovers[2] = 4000;
    const BandSettings bands[4] = {
        {-24, 4, 2, 5, 40, 0, 0},
        {-20, 3, 0, 2, 80, 0, 0},
        {-18, 6, -1, 1, 30, 0, 0},
        {-30, 2.5f, 3, 0.5f, 60, 0, 0},
    };
    for (int b = 0; b < 4; ++b)
        s.bands[b] = bands[b];
    s.bypassLFE = 1;
    s.limitOutput = 1;
    return s;
}

} // namespace

Planar ReferenceInput()
{
    const double freqs[4] = {70.0, 500.0, 2200.0, 8000.0};
    // Fixed seed, so every run on every build makes the same noise sequence.
    uint32_t noise = 12345;
    Planar x(kChannels, std::vector<float>(kFrames));
    for (std::size_t c = 0; c < kChannels; ++c) {
        for (std::size_t i = 0; i < kFrames; ++i) {
            // Quiet for frames 0 to 2999 (0.1), loud for 3000 to 6999 (1.0), then 0.2 to the end.
            const double envelope = i < 3000 ? 0.1 : i < 7000 ? 1.0 : 0.2;
            double v = 0;
            for (double f : freqs)
                v += 0.25 * std::sin(6.283185307179586 * f * static_cast<double>(i) / 48000.0 + 0.7 * c);
            noise = noise * 1664525u + 1013904223u;
            // The top 24 bits of the state, 0 to 16777215, divided by 8388608 give 0 to just under
            // 2. Minus 1 centres this on zero, and the result is scaled to ±0.02.
            v += 0.02 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
            x[c][i] = static_cast<float>(envelope * v);
        }
    }
    return x;
}

bool RenderReference(const std::string& in_library, Planar& io_channels, std::string* out_error)
{
    standin::PluginLibrary lib;
    if (!lib.Load(in_library, out_error))
        return false;
    const AK::PluginRegistration* reg = lib.Find(AkPluginTypeEffect, kQuarnCompanyID, kQuarnPluginID);
    if (!reg) {
        *out_error = "no effect registered in " + in_library;
        return false;
    }
    standin::HostAllocator alloc;
    standin::HostGlobalContext global(kBufferFrames);
    AkAudioFormat format;
    format.uSampleRate = 48000;
    format.channelConfig = AkChannelConfig(kChannels, AK_SPEAKER_SETUP_5POINT1);
    const std::vector<uint8_t> block = WriteBlock(4, ReferenceSettings());
    standin::EffectInstance fx(*reg, alloc, global); // ends before the library closes
    if (fx.Init(format, block.data(), static_cast<AkUInt32>(block.size())) != AK_Success) {
        *out_error = "the effect did not start";
        return false;
    }
    // Two halves with a change in between, so that a reconfiguration while
    // running is part of the render; 6000 frames also end in a short buffer.
    const std::size_t half = io_channels.empty() ? 0 : io_channels[0].size() / 2;
    for (int part = 0; part < 2; ++part) {
        Planar piece;
        for (const std::vector<float>& ch : io_channels)
            piece.emplace_back(ch.begin() + (part == 0 ? 0 : half), part == 0 ? ch.begin() + half : ch.end());
        fx.ProcessPlanar(piece);
        for (std::size_t c = 0; c < io_channels.size(); ++c)
            std::copy(piece[c].begin(), piece[c].end(), io_channels[c].begin() + (part == 0 ? 0 : half));
        // The change is made only after the first half, so only the second half runs with band 2
        // at ratio 8.
        if (part == 0 && fx.SetReal32(KORVA_QUARNPARAM_BAND2RATIO, 8.0f) != AK_Success) {
            *out_error = "the ratio change was refused";
            return false;
        }
    }
    return true;
}

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

bool WriteReferenceFile(const std::string& in_path, const Planar& in_input, const Planar& in_output,
                        std::string* out_error)
{
    File f(std::fopen(in_path.c_str(), "wb"));
    if (!f) {
        *out_error = "cannot write " + in_path;
        return false;
    }
    const uint32_t counts[2] = {static_cast<uint32_t>(in_input.size()),
                                static_cast<uint32_t>(in_input.empty() ? 0 : in_input[0].size())};
    bool ok = std::fwrite(counts, sizeof(counts), 1, f.get()) == 1;
    for (const Planar* p : {&in_input, &in_output})
        for (const std::vector<float>& ch : *p)
            ok = ok && ch.size() == counts[1] && std::fwrite(ch.data(), sizeof(float), ch.size(), f.get()) == ch.size();
    // The flush is checked so that an error in buffered data is reported here; FileCloser ignores
    // the result of fclose.
    if (!ok || std::fflush(f.get()) != 0) {
        *out_error = "cannot write " + in_path;
        return false;
    }
    return true;
}

bool ReadReferenceFile(const std::string& in_path, Planar* out_input, Planar* out_output, std::string* out_error)
{
    File f(std::fopen(in_path.c_str(), "rb"));
    if (!f) {
        *out_error = "cannot read " + in_path;
        return false;
    }
    uint32_t counts[2];
    if (std::fread(counts, sizeof(counts), 1, f.get()) != 1 || counts[0] == 0 || counts[0] > 64 ||
        counts[1] > 48000 * 60) {
        *out_error = in_path + " has no valid header";
        return false;
    }
    for (Planar* p : {out_input, out_output}) {
        // Both planars are sized from the one header and filled input first, then output, in the
        // order the writer used. A short read fails with the planar left partly filled.
        p->assign(counts[0], std::vector<float>(counts[1]));
        for (std::vector<float>& ch : *p) {
            if (std::fread(ch.data(), sizeof(float), ch.size(), f.get()) != ch.size()) {
                *out_error = in_path + " is cut short";
                return false;
            }
        }
    }
    return true;
}

} // namespace korva_test
