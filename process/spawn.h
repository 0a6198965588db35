#pragma once
// Starting a program without a shell: the one place that builds posix_spawn's
// argument list and option records, for the viewer, the tests and the benchmarks.

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace pelzo {

struct SSpawnOptions {
    // Files for the child's standard streams; empty keeps ours. Output files
    // are created or truncated, mode 0600.
    std::string input, output, error;
    std::string directory;  // the child's working directory; empty keeps ours
    // Own session, /dev/null on 0-2 (unless named above), descriptors from 3
    // closed, no blocked signals and the usual ones at their defaults: a
    // shell that started us in the background ignores SIGINT, and Allegro
    // crashes on a signal it inherited as ignored.
    bool detach = false;
    // SIGINT at its default in the child, so that a child started from a
    // background shell can still be interrupted; implied by detach.
    bool defaultInterrupt = false;
};

// Starts argv[0] (a path) with argv; 0 and the child's pid, or an errno value.
int spawn(const std::vector<std::string>& argv, const SSpawnOptions& options, pid_t& pid);

// Waits for the child: its exit code, 128 + signal when a signal ended it,
// -1 when it cannot be waited for. With `usage`, also the child's resource
// use (peak resident memory in ru_maxrss, KiB).
int waitExit(pid_t pid, struct rusage* usage = nullptr);

}  // namespace pelzo
