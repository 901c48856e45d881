#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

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

namespace {

bool WriteSamples(SNDFILE* file, const Audio& in_audio, const std::string& in_path, std::string* out_error)
{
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

SF_INFO FormatOf(const Audio& in_audio)
{
    SF_INFO info = {};
    info.samplerate = in_audio.sampleRate;
    info.channels = static_cast<int>(in_audio.channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    return info;
}

// The plain write: opens the path itself, as any program would. A device
// takes the data, a pipe is refused by libsndfile, and a failure part of
// the way leaves the output incomplete.
bool WriteInPlace(const std::string& in_path, const Audio& in_audio, std::string* out_error)
{
    SF_INFO info = FormatOf(in_audio);
    SNDFILE* file = sf_open(in_path.c_str(), SFM_WRITE, &info);
    if (!file) {
        *out_error = "cannot write audio file " + in_path + ": " + sf_strerror(nullptr);
        return false;
    }
    return WriteSamples(file, in_audio, in_path, out_error);
}

std::string DirectoryOf(const std::string& in_path)
{
    const std::size_t slash = in_path.find_last_of('/');
    return slash == std::string::npos ? std::string() : in_path.substr(0, slash + 1);
}

// Where a plain write of the path lands: the end of its chain of symbolic
// links, followed by hand so that a dangling link still names the file to
// create. Empty for a chain longer than the system follows (a loop), whose
// plain open then gives the reason.
std::string EndOfLinks(const std::string& in_path)
{
    std::string path = in_path;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        char link[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), link, sizeof(link));
        if (hops == 40 || length <= 0 || static_cast<std::size_t>(length) >= sizeof(link))
            return std::string();
        const std::string to(link, static_cast<std::size_t>(length));
        path = to[0] == '/' ? to : DirectoryOf(path) + to;
    }
}

// The name of the file being written, for the signal handler to remove.
std::atomic<const char*> g_partialFile{nullptr};
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemovePartialFileAndEnd(int in_signal)
{
    if (const char* path = g_partialFile.load())
        unlink(path);
    signal(in_signal, SIG_DFL);
    raise(in_signal); // delivered once this handler returns: the process ends as the signal asks
}

// Holds the ending signals back while the partial file's name is set or
// cleared, so that no signal finds a file that has no name yet.
class EndingSignalsHeld {
public:
    EndingSignalsHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int s : kEndingSignals)
            sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &mPrevious);
    }
    ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &mPrevious, nullptr); }

private:
    sigset_t mPrevious;
};

// A new file beside the output that replaces it only once whole. An ending
// signal (Ctrl-C, a closed terminal, kill) while it exists removes it
// first; a signal the caller ignores stays ignored.
class ReplacementFile {
public:
    explicit ReplacementFile(const std::string& in_target) : mTarget(in_target)
    {
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            struct sigaction action = {};
            action.sa_handler = RemovePartialFileAndEnd;
            sigemptyset(&action.sa_mask);
            sigaction(kEndingSignals[i], nullptr, &mPrevious[i]);
            if (mPrevious[i].sa_handler != SIG_IGN)
                sigaction(kEndingSignals[i], &action, nullptr);
        }
        // ".<name>.XXXXXX", hidden, and short enough whatever the output's name.
        const std::string dir = DirectoryOf(mTarget);
        const std::string base = mTarget.substr(dir.size(), NAME_MAX - 8);
        mPath = dir + "." + base + ".XXXXXX";
        EndingSignalsHeld held;
        mFd = mkstemp(&mPath[0]);
        mError = errno;
        if (mFd >= 0)
            g_partialFile = mPath.c_str();
    }
    ~ReplacementFile()
    {
        Discard();
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            sigaction(kEndingSignals[i], &mPrevious[i], nullptr);
    }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    int Fd() const { return mFd; }
    // errno of the last step that failed.
    int Error() const { return mError; }

    // The owner, group and permissions of the file replaced, as far as the
    // process may set them; for a new output, what a new file gets.
    void TakeModeOf(const struct stat* in_replaced)
    {
        if (!in_replaced) {
            const mode_t mask = umask(0);
            umask(mask);
            fchmod(mFd, 0666 & ~mask);
            return;
        }
        // Where the owner cannot be given back, at least the group, if the
        // process belongs to it.
        if (fchown(mFd, in_replaced->st_uid, in_replaced->st_gid) != 0 &&
            fchown(mFd, static_cast<uid_t>(-1), in_replaced->st_gid) != 0) {
        }
        fchmod(mFd, in_replaced->st_mode & 0777);
    }

    // Closes the file, the write having gone well or not, and renames it over
    // the target when it did. False when the data could not be stored, and
    // with *out_renameFailed when they were but the rename failed.
    bool Finish(bool in_written, bool* out_renameFailed)
    {
        *out_renameFailed = false;
        // A file system may report a full disk only when the data reach it.
        bool ok = in_written && fsync(mFd) == 0;
        if (!ok)
            mError = errno;
        if (close(mFd) != 0 && ok) {
            mError = errno;
            ok = false;
        }
        mFd = -1;
        if (!ok)
            return false;
        EndingSignalsHeld held;
        if (rename(mPath.c_str(), mTarget.c_str()) != 0) {
            mError = errno;
            *out_renameFailed = true;
            return false;
        }
        g_partialFile = nullptr;
        return true;
    }

    void Discard()
    {
        if (mFd >= 0)
            close(mFd);
        mFd = -1;
        EndingSignalsHeld held;
        if (g_partialFile.load() != nullptr)
            unlink(g_partialFile.load());
        g_partialFile = nullptr;
    }

