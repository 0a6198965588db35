#pragma once
// How much memory this process may take, read from the system.

#include <cstddef>

// What this process may allocate, in bytes: `resident` is what it may touch
// (physical memory, or its control group's limit), `address` what it may
// map (its address-space and data limits).
struct SMemoryBudget {
    std::size_t resident = 0;
    std::size_t address = 0;
};
SMemoryBudget memoryBudget();
