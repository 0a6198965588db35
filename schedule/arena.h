#pragma once
// Storage for large planes that a run keeps for its next planes, so that a
// plane released by one pass is handed to the next one instead of asking
// the system for fresh pages, which it clears in the kernel. Only a scope
// uses it: without one, planes come from the system and go back to it.

#include <cstddef>
#include <memory>
#include <vector>

namespace pelzo {

struct SArenaState;

class CPlaneArena {
public:
    CPlaneArena();
    // Blocks still out when it goes stay valid; they go back to the system
    // as they are released.
    ~CPlaneArena();
    CPlaneArena(const CPlaneArena&) = delete;
    CPlaneArena& operator=(const CPlaneArena&) = delete;

    // Gives back to the system every held block but one of each size that
    // `bytes` lists (two of a size listed twice): what the next run cannot
    // use at once.
    void keepOnly(std::vector<std::size_t> bytes);
    // Bytes held for reuse, and blocks asked of the system so far.
    std::size_t heldBytes() const;
    std::size_t mappedBlocks() const;

private:
    friend class CArenaScope;
    std::shared_ptr<SArenaState> state;
};

// While alive, large planes made on any thread come from `arena` and go
// back to it when released. Scopes nest; one run at a time is the intent,
// but a plane always goes back to the arena it came from.
class CArenaScope {
public:
    explicit CArenaScope(CPlaneArena& arena);
    ~CArenaScope();
    CArenaScope(const CArenaScope&) = delete;
    CArenaScope& operator=(const CArenaScope&) = delete;

private:
    std::shared_ptr<SArenaState> previous;
};

// Between the planes and the arena: how a plane's block is taken and given
// back. Not for anyone else.
namespace arena {

// The arena of the innermost live scope, or null.
std::shared_ptr<SArenaState> installed();
// A block of `bytes` (zero-filled when `zeroed`), or null when the system
// has no memory left.
void* take(SArenaState& arena, std::size_t bytes, bool zeroed);
// A block from take, back to its arena.
void give(SArenaState& arena, void* block, std::size_t bytes);

}  // namespace arena
}  // namespace pelzo
