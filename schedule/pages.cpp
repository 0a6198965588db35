#include "schedule/pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRegions = false;
#else
constexpr bool kRegions = true;
#endif

constexpr std::size_t kRegionBytes = std::size_t(64) << 20;  // a multiple of the 2 MiB huge page
constexpr std::size_t kSmall = 4096;                         // below this, malloc
constexpr std::size_t kAlign = 64;

// What is known of a region lives here, not in the region: handing out a
// block touches none of its pages, so they are faulted in by the loops that
// first write them, on whichever thread runs those lines.
struct SRegion {
    char* base;
    std::size_t bytes;  // mapped
    std::size_t used;   // bump offset
    std::size_t live;   // blocks not yet released
};

SRegion* regions = nullptr;  // from malloc, `count` of `capacity` in use
std::size_t count = 0, capacity = 0;
std::size_t current = SIZE_MAX;  // the region blocks are carved from, or none
std::atomic_flag busy = ATOMIC_FLAG_INIT;

struct SLock {
    SLock() {
        while (busy.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~SLock() { busy.clear(std::memory_order_release); }
};

std::size_t roundUp(std::size_t v, std::size_t a) {
    return (v + a - 1) / a * a;
}

// The index of a new region of `bytes`, or SIZE_MAX.
std::size_t mapRegion(std::size_t bytes) {
    if (count == capacity) {
        const std::size_t more = capacity ? 2 * capacity : 16;
        void* grown = std::realloc(regions, more * sizeof(SRegion));
        if (!grown)
            return SIZE_MAX;
        regions = static_cast<SRegion*>(grown);
        capacity = more;
    }
    void* p = pagesMap(bytes);
    if (!p)
        return SIZE_MAX;
    regions[count] = SRegion{static_cast<char*>(p), bytes, 0, 0};
    return count++;
}

// The region holding `block`, or SIZE_MAX for a block from malloc; the
// latest regions are the likeliest.
std::size_t regionOf(const void* block) {
    const char* p = static_cast<const char*>(block);
    for (std::size_t i = count; i-- > 0;)
        if (p >= regions[i].base && p < regions[i].base + regions[i].bytes)
            return i;
    return SIZE_MAX;
}

void* carve(std::size_t i, std::size_t need) {
    SRegion& r = regions[i];
    void* block = r.base + r.used;
    r.used += need;
    ++r.live;
    return block;
}

}  // namespace

void* pagesAllocate(std::size_t bytes) {
    if (!kRegions || bytes < kSmall)
        return std::malloc(bytes);
    // A line of padding after each block, so that rows a power of two long
    // do not all fall into the same cache sets.
    const std::size_t need = roundUp(bytes, kAlign) + kAlign;
    SLock lock;
    // A block too large to share a region gets a region of its own.
    if (need > kRegionBytes / 4) {
        const std::size_t own = mapRegion(roundUp(need, 4096));
        return own == SIZE_MAX ? nullptr : carve(own, need);
    }
    if (current == SIZE_MAX || regions[current].used + need > regions[current].bytes) {
        current = mapRegion(kRegionBytes);
        if (current == SIZE_MAX)
            return nullptr;
    }
    return carve(current, need);
}

void* pagesAllocateTable(std::size_t bytes) {
    return std::malloc(bytes);
}

void pagesRelease(void* block) {
    if (!block)
        return;
    {
        SLock lock;
        const std::size_t i = regionOf(block);
        if (i != SIZE_MAX) {
            if (--regions[i].live != 0)
                return;
            pagesUnmap(regions[i].base, regions[i].bytes);
            // The last entry takes the released one's place.
            --count;
            if (current == i)
                current = SIZE_MAX;
            else if (current == count)
                current = i;
            regions[i] = regions[count];
            if (count == 0) {
                std::free(regions);
                regions = nullptr;
                capacity = 0;
            }
            return;
        }
    }
    std::free(block);
}

void* pagesMap(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    madvise(p, bytes, MADV_HUGEPAGE);
    return p;
}

bool pagesResident(void* block, std::size_t bytes) {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t pages = (bytes + page - 1) / page;
    for (const std::size_t i : {std::size_t(0), pages / 2, pages - 1}) {
        unsigned char in = 0;
        if (mincore(static_cast<char*>(block) + i * page, page, &in) != 0 || !(in & 1))
            return false;
    }
    return true;
}

void pagesUnmap(void* block, std::size_t bytes) {
    munmap(block, bytes);
}

void pagesAdviseHuge(void* block, std::size_t bytes) {
    constexpr std::size_t kPage = 4096;
    char* const p = static_cast<char*>(block);
    const std::size_t lead = reinterpret_cast<std::uintptr_t>(p) % kPage;
    madvise(p - lead, (lead + bytes + kPage - 1) / kPage * kPage, MADV_HUGEPAGE);
}
