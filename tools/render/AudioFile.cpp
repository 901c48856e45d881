#include <sndfile.h>

#include <algorithm>
#include <vector>

#include "OutputFile.h"
#include "RenderCore.h"

namespace quarn_render {

namespace {

// WAVE files with an LFE (5.1 and up) carry it as their fourth channel; the
// sound engine wants it last.
bool FileHasLfeFourth(unsigned n)
{
    return n >= 6 && n <= 8;
}

// File channel index of each engine channel.
std::vector<unsigned> FileIndexOfEngineChannel(unsigned n)
{
    std::vector<unsigned> order;
    for (unsigned i = 0; i < n; ++i)
        if (!FileHasLfeFourth(n) || i != 3)
            order.push_back(i);
    if (FileHasLfeFourth(n))
        order.push_back(3);
    return order;
}

} // namespace

AkChannelConfig ChannelConfigFor(unsigned in_numChannels)
{
    const AkUInt32 L = AK_SPEAKER_FRONT_LEFT, R = AK_SPEAKER_FRONT_RIGHT, C = AK_SPEAKER_FRONT_CENTER,
                   LFE = AK_SPEAKER_LOW_FREQUENCY, BL = AK_SPEAKER_BACK_LEFT, BR = AK_SPEAKER_BACK_RIGHT,
                   BC = AK_SPEAKER_BACK_CENTER, SL = AK_SPEAKER_SIDE_LEFT, SR = AK_SPEAKER_SIDE_RIGHT;
    AkUInt32 mask = 0;
    switch (in_numChannels) {
    case 1: mask = C; break;
    case 2: mask = L | R; break;
    case 3: mask = L | R | C; break;
    case 4: mask = L | R | BL | BR; break;
    case 5: mask = L | R | C | BL | BR; break;
    case 6: mask = L | R | C | LFE | SL | SR; break;
    case 7: mask = L | R | C | LFE | BC | SL | SR; break;
    case 8: mask = L | R | C | LFE | BL | BR | SL | SR; break;
    default: break; // no known layout: every channel counts as an "other" one
    }
    return AkChannelConfig(in_numChannels, mask);
}

bool ReadAudioFile(int in_fd, const std::string& in_path, Audio* out_audio, std::string* out_error)
{
    SF_INFO info = {};
    SNDFILE* file = sf_open_fd(in_fd, SFM_READ, &info, SF_FALSE);
    if (!file) {
        *out_error = "cannot read audio file " + in_path + ": " + sf_strerror(nullptr);
        return false;
    }
    const unsigned n = static_cast<unsigned>(info.channels);
    if (n == 0 || info.samplerate <= 0 || info.frames <= 0) {
        sf_close(file);
        *out_error = "audio file " + in_path + " holds no audio";
        return false;
    }
    const std::vector<unsigned> order = FileIndexOfEngineChannel(n);
    out_audio->sampleRate = info.samplerate;
    out_audio->channels.assign(n, std::vector<float>());
    for (auto& ch : out_audio->channels)
        ch.reserve(static_cast<std::size_t>(info.frames));
    std::vector<float> chunk(static_cast<std::size_t>(n) * 4096);
    sf_count_t got;
    while ((got = sf_readf_float(file, chunk.data(), 4096)) > 0) {
        for (sf_count_t i = 0; i < got; ++i)
            for (unsigned c = 0; c < n; ++c)
                out_audio->channels[c].push_back(chunk[static_cast<std::size_t>(i) * n + order[c]]);
    }
    const int err = sf_error(file);
    sf_close(file);
    if (err != SF_ERR_NO_ERROR) {
        *out_error = "error while reading " + in_path + ": " + sf_error_number(err);
        return false;
    }
    return true;
}

namespace {

SF_INFO FormatOf(const Audio& in_audio)
{
    SF_INFO info = {};
    info.samplerate = in_audio.sampleRate;
    info.channels = static_cast<int>(in_audio.channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    return info;
}

// The audio as 32-bit float WAVE through an open descriptor, which stays
// open: libsndfile never takes a name, so none means standard output.
bool WriteWave(int in_fd, const Audio& in_audio, const std::string& in_path, std::string* out_error)
{
    SF_INFO info = FormatOf(in_audio);
    SNDFILE* file = sf_open_fd(in_fd, SFM_WRITE, &info, SF_FALSE);
    if (!file) {
        *out_error = "cannot write audio file " + in_path + ": " + sf_strerror(nullptr);
        return false;
    }
    const unsigned n = static_cast<unsigned>(in_audio.channels.size());
    const std::vector<unsigned> order = FileIndexOfEngineChannel(n);
    const std::size_t frames = in_audio.Frames();
    std::vector<float> chunk(static_cast<std::size_t>(n) * 4096);
    bool ok = true;
    for (std::size_t start = 0; start < frames && ok; start += 4096) {
        const std::size_t count = std::min<std::size_t>(4096, frames - start);
        for (std::size_t i = 0; i < count; ++i)
            for (unsigned c = 0; c < n; ++c)
                chunk[i * n + order[c]] = in_audio.channels[c][start + i];
        ok = sf_writef_float(file, chunk.data(), static_cast<sf_count_t>(count)) == static_cast<sf_count_t>(count);
    }
    if (!ok)
        *out_error = "error while writing " + in_path + ": " + sf_strerror(file);
    if (sf_close(file) != 0 && ok) {
        *out_error = "error while closing " + in_path;
        ok = false;
    }
    return ok;
}

} // namespace

bool WriteAudioFile(const std::string& in_path, const Audio& in_audio, std::string* out_error, int in_input)
{
    OutputFile output;
    return output.Open(in_path, out_error, in_input) &&
           WriteWave(output.Descriptor(), in_audio, in_path, out_error) && output.Commit(out_error);
}

} // namespace quarn_render