private:
    std::string mTarget;
    std::string mPath;
    int mFd = -1;
    int mError = 0;
    struct sigaction mPrevious[std::size(kEndingSignals)];
};

// Failures of the replacement file that a plain write does not meet: no
// right to create or rename in the directory, a name too long for the
// suffix, an output bind-mounted in place. Not a lack of room: a plain
// write would lose the earlier output there.
bool PlainWriteMayDo(int in_errno)
{
    return in_errno != ENOSPC && in_errno != EDQUOT && in_errno != EIO;
}

// Restores SIGXFSZ's disposition on leaving: ignored while writing, so
// that a file-size limit is a failed write with a reason, not a kill.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored() : mPrevious(signal(SIGXFSZ, SIG_IGN)) {}
    ~FileSizeSignalIgnored() { signal(SIGXFSZ, mPrevious); }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    void (*mPrevious)(int);
};

} // namespace

bool WriteAudioFile(const std::string& in_path, const Audio& in_audio, std::string* out_error)
{
    FileSizeSignalIgnored noKill;
    // A regular file (or a new one) is written beside itself and replaced
    // only once whole, so that a failed or interrupted write leaves an
    // earlier output as it was. Anything else is written in place: a
    // device, a pipe, a file with other names that must see the new data,
    // and a file the user may not write, which the plain open refuses.
    const std::string target = EndOfLinks(in_path);
    struct stat st;
    const bool exists = !target.empty() && lstat(target.c_str(), &st) == 0;
    const bool replaceable =
        !target.empty() && target.back() != '/' &&
        (exists ? S_ISREG(st.st_mode) && st.st_nlink == 1 && access(target.c_str(), W_OK) == 0 : errno == ENOENT);
    if (!replaceable)
        return WriteInPlace(in_path, in_audio, out_error);

    ReplacementFile replacement(target);
    if (replacement.Fd() < 0) {
        if (PlainWriteMayDo(replacement.Error()))
            return WriteInPlace(in_path, in_audio, out_error);
        *out_error = "cannot write audio file " + in_path + ": " + std::strerror(replacement.Error());
        return false;
    }
    replacement.TakeModeOf(exists ? &st : nullptr);
    SF_INFO info = FormatOf(in_audio);
    SNDFILE* file = sf_open_fd(replacement.Fd(), SFM_WRITE, &info, SF_FALSE);
    if (!file) {
        *out_error = "cannot write audio file " + in_path + ": " + sf_strerror(nullptr);
        return false;
    }
    bool renameFailed = false;
    const bool written = WriteSamples(file, in_audio, in_path, out_error);
    if (replacement.Finish(written, &renameFailed))
        return true;
    const int why = replacement.Error();
    if (renameFailed && PlainWriteMayDo(why)) {
        replacement.Discard();
        return WriteInPlace(in_path, in_audio, out_error);
    }
    if (written)
        *out_error = (renameFailed ? "cannot write audio file " : "error while writing ") + in_path + ": " +
                     std::strerror(why);
    return false;
}

} // namespace quarn_render
