#include "numeric/portable_math.h"

#include <cstring>
#include <limits>

namespace pelzo {

namespace numeric_detail {

const SExpStep kExpSteps[64] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.02c9a3e778061p+0, -0x1.19083535b085dp-56},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},
    {0x1.0874518759bc8p+0, 0x1.186be4bb284ffp-57},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
    {0x1.0e3ec32d3d1a2p+0, 0x1.03a1727c57b53p-59},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},
    {0x1.1429aaea92de0p+0, -0x1.32fbf9af1369ep-54},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
    {0x1.1a35beb6fcb75p+0, 0x1.e5b4c7b4968e4p-55},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},
    {0x1.2063b88628cd6p+0, 0x1.dc775814a8495p-55},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
    {0x1.26b4565e27cddp+0, 0x1.2bd339940e9d9p-55},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},
    {0x1.2d285a6e4030bp+0, 0x1.0024754db41d5p-54},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
    {0x1.33c08b26416ffp+0, 0x1.32721843659a6p-54},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},
    {0x1.3a7db34e59ff7p+0, -0x1.5e436d661f5e3p-56},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
    {0x1.4160a21f72e2ap+0, -0x1.ef3691c309278p-58},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59},
    {0x1.486a2b5c13cd0p+0, 0x1.3c1a3b69062f0p-56},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
    {0x1.4f9b2769d2ca7p+0, -0x1.4b309d25957e3p-54},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},
    {0x1.56f4736b527dap+0, 0x1.9bb2c011d93adp-54},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
    {0x1.5e76f15ad2148p+0, 0x1.ba6f93080e65ep-54},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},
    {0x1.6623882552225p+0, -0x1.bb60987591c34p-54},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
    {0x1.6dfb23c651a2fp+0, -0x1.bbe3a683c88abp-57},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},
    {0x1.75feb564267c9p+0, -0x1.0245957316dd3p-54},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
    {0x1.7e2f336cf4e62p+0, 0x1.05d02ba15797ep-56},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},
    {0x1.868d99b4492edp+0, -0x1.fc6f89bd4f6bap-54},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
    {0x1.8f1ae99157736p+0, 0x1.5cc13a2e3976cp-55},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},
    {0x1.97d829fde4e50p+0, -0x1.d185b7c1b85d1p-54},
    {0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56},
    {0x1.a0c667b5de565p+0, -0x1.359495d1cd533p-54},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},
    {0x1.a9e6b5579fdbfp+0, 0x1.0fac90ef7fd31p-54},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
    {0x1.b33a2b84f15fbp+0, -0x1.2805e3084d708p-57},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},
    {0x1.bcc1e904bc1d2p+0, 0x1.23dd07a2d9e84p-55},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
    {0x1.c67f12e57d14bp+0, 0x1.2884dff483cadp-54},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},
    {0x1.d072d4a07897cp+0, -0x1.cbc3743797a9cp-54},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
    {0x1.da9e603db3285p+0, 0x1.c2300696db532p-54},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},
    {0x1.e502ee78b3ff6p+0, 0x1.39e8980a9cc8fp-55},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
    {0x1.efa1bee615a27p+0, 0x1.dc7f486a4b6b0p-54},
    {0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54},
    {0x1.fa7c1819e90d8p+0, 0x1.74853f3a5931ep-55},
};

}  // namespace numeric_detail

