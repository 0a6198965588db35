#pragma once
// e^x, sin x, cos x, ln x and log10 x that give the same bits on every
// x86-64 machine.
// glibc picks its implementation of these by processor at run time (an FMA
// variant where the processor has FMA), and the variants round some results
// differently; one differing bit can change a picture. These use double
// additions and multiplications and integer operations only, in a fixed
// order, with constant tables, so SSE2 without contraction rounds them alike
// everywhere. The tables and the split constants were computed with 2000-bit
// arithmetic; the polynomials are Taylor's.
//
// Each result is within 1 ulp of the true value over the whole double range
// (nearly always the correctly rounded one). NaN and infinities give what the
// C library gives: exp(-inf) = 0, exp(inf) = inf, sin and cos of an infinity
// NaN, the logarithms -inf at ±0, NaN below 0 and inf at inf. errno is never
// set.

#include <emmintrin.h>

#include <cstdint>

#include "numeric/simd.h"

namespace pelzo {

double exp(double x);
double sin(double x);
double cos(double x);
// ln x and log10 x; log10 of a power of ten (or of the double nearest one)
// is its exponent exactly.
double log(double x);
double log10(double x);
// Both at once from one argument reduction; the same bits as sin and cos.
void sinCos(double x, double& s, double& c);

// e^x of each lane, each lane the bits of pelzo::exp.
__m128d expPair(__m128d x);

// e^x of eight arguments at once, out[i] = pelzo::exp(in[i]) bit for bit,
// through the vectors of simd::chosen(); kernels inline exp_lanes.h instead.
void expLanes(const double* in, double* out);

// sin of eight arguments at once: out[i] = pelzo::sin(in[i]), bit for bit,
// for i < kSineLanes. Each lane goes through the scalar function's
// operations in the same order.
constexpr int kSineLanes = 8;
using FSines = void (*)(const double* in, double* out);
// Through the vectors of `path`, which the processor must run: 8 doubles
// (AVX-512), 4 (AVX2) or 2 (SSE2). All give the same bits.
FSines sinesFor(simd::EPath path);

namespace numeric_detail {

// 2^(j/64) as a double and the rest, j = 0 .. 63.
struct SExpStep {
    double hi, lo;
};
extern const SExpStep kExpSteps[64];

constexpr double kShift = 0x1.8p52;                 // x + kShift - kShift rounds x to an integer
constexpr double kExpInv = 0x1.71547652b82fep+6;    // 64 / ln 2
constexpr double kExpLn2Hi = 0x1.62e42fefa0000p-7;  // ln 2 / 64 to 36 bits: n * kExpLn2Hi is exact
constexpr double kExpLn2Lo = 0x1.cf79abc9e3b3ap-46;
// e^r - 1 - r = r^2 (kE2 + r kE3 + ...) with Taylor's 1/k!.
constexpr double kE2 = 0.5, kE3 = 0x1.5555555555555p-3, kE4 = 0x1.5555555555555p-5, kE5 = 0x1.1111111111111p-7,
                 kE6 = 0x1.6c16c16c16c17p-10;
constexpr double kExpTop = 707.0;
// exp overflows above ln(DBL_MAX) and gives 0 below ln(2^-1075).
constexpr double kExpMax = 0x1.62e42fefa39efp+9;
constexpr double kExpMin = -0x1.74910d52d3052p+9;  // |x| up to here: 2^k is a normal number and no split is needed

}  // namespace numeric_detail

inline __m128d expPair(__m128d x) {
    using namespace numeric_detail;
    const __m128d ax = _mm_andnot_pd(_mm_set1_pd(-0.0), x);
    if (_mm_movemask_pd(_mm_cmple_pd(ax, _mm_set1_pd(kExpTop))) != 3) {
        double lane[2];
        _mm_storeu_pd(lane, x);
        return _mm_set_pd(pelzo::exp(lane[1]), pelzo::exp(lane[0]));
    }
    const __m128d shift = _mm_set1_pd(kShift);
    const __m128d t = _mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(kExpInv)), shift);
    const __m128i ti = _mm_castpd_si128(t);
    const int n0 = _mm_cvtsi128_si32(ti), n1 = _mm_cvtsi128_si32(_mm_srli_si128(ti, 8));
    const __m128d nd = _mm_sub_pd(t, shift);
    const __m128d hi = _mm_sub_pd(x, _mm_mul_pd(nd, _mm_set1_pd(kExpLn2Hi)));
    const __m128d r = _mm_sub_pd(hi, _mm_mul_pd(nd, _mm_set1_pd(kExpLn2Lo)));
    const __m128d r2 = _mm_mul_pd(r, r);
    const __m128d a = _mm_add_pd(_mm_set1_pd(kE2), _mm_mul_pd(r, _mm_set1_pd(kE3)));
    const __m128d b = _mm_add_pd(_mm_set1_pd(kE4), _mm_mul_pd(r, _mm_set1_pd(kE5)));
    const __m128d q = _mm_mul_pd(r2, _mm_add_pd(a, _mm_mul_pd(r2, _mm_add_pd(b, _mm_mul_pd(r2, _mm_set1_pd(kE6))))));
    const __m128d p = _mm_add_pd(r, q);
    const SExpStep& s0 = kExpSteps[n0 & 63];
    const SExpStep& s1 = kExpSteps[n1 & 63];
    const __m128d th = _mm_set_pd(s1.hi, s0.hi), tl = _mm_set_pd(s1.lo, s0.lo);
    const __m128d y = _mm_add_pd(th, _mm_add_pd(_mm_mul_pd(th, p), tl));
    const long long k0 = (n0 - (n0 & 63)) / 64, k1 = (n1 - (n1 & 63)) / 64;
    const __m128i scale = _mm_set_epi64x((k1 + 1023) << 52, (k0 + 1023) << 52);
    return _mm_mul_pd(y, _mm_castsi128_pd(scale));
}

}  // namespace pelzo
