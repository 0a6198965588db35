#include "picture/file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "picture/bytes.h"

namespace picture {

namespace {

[[noreturn]] void failErrno(int e) {
    fail(std::strerror(e));
}

// Closes on every path out.
struct SFd {
    int fd = -1;
    explicit SFd(int f) : fd(f) {}
    ~SFd() {
        if (fd >= 0)
            close(fd);
    }
    SFd(const SFd&) = delete;
    SFd& operator=(const SFd&) = delete;
};

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// --- the named temporary file, removed when a signal ends the process

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kSignalCount = sizeof kCleanedSignals / sizeof kCleanedSignals[0];
char pendingName[PATH_MAX + 1];
std::atomic<bool> pending{false};
struct sigaction previous[kSignalCount];
bool installed[kSignalCount];

void onSignal(int sig, siginfo_t* info, void* context) {
    if (pending.exchange(false))
        unlink(pendingName);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        if (kCleanedSignals[i] != sig)
            continue;
        const struct sigaction& before = previous[i];
        if (before.sa_flags & SA_SIGINFO) {
            before.sa_sigaction(sig, info, context);
        } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
            before.sa_handler(sig);
        } else {
            // As if we had never been here: the default action, once unblocked.
            sigaction(sig, &before, nullptr);
            raise(sig);
        }
    }
}

// Registers `name` for removal until the object goes.
class CCleanup {
public:
    explicit CCleanup(const std::string& name) {
        std::memcpy(pendingName, name.c_str(), name.size() + 1);
        pending = true;
        struct sigaction ours {};
        ours.sa_sigaction = onSignal;
        ours.sa_flags = SA_SIGINFO;
        sigemptyset(&ours.sa_mask);
        for (std::size_t i = 0; i < kSignalCount; ++i) {
            sigaction(kCleanedSignals[i], nullptr, &previous[i]);
            // A signal the process ignores cannot end it.
            installed[i] = previous[i].sa_handler != SIG_IGN || (previous[i].sa_flags & SA_SIGINFO);
            if (installed[i])
                sigaction(kCleanedSignals[i], &ours, nullptr);
        }
    }
    ~CCleanup() {
        for (std::size_t i = 0; i < kSignalCount; ++i)
            if (installed[i])
                sigaction(kCleanedSignals[i], &previous[i], nullptr);
        pending = false;
    }
    // False when a signal removed the file while the process went on.
    bool intact() const { return pending; }
    CCleanup(const CCleanup&) = delete;
    CCleanup& operator=(const CCleanup&) = delete;
};

// A write past the file-size limit fails with "File too large" while this
// lives, instead of SIGXFSZ ending the process without a word (and before
// the named file is removed).
class CFileSizeSignalIgnored {
public:
    CFileSizeSignalIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &before);
    }
    ~CFileSizeSignalIgnored() { sigaction(SIGXFSZ, &before, nullptr); }
    CFileSizeSignalIgnored(const CFileSizeSignalIgnored&) = delete;
    CFileSizeSignalIgnored& operator=(const CFileSizeSignalIgnored&) = delete;

private:
    struct sigaction before {};
};

// A name beside the target that always fits: short, whatever the target's.
// A folder so deep that it would not fit is refused as the system would
// refuse it, before the name reaches the signal handler's buffer.
std::string tempName(const std::string& folder) {
    static unsigned counter = 0;
    std::string name = folder + "/.pelzo-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".part";
    if (name.size() >= PATH_MAX)
        failErrno(ENAMETOOLONG);
    return name;
}

// Buffered writes to a descriptor; the first failure throws with its reason.
class CWriter {
public:
    explicit CWriter(int file) : fd(file) { buffer.reserve(kSize); }
    void write(const std::uint8_t* p, std::size_t n) {
        if (buffer.size() + n > kSize)
            flush();
        if (n >= kSize) {
            put(p, n);
            return;
        }
        buffer.insert(buffer.end(), p, p + n);
    }
    void flush() {
        put(buffer.data(), buffer.size());
        buffer.clear();
    }

private:
    static constexpr std::size_t kSize = 1 << 16;
    int fd;
    std::vector<std::uint8_t> buffer;

    void put(const std::uint8_t* p, std::size_t n) {
        while (n) {
            const ssize_t done = ::write(fd, p, n);
            if (done < 0) {
                if (errno == EINTR)
                    continue;
                failErrno(errno);
            }
            p += done;
            n -= std::size_t(done);
        }
    }
};

void writeAll(int fd, const std::function<void(const ByteSink&)>& write) {
    CWriter writer(fd);
    write([&](const std::uint8_t* p, std::size_t n) { writer.write(p, n); });
    writer.flush();
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        failErrno(errno);
}

// The older file's mode and owner onto the new one, but never its setuid
// or setgid bit: a picture is no program. A new file keeps the mode the
// umask gave it. An owner we may not give stays ours.
void keepAttributes(int fd, const struct stat* old) {
    if (!old)
        return;
    if (fchown(fd, old->st_uid, old->st_gid) != 0)
        (void)!fchown(fd, uid_t(-1), old->st_gid);
    if (fchmod(fd, old->st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID)) != 0)
        failErrno(errno);
}

