#pragma once
// e^x from double additions, multiplications and one division only, so that
// it gives the same bits on every x86-64 machine. glibc's exp does not: it
// picks an FMA variant where the processor has FMA, and that variant rounds
// some results (about 7 in 10,000 between -20 and 20) differently from the
// SSE2 one. The network's training feeds every result back into itself, so
// one differing bit changes the picture.
//
// The classic argument reduction to r = x - k ln2 in two parts and a
// rational approximation on [-ln2/2, ln2/2]; within 1 ulp of e^x.

#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace neural_exp {

constexpr double kLn2Hi = 0x1.62e42feep-1;  // ln 2 to 32 bits: k * kLn2Hi is exact
constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
constexpr double kInvLn2 = 0x1.71547652b82fep+0;
constexpr double kHalfLn2 = 0x1.62e42fefa39efp-2;
constexpr double kThreeHalvesLn2 = 0x1.0a2b23f3bab73p+0;
constexpr double kOverflow = 0x1.62e42fefa39efp+9;    // above: +inf
constexpr double kUnderflow = -0x1.74910d52d3051p+9;  // below: 0
constexpr double kP1 = 0x1.555555555553ep-3, kP2 = -0x1.6c16c16bebd93p-9, kP3 = 0x1.1566aaf25de2cp-14,
                 kP4 = -0x1.bbd41c5d26bf1p-20, kP5 = 0x1.6376972bea4dp-25;

// y * 2^k for k beyond one power of two: the scale split in two, each
// exact; the last product rounds once, into the subnormals or to infinity.
double scaledFar(double y, int k);

// y * 2^k, exact: y lies in [0.5, 2] here.
inline double scaled(double y, int k) {
    if (k < -1021 || k > 1023)
        return scaledFar(y, k);
    const std::uint64_t bits = std::uint64_t(k + 1023) << 52;
    double s;
    std::memcpy(&s, &bits, sizeof s);
    return y * s;
}

}  // namespace neural_exp

inline double portableExp(double x) {
    using namespace neural_exp;
    if (x != x)
        return x;
    if (x > kOverflow)
        return std::numeric_limits<double>::infinity();
    if (x < kUnderflow)
        return 0.0;
    const double ax = x < 0 ? -x : x;
    double hi = 0.0, lo = 0.0;
    int k = 0;
    if (ax > kHalfLn2) {
        if (ax < kThreeHalvesLn2)
            k = x > 0 ? 1 : -1;
        else
            k = int(kInvLn2 * x + (x > 0 ? 0.5 : -0.5));
        hi = x - double(k) * kLn2Hi;
        lo = double(k) * kLn2Lo;
        x = hi - lo;
    } else if (ax < 0x1p-28) {
        return 1.0 + x;
    }
    const double t = x * x;
    const double c = x - t * (kP1 + t * (kP2 + t * (kP3 + t * (kP4 + t * kP5))));
    if (k == 0)
        return 1.0 - ((x * c) / (c - 2.0) - x);
    return scaled(1.0 - ((lo - (x * c) / (2.0 - c)) - hi), k);
}

// Two at once in the lanes of an SSE2 register, each lane the bits of
// portableExp. Lanes of -707 <= x <= 707 (so that 2^k needs no split) and
// not tiny take the vector path; otherwise both lanes go through the scalar
// one. At k = 0 the scalar path's 1 - ((x c) / (c - 2) - x) is the general
// path's 1 - ((0 - (x c) / (2 - c)) - x) to the bit: only signs differ.
inline __m128d portableExp2(__m128d x) {
    using namespace neural_exp;
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d ax = _mm_andnot_pd(sign, x);
    const __m128d ordinary = _mm_and_pd(_mm_cmple_pd(ax, _mm_set1_pd(707.0)), _mm_cmpge_pd(ax, _mm_set1_pd(0x1p-28)));
    if (_mm_movemask_pd(ordinary) != 3) {
        double lane[2];
        _mm_storeu_pd(lane, x);
        return _mm_set_pd(portableExp(lane[1]), portableExp(lane[0]));
    }
    const __m128d one = _mm_set1_pd(1.0), two = _mm_set1_pd(2.0);
    const __m128d positive = _mm_cmpgt_pd(x, _mm_setzero_pd());
    auto select = [](__m128d mask, __m128d a, __m128d b) {
        return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
    };
    const __m128d half = select(positive, _mm_set1_pd(0.5), _mm_set1_pd(-0.5));
    const __m128i kRounded = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(kInvLn2), x), half));
    const __m128d unit = select(positive, one, _mm_set1_pd(-1.0));
    __m128d k = select(_mm_cmplt_pd(ax, _mm_set1_pd(kThreeHalvesLn2)), unit, _mm_cvtepi32_pd(kRounded));
    k = _mm_and_pd(_mm_cmpgt_pd(ax, _mm_set1_pd(kHalfLn2)), k);
    const __m128d hi = _mm_sub_pd(x, _mm_mul_pd(k, _mm_set1_pd(kLn2Hi)));
    const __m128d lo = _mm_mul_pd(k, _mm_set1_pd(kLn2Lo));
    const __m128d r = _mm_sub_pd(hi, lo);
    const __m128d t = _mm_mul_pd(r, r);
    __m128d p = _mm_add_pd(_mm_set1_pd(kP4), _mm_mul_pd(t, _mm_set1_pd(kP5)));
    p = _mm_add_pd(_mm_set1_pd(kP3), _mm_mul_pd(t, p));
    p = _mm_add_pd(_mm_set1_pd(kP2), _mm_mul_pd(t, p));
    p = _mm_add_pd(_mm_set1_pd(kP1), _mm_mul_pd(t, p));
    const __m128d c = _mm_sub_pd(r, _mm_mul_pd(t, p));
    const __m128d q = _mm_div_pd(_mm_mul_pd(r, c), _mm_sub_pd(two, c));
    const __m128d y = _mm_sub_pd(one, _mm_sub_pd(_mm_sub_pd(lo, q), hi));
    const __m128i ki = _mm_add_epi32(_mm_cvttpd_epi32(k), _mm_set1_epi32(1023));
    const __m128i bits = _mm_slli_epi64(_mm_unpacklo_epi32(ki, _mm_setzero_si128()), 52);
    return _mm_mul_pd(y, _mm_castsi128_pd(bits));
}
