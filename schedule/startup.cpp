#include "schedule/startup.h"

#include <unistd.h>

#include <cstdlib>

namespace pelzo {

void startWithSleepingThreads(char** argv) {
    if (!argv || !argv[0] || std::getenv("OMP_WAIT_POLICY") || std::getenv("GOMP_SPINCOUNT"))
        return;
    // The new start finds the setting and returns at once.
    if (setenv("OMP_WAIT_POLICY", "passive", 0) != 0)
        return;
    execv("/proc/self/exe", argv);
    unsetenv("OMP_WAIT_POLICY");
}

}  // namespace pelzo
