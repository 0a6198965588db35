#include "methods/curve/furje_sine.h"

#include "numeric/portable_math.h"

namespace furje {

namespace {

// Eight lanes; where the target has narrower vectors the compiler splits
// each operation, which rounds every lane alike.
typedef double V __attribute__((vector_size(64)));
typedef long long I __attribute__((vector_size(64)));

// pelzo::sin's constants: pi/2 in parts for Cody and Waite's reduction
// below 2^20, Taylor's coefficients of sine and cosine, -1/6 in two parts.
constexpr double kPio2_1 = 0x1.921fb544p+0, kPio2_2 = 0x1.0b4611a6p-34, kPio2_3 = 0x1.3198a2ep-69,
                 kPio2_4 = 0x1.b839a252049c1p-104;
constexpr double kInvPio2 = 0x1.45f306dc9c883p-1;
constexpr double kPio4 = 0x1.921fb54442d18p-1;
constexpr double kReducedBelow = 0x1p20;
constexpr double kTiny = 0x1p-26;
constexpr double kShift = 0x1.8p52;
constexpr double kS3Hi = -0x1.5555555555555p-3, kS3Lo = -0x1.5555555555555p-57, kS5 = 0x1.1111111111111p-7,
                 kS7 = -0x1.a01a01a01a01ap-13, kS9 = 0x1.71de3a556c734p-19, kS11 = -0x1.ae64567f544e4p-26,
                 kS13 = 0x1.6124613a86d09p-33, kS15 = -0x1.ae7f3e733b81fp-41, kS17 = 0x1.952c77030ad4ap-49;
constexpr double kC4 = 0x1.5555555555555p-5, kC6 = -0x1.6c16c16c16c17p-10, kC8 = 0x1.a01a01a01a01ap-16,
                 kC10 = -0x1.27e4fb7789f5cp-22, kC12 = 0x1.1eed8eff8d898p-29, kC14 = -0x1.93974a8c07c9dp-37,
                 kC16 = 0x1.ae7f3e733b81fp-45;

// Lanes pass by reference: a vector in a register would mean a different
// calling convention for each target, and all of these are inlined anyway.
#define PELZO_LANE_FUNCTION inline __attribute__((always_inline))

PELZO_LANE_FUNCTION void splat(double d, V& v) {
    v = V{d, d, d, d, d, d, d, d};
}

PELZO_LANE_FUNCTION void select(const I& mask, const V& yes, const V& no, V& v) {
    v = V(((I)yes & mask) | ((I)no & ~mask));
}

PELZO_LANE_FUNCTION void twoSum(const V& a, const V& b, V& s, V& e) {
    s = a + b;
    const V bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}

PELZO_LANE_FUNCTION void twoProduct(const V& a, const V& b, V& p, V& e) {
    V split;
    splat(0x1p27 + 1.0, split);
    const V ca = a * split, cb = b * split;
    const V ah = ca - (ca - a), al = a - ah;
    const V bh = cb - (cb - b), bl = b - bh;
    p = a * b;
    e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

PELZO_LANE_FUNCTION void sinKernel(const V& h, const V& l, V& r) {
    V zh, zl, vh, vl, th, tl, s, e, s3;
    twoProduct(h, h, zh, zl);
    twoProduct(zh, h, vh, vl);
    vl = vl + zl * h;
    splat(kS3Hi, s3);
    twoProduct(vh, s3, th, tl);
    tl = tl + (vh * kS3Lo + vl * kS3Hi);
    const V z2 = zh * zh, z4 = z2 * z2;
    const V rest = (vh * zh) * ((kS5 + zh * kS7) + z2 * (kS9 + zh * kS11) + z4 * ((kS13 + zh * kS15) + z2 * kS17));
    twoSum(h, th, s, e);
    r = s + (e + (tl + (rest + l * (1.0 - 0.5 * zh))));
}

PELZO_LANE_FUNCTION void cosKernel(const V& h, const V& l, V& r) {
    V zh, zl;
    twoProduct(h, h, zh, zl);
    const V hz = 0.5 * zh;
    const V w = 1.0 - hz;
    const V e = (1.0 - w) - hz;
    const V z2 = zh * zh, z4 = z2 * z2;
    const V poly = ((kC4 + zh * kC6) + z2 * (kC8 + zh * kC10)) + z4 * ((kC12 + zh * kC14) + z2 * kC16);
    r = w + (e + (z2 * poly - (0.5 * zl + h * l)));
}

// The scalar function's branches as lane masks: below 2^-26 the argument
// itself; up to pi/4 the kernel of the argument; above, the kernel of the
// reduced absolute value by quadrant, its sign turned for a negative
// argument. Arguments of 2^20 and more, infinities and NaN go to the scalar
// function.
PELZO_LANE_FUNCTION void sinesBody(const double* in, double* out) {
    V x;
    __builtin_memcpy(&x, in, sizeof x);
    const V ax = (V)((I)x & 0x7fffffffffffffffLL);  // |x|; -0 and NaN are taken apart below
    const I reducible = (I)(ax < kReducedBelow);
    bool all = true;
    for (int i = 0; i < kSineLanes; ++i)
        all = all && reducible[i];
    if (!all) {
        for (int i = 0; i < kSineLanes; ++i)
            out[i] = pelzo::sin(in[i]);
        return;
    }
    const V t = ax * kInvPio2 + kShift;
    const V nd = t - kShift;
    const V a = ax - nd * kPio2_1;
    V s, e, s2, e2;
    twoSum(a, -(nd * kPio2_2), s, e);
    twoSum(s, -(nd * kPio2_3), s2, e2);
    const V tail = (e + e2) - nd * kPio2_4;
    const V hi = s2 + tail;
    const V lo = tail - (hi - s2);

    const I small = (I)(ax <= kPio4);
    V h, l, zero, sine, cosine, v;
    splat(0.0, zero);
    select(small, x, hi, h);
    select(small, zero, lo, l);
    const I quadrant = (I)t & 3 & ~small;
    sinKernel(h, l, sine);
    cosKernel(h, l, cosine);
    select((I)((quadrant & 1) != 0), cosine, sine, v);
    select((I)((quadrant & 2) != 0), -v, v, v);
    select(~small & (I)(x < 0.0), -v, v, v);
    select((I)(ax < kTiny), x, v, v);
    __builtin_memcpy(out, &v, sizeof v);
}

void sinesSse2(const double* in, double* out) {
    sinesBody(in, out);
}

__attribute__((target("avx2"))) void sinesAvx2(const double* in, double* out) {
    sinesBody(in, out);
}

__attribute__((target("avx512f"))) void sinesAvx512(const double* in, double* out) {
    sinesBody(in, out);
}

}  // namespace

FSines sinesFor(int lanes) {
    if (lanes >= 8 && __builtin_cpu_supports("avx512f"))
        return &sinesAvx512;
    if (lanes >= 4 && __builtin_cpu_supports("avx2"))
        return &sinesAvx2;
    return &sinesSse2;
}

}  // namespace furje
