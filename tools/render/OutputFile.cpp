// The output file: where a plain write of its name goes, the replacement
// written beside it, what the replacement takes over from it, and the
// signals that clean up after an interrupted write.

#include "OutputFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <vector>

namespace quarn_render {

namespace {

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

// Needs no memory: it serves the cleanup, where memory may have run out.
sigset_t EndingSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : kFixedEndingSignals)
        sigaddset(&set, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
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

class UniqueFd {
public:
    explicit UniqueFd(int in_fd = -1) : mFd(in_fd) {}
    ~UniqueFd() { Close(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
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
    UniqueFd dir;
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
    try {
        Place place;
        if (fstat(created, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 &&
            PlaceOf(created, st, in_path, &place)) {
            *out_created = true;
            g_createdOutput.Arm(place.dir.Get(), place.name, st);
        }
    } catch (...) {
        // Memory ran out before the new file was recorded: it goes at once,
        // while its name still holds it.
        struct stat now;
        if (lstat(in_path.c_str(), &now) == 0 && SameFile(now, st))
            unlink(in_path.c_str());
        close(created);
        throw;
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

// The inode flags a program sets on a file (chattr's), not those the file
// system keeps for itself (extents, inline data ...).
const int kCarriedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_IMMUTABLE_FL | FS_APPEND_FL |
                          FS_NODUMP_FL | FS_NOATIME_FL | FS_NOCOMP_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL |
                          FS_TOPDIR_FL | FS_NOCOW_FL | FS_DAX_FL | FS_PROJINHERIT_FL;

// The inode flags of an open file; 0 where its file system keeps none.
bool FlagsOf(int in_fd, int* out_flags)
{
    *out_flags = 0;
    return ioctl(in_fd, FS_IOC_GETFLAGS, out_flags) == 0 || errno == ENOTTY || errno == EOPNOTSUPP ||
           errno == EINVAL;
}

// True when the two files carry the same owner, group, mode, extended
// attributes (and so the same ACL) and inode flags.
bool CarrySame(int in_a, int in_b)
{
    struct stat a, b;
    std::map<std::string, std::string> attributesA, attributesB;
    int flagsA = 0, flagsB = 0;
    return fstat(in_a, &a) == 0 && fstat(in_b, &b) == 0 && a.st_uid == b.st_uid && a.st_gid == b.st_gid &&
           (a.st_mode & 07777) == (b.st_mode & 07777) && AttributesOf(in_a, &attributesA) &&
           AttributesOf(in_b, &attributesB) && attributesA == attributesB && FlagsOf(in_a, &flagsA) &&
           FlagsOf(in_b, &flagsB) && (flagsA & kCarriedFlags) == (flagsB & kCarriedFlags);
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
    // With an ACL, the mode's group bits are its mask.
    if (fchmod(in_new, old.st_mode & 07777) != 0)
        return false;
    // Flags the process may not set, or the file system not keep, show in
    // the comparison.
    int oldFlags = 0, newFlags = 0;
    if (!FlagsOf(in_old, &oldFlags) || !FlagsOf(in_new, &newFlags))
        return false;
    if ((oldFlags & kCarriedFlags) != (newFlags & kCarriedFlags)) {
        int flags = (newFlags & ~kCarriedFlags) | (oldFlags & kCarriedFlags);
        ioctl(in_new, FS_IOC_SETFLAGS, &flags);
    }
    return CarrySame(in_old, in_new);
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

// True where the directory will not let a file be renamed over or removed
// (append-only, immutable): a file made there beside the output would stay.
bool KeepsItsEntries(const Place& in_place)
{
    const int kept = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    struct statx st;
    if (statx(in_place.dir.Get(), "", AT_EMPTY_PATH, 0, &st) == 0 && (st.stx_attributes_mask & kept) == kept)
        return (st.stx_attributes & kept) != 0;
    // A file system that does not report them there may still keep them.
    UniqueFd dir(openat(in_place.dir.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    return dir.Get() >= 0 && FlagsOf(dir.Get(), &flags) && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// A new file beside the output, hidden, and named short enough whatever the
// output's name. Open to no one but the render (0600; a default ACL's
// entries then get no rights through the mask) until it carries what the
// output carries: neither the umask nor the directory's default ACL may let
// in anyone the output keeps out. -1 with errno when it cannot be made.
int CreateBeside(const Place& in_place, std::string* out_name)
{
    const std::string stem = "." + in_place.name.substr(0, NAME_MAX - 8) + ".";
    for (int tries = 0; tries < 100; ++tries) {
        *out_name = stem + UniqueSuffix();
        EndingSignalsHeld held;
        const int fd = openat(in_place.dir.Get(), out_name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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

// Copies the whole of one open file into another from their starts.
bool CopyAll(int in_from, int in_to)
{
    if (lseek(in_from, 0, SEEK_SET) != 0)
        return false;
    std::vector<char> chunk(65536);
    for (;;) {
        const ssize_t got = read(in_from, chunk.data(), chunk.size());
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(in_to, chunk.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno != EINTR)
                return false;
            if (put > 0)
                done += put;
        }
    }
}

std::string SystemError(const char* in_what, const std::string& in_path, int in_errno)
{
    return std::string(in_what) + " " + in_path + ": " + std::strerror(in_errno);
}

} // namespace

struct OutputFile::State {
    // Declared first: in place until everything below is gone.
    FileSizeSignalIgnored noKill;
    LeftoversRemovedOnEndingSignals cleanUp;
    std::string path;
    UniqueFd output;
    struct stat st = {};
    bool created = false;
    Place place;
    UniqueFd replacement;
    std::string replacementName;
    bool committed = false;
};

OutputFile::OutputFile() = default;

OutputFile::~OutputFile()
{
    if (!mState || mState->committed)
        return;
    mState->replacement.Close();
    EndingSignalsHeld held;
    g_replacement.Remove();
    g_replacement.Disarm();
    if (mState->created)
        g_createdOutput.Remove();
}

bool OutputFile::Open(const std::string& in_path, std::string* out_error, int in_input, int in_report)
{
    mState.reset(new State);
    State& s = *mState;
    s.path = in_path;
    s.output.Reset(OpenAsAPlainWrite(in_path, &s.created));
    if (s.output.Get() < 0 || fstat(s.output.Get(), &s.st) != 0) {
        *out_error = SystemError("cannot write audio file", in_path, errno);
        return false;
    }
    // Judged from the two open files, whatever names led to them.
    struct stat input, report;
    if (in_input >= 0 && (fstat(in_input, &input) != 0 || SameFile(input, s.st))) {
        *out_error = "the output " + in_path + " is the input file";
        return false;
    }
    // The report would write over the audio's start, or be lost.
    if (in_report >= 0 && fstat(in_report, &report) == 0 && SameFile(report, s.st)) {
        *out_error = "the output " + in_path + " is the file standard output writes to";
        return false;
    }
    // A regular file with one name is written beside itself and replaces
    // the output only once whole. Anything else is written in place: a
    // device, a pipe (refused by the writer), a file with other names that
    // must see the new data, a removed file, a file in a directory where
    // the render could not remove one of its own again.
    if (S_ISREG(s.st.st_mode) && s.st.st_nlink == 1 && PlaceOf(s.output.Get(), s.st, in_path, &s.place) &&
        !KeepsItsEntries(s.place)) {
        s.replacement.Reset(CreateBeside(s.place, &s.replacementName));
        if (s.replacement.Get() < 0 && !PlainWriteMayDo(errno)) {
            *out_error = SystemError("cannot write audio file", in_path, errno);
            return false;
        }
        if (s.replacement.Get() >= 0 && TakeOver(s.output.Get(), s.replacement.Get()))
            return true;
        s.replacement.Close();
        RemoveReplacement();
    }
    // As a plain write, a regular file is emptied first.
    if (S_ISREG(s.st.st_mode) && ftruncate(s.output.Get(), 0) != 0) {
        *out_error = SystemError("cannot write audio file", in_path, errno);
        return false;
    }
    return true;
}

int OutputFile::Descriptor() const
{
    if (!mState)
        return -1;
    return mState->replacement.Get() >= 0 ? mState->replacement.Get() : mState->output.Get();
}

bool OutputFile::Commit(std::string* out_error)
{
    if (!mState || Descriptor() < 0) {
        *out_error = "no output open";
        return false;
    }
    State& s = *mState;
    if (s.replacement.Get() >= 0) {
        // Kept open for reading, should the rename be refused.
        UniqueFd data(fcntl(s.replacement.Get(), F_DUPFD_CLOEXEC, 0));
        // A file system may report a full disk only when the data reach it.
        int error = data.Get() < 0 ? errno : fsync(s.replacement.Get()) != 0 ? errno : s.replacement.Close();
        if (error != 0) {
            *out_error = SystemError("error while writing", s.path, error);
            return false;
        }
        {
            EndingSignalsHeld held;
            if (renameat(s.place.dir.Get(), s.replacementName.c_str(), s.place.dir.Get(), s.place.name.c_str()) ==
                0) {
                g_replacement.Disarm();
                s.committed = true;
                return true;
            }
            error = errno;
        }
        if (!PlainWriteMayDo(error)) {
            *out_error = SystemError("cannot write audio file", s.path, error);
            return false;
        }
        // Where the output cannot be replaced, it takes the data in place.
        if ((S_ISREG(s.st.st_mode) && ftruncate(s.output.Get(), 0) != 0) || !CopyAll(data.Get(), s.output.Get())) {
            *out_error = SystemError("error while writing", s.path, errno);
            return false;
        }
        data.Close();
        RemoveReplacement();
    }
    const int error = s.output.Close();
    if (error != 0 && S_ISREG(s.st.st_mode)) {
        *out_error = SystemError("error while writing", s.path, error);
        return false;
    }
    s.committed = true;
    return true;
}

} // namespace quarn_render
