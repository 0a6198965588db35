// Linked into a program (the pelzo_sleeping_threads object library), this
// makes the line runner's idle threads sleep instead of spinning between
// loops: a run has only a handful of loops, and spinning threads slow the
// working ones down badly on a machine whose cores are busy or shared.
//
// The thread library reads that setting once, before main and before any
// constructor, so the choice is made from the executable's preinit array,
// which runs earlier still: unless the environment already names a wait
// policy (OMP_WAIT_POLICY or GOMP_SPINCOUNT), the program starts itself
// again, the same pid and arguments, with OMP_WAIT_POLICY=passive added.
// Nothing of the program has run yet, so nothing happens twice.

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

bool choosesWaitPolicy(char** envp) {
    for (char** e = envp; e && *e; ++e)
        if (std::strncmp(*e, "OMP_WAIT_POLICY=", 16) == 0 || std::strncmp(*e, "GOMP_SPINCOUNT=", 15) == 0)
            return true;
    return false;
}

void startWithSleepingThreads(int, char** argv, char** envp) {
    if (!argv || !argv[0] || choosesWaitPolicy(envp))
        return;
    std::size_t n = 0;
    while (envp && envp[n])
        ++n;
    char** env = static_cast<char**>(std::malloc((n + 2) * sizeof(char*)));
    if (!env)
        return;
    for (std::size_t i = 0; i < n; ++i)
        env[i] = envp[i];
    env[n] = const_cast<char*>("OMP_WAIT_POLICY=passive");
    env[n + 1] = nullptr;
    execve("/proc/self/exe", argv, env);
    std::free(env);  // the new start failed: the library's default stays
}

__attribute__((section(".preinit_array"),
               used)) void (*const kStartWithSleepingThreads)(int, char**, char**) = startWithSleepingThreads;

}  // namespace