// Reads fd to its end into `bytes`, whose size is what is expected (none
// for a stream); at most maxBytes. A full buffer grows only once more has
// come, so that a file of the size expected is held once.
void readToEnd(int fd, std::vector<std::uint8_t>& bytes, std::size_t maxBytes) {
    std::size_t have = 0;
    std::uint8_t more[65536];
    for (;;) {
        const bool full = have == bytes.size();
        const ssize_t n = full ? read(fd, more, sizeof more) : read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failErrno(errno);
        }
        if (n == 0)
            break;
        if (full) {
            if (have + std::size_t(n) > maxBytes)
                fail("too large to read: more than " + std::to_string(maxBytes) + " bytes");
            bytes.resize(std::min(maxBytes, std::max(have + std::size_t(n), 2 * bytes.size())));
            std::copy_n(more, n, bytes.data() + have);
        }
        have += std::size_t(n);
    }
    bytes.resize(have);
}

bool unnamedFilesWanted() {
    const char* named = std::getenv("PELZO_NAMED_TEMP");
    return !(named && std::strcmp(named, "1") == 0) && access("/proc/self/fd", X_OK) == 0;
}

}  // namespace

std::vector<std::uint8_t> readRegularFile(const std::string& path, std::size_t maxBytes) {
    // Non-blocking, so that opening a FIFO with no writer returns at once.
    SFd f(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (f.fd < 0)
        failErrno(errno);
    struct stat st;
    if (fstat(f.fd, &st) != 0)
        failErrno(errno);
    if (S_ISDIR(st.st_mode))
        fail("is a folder");
    if (!S_ISREG(st.st_mode))
        fail("is not a regular file");
    if ((unsigned long long)st.st_size > maxBytes)
        fail("too large to read: " + std::to_string(st.st_size) + " bytes, at most " + std::to_string(maxBytes) +
             " fit in memory here");
    // Room for what fstat saw; a file that grew since gets more.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    readToEnd(f.fd, bytes, maxBytes);
    return bytes;
}

std::vector<std::uint8_t> readStream(int fd, std::size_t maxBytes) {
    std::vector<std::uint8_t> bytes;
    readToEnd(fd, bytes, maxBytes);
    return bytes;
}

void writeStream(int fd, const std::function<void(const ByteSink&)>& write) {
    writeAll(fd, write);
}

std::string saveTarget(const std::string& path) {
    std::string target = path;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0) {
            if (errno != ENOENT)
                failErrno(errno);
            struct stat folder;
            const std::string dir = folderOf(target);
            if (stat(dir.c_str(), &folder) != 0)
                failErrno(errno);
            if (!S_ISDIR(folder.st_mode))
                failErrno(ENOTDIR);
            return target;
        }
        if (S_ISLNK(st.st_mode)) {
            if (hops == 40)
                failErrno(ELOOP);
            char link[PATH_MAX + 1];
            const ssize_t n = readlink(target.c_str(), link, PATH_MAX);
            if (n < 0)
                failErrno(errno);
            link[n] = '\0';
            target = link[0] == '/' ? std::string(link) : folderOf(target) + "/" + link;
            continue;
        }
        if (S_ISDIR(st.st_mode))
            fail("is a folder");
        if (!S_ISREG(st.st_mode))
            fail("is not a regular file");
        // Root may write anything; a file without write bits is still meant
        // to stay as it is.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(target.c_str(), W_OK) != 0)
            fail("is read-only; nothing written");
        return target;
    }
}

void saveFile(const std::string& path, const std::function<void(const ByteSink&)>& write) {
    const std::string target = saveTarget(path);
    const std::string folder = folderOf(target);
    struct stat oldStat;
    const bool replacing = stat(target.c_str(), &oldStat) == 0;
    const struct stat* old = replacing ? &oldStat : nullptr;
    const CFileSizeSignalIgnored fileSizeLimit;

    if (unnamedFilesWanted()) {
        SFd f(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (f.fd >= 0) {
            writeAll(f.fd, write);
            keepAttributes(f.fd, old);
            const std::string self = "/proc/self/fd/" + std::to_string(f.fd);
            if (!replacing) {
                if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
                    return;
                if (errno != EEXIST)
                    failErrno(errno);
            }
            // A name for the moment between link and rename.
            const std::string temp = tempName(folder);
            CCleanup cleanup(temp);
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0)
                failErrno(errno);
            if (rename(temp.c_str(), target.c_str()) != 0) {
                const int e = errno;
                unlink(temp.c_str());
                failErrno(e);
            }
            return;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            failErrno(errno);
    }

    const std::string temp = tempName(folder);
    CCleanup cleanup(temp);
    SFd f(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (f.fd < 0)
        failErrno(errno);
    try {
        writeAll(f.fd, write);
        keepAttributes(f.fd, old);
        if (!cleanup.intact())
            fail("interrupted");
        if (rename(temp.c_str(), target.c_str()) != 0)
            failErrno(errno);
    } catch (...) {
        unlink(temp.c_str());
        throw;
    }
}

}  // namespace picture
