/*
 * Turns the options into posix_spawn's file actions and attributes, starts the child with them,
 * and later collects how it ended. The records are filled step by step, each step running only
 * while the earlier ones returned 0, so the first error reaches the caller and no child is
 * started. The pid stored by a successful spawn is what waitExit takes.
 */
#include "process/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace pelzo {

namespace {

// posix_spawn's two option records, released on every path.
struct SRecords {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SRecords() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SRecords() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SRecords(const SRecords&) = delete;
    SRecords& operator=(const SRecords&) = delete;
};

// A path wins over detach; with neither, no action is recorded and the child inherits the
// descriptor. The open is only recorded here and carried out in the child.
int redirect(SRecords& r, int fd, const std::string& path, bool detach) {
    if (!path.empty())
        return posix_spawn_file_actions_addopen(&r.actions, fd, path.c_str(),
                                                fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (detach)
        return posix_spawn_file_actions_addopen(&r.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    return 0;
}

int detachFrom(SRecords& r) {
    int rc = posix_spawn_file_actions_addclosefrom_np(&r.actions, 3);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&defaults, s);
    // Setting the flags replaces the whole set, so all three go in one call. Without its flag, the
    // mask or default set below would be ignored.
    if (rc == 0)
        rc = posix_spawnattr_setflags(&r.attributes,
                                      POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc == 0)
        rc = posix_spawnattr_setsigmask(&r.attributes, &none);
    if (rc == 0)
        rc = posix_spawnattr_setsigdefault(&r.attributes, &defaults);
    return rc;
}

int defaultInterrupt(SRecords& r) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    int rc = posix_spawnattr_setflags(&r.attributes, POSIX_SPAWN_SETSIGDEF);
    if (rc == 0)
        rc = posix_spawnattr_setsigdefault(&r.attributes, &defaults);
    return rc;
}

}  // namespace

int spawn(const std::vector<std::string>& argv, const SSpawnOptions& o, pid_t& pid) {
    if (argv.empty())
        return EINVAL;
    SRecords r;
    int rc = redirect(r, 0, o.input, o.detach);
    if (rc == 0)
        rc = redirect(r, 1, o.output, o.detach);
    if (rc == 0)
        rc = redirect(r, 2, o.error, o.detach);
    // One or the other: the detached set already includes SIGINT, and a second setflags would drop
    // the new session.
    if (rc == 0 && o.detach)
        rc = detachFrom(r);
    else if (rc == 0 && o.defaultInterrupt)
        rc = defaultInterrupt(r);
    // File actions run in the order they were added, so relative stream paths still resolve
    // against our directory, not the child's.
    if (rc == 0 && !o.directory.empty())
        rc = posix_spawn_file_actions_addchdir_np(&r.actions, o.directory.c_str());
    if (rc != 0)
        return rc;
    // The pointers borrow argv's strings, which outlive the call; the extra slot holds the
    // terminating null.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return posix_spawn(&pid, args[0], &r.actions, &r.attributes, args.data(), environ);
}

int waitExit(pid_t pid, struct rusage* usage) {
    int status = 0;
    // A signal handled during the wait gives EINTR, which is no result yet, so the wait starts
    // again.
    while (wait4(pid, &status, 0, usage) < 0)
        if (errno != EINTR)
            return -1;
    // A child ended by signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace pelzo
