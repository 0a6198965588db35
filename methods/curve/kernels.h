#pragma once
// The four simple curves as formulas over the samples around a position.
// The curves' value() and the fast driver both evaluate through these, so
// the two readings share every floating-point expression. A formula is
// written once for a value type V: double, or SLanes for several lines at once.

#include <emmintrin.h>

#include <cmath>

#include "numeric/portable_math.h"

// N doubles side by side. Each lane is rounded exactly as a double would
// be: the operations are the same IEEE operations, one per lane. They are
// the compiler's vector types rather than intrinsics, so that a formula
// inlined into a function built for wider vectors (fast.h) takes that
// function's instructions; arguments go by reference, as a vector in a
// register would be passed differently on each target.
template <int N>
struct SLanes {
    typedef double T __attribute__((vector_size(8 * N)));
    typedef long long M __attribute__((vector_size(8 * N)));
    T v;
};
using SPair = SLanes<2>;  // SSE2, the baseline

// Inlined wherever they are used, so that no lane function is ever built
// for narrower vectors than its caller.
#define PELZO_LANES inline __attribute__((always_inline))

template <int N>
PELZO_LANES SLanes<N> operator+(const SLanes<N>& a, const SLanes<N>& b) {
    return {a.v + b.v};
}
template <int N>
PELZO_LANES SLanes<N> operator-(const SLanes<N>& a, const SLanes<N>& b) {
    return {a.v - b.v};
}
template <int N>
PELZO_LANES SLanes<N> operator*(const SLanes<N>& a, const SLanes<N>& b) {
    return {a.v * b.v};
}
template <int N>
PELZO_LANES SLanes<N> operator*(double a, const SLanes<N>& b) {
    return {a * b.v};
}
template <int N>
PELZO_LANES SLanes<N> operator*(const SLanes<N>& a, double b) {
    return {a.v * b};
}

// Where one position x falls on a line of `count` samples. Everything here
// depends on x and count only, so a pass can compute it once per sub-sample.
struct SCurveTap {
    int e = 0, d = 0, f = 0, g = 0;       // indices of the samples E, D, F, G
    double a = 0.0, t = 0.0;              // a = x * (count - 2); t its fraction past D
    double w0 = 0.0, w1 = 0.0, w2 = 0.0;  // the curve's own terms of t
    bool copy = false;                    // the value is sample d as it is
};

// The factor is count - 2, not count - 1: x = 1 lands on sample count - 2
// and the last sample enters only as a neighbour. A line of one sample gives
// that sample everywhere. count >= 1.
inline SCurveTap mapPosition(double x, int count) {
    SCurveTap p;
    if (count < 2) {
        p.copy = true;
        return p;
    }
    p.a = x * double(count - 2);
    const int i = int(p.a);
    p.t = p.a - double(i);
    p.d = i;
    p.f = i + 1;
    p.e = i > 0 ? i - 1 : i;
    p.g = i + 2 <= count - 1 ? i + 2 : i + 1;
    return p;
}

// 1 above 1, 0 below 0 and for NaN.
PELZO_LANES double clampUnit(double r) {
    return r > 1.0 ? 1.0 : (r >= 0.0 ? r : 0.0);
}
// The same lane by lane: keep r where r >= 0 (a NaN fails the test and
// gives +0, a -0 stays -0), then the smaller of that and 1.
template <int N>
PELZO_LANES SLanes<N> clampUnit(const SLanes<N>& r) {
    using M = typename SLanes<N>::M;
    using T = typename SLanes<N>::T;
    const T kept = (T)((M)r.v & (M)(r.v >= 0.0));
    const T one = T{} + 1.0;
    return {kept < one ? kept : one};
}
// Two lanes take SSE2's own minimum, which is the same choice.
template <>
PELZO_LANES SPair clampUnit(const SPair& r) {
    const __m128d kept = _mm_and_pd(_mm_cmpge_pd(r.v, _mm_setzero_pd()), r.v);
    return {_mm_min_pd(kept, _mm_set1_pd(1.0))};
}

