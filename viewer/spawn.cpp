// The first stage's hand-over: a detached copy of this program.

#include <unistd.h>

#include <climits>

#include "base/log.h"
#include "process/spawn.h"
#include "viewer/viewer.h"

namespace {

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
    pelzo::SSpawnOptions detached;
    detached.detach = true;
    return pelzo::spawn(argv, detached, pid);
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
