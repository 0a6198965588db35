#pragma once
// pelzo::exp of eight doubles at once, each lane through the scalar
// function's operations in the same order, so that every lane has its bits.
// exp() is plain vector extensions: a kernel compiled for any target inlines
// it and the compiler splits the vectors to its width, which rounds every
// lane alike. expAvx2 and expAvx512 are the same operations in intrinsics,
// for kernels compiled under those targets. Lanes pass by reference, as a
// vector in a register would mean a different calling convention for each
// target.

#include <immintrin.h>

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

// The same exponential written for one target, where the generic vectors
// split badly: the table read by gathers, the choices by masks. The
// operations on the values are those of exp() above, in its order.
// kExpSteps' two columns apart, for the permutes of the AVX-512 path.
extern const double kExpStepHi[64], kExpStepLo[64];

#define PELZO_LANES_AVX2 inline __attribute__((always_inline, target("avx2")))
#define PELZO_LANES_AVX512 inline __attribute__((always_inline, target("avx512f")))

PELZO_LANES_AVX2 __m256d expAvx2(__m256d x) {
    using namespace pelzo::numeric_detail;
    const __m256d shift = _mm256_set1_pd(kShift);
    // In the range (not a number fails both): the lane computes on x, else on 0.
    const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(x, _mm256_set1_pd(kExpMin), _CMP_GE_OQ),
                                         _mm256_cmp_pd(x, _mm256_set1_pd(kExpMax), _CMP_LE_OQ));
    const __m256d xc = _mm256_and_pd(x, inside);
    const __m256d t = _mm256_add_pd(_mm256_mul_pd(xc, _mm256_set1_pd(kExpInv)), shift);
    const __m256i n = _mm256_sub_epi64(_mm256_castpd_si256(t), _mm256_castpd_si256(shift));
    const __m256d nd = _mm256_sub_pd(t, shift);
    const __m256d hi = _mm256_sub_pd(xc, _mm256_mul_pd(nd, _mm256_set1_pd(kExpLn2Hi)));
    const __m256d r = _mm256_sub_pd(hi, _mm256_mul_pd(nd, _mm256_set1_pd(kExpLn2Lo)));
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d a = _mm256_add_pd(_mm256_set1_pd(kE2), _mm256_mul_pd(r, _mm256_set1_pd(kE3)));
    const __m256d b = _mm256_add_pd(_mm256_set1_pd(kE4), _mm256_mul_pd(r, _mm256_set1_pd(kE5)));
    const __m256d q = _mm256_mul_pd(
        r2, _mm256_add_pd(a, _mm256_mul_pd(r2, _mm256_add_pd(b, _mm256_mul_pd(r2, _mm256_set1_pd(kE6))))));
    const __m256d p = _mm256_add_pd(r, q);
    const __m256i j = _mm256_and_si256(n, _mm256_set1_epi64x(63));
    const __m256i at = _mm256_slli_epi64(j, 1);  // two doubles a step
    const __m256d sh = _mm256_i64gather_pd(&kExpSteps[0].hi, at, 8);
    const __m256d sl = _mm256_i64gather_pd(&kExpSteps[0].lo, at, 8);
    const __m256d m = _mm256_add_pd(sh, _mm256_add_pd(_mm256_mul_pd(sh, p), sl));
    // The scale as exp() forms it: k above 1023 or below -1022 in two steps.
    const __m256i k52 = _mm256_slli_epi64(_mm256_sub_epi64(n, j), 46), one = _mm256_set1_epi64x(1023LL << 52);
    const __m256d above = _mm256_cmp_pd(nd, _mm256_set1_pd(1024.0 * 64), _CMP_GE_OQ);
    const __m256d below = _mm256_cmp_pd(nd, _mm256_set1_pd(-1022.0 * 64), _CMP_LT_OQ);
    __m256d first = _mm256_castsi256_pd(_mm256_add_epi64(k52, one)), second = _mm256_castsi256_pd(one);
    first =
        _mm256_blendv_pd(first, _mm256_castsi256_pd(_mm256_add_epi64(k52, _mm256_set1_epi64x(2023LL << 52))), below);
    first = _mm256_blendv_pd(first, _mm256_castsi256_pd(_mm256_set1_epi64x(2046LL << 52)), above);
    second = _mm256_blendv_pd(second, _mm256_castsi256_pd(_mm256_set1_epi64x(23LL << 52)), below);
    second = _mm256_blendv_pd(second, _mm256_castsi256_pd(k52), above);
    const __m256d v = _mm256_mul_pd(_mm256_mul_pd(m, first), second);
    const __m256d nan = _mm256_cmp_pd(x, x, _CMP_UNORD_Q);
    const __m256d big = _mm256_cmp_pd(x, _mm256_set1_pd(kExpMax), _CMP_GT_OQ);
    __m256d outside = _mm256_and_pd(big, _mm256_set1_pd(__builtin_inf()));
    outside = _mm256_blendv_pd(outside, _mm256_add_pd(x, x), nan);
    return _mm256_blendv_pd(outside, v, inside);
}

