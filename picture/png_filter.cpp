// The five PNG filters over a row; for 3-byte pixels, 16 bytes at a time
// with SSE2, which every x86-64 has.

#include "picture/png_filter.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>

namespace picture {

namespace {

using Rows = std::vector<std::vector<std::uint8_t>>;

// Picks whichever of left, above and upper left lies nearest to a + b - c, ties going to a, then
// b. For a = 10, b = 20, c = 12 the estimate is 18, the distances are 8, 2 and 6, and b is taken.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

int predict(int filter, int a, int b, int c) {
    switch (filter) {
    case kFilterSub:
        return a;
    case kFilterUp:
        return b;
    case kFilterAverage:
        return (a + b) >> 1;
    case kFilterPaeth:
        return paeth(a, b, c);
    default:
        return 0;
    }
}

// The size of a byte read as signed: 255 stands for -1 and counts 1, 128 counts 128.
std::uint64_t magnitude(std::uint8_t v) {
    return v < 128 ? v : 256u - v;
}

// Bytes [from, n) of one filter, straight; returns the sum of magnitudes.
std::uint64_t straight(int filter, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t from, std::size_t n,
                       std::size_t bpp, std::uint8_t* out) {
    std::uint64_t sum = 0;
    for (std::size_t i = from; i < n; ++i) {
        // The first pixel has nothing to its left, so a and c count as 0 there.
        const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
        // The difference wraps modulo 256: 5 predicted as 10 gives 251, of magnitude 5.
        out[i] = std::uint8_t(cur[i] - predict(filter, a, b, c));
        sum += magnitude(out[i]);
    }
    return sum;
}

// The only writer of the output row. It must run after every trial is complete, because a caller
// may pass cur as out + 1 and filter in place.
void choose(const std::uint64_t (&sums)[kFilterCount], const Rows& trial, std::size_t n, std::uint8_t* out) {
    const int chosen = int(std::min_element(sums, sums + kFilterCount) - sums);
    out[0] = std::uint8_t(chosen);
    std::copy(trial[std::size_t(chosen)].begin(), trial[std::size_t(chosen)].begin() + std::ptrdiff_t(n), out + 1);
}

__m128i load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// SSE2 has no 16-bit absolute value. The inputs here stay within -510 to 510, so negating them
// cannot overflow.
__m128i abs16(__m128i v) {
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// Paeth's predictor on eight 16-bit lanes.
__m128i paeth16(__m128i a, __m128i b, __m128i c) {
    // With p = a + b - c, p - a is b - c, p - b is a - c, and p - c is their sum. That sum can
    // reach 510 either way, hence 16-bit lanes.
    const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
    const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
    // "Neither is greater" stands for the two <= tests of paeth(), so ties fall the same way.
    const __m128i takeA =
        _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)), _mm_set1_epi16(-1));
    const __m128i takeB = _mm_andnot_si128(_mm_cmpgt_epi16(pb, pc), _mm_set1_epi16(-1));
    const __m128i bOrC = _mm_or_si128(_mm_and_si128(takeB, b), _mm_andnot_si128(takeB, c));
    return _mm_or_si128(_mm_and_si128(takeA, a), _mm_andnot_si128(takeA, bOrC));
}

}  // namespace

void filterRowStraight(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp, Rows& trial,
                       std::uint8_t* out) {
    std::uint64_t sums[kFilterCount];
    for (int f = kFilterNone; f < kFilterCount; ++f)
        sums[f] = straight(f, cur, prev, 0, n, bpp, trial[std::size_t(f)].data());
    choose(sums, trial, n, out);
}

void filterRow(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp, Rows& trial,
               std::uint8_t* out) {
    // The fast path needs one whole pixel and at least one full vector after it, 19 bytes.
    if (bpp != 3 || n < 3 + 16) {
        filterRowStraight(cur, prev, n, bpp, trial, out);
        return;
    }
    std::uint64_t sums[kFilterCount];
    // The first pixel goes separately: a vector starting there would load its left neighbours from
    // before the row.
    for (int f = kFilterNone; f < kFilterCount; ++f)
        sums[f] = straight(f, cur, prev, 0, 3, 3, trial[std::size_t(f)].data());
    const __m128i zero = _mm_setzero_si128();
    __m128i acc[kFilterCount] = {zero, zero, zero, zero, zero};
    auto put = [&](int f, std::size_t i, __m128i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(trial[std::size_t(f)].data() + i), v);
        // |v| as a signed byte is min(v, -v) as unsigned bytes, 128 included.
        acc[f] = _mm_add_epi64(acc[f], _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero));
    };
    std::size_t i = 3;
    // Predictions come from unfiltered bytes, not from results, so 16 can be made at once. With n
    // = 40 the vectors start at 3 and 19, and bytes 35 to 39 are left for the tail.
    for (; i + 16 <= n; i += 16) {
        const __m128i x = load(cur + i), a = load(cur + i - 3), b = load(prev + i), c = load(prev + i - 3);
        put(kFilterNone, i, x);
        put(kFilterSub, i, _mm_sub_epi8(x, a));
        put(kFilterUp, i, _mm_sub_epi8(x, b));
        // pavgb rounds up; the format's average rounds down.
        const __m128i floorAvg = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
        // For a = 3 and b = 4, pavgb gives 4 and the differing low bits take off 1, leaving 3 as
        // (a + b) >> 1 does.
        put(kFilterAverage, i, _mm_sub_epi8(x, floorAvg));
        const __m128i low = paeth16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
        const __m128i high =
            paeth16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
        // Each predictor is one of its byte inputs, so packing with saturation changes no value.
        put(kFilterPaeth, i, _mm_sub_epi8(x, _mm_packus_epi16(low, high)));
    }
    for (int f = kFilterNone; f < kFilterCount; ++f) {
        alignas(16) std::uint64_t lanes[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc[f]);
        // Joins the sums of the first pixel, the vectors and the tail. The tail starts at i, where
        // the loop stopped, and adds 0 when i equals n.
        sums[f] += lanes[0] + lanes[1] + straight(f, cur, prev, i, n, 3, trial[std::size_t(f)].data());
    }
    choose(sums, trial, n, out);
}

}  // namespace picture