// Each kernel splits its formula in two: `segment` turns the samples around
// one gap, E D | F G, into kTerms coefficients, and `blend` combines them
// with the position terms of one tap. The split only names subexpressions
// of the one formula; nothing is rearranged, so the bits are the formula's.

// The terms of the curves that only look at D and F: the two samples.
struct SBetweenTwo {
    static constexpr int kTerms = 2;
    static constexpr bool kTermsAreSamples = true;  // reading them again costs no more than keeping them
    template <class V>
    PELZO_LANES static void segment(const V&, const V& D, const V& F, const V&, V* c) {
        c[0] = D;
        c[1] = F;
    }
};

// Straight line between D and F; x = 1 exactly gives the last sample.
struct SLinearKernel : SBetweenTwo {
    static SCurveTap tap(double x, int count) {
        SCurveTap p = mapPosition(x, count);
        if (x == 1.0) {
            p.copy = true;
            p.d = count - 1;
        } else if (!p.copy) {
            p.w0 = double(p.d + 1) - p.a;
            p.w1 = p.a - double(p.d);
        }
        return p;
    }
    template <class V>
    PELZO_LANES static V blend(const SCurveTap& p, const V* c) {
        return p.w0 * c[0] + p.w1 * c[1];
    }
};

// Cosine blend between D and F. The constant is the decimal 3.14159265, not
// pi, and the pictures depend on it.
struct SSinKernel : SBetweenTwo {
    static SCurveTap tap(double x, int count) {
        SCurveTap p = mapPosition(x, count);
        p.w0 = (1.0 - pelzo::cos(p.t * 3.14159265)) * 0.5;
        p.w1 = 1.0 - p.w0;
        return p;
    }
    template <class V>
    PELZO_LANES static V blend(const SCurveTap& p, const V* c) {
        return p.w0 * c[1] + p.w1 * c[0];
    }
};

// The position terms and the blend of the cubic curves: the powers of t,
// then D + c1 t + c2 t^2 + c3 t^3 added left to right, clamped into [0, 1].
struct SCubicBlend {
    static constexpr int kTerms = 4;
    static constexpr bool kTermsAreSamples = false;
    static SCurveTap tap(double x, int count) {
        SCurveTap p = mapPosition(x, count);
        p.w0 = p.t;
        p.w1 = p.t * p.t;
        p.w2 = p.t * p.t * p.t;
        return p;
    }
    template <class V>
    PELZO_LANES static V blend(const SCurveTap& p, const V* c) {
        return clampUnit(c[0] + c[1] * p.w0 + c[2] * p.w1 + c[3] * p.w2);
    }
};

// Cubic from D to F with slope F - E at D and G - D at F (the full
// neighbour differences, not half of them):
// D + (F - E) t + ((E - D) - h) t^2 + h t^3 with h = (G - F) - (E - D).
struct SCubKernel : SCubicBlend {
    template <class V>
    PELZO_LANES static void segment(const V& E, const V& D, const V& F, const V& G, V* c) {
        const V h = (G - F) - (E - D);
        c[0] = D;
        c[1] = F - E;
        c[2] = (E - D) - h;
        c[3] = h;
    }
};

// The same cubic with E reflected through D (P = D - (D - E) * -1) and G
// through F (Q = F - (F - G) * -1).
struct SXcubKernel : SCubicBlend {
    template <class V>
    PELZO_LANES static void segment(const V& E, const V& D, const V& F, const V& G, V* c) {
        const V P = D - (D - E) * (-1.0);
        const V Q = F - (F - G) * (-1.0);
        const V h = (Q - F) - (P - D);
        c[0] = D;
        c[1] = F - P;
        c[2] = (P - D) - h;
        c[3] = h;
    }
};

// The kernel's value at a tap from the four samples around it.
template <class K, class V>
PELZO_LANES V kernelValue(const SCurveTap& p, const V& E, const V& D, const V& F, const V& G) {
    V c[K::kTerms];
    K::segment(E, D, F, G, c);
    return K::blend(p, c);
}