// table[j] of a 64-entry column: permutes across its eight vectors, each
// pair chosen by j's low four bits, the pairs by the next two; faster here
// than a gather.
PELZO_LANES_AVX512 __m512d stepOf(const double* table, __m512i j) {
    const __m512d t01 = _mm512_permutex2var_pd(_mm512_load_pd(table), j, _mm512_load_pd(table + 8));
    const __m512d t23 = _mm512_permutex2var_pd(_mm512_load_pd(table + 16), j, _mm512_load_pd(table + 24));
    const __m512d t45 = _mm512_permutex2var_pd(_mm512_load_pd(table + 32), j, _mm512_load_pd(table + 40));
    const __m512d t67 = _mm512_permutex2var_pd(_mm512_load_pd(table + 48), j, _mm512_load_pd(table + 56));
    const __mmask8 b4 = _mm512_test_epi64_mask(j, _mm512_set1_epi64(16));
    const __mmask8 b5 = _mm512_test_epi64_mask(j, _mm512_set1_epi64(32));
    const __m512d low = _mm512_mask_mov_pd(t01, b4, t23), high = _mm512_mask_mov_pd(t45, b4, t67);
    return _mm512_mask_mov_pd(low, b5, high);
}

// exp()'s steps up to the scale's exponent field for an x in its range
// (xc): m, and first, the scale where 2^k is normal.
struct SExpAvx512Core {
    __m512d m, nd;
    __m512i k52;
};

PELZO_LANES_AVX512 SExpAvx512Core expAvx512Core(__m512d xc) {
    using namespace pelzo::numeric_detail;
    const __m512d shift = _mm512_set1_pd(kShift);
    const __m512d t = _mm512_add_pd(_mm512_mul_pd(xc, _mm512_set1_pd(kExpInv)), shift);
    const __m512i n = _mm512_sub_epi64(_mm512_castpd_si512(t), _mm512_castpd_si512(shift));
    const __m512d nd = _mm512_sub_pd(t, shift);
    const __m512d hi = _mm512_sub_pd(xc, _mm512_mul_pd(nd, _mm512_set1_pd(kExpLn2Hi)));
    const __m512d r = _mm512_sub_pd(hi, _mm512_mul_pd(nd, _mm512_set1_pd(kExpLn2Lo)));
    const __m512d r2 = _mm512_mul_pd(r, r);
    const __m512d a = _mm512_add_pd(_mm512_set1_pd(kE2), _mm512_mul_pd(r, _mm512_set1_pd(kE3)));
    const __m512d b = _mm512_add_pd(_mm512_set1_pd(kE4), _mm512_mul_pd(r, _mm512_set1_pd(kE5)));
    const __m512d q = _mm512_mul_pd(
        r2, _mm512_add_pd(a, _mm512_mul_pd(r2, _mm512_add_pd(b, _mm512_mul_pd(r2, _mm512_set1_pd(kE6))))));
    const __m512d p = _mm512_add_pd(r, q);
    const __m512i j = _mm512_and_si512(n, _mm512_set1_epi64(63));
    const __m512d sh = stepOf(kExpStepHi, j), sl = stepOf(kExpStepLo, j);
    const __m512d m = _mm512_add_pd(sh, _mm512_add_pd(_mm512_mul_pd(sh, p), sl));
    const __m512i k52 = (__m512i)((U)_mm512_sub_epi64(n, j) << 46);
    return SExpAvx512Core{m, nd, k52};
}

