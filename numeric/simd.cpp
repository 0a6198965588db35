/*
 * Decides which vector path kernels take: a forced path wins, then a usable PELZO_SIMD, then the
 * widest the processor supports. The environment's answer is settled at the first unforced call of
 * chosen() and kept, while forcing takes effect at once for all threads.
 */
#include "numeric/simd.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace pelzo::simd {

namespace {

// Must stay ordered narrowest to widest: widest() keeps the last supported entry.
constexpr EPath kPaths[] = {EPath::kSse2, EPath::kAvx2, EPath::kAvx512};
constexpr int kNotForced = -1;

std::atomic<int> forced{kNotForced};

// PELZO_SIMD's path; false when unset or unknown.
bool environmentPath(EPath& path) {
    const char* text = std::getenv("PELZO_SIMD");
    if (!text)
        return false;
    for (EPath p : kPaths)
        if (std::strcmp(text, name(p)) == 0) {
            path = p;
            return true;
        }
    return false;
}

EPath widest() {
    EPath best = EPath::kSse2;
    for (EPath p : kPaths)
        if (supported(p))
            best = p;
    return best;
}

}  // namespace

const char* name(EPath path) {
    switch (path) {
    case EPath::kAvx2:
        return "avx2";
    case EPath::kAvx512:
        return "avx512";
    case EPath::kSse2:
        break;
    }
    return "sse2";
}

bool supported(EPath path) {
    switch (path) {
    case EPath::kAvx2:
        return __builtin_cpu_supports("avx2");
    case EPath::kAvx512:
        return __builtin_cpu_supports("avx512f");
    case EPath::kSse2:
        break;
    }
    return true;
}

std::vector<EPath> supportedPaths() {
    std::vector<EPath> paths;
    for (EPath p : kPaths)
        if (supported(p))
            paths.push_back(p);
    return paths;
}

EPath chosen() {
    const int f = forced.load(std::memory_order_relaxed);
    // Returned without a supported() check, so force only a path the processor can run.
    if (f != kNotForced)
        return EPath(f);
    // Read once: a kernel's path must not change within a run.
    static const EPath fromStart = [] {
        EPath p;
        // The order matters: p is unset until environmentPath succeeds.
        return environmentPath(p) && supported(p) ? p : widest();
    }();
    return fromStart;
}

// chosen() falls back silently on a bad setting; this gives the reason, or an empty string if
// there is none.
std::string environmentProblem() {
    const char* text = std::getenv("PELZO_SIMD");
    if (!text)
        return "";
    EPath p;
    if (!environmentPath(p))
        return std::string("PELZO_SIMD=") + text + " is not one of sse2, avx2, avx512";
    if (!supported(p))
        return std::string("PELZO_SIMD=") + text + ": this processor has no " + name(p);
    return "";
}

// Saves what it replaces, so nested objects must end in reverse order: avx2 inside sse2 restores
// sse2, then kNotForced.
CForcedPath::CForcedPath(EPath path) : previous(forced.exchange(int(path))) {}

CForcedPath::~CForcedPath() {
    forced.store(previous);
}

}  // namespace pelzo::simd
