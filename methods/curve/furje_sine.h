#pragma once
// pelzo::sin of eight arguments at once, for the Fourier driver's render
// tables: each lane goes through the same operations in the same order as
// the scalar function, so each result has its bits.

namespace furje {

constexpr int kSineLanes = 8;

// out[i] = pelzo::sin(in[i]), bit for bit, for i < kSineLanes.
using FSines = void (*)(const double* in, double* out);

// Through the widest vectors the processor has, of at most `lanes` doubles:
// 8 (AVX-512), 4 (AVX2) or else 2 (SSE2). All give the same bits.
FSines sinesFor(int lanes);

}  // namespace furje
