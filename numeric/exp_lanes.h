#pragma once
// pelzo::exp of eight doubles at once, each lane through the scalar
// function's operations in the same order, so that every lane has its bits.
// Plain vector extensions, no intrinsics: a kernel compiled for SSE2, AVX2
// or AVX-512 inlines it and the compiler splits the vectors to its width,
// which rounds every lane alike. Lanes pass by reference, as a vector in a
// register would mean a different calling convention for each target.

#include <cstdint>

#include "numeric/portable_math.h"

namespace pelzo::lanes {

constexpr int kLanes = 8;
// Aligned to their size on every target: without AVX the compiler would
// give them 16 bytes, and the wider paths load them whole.
typedef double V __attribute__((vector_size(8 * kLanes), aligned(8 * kLanes)));
typedef long long I __attribute__((vector_size(8 * kLanes), aligned(8 * kLanes)));
typedef unsigned long long U __attribute__((vector_size(8 * kLanes), aligned(8 * kLanes)));

#define PELZO_LANES_INLINE inline __attribute__((always_inline))

PELZO_LANES_INLINE void splat(double d, V& v) {
    v = V{d, d, d, d, d, d, d, d};
}

PELZO_LANES_INLINE void choose(const I& mask, const V& yes, const V& no, V& v) {
    v = V(((I)yes & mask) | ((I)no & ~mask));
}

// y = e^x lane by lane, the bits of pelzo::exp(x) in each. Lanes choose
// with ?: on the comparisons, which each target turns into its own blends.
PELZO_LANES_INLINE void exp(const V& x, V& y) {
    using namespace pelzo::numeric_detail;
    // Not a number, or beyond the limits: the value is chosen at the end,
    // and the lane computes on 0 meanwhile.
    const V zero = V{} + 0.0;
    const V below = x >= kExpMin ? x : zero;
    const V xc = x <= kExpMax ? below : zero;
    const V t = xc * kExpInv + kShift;
    // t = kShift + n with n in the low bits of its mantissa: n = bits(t) -
    // bits(kShift). Unsigned lanes: the exponent fields below wrap on purpose.
    const U n = (U)t - (U)(zero + kShift);
    const V nd = t - kShift;
    const V hi = xc - nd * kExpLn2Hi;
    const V r = hi - nd * kExpLn2Lo;
    const V r2 = r * r;
    const V q = r2 * ((kE2 + r * kE3) + r2 * ((kE4 + r * kE5) + r2 * kE6));
    const V p = r + q;
    const U j = n & 63;
    V sh, sl;
    for (int l = 0; l < kLanes; ++l) {
        const SExpStep& s = kExpSteps[j[l]];
        sh[l] = s.hi;
        sl[l] = s.lo;
    }
    const V m = sh + (sh * p + sl);
    // m 2^k, k = (n - j) / 64, in two steps where 2^k is not normal, as the
    // scalar function scales; a second factor of 1 elsewhere changes
    // nothing. The exponent fields are formed in place: (n - j) << 46 is k << 52.
    const U k52 = (n - j) << 46, one = U{} + (1023ULL << 52);
    const U top = U{} + (2046ULL << 52), normal = k52 + one;
    // nd >= 1024 * 64: k > 1023; nd < -1022 * 64: k < -1022.
    const U first = nd >= 1024.0 * 64 ? top : (nd < -1022.0 * 64 ? k52 + (2023ULL << 52) : normal);
    // From first, not from nd again: each comparison is then used once,
    // which every target keeps in its mask registers.
    const U second = first == normal ? one : (first == top ? k52 : U{} + (23ULL << 52));
    const V v = (m * (V)first) * (V)second;
    const V outside = x != x ? x + x : (x > kExpMax ? zero + __builtin_inf() : zero);
    y = xc == x ? v : outside;  // xc is x itself inside the range only
}

// 1 / (1 + e^-s), lane by lane as the network's sigmoid.
PELZO_LANES_INLINE void sigmoid(const V& s, V& y) {
    V e;
    exp(-s, e);
    y = 1.0 / (1.0 + e);
}

}  // namespace pelzo::lanes
