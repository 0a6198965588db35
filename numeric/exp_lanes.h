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

// y = e^x lane by lane, the bits of pelzo::exp(x) in each.
PELZO_LANES_INLINE void exp(const V& x, V& y) {
    using namespace pelzo::numeric_detail;
    const I nan = (I)(x != x), high = (I)(x > kExpMax), low = (I)(x < kExpMin);
    // Lanes out of range compute on a harmless argument; their result is chosen below.
    V zero, xc;
    splat(0.0, zero);
    choose(nan | high | low, zero, x, xc);
    const V t = xc * kExpInv + kShift;
    const I n = (I)((U)t << 32) >> 32;  // the low 32 bits, as the scalar function reads them
    const V nd = t - kShift;
    const V hi = xc - nd * kExpLn2Hi;
    const V r = hi - nd * kExpLn2Lo;
    const V r2 = r * r;
    const V q = r2 * ((kE2 + r * kE3) + r2 * ((kE4 + r * kE5) + r2 * kE6));
    const V p = r + q;
    const I j = n & 63;
    V sh, sl;
    for (int l = 0; l < kLanes; ++l) {
        const SExpStep& s = kExpSteps[j[l]];
        sh[l] = s.hi;
        sl[l] = s.lo;
    }
    const V m = sh + (sh * p + sl);
    // y 2^k in two steps where 2^k is not normal, as the scalar function
    // scales; a second factor of 1 elsewhere changes nothing.
    const I k = (n - j) >> 6;
    const I big = (I)(k > 1023), tiny = (I)(k < -1022);
    const I first = (big & 1023) | (tiny & (k + 1000)) | (~(big | tiny) & k);
    const I second = (big & (k - 1023)) | (tiny & -1000);
    const V a = (V)((first + 1023) << 52), b = (V)((second + 1023) << 52);
    V v = (m * a) * b, inf;
    splat(__builtin_inf(), inf);
    choose(high, inf, v, v);
    choose(low, zero, v, v);
    choose(nan, x + x, v, v);
    y = v;
}

// 1 / (1 + e^-s), lane by lane as the network's sigmoid.
PELZO_LANES_INLINE void sigmoid(const V& s, V& y) {
    V e;
    exp(-s, e);
    y = 1.0 / (1.0 + e);
}

}  // namespace pelzo::lanes
