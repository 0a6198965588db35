#pragma once
// The one run-time choice of vector width that every kernel with wider
// paths shares. Every path gives the same bits (lane by lane, no fused
// multiply-add), so the choice changes speed only; PELZO_SIMD forces one
// so that the tests and benchmarks can compare them.

#include <string>
#include <vector>

namespace pelzo::simd {

enum class EPath {
    kSse2,    // two doubles, the x86-64 baseline
    kAvx2,    // four doubles
    kAvx512,  // eight doubles (AVX-512F)
};

// The name PELZO_SIMD takes: "sse2", "avx2", "avx512".
const char* name(EPath path);

// True when this processor runs the path.
bool supported(EPath path);

// Every path this processor runs, narrowest first.
std::vector<EPath> supportedPaths();

// The path kernels take: the one forced for tests, else PELZO_SIMD's when
// it names one this processor runs, else the widest the processor has.
EPath chosen();

// Empty when PELZO_SIMD is unset or names a path this processor runs, else
// one line saying why it cannot be taken, for a program to refuse at start.
std::string environmentProblem();

// While alive, chosen() is `path` (which must be supported); for tests that
// compare every path. Not to be nested across threads.
class CForcedPath {
public:
    explicit CForcedPath(EPath path);
    ~CForcedPath();
    CForcedPath(const CForcedPath&) = delete;
    CForcedPath& operator=(const CForcedPath&) = delete;

private:
    int previous;
};

}  // namespace pelzo::simd
