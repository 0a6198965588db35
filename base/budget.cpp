/*
 * Works out two byte ceilings for this process, with SIZE_MAX standing for no known limit, so that
 * a plain minimum combines the sources and a failed query does not lower the result.
 */
#include "base/budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

namespace {

std::size_t saturated(unsigned __int128 v) {
    return v > SIZE_MAX ? SIZE_MAX : std::size_t(v);
}

std::size_t limitOf(int resource) {
    struct rlimit r;
    if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    return std::size_t(r.rlim_cur);
}

// memory.max of this process's control group (version 2), if any.
std::size_t groupLimit() {
    // The version 2 line looks like "0::/some/group"; dropping three characters leaves
    // "/some/group", which fits between the mount point and the file name.
    std::ifstream group("/proc/self/cgroup");
    std::string line, path;
    while (std::getline(group, line))
        if (line.rfind("0::", 0) == 0)
            path = line.substr(3);
    if (path.empty())
        return SIZE_MAX;
    std::ifstream max("/sys/fs/cgroup" + path + "/memory.max");
    unsigned long long bytes = 0;
    if (!(max >> bytes))
        return SIZE_MAX;  // "max", or no such file
    return std::size_t(bytes);
}

}  // namespace

SMemoryBudget memoryBudget() {
    SMemoryBudget b;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // Multiplied in 128 bits, so that the product cannot wrap before saturated() clamps it.
    b.resident = pages > 0 && pageSize > 0 ? saturated((unsigned __int128)pages * (unsigned long)pageSize) : SIZE_MAX;
    b.resident = std::min(b.resident, groupLimit());
    b.address = std::min(limitOf(RLIMIT_AS), limitOf(RLIMIT_DATA));
    return b;
}
