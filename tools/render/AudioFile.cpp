#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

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

bool ReadAudioFile(const std::string& in_path, Audio* out_audio, std::string* out_error)
{
    SF_INFO info = {};
    SNDFILE* file = sf_open(in_path.c_str(), SFM_READ, &info);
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

bool WriteAudioFile(const std::string& in_path, const Audio& in_audio, std::string* out_error)
{
    // The file is written beside the output under a name of its own and
    // renamed over it only once whole, so that a failed write (a full disk)
    // leaves an earlier output as it was. An output reached through a
    // symbolic link is written where the link points, as a plain write would.
    std::string target = in_path;
    struct stat st;
    if (lstat(in_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = realpath(in_path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    const std::size_t slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = dir + "." + base + ".XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        *out_error = "cannot write audio file " + in_path + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; give it what a newly created one gets.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    const unsigned n = static_cast<unsigned>(in_audio.channels.size());
    SF_INFO info = {};
    info.samplerate = in_audio.sampleRate;
    info.channels = static_cast<int>(n);
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    bool ok = file != nullptr;
    if (!ok)
        *out_error = "cannot write audio file " + in_path + ": " + sf_strerror(nullptr);
    if (ok) {
        const std::vector<unsigned> order = FileIndexOfEngineChannel(n);
        const std::size_t frames = in_audio.Frames();
        std::vector<float> chunk(static_cast<std::size_t>(n) * 4096);
        for (std::size_t start = 0; start < frames && ok; start += 4096) {
            const std::size_t count = std::min<std::size_t>(4096, frames - start);
            for (std::size_t i = 0; i < count; ++i)
                for (unsigned c = 0; c < n; ++c)
                    chunk[i * n + order[c]] = in_audio.channels[c][start + i];
            ok = sf_writef_float(file, chunk.data(), static_cast<sf_count_t>(count)) ==
                 static_cast<sf_count_t>(count);
        }
        if (!ok)
            *out_error = "error while writing " + in_path + ": " + sf_strerror(file);
        if (sf_close(file) != 0 && ok) {
            *out_error = "error while closing " + in_path;
            ok = false;
        }
    }
    // A file system may report a full disk only when the data reach it.
    if (ok && fsync(fd) != 0) {
        *out_error = "error while writing " + in_path + ": " + std::strerror(errno);
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        *out_error = "error while closing " + in_path + ": " + std::strerror(errno);
        ok = false;
    }
    if (ok && rename(temp.c_str(), target.c_str()) != 0) {
        *out_error = "cannot write audio file " + in_path + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

} // namespace quarn_render
