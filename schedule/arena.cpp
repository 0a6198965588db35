#include "schedule/arena.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "schedule/pages.h"

namespace pelzo {

// A block is held only while its pages are resident, and only a block of
// the very size asked for is handed out again; any other request first
// gives every held block back. So handing out a held block never makes a
// page resident that was not, and the system's memory is never asked for
// while the arena holds any: a run's peak stays what it is without it.
struct SArenaState {
    struct SBlock {
        void* base;
        std::size_t bytes;
    };
    mutable std::mutex mutex;
    std::vector<SBlock> held;
    std::size_t mapped = 0;
};

namespace {

// Held at most: more than the planes one pass of a plane has alive.
constexpr std::size_t kMostHeld = 8;

std::mutex installedMutex;
std::shared_ptr<SArenaState> current;

void unmapAll(const std::vector<SArenaState::SBlock>& blocks) {
    for (const SArenaState::SBlock& b : blocks)
        pagesUnmap(b.base, b.bytes);
}

}  // namespace

CPlaneArena::CPlaneArena() : state(std::make_shared<SArenaState>()) {}

CPlaneArena::~CPlaneArena() {
    keepOnly({});
}

void CPlaneArena::keepOnly(std::vector<std::size_t> bytes) {
    std::vector<SArenaState::SBlock> gone;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        std::vector<SArenaState::SBlock> kept;
        for (const SArenaState::SBlock& b : state->held) {
            const auto wanted = std::find(bytes.begin(), bytes.end(), b.bytes);
            if (wanted == bytes.end()) {
                gone.push_back(b);
                continue;
            }
            bytes.erase(wanted);
            kept.push_back(b);
        }
        state->held.swap(kept);
    }
    unmapAll(gone);
}

std::size_t CPlaneArena::heldBytes() const {
    std::lock_guard<std::mutex> lock(state->mutex);
    std::size_t sum = 0;
    for (const SArenaState::SBlock& b : state->held)
        sum += b.bytes;
    return sum;
}

std::size_t CPlaneArena::mappedBlocks() const {
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->mapped;
}

CArenaScope::CArenaScope(CPlaneArena& arena) {
    std::lock_guard<std::mutex> lock(installedMutex);
    previous = current;
    current = arena.state;
}

CArenaScope::~CArenaScope() {
    std::lock_guard<std::mutex> lock(installedMutex);
    current = previous;
}

namespace arena {

std::shared_ptr<SArenaState> installed() {
    std::lock_guard<std::mutex> lock(installedMutex);
    return current;
}

void* take(SArenaState& a, std::size_t bytes, bool zeroed) {
    void* reused = nullptr;
    std::vector<SArenaState::SBlock> gone;
    {
        std::lock_guard<std::mutex> lock(a.mutex);
        const auto fit =
            std::find_if(a.held.begin(), a.held.end(), [&](const SArenaState::SBlock& b) { return b.bytes == bytes; });
        if (fit != a.held.end()) {
            reused = fit->base;
            a.held.erase(fit);
        } else {
            gone.swap(a.held);
            ++a.mapped;
        }
    }
    if (reused) {
        if (zeroed)
            std::memset(reused, 0, bytes);
        return reused;
    }
    unmapAll(gone);
    return pagesMap(bytes);
}

void give(SArenaState& a, void* block, std::size_t bytes) {
    if (pagesResident(block, bytes)) {
        std::lock_guard<std::mutex> lock(a.mutex);
        if (a.held.size() < kMostHeld) {
            a.held.push_back({block, bytes});
            return;
        }
    }
    pagesUnmap(block, bytes);
}

}  // namespace arena
}  // namespace pelzo