PELZO_LANES_AVX512 __m512d expAvx512(__m512d x) {
    using namespace pelzo::numeric_detail;
    const __m512i one = _mm512_set1_epi64(1023LL << 52);
    // |x| <= kExpTop in every lane (a network's sums nearly always are): 2^k
    // is normal, the second factor is 1 and nothing is outside, so those
    // steps, which change no bit there, are left out.
    const __m512d ax =
        _mm512_castsi512_pd(_mm512_and_si512(_mm512_castpd_si512(x), _mm512_set1_epi64(0x7fffffffffffffffLL)));
    if (_mm512_cmp_pd_mask(ax, _mm512_set1_pd(kExpTop), _CMP_LE_OQ) == 0xff) {
        const SExpAvx512Core c = expAvx512Core(x);
        return _mm512_mul_pd(c.m, _mm512_castsi512_pd(_mm512_add_epi64(c.k52, one)));
    }
    const __mmask8 inside = _mm512_cmp_pd_mask(x, _mm512_set1_pd(kExpMin), _CMP_GE_OQ) &
                            _mm512_cmp_pd_mask(x, _mm512_set1_pd(kExpMax), _CMP_LE_OQ);
    const SExpAvx512Core c = expAvx512Core(_mm512_maskz_mov_pd(inside, x));
    const __m512i k52 = c.k52;
    const __mmask8 above = _mm512_cmp_pd_mask(c.nd, _mm512_set1_pd(1024.0 * 64), _CMP_GE_OQ);
    const __mmask8 below = _mm512_cmp_pd_mask(c.nd, _mm512_set1_pd(-1022.0 * 64), _CMP_LT_OQ);
    __m512i first = _mm512_add_epi64(k52, one), second = one;
    first = _mm512_mask_add_epi64(first, below, k52, _mm512_set1_epi64(2023LL << 52));
    first = _mm512_mask_mov_epi64(first, above, _mm512_set1_epi64(2046LL << 52));
    second = _mm512_mask_mov_epi64(second, below, _mm512_set1_epi64(23LL << 52));
    second = _mm512_mask_mov_epi64(second, above, k52);
    const __m512d v = _mm512_mul_pd(_mm512_mul_pd(c.m, _mm512_castsi512_pd(first)), _mm512_castsi512_pd(second));
    const __mmask8 nan = _mm512_cmp_pd_mask(x, x, _CMP_UNORD_Q);
    const __mmask8 big = _mm512_cmp_pd_mask(x, _mm512_set1_pd(kExpMax), _CMP_GT_OQ);
    __m512d outside = _mm512_maskz_mov_pd(big, _mm512_set1_pd(__builtin_inf()));
    outside = _mm512_mask_add_pd(outside, nan, x, x);
    return _mm512_mask_mov_pd(outside, inside, v);
}

PELZO_LANES_AVX2 void expAvx2(const V& x, V& y) {
    __m256d h[2];
    __builtin_memcpy(h, &x, sizeof h);
    for (__m256d& v : h)
        v = expAvx2(v);
    __builtin_memcpy(&y, h, sizeof h);
}

PELZO_LANES_AVX512 void expAvx512(const V& x, V& y) {
    y = (V)expAvx512((__m512d)x);
}

PELZO_LANES_AVX2 void sigmoidAvx2(const V& s, V& y) {
    const __m256d one = _mm256_set1_pd(1.0), minus = _mm256_set1_pd(-0.0);
    __m256d h[2];
    __builtin_memcpy(h, &s, sizeof h);
    for (__m256d& v : h)
        v = _mm256_div_pd(one, _mm256_add_pd(one, expAvx2(_mm256_xor_pd(v, minus))));
    __builtin_memcpy(&y, h, sizeof h);
}

PELZO_LANES_AVX512 void sigmoidAvx512(const V& s, V& y) {
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d minus =
        _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512((__m512d)s), _mm512_set1_epi64(0x8000000000000000LL)));
    y = (V)_mm512_div_pd(one, _mm512_add_pd(one, expAvx512(minus)));
}

}  // namespace pelzo::lanes
