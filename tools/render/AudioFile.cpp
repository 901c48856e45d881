#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <random>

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

// ---- signals that end the process ----

// Every signal whose default action ends the process and that another
// process (a terminal, kill, a limit) may send. Faults (SEGV, BUS, FPE, ILL,
// ABRT, TRAP, SYS) are left to whoever handles them: after one, nothing here
// can be trusted to clean up. SIGXFSZ is ignored while writing instead.
const int kFixedEndingSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

std::vector<int> EndingSignals()
{
    std::vector<int> all(std::begin(kFixedEndingSignals), std::end(kFixedEndingSignals));
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        all.push_back(s);
    return all;
}

sigset_t EndingSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : EndingSignals())
        sigaddset(&set, s);
    return set;
}

// A file this render made that must not outlive it unless the render
// succeeds: named by its directory and name, and removed only while that
// name still holds the very file made (another render may have put its own
// output there since).
class Leftover {
public:
    // Both with the ending signals held. The record keeps a descriptor of
    // its own of the directory.
    void Arm(int in_dir, const std::string& in_name, const struct stat& in_st)
    {
        Disarm();
        mDir = fcntl(in_dir, F_DUPFD_CLOEXEC, 0);
        std::memcpy(mName, in_name.c_str(), std::min(in_name.size(), sizeof(mName) - 1));
        mDev = in_st.st_dev;
        mIno = in_st.st_ino;
        mArmed = mDir >= 0;
    }
    void Disarm()
    {
        mArmed = false;
        if (mDir >= 0)
            close(mDir);
        mDir = -1;
        std::memset(mName, 0, sizeof(mName));
    }
    // Safe in a signal handler.
    void Remove()
    {
        struct stat st;
        if (mArmed && fstatat(mDir, mName, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == mDev && st.st_ino == mIno)
            unlinkat(mDir, mName, 0);
    }

private:
    std::atomic<bool> mArmed{false};
    int mDir = -1;
    char mName[NAME_MAX + 1] = {};
    dev_t mDev = 0;
    ino_t mIno = 0;
};

// The replacement written beside the output, and an output this render
// created where there was none.
Leftover g_replacement;
Leftover g_createdOutput;

extern "C" void RemoveLeftoversAndEnd(int in_signal)
{
    const int saved = errno;
    g_replacement.Remove();
    g_createdOutput.Remove();
    signal(in_signal, SIG_DFL);
    raise(in_signal); // delivered once this handler returns: the process ends as the signal asks
    errno = saved;
}

// Holds the ending signals back while a leftover is made, renamed or
// removed together with its record, so that no signal finds one without
// the other.
class EndingSignalsHeld {
public:
    EndingSignalsHeld()
    {
        const sigset_t set = EndingSignalSet();
        sigprocmask(SIG_BLOCK, &set, &mPrevious);
    }
    ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &mPrevious, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t mPrevious;
};

// While the output is written, an ending signal first removes the
// leftovers, then ends the process as it asks. Only signals left to their
// default action: one the caller ignores (nohup) stays ignored, and one
// with a handler (a profiler's) keeps it.
class LeftoversRemovedOnEndingSignals {
public:
    LeftoversRemovedOnEndingSignals() : mSignals(EndingSignals()), mPrevious(mSignals.size())
    {
        struct sigaction action = {};
        action.sa_handler = RemoveLeftoversAndEnd;
        action.sa_mask = EndingSignalSet();
        for (std::size_t i = 0; i < mSignals.size(); ++i) {
            sigaction(mSignals[i], nullptr, &mPrevious[i]);
            if (!(mPrevious[i].sa_flags & SA_SIGINFO) && mPrevious[i].sa_handler == SIG_DFL)
                sigaction(mSignals[i], &action, nullptr);
        }
    }
    ~LeftoversRemovedOnEndingSignals()
    {
        {
            EndingSignalsHeld held;
            g_replacement.Disarm();
            g_createdOutput.Disarm();
        }
        for (std::size_t i = 0; i < mSignals.size(); ++i)
            sigaction(mSignals[i], &mPrevious[i], nullptr);
    }
    LeftoversRemovedOnEndingSignals(const LeftoversRemovedOnEndingSignals&) = delete;
    LeftoversRemovedOnEndingSignals& operator=(const LeftoversRemovedOnEndingSignals&) = delete;

private:
    std::vector<int> mSignals;
    std::vector<struct sigaction> mPrevious;
};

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

// ---- where the output is ----

class Descriptor {
public:
    explicit Descriptor(int in_fd = -1) : mFd(in_fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return mFd; }
    void Reset(int in_fd)
    {
        Close();
        mFd = in_fd;
    }
    // 0, or the errno of a failed close.
    int Close()
    {
        const int error = mFd >= 0 && close(mFd) != 0 ? errno : 0;
        mFd = -1;
        return error;
    }

private:
    int mFd;
};

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The directory entry of an open file.
struct Place {
    Descriptor dir;
    std::string name;
};

// Where the open file sits: what the descriptor's entry in /proc names, or
// else the path itself where it is no link. False when neither names that
// very file now: a removed file ("x.wav (deleted)"), one renamed or linked
// anew since, a file out of this process's view.
bool PlaceOf(int in_fd, const struct stat& in_st, const std::string& in_path, Place* out_place)
{
    std::vector<std::string> candidates;
    char link[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(in_fd);
    const ssize_t length = readlink(self.c_str(), link, sizeof(link));
    if (length > 0 && static_cast<std::size_t>(length) < sizeof(link))
        candidates.emplace_back(link, static_cast<std::size_t>(length));
    candidates.push_back(in_path);
    for (const std::string& path : candidates) {
        const std::size_t slash = path.find_last_of('/');
        const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (name.empty() || name == "." || name == "..")
            continue;
        out_place->dir.Reset(open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        if (out_place->dir.Get() >= 0 && fstatat(out_place->dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(st, in_st)) {
            out_place->name = name;
            return true;
        }
        out_place->dir.Reset(-1);
    }
    return false;
}

// Opens the output as a plain write does (O_WRONLY|O_CREAT, no truncation):
// the system's link rules and protections, permission checks, default ACLs
// and devices apply as for any program. Where nothing was there, the file
// it creates is recorded to go again unless the render succeeds. -1 with
// errno when the system refuses.
int OpenAsAPlainWrite(const std::string& in_path, bool* out_created)
{
    *out_created = false;
    // O_CREAT even where the output exists: the system has rules for that
    // open of an existing file (fs.protected_regular) too.
    struct stat st;
    if (stat(in_path.c_str(), &st) == 0 || errno != ENOENT)
        return open(in_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    // Held, so that a signal cannot find the new file unrecorded; no wait
    // (a FIFO made meanwhile without a reader) may happen while held.
    EndingSignalsHeld held;
    const int created = open(in_path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (created < 0)
        return -1;
    fcntl(created, F_SETFL, fcntl(created, F_GETFL) & ~O_NONBLOCK);
    Place place;
    if (fstat(created, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && PlaceOf(created, st, in_path, &place)) {
        *out_created = true;
        g_createdOutput.Arm(place.dir.Get(), place.name, st);
    }
    return created;
}

// ---- what a file carries ----

// Every extended attribute of an open file, the ACL among them; false when
// one cannot be read.
bool AttributesOf(int in_fd, std::map<std::string, std::string>* out_attributes)
{
    out_attributes->clear();
    std::vector<char> names;
    for (;;) {
        const ssize_t size = flistxattr(in_fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = size == 0 ? 0 : flistxattr(in_fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE)
            return false;
    }
    for (std::size_t at = 0; at < names.size(); at += std::strlen(&names[at]) + 1) {
        const char* name = &names[at];
        std::string value;
        for (;;) {
            const ssize_t size = fgetxattr(in_fd, name, nullptr, 0);
            if (size < 0)
                return false;
            value.resize(static_cast<std::size_t>(size));
            const ssize_t got = size == 0 ? 0 : fgetxattr(in_fd, name, &value[0], value.size());
            if (got >= 0) {
                value.resize(static_cast<std::size_t>(got));
                break;
            }
            if (errno != ERANGE)
                return false;
        }
        (*out_attributes)[name] = value;
    }
    return true;
}

// True when the two files carry the same owner, group, mode and extended
// attributes (and so the same ACL).
bool CarrySame(int in_a, int in_b)
{
    struct stat a, b;
    std::map<std::string, std::string> attributesA, attributesB;
    return fstat(in_a, &a) == 0 && fstat(in_b, &b) == 0 && a.st_uid == b.st_uid && a.st_gid == b.st_gid &&
           (a.st_mode & 07777) == (b.st_mode & 07777) && AttributesOf(in_a, &attributesA) &&
           AttributesOf(in_b, &attributesB) && attributesA == attributesB;
}

// Gives the new file all the old one carries, as far as the process may;
// true when nothing is missing.
bool TakeOver(int in_old, int in_new)
{
    struct stat old;
    std::map<std::string, std::string> wanted, has;
    // Owner first: a change of owner may drop attributes and mode bits set
    // before it.
    if (fstat(in_old, &old) != 0 || !AttributesOf(in_old, &wanted) || fchown(in_new, old.st_uid, old.st_gid) != 0 ||
        !AttributesOf(in_new, &has))
        return false;
    // The new file may have one the old lacks, an ACL from the directory's
    // default among them.
    for (const auto& attribute : has)
        if (wanted.count(attribute.first) == 0 && fremovexattr(in_new, attribute.first.c_str()) != 0)
            return false;
    for (const auto& attribute : wanted) {
        const auto now = has.find(attribute.first);
        if ((now == has.end() || now->second != attribute.second) &&
            fsetxattr(in_new, attribute.first.c_str(), attribute.second.data(), attribute.second.size(), 0) != 0)
            return false;
    }
    // Last: with an ACL, the mode's group bits are its mask.
    return fchmod(in_new, old.st_mode & 07777) == 0 && CarrySame(in_old, in_new);
}

// ---- writing ----

// Failures of the replacement that a plain write does not meet: no right
// to create or rename in the directory, a file bind-mounted in place. Not a
// lack of room: a plain write would lose the earlier output there.
bool PlainWriteMayDo(int in_errno)
{
    return in_errno != ENOSPC && in_errno != EDQUOT && in_errno != EIO;
}

// Six characters for a new file's name, different in each call.
std::string UniqueSuffix()
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 generator(
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        static_cast<std::uint64_t>(getpid()));
    std::string suffix(6, ' ');
    for (char& c : suffix)
        c = kLetters[generator() % (sizeof(kLetters) - 1)];
    return suffix;
}

// A new file beside the output, made as a plain create makes one (0666
// under the umask, the directory's default ACL), hidden, and named short
// enough whatever the output's name. -1 with errno when it cannot be made.
int CreateBeside(const Place& in_place, std::string* out_name)
{
    const std::string stem = "." + in_place.name.substr(0, NAME_MAX - 8) + ".";
    for (int tries = 0; tries < 100; ++tries) {
        *out_name = stem + UniqueSuffix();
        EndingSignalsHeld held;
        const int fd = openat(in_place.dir.Get(), out_name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0) {
            g_replacement.Arm(in_place.dir.Get(), *out_name, st);
            return fd;
        }
        if (fd >= 0) {
            const int error = errno;
            unlinkat(in_place.dir.Get(), out_name->c_str(), 0);
            close(fd);
            errno = error;
            return -1;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

void RemoveReplacement()
{
    EndingSignalsHeld held;
    g_replacement.Remove();
    g_replacement.Disarm();
}

enum class Outcome { Replaced, Failed, InPlace };

// Writes the audio to a new file beside the output and renames it over the
// output once whole, so that a failed or interrupted write leaves the
// output as it was. InPlace where that cannot be done as the output stands
// (nothing written there yet).
Outcome WriteBeside(int in_output, const Place& in_place, const Audio& in_audio, const std::string& in_path,
                    std::string* out_error)
{
    std::string name;
    Descriptor replacement(CreateBeside(in_place, &name));
    if (replacement.Get() < 0) {
        if (PlainWriteMayDo(errno))
            return Outcome::InPlace;
        *out_error = "cannot write audio file " + in_path + ": " + std::strerror(errno);
        return Outcome::Failed;
    }
    if (!TakeOver(in_output, replacement.Get())) {
        replacement.Close();
        RemoveReplacement();
        return Outcome::InPlace;
    }
    bool ok = WriteWave(replacement.Get(), in_audio, in_path, out_error);
    // A file system may report a full disk only when the data reach it.
    if (ok && (fsync(replacement.Get()) != 0 || replacement.Close() != 0)) {
        *out_error = "error while writing " + in_path + ": " + std::strerror(errno);
        ok = false;
    }
    replacement.Close();
    if (!ok) {
        RemoveReplacement();
        return Outcome::Failed;
    }
    EndingSignalsHeld held;
    if (renameat(in_place.dir.Get(), name.c_str(), in_place.dir.Get(), in_place.name.c_str()) != 0) {
        const int error = errno;
        RemoveReplacement();
        if (PlainWriteMayDo(error))
            return Outcome::InPlace;
        *out_error = "cannot write audio file " + in_path + ": " + std::strerror(error);
        return Outcome::Failed;
    }
    g_replacement.Disarm();
    return Outcome::Replaced;
}

// The plain write through the open output: a regular file is emptied
// first, a device takes the data, a pipe is refused by libsndfile, and a
// failure part of the way leaves the output incomplete.
bool WriteInPlace(int in_output, const struct stat& in_st, const Audio& in_audio, const std::string& in_path,
                  std::string* out_error)
{
    if (S_ISREG(in_st.st_mode) && ftruncate(in_output, 0) != 0) {
        *out_error = "cannot write audio file " + in_path + ": " + std::strerror(errno);
        return false;
    }
    return WriteWave(in_output, in_audio, in_path, out_error);
}

} // namespace

bool WriteAudioFile(const std::string& in_path, const Audio& in_audio, std::string* out_error)
{
    FileSizeSignalIgnored noKill;
    LeftoversRemovedOnEndingSignals cleanUp;
    bool created = false;
    Descriptor output(OpenAsAPlainWrite(in_path, &created));
    struct stat st;
    if (output.Get() < 0 || fstat(output.Get(), &st) != 0) {
        *out_error = "cannot write audio file " + in_path + ": " + std::strerror(errno);
        return false;
    }
    // A regular file with one name is written beside itself and replaces
    // the output only once whole. Anything else is written in place: a
    // device, a pipe (refused), a file with other names that must see the
    // new data, a removed file.
    Place place;
    Outcome outcome = Outcome::InPlace;
    if (S_ISREG(st.st_mode) && st.st_nlink == 1 && PlaceOf(output.Get(), st, in_path, &place))
        outcome = WriteBeside(output.Get(), place, in_audio, in_path, out_error);
    bool ok = outcome == Outcome::Replaced;
    if (outcome == Outcome::InPlace) {
        ok = WriteInPlace(output.Get(), st, in_audio, in_path, out_error);
        const int error = output.Close();
        if (ok && error != 0 && S_ISREG(st.st_mode)) {
            *out_error = "error while writing " + in_path + ": " + std::strerror(error);
            ok = false;
        }
    }
    if (!ok && created) {
        EndingSignalsHeld held;
        g_createdOutput.Remove();
    }
    return ok;
}

} // namespace quarn_render