namespace {

using namespace numeric_detail;

constexpr double kInf = std::numeric_limits<double>::infinity();

inline std::uint64_t bitsOf(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline double fromBits(std::uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// 2^k for a normal k.
inline double power2(int k) {
    return fromBits(std::uint64_t(k + 1023) << 52);
}

// y 2^k for y near 1: the scale in two steps where 2^k is not normal, the
// first exact, so that only the last product rounds.
inline double scaled(double y, int k) {
    if (k > 1023)
        return y * power2(1023) * power2(k - 1023);
    if (k < -1022)
        return y * power2(k + 1000) * power2(-1000);
    return y * power2(k);
}

// exp overflows above ln(DBL_MAX) and gives 0 below ln(2^-1075).
constexpr double kExpMax = 0x1.62e42fefa39efp+9;
constexpr double kExpMin = -0x1.74910d52d3052p+9;

// pi/2 in three parts of 33 bits, whose products with a quotient below
// 2^20 are exact, and a fourth of 53: 152 bits, enough that the closest
// approach of a double below 2^20 to a multiple of pi/2 keeps its precision.
constexpr double kPio2_1 = 0x1.921fb544p+0, kPio2_2 = 0x1.0b4611a6p-34, kPio2_3 = 0x1.3198a2ep-69,
                 kPio2_4 = 0x1.b839a252049c1p-104;
constexpr double kInvPio2 = 0x1.45f306dc9c883p-1;
constexpr double kPio2Hi = 0x1.921fb54442d18p+0, kPio2Lo = 0x1.1a62633145c07p-54;
constexpr double kPio4 = 0x1.921fb54442d18p-1;
constexpr double kCodyWaiteTop = 0x1p20;

// The bits of 2/pi after the point, 64 to a word, for the reduction of huge
// arguments.
constexpr std::uint64_t kTwoOverPi[] = {
    0xa2f9836e4e441529ull, 0xfc2757d1f534ddc0ull, 0xdb6295993c439041ull, 0xfe5163abdebbc561ull, 0xb7246e3a424dd2e0ull,
    0x06492eea09d1921cull, 0xfe1deb1cb129a73eull, 0xe88235f52ebb4484ull, 0xe99c7026b45f7e41ull, 0x3991d639835339f4ull,
    0x9c845f8bbdf9283bull, 0x1ff897ffde05980full, 0xef2f118b5a0a6d1full, 0x6d367ecf27cb09b7ull, 0x4f463f669e5fea2dull,
    0x7527bac7ebe5f17bull, 0x3d0739f78a5292eaull, 0x6bfb5fb11f8d5d08ull, 0x56033046fc7b6babull, 0xf0cfbc209af4361dull,
    0xa9e391615ee61b08ull, 0x6599855f14a06840ull, 0x8dffd8804d732731ull, 0x06061556ca73a8c9ull};
constexpr int kTwoOverPiBits = int(sizeof kTwoOverPi / sizeof kTwoOverPi[0]) * 64;

// Taylor's (-1)^k / (2k + 1)! and (-1)^k / (2k)!; -1/6 in two parts.
constexpr double kS3Hi = -0x1.5555555555555p-3, kS3Lo = -0x1.5555555555555p-57, kS5 = 0x1.1111111111111p-7,
                 kS7 = -0x1.a01a01a01a01ap-13, kS9 = 0x1.71de3a556c734p-19, kS11 = -0x1.ae64567f544e4p-26,
                 kS13 = 0x1.6124613a86d09p-33, kS15 = -0x1.ae7f3e733b81fp-41, kS17 = 0x1.952c77030ad4ap-49;
constexpr double kC4 = 0x1.5555555555555p-5, kC6 = -0x1.6c16c16c16c17p-10, kC8 = 0x1.a01a01a01a01ap-16,
                 kC10 = -0x1.27e4fb7789f5cp-22, kC12 = 0x1.1eed8eff8d898p-29, kC14 = -0x1.93974a8c07c9dp-37,
                 kC16 = 0x1.ae7f3e733b81fp-45;

// a + b = s + e exactly.
inline void twoSum(double a, double b, double& s, double& e) {
    s = a + b;
    const double bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}

// a * b = p + e exactly, by Dekker's splitting (no FMA).
inline void twoProduct(double a, double b, double& p, double& e) {
    constexpr double kSplit = 0x1p27 + 1.0;
    const double ca = a * kSplit, cb = b * kSplit;
    const double ah = ca - (ca - a), al = a - ah;
    const double bh = cb - (cb - b), bl = b - bh;
    p = a * b;
    e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// An argument as quadrant * pi/2 + hi + lo, |hi + lo| <= pi/4 or so.
struct SReduced {
    double hi, lo;
    int quadrant;
};

// 64 bits of 2/pi from bit index `from` on (index 0 is the first bit after
// the point; bits before it are 0).
inline std::uint64_t twoOverPiWord(int from) {
    constexpr int kWords = kTwoOverPiBits / 64;
    if (from < 0)
        return from <= -64 ? 0 : kTwoOverPi[0] >> -from;
    const int w = from / 64, shift = from % 64;
    const std::uint64_t high = w < kWords ? kTwoOverPi[w] << shift : 0;
    const std::uint64_t low = shift != 0 && w + 1 < kWords ? kTwoOverPi[w + 1] >> (64 - shift) : 0;
    return high | low;
}

// Payne and Hanek's reduction for ax >= 2^20: ax = m 2^e with an integer m,
// and only the bits of 2/pi that reach the last two integer bits and the
// fraction of ax * 2/pi enter. 192 bits of them leave the fraction well over 100
// bits, since no double comes closer than about 2^-61 to a multiple of pi/2.
SReduced reduceHuge(double ax) {
    const std::uint64_t b = bitsOf(ax);
    const std::uint64_t m = (b & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
    const int e = int(b >> 52) - 1075;
    // Bits up to e - 2 give multiples of 4 and drop out.
    const int from = e - 2;
    const std::uint64_t w0 = twoOverPiWord(from), w1 = twoOverPiWord(from + 64), w2 = twoOverPiWord(from + 128);
    using U128 = unsigned __int128;
    const U128 p2 = U128(m) * w2;
    const U128 p1 = U128(m) * w1 + (p2 >> 64);
    const U128 p0 = U128(m) * w0 + (p1 >> 64);
    // m W mod 2^192 in three words, the point after the top two bits.
    std::uint64_t f[3] = {std::uint64_t(p0), std::uint64_t(p1), std::uint64_t(p2)};
    int quadrant = int(f[0] >> 62);
    f[0] <<= 2;  // the fraction alone, 190 bits
    f[0] |= f[1] >> 62;
    f[1] = (f[1] << 2) | (f[2] >> 62);
    f[2] <<= 2;
    bool negative = false;
    if (f[0] >> 63) {
        // Fraction at least 1/2: the next quadrant, less its complement.
        quadrant = (quadrant + 1) & 3;
        negative = true;
        f[2] = ~f[2] + 1;
        const std::uint64_t carry2 = f[2] == 0 ? 1 : 0;
        f[1] = ~f[1] + carry2;
        const std::uint64_t carry1 = (carry2 && f[1] == 0) ? 1 : 0;
        f[0] = ~f[0] + carry1;
    }
    int shift = 0;
    while (shift < 128 && f[0] == 0) {
        f[0] = f[1];
        f[1] = f[2];
        f[2] = 0;
        shift += 64;
    }
    if (f[0] == 0)
        return {0.0, 0.0, quadrant};
    int lead = 0;
    while (!(f[0] >> 63)) {
        ++lead;
        f[0] = (f[0] << 1) | (f[1] >> 63);
        f[1] = (f[1] << 1) | (f[2] >> 63);
        f[2] <<= 1;
    }
    shift += lead;
    // f[0] f[1] is the fraction 2^shift scaled into [1/2, 1) to 128 bits.
    const double scale = power2(-shift);
    const double fh = double(f[0] >> 11) * 0x1p-53 * scale;
    const double fl = double(((f[0] & 0x7ff) << 53) | (f[1] >> 11)) * 0x1p-117 * scale;
    double ph, pe;
    twoProduct(fh, kPio2Hi, ph, pe);
    const double tail = pe + (fh * kPio2Lo + fl * kPio2Hi);
    const double hi = ph + tail;
    const double lo = tail - (hi - ph);
    return negative ? SReduced{-hi, -lo, quadrant} : SReduced{hi, lo, quadrant};
}

// Cody and Waite's reduction for pi/4 < ax < 2^20.
inline SReduced reduce(double ax) {
    if (!(ax < kCodyWaiteTop))
        return reduceHuge(ax);
    const double t = ax * kInvPio2 + kShift;
    const int n = int(std::uint32_t(bitsOf(t)));
    const double nd = t - kShift;
    const double a = ax - nd * kPio2_1;  // exact
    double s, e, s2, e2;
    twoSum(a, -(nd * kPio2_2), s, e);
    twoSum(s, -(nd * kPio2_3), s2, e2);
    const double tail = (e + e2) - nd * kPio2_4;
    const double hi = s2 + tail;
    return {hi, tail - (hi - s2), n & 3};
}

// sin(h + l) for |h| <= pi/4 and l below half an ulp of h. h^3 / 6, up to
// a tenth of the result, is kept in two parts and added to h exactly, so
// that little more than the last addition rounds.
inline double sinKernel(double h, double l) {
    double zh, zl, vh, vl, th, tl, s, e;
    twoProduct(h, h, zh, zl);
    twoProduct(zh, h, vh, vl);
    vl = vl + zl * h;
    twoProduct(vh, kS3Hi, th, tl);
    tl = tl + (vh * kS3Lo + vl * kS3Hi);
    const double z2 = zh * zh, z4 = z2 * z2;
    const double rest = (vh * zh) * ((kS5 + zh * kS7) + z2 * (kS9 + zh * kS11) + z4 * ((kS13 + zh * kS15) + z2 * kS17));
    twoSum(h, th, s, e);
    return s + (e + (tl + (rest + l * (1.0 - 0.5 * zh))));
}

// cos(h + l) likewise; h^2 is kept exact in two parts, so that 1 - h^2/2
// rounds only once at the end.
inline double cosKernel(double h, double l) {
    double zh, zl;
    twoProduct(h, h, zh, zl);
    const double hz = 0.5 * zh;
    const double w = 1.0 - hz;
    const double e = (1.0 - w) - hz;
    const double z2 = zh * zh, z4 = z2 * z2;
    const double poly = ((kC4 + zh * kC6) + z2 * (kC8 + zh * kC10)) + z4 * ((kC12 + zh * kC14) + z2 * kC16);
    return w + (e + (z2 * poly - (0.5 * zl + h * l)));
}

inline double sinOf(const SReduced& r) {
    switch (r.quadrant) {
    case 0:
        return sinKernel(r.hi, r.lo);
    case 1:
        return cosKernel(r.hi, r.lo);
    case 2:
        return -sinKernel(r.hi, r.lo);
    default:
        return -cosKernel(r.hi, r.lo);
    }
}

inline double cosOf(const SReduced& r) {
    switch (r.quadrant) {
    case 0:
        return cosKernel(r.hi, r.lo);
    case 1:
        return -sinKernel(r.hi, r.lo);
    case 2:
        return -cosKernel(r.hi, r.lo);
    default:
        return sinKernel(r.hi, r.lo);
    }
}

}  // namespace

double exp(double x) {
    if (x != x)
        return x + x;
    if (x > kExpMax)
        return kInf;
    if (x < kExpMin)
        return 0.0;
    const double t = x * kExpInv + kShift;
    const int n = int(std::uint32_t(bitsOf(t)));
    const double nd = t - kShift;
    const double hi = x - nd * kExpLn2Hi;  // exact
    const double r = hi - nd * kExpLn2Lo;
    const double r2 = r * r;
    const double q = r2 * ((kE2 + r * kE3) + r2 * ((kE4 + r * kE5) + r2 * kE6));
    const double p = r + q;
    const SExpStep& s = kExpSteps[n & 63];
    return scaled(s.hi + (s.hi * p + s.lo), (n - (n & 63)) / 64);
}

double sin(double x) {
    const double ax = x < 0 ? -x : x;
    if (!(ax <= std::numeric_limits<double>::max()))
        return x - x;
    if (ax < 0x1p-26)  // x^3/6 is below half an ulp of x
        return x;
    if (ax <= kPio4)
        return sinKernel(x, 0.0);
    const double s = sinOf(reduce(ax));
    return x < 0 ? -s : s;
}

double cos(double x) {
    const double ax = x < 0 ? -x : x;
    if (!(ax <= std::numeric_limits<double>::max()))
        return x - x;
    if (ax < 0x1p-27)  // x^2/2 is below half an ulp of 1
        return 1.0;
    if (ax <= kPio4)
        return cosKernel(ax, 0.0);
    return cosOf(reduce(ax));
}

void sinCos(double x, double& s, double& c) {
    const double ax = x < 0 ? -x : x;
    if (!(ax <= std::numeric_limits<double>::max())) {
        s = c = x - x;
        return;
    }
    if (ax <= kPio4) {
        s = sin(x);
        c = cos(x);
        return;
    }
    const SReduced r = reduce(ax);
    const double v = sinOf(r);
    s = x < 0 ? -v : v;
    c = cosOf(r);
}

}  // namespace pelzo
