/*
 * Keeps one optional process-wide seed and derives others by pure arithmetic. Later runs and lines
 * pass through one bit mixer, so neighbouring numbers give unrelated seeds. Equal inputs give
 * equal seeds, in whatever order they are asked for.
 */
#include "methods/neural/seed.h"

namespace {

std::optional<std::uint64_t> chosenSeed;

// splitmix64's finaliser: every input bit reaches every output bit.
std::uint64_t mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

}  // namespace

void setFixedSeed(std::optional<std::uint64_t> seed) {
    chosenSeed = seed;
}

std::optional<std::uint64_t> fixedSeed() {
    return chosenSeed;
}

bool parseSeed(const std::string& text, std::uint64_t& seed) {
    if (text.empty() || text.size() > 20)
        return false;
    std::uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const std::uint64_t digit = std::uint64_t(c - '0');
        // Tests before multiplying, so v never wraps: after 1844674407370955161 a final 5 passes,
        // while a 6 lowers the limit to 1844674407370955160 and is refused.
        if (v > (UINT64_MAX - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    seed = v;
    return true;
}

std::uint64_t runSeed(std::uint64_t seed, std::uint64_t run) {
    return run == 0 ? seed : mix(mix(seed) ^ run);
}

std::uint64_t lineSeed(std::uint64_t seed, int plane, bool alongRow, int index) {
    // Index fills bits 0-31, the pass bit 32 and the plane the bits above, so these fields cannot
    // overlap.
    const std::uint64_t line =
        (std::uint64_t(std::uint32_t(plane)) << 33) | (std::uint64_t(alongRow) << 32) | std::uint32_t(index);
    return mix(seed ^ mix(line));
}
