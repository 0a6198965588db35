// The first stage's hand-over: a detached copy of this program.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "image/log.h"
#include "viewer/viewer.h"

extern char** environ;

namespace {

// posix_spawn's two option records, released on every path.
struct SSpawnOptions {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SSpawnOptions() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SSpawnOptions() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SSpawnOptions(const SSpawnOptions&) = delete;
    SSpawnOptions& operator=(const SSpawnOptions&) = delete;
};

// The running executable itself, so that the second stage is this very
// program whatever the working directory or PATH says.
std::string ownExecutable() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "/proc/self/exe";
    return std::string(path, static_cast<std::size_t>(n));
}

}  // namespace

int spawnDetached(const std::vector<std::string>& argv, pid_t& pid) {
    if (argv.empty())
        return EINVAL;
    SSpawnOptions o;
    int rc = 0;
    for (int fd = 0; fd <= 2 && rc == 0; ++fd)
        rc = posix_spawn_file_actions_addopen(&o.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    if (rc == 0)
        rc = posix_spawn_file_actions_addclosefrom_np(&o.actions, 3);
    // A shell that started us in the background ignores SIGINT; Allegro
    // crashes on a signal it inherited as ignored.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&defaults, s);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&o.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc == 0)
        rc = posix_spawnattr_setsigmask(&o.attributes, &none);
    if (rc == 0)
        rc = posix_spawnattr_setsigdefault(&o.attributes, &defaults);
    if (rc != 0)
        return rc;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return posix_spawn(&pid, args[0], &o.actions, &o.attributes, args.data(), environ);
}

int pv_fork(const char* file, const char* title) {
    // The file and the title go over as they are, one argument each, so long
    // and spaced names reach the child intact.
    const std::vector<std::string> argv = {ownExecutable(), file, title, "STA"};
    pelzo::out() << "Creating child process ( " << commandLine(argv) << " )" << std::flush;
    pid_t pid = 0;
    if (spawnDetached(argv, pid) != 0) {
        pelzo::out() << "Failed" << std::endl;
        return kViewerNoChild;
    }
    pelzo::out() << "OK" << std::endl;
    return kViewerOk;
}
