/*
 * Hands out blocks of 4096 bytes or more by moving an offset through large anonymous mappings, and
 * leaves smaller ones to malloc. A header in front of each block tells pagesRelease where it came
 * from, so the pointer alone is enough. Space released inside a region is not reused; the whole
 * region is unmapped when its last live block goes. One spin lock guards current and the counters
 * of the regions.
 */
#include "methods/peak/pages.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRegions = false;
#else
constexpr bool kRegions = true;
#endif

constexpr std::size_t kRegionBytes = std::size_t(64) << 20;  // a multiple of the 2 MiB huge page
constexpr std::size_t kSmall = 4096;                         // below this, malloc
constexpr std::size_t kAlign = 64;

struct SRegion {
    std::size_t bytes;  // mapped, this header included
    std::size_t used;   // bump offset
    std::size_t live;   // blocks not yet released
};

// Sits right before every block handed out.
struct alignas(16) SHeader {
    SRegion* region;  // null: the block came from malloc
    std::size_t pad;
};

SRegion* current = nullptr;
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

SRegion* mapRegion(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    // Only a hint: if the kernel declines, the mapping still works with ordinary pages.
    madvise(p, bytes, MADV_HUGEPAGE);
    SRegion* r = static_cast<SRegion*>(p);
    r->bytes = bytes;
    // The first header lands at offset 64. With a 16-byte header the block itself starts at 80, so
    // callers get 16-byte alignment, not kAlign.
    r->used = roundUp(sizeof(SRegion), kAlign);
    r->live = 0;
    return r;
}

void* fromMalloc(std::size_t bytes) {
    void* p = std::malloc(sizeof(SHeader) + bytes);
    if (!p)
        return nullptr;
    static_cast<SHeader*>(p)->region = nullptr;
    return static_cast<SHeader*>(p) + 1;
}

}  // namespace

void* pagesAllocate(std::size_t bytes) {
    if (!kRegions || bytes < kSmall)
        return fromMalloc(bytes);
    const std::size_t need = roundUp(sizeof(SHeader) + bytes, kAlign);
    SLock lock;
    // A block too large to share a region gets a region of its own.
    if (need > kRegionBytes / 4) {
        // Never stored in current, so releasing its one block unmaps it.
        SRegion* own = mapRegion(roundUp(roundUp(sizeof(SRegion), kAlign) + need, 4096));
        if (!own)
            return nullptr;
        SHeader* h = reinterpret_cast<SHeader*>(reinterpret_cast<char*>(own) + own->used);
        own->used += need;
        own->live = 1;
        h->region = own;
        return h + 1;
    }
    // A region replaced here still has live blocks, since one whose count reaches zero is unmapped
    // at once; their headers keep it reachable until the last release.
    if (!current || current->used + need > current->bytes) {
        current = mapRegion(kRegionBytes);
        if (!current)
            return nullptr;
    }
    SHeader* h = reinterpret_cast<SHeader*>(reinterpret_cast<char*>(current) + current->used);
    current->used += need;
    ++current->live;
    h->region = current;
    return h + 1;
}

void pagesRelease(void* block) {
    if (!block)
        return;
    SHeader* h = static_cast<SHeader*>(block) - 1;
    SRegion* r = h->region;
    if (!r) {
        std::free(h);
        return;
    }
    SLock lock;
    if (--r->live != 0)
        return;
    // Without this the next pagesAllocate would write into unmapped memory.
    if (r == current)
        current = nullptr;
    munmap(r, r->bytes);
}
