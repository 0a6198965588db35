// Linked into a program (the pelzo_bounded_spin object library), this
// bounds how long the line runner's idle threads spin before they sleep:
// spinning without end slows the working threads down badly on a machine
// whose cores are busy or shared, while threads that sleep at once cost
// about 0.4 ms to wake at every loop start, which a method of many short
// loops (a matrix set up step by step) pays hundreds of times. About
// 0.1 ms of spinning (3000 rounds) covers the gap between loops that follow
// each other and costs a busy machine little.
//
// The thread library reads that setting once, before main and before any
// constructor, so the choice is made from the executable's preinit array,
// which runs earlier still: unless the environment already names a wait
// policy (OMP_WAIT_POLICY or GOMP_SPINCOUNT), the program starts itself
// again, the same pid and arguments, with GOMP_SPINCOUNT=3000 added.
// Nothing of the program has run yet, so nothing happens twice. (The
// environment cannot simply be changed here: the C library takes its
// environment from the kernel's copy after this runs.)
//
// A run that will use one thread has no idle thread to spin, and a second
// start would cost it the whole loading of the program again: it keeps its
// first start when its command line asks for one thread (-t 1, --threads 1)
// or, without a thread option and OMP_NUM_THREADS, when the process may
// run on one processor only.

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

bool hasVariable(char** envp, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    for (char** e = envp; e && *e; ++e)
        if (std::strncmp(*e, prefix, n) == 0)
            return true;
    return false;
}

bool choosesWaitPolicy(char** envp) {
    return hasVariable(envp, "OMP_WAIT_POLICY=") || hasVariable(envp, "GOMP_SPINCOUNT=");
}

// The thread option's values: 1 to 4 digits, the number 1 ("01" too).
bool namesOneThread(const char* v) {
    const std::size_t n = std::strlen(v);
    if (n == 0 || n > 4 || std::strspn(v, "0123456789") != n)
        return false;
    return std::atoi(v) == 1;
}

enum class EThreads {
    kUnsaid,  // no thread option
    kOne,     // the last thread option says 1
    kOther,   // another count, or a form this does not read
};

// As the command line reads it: the last of -t V, -tV, --threads V and
// --threads=V counts; "--" ends the options. Short options run together
// with a t among them ("-qt 2") are not read here, and count as another.
EThreads threadOption(int argc, char** argv) {
    EThreads said = EThreads::kUnsaid;
    for (int i = 1; i < argc && argv[i]; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0)
            break;
        const char* value = nullptr;
        if (std::strcmp(a, "-t") == 0 || std::strcmp(a, "--threads") == 0) {
            value = i + 1 < argc && argv[i + 1] ? argv[++i] : "";
        } else if (std::strncmp(a, "--threads=", 10) == 0) {
            value = a + 10;
        } else if (std::strncmp(a, "-t", 2) == 0) {
            value = a + 2;
        } else if (a[0] == '-' && a[1] != '-' && std::strchr(a, 't')) {
            said = EThreads::kOther;
            continue;
        } else {
            continue;
        }
        said = namesOneThread(value) ? EThreads::kOne : EThreads::kOther;
    }
    return said;
}

bool onOneProcessor() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) == 1;
}

bool runsOneThread(int argc, char** argv, char** envp) {
    switch (threadOption(argc, argv)) {
    case EThreads::kOne:
        return true;
    case EThreads::kUnsaid:
        return !hasVariable(envp, "OMP_NUM_THREADS=") && onOneProcessor();
    default:
        return false;
    }
}

void startWithBoundedSpin(int argc, char** argv, char** envp) {
    if (!argv || !argv[0] || choosesWaitPolicy(envp) || runsOneThread(argc, argv, envp))
        return;
    std::size_t n = 0;
    while (envp && envp[n])
        ++n;
    char** env = static_cast<char**>(std::malloc((n + 2) * sizeof(char*)));
    if (!env)
        return;
    for (std::size_t i = 0; i < n; ++i)
        env[i] = envp[i];
    env[n] = const_cast<char*>("GOMP_SPINCOUNT=3000");
    env[n + 1] = nullptr;
    execve("/proc/self/exe", argv, env);
    std::free(env);  // the new start failed: the library's default stays
}

__attribute__((section(".preinit_array"), used)) void (*const kStartWithBoundedSpin)(int, char**,
                                                                                     char**) = startWithBoundedSpin;

}  // namespace
