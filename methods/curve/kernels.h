#pragma once
// The four simple curves as formulas over the samples around a position.
// The curves' value() and the fast driver both evaluate through these, so
// the two readings share every floating-point expression.

#include <cmath>

// Where one position x falls on a line of `count` samples. Everything here
// depends on x and count only, so a pass can compute it once per sub-sample.
struct SCurveTap {
    int e = 0, d = 0, f = 0, g = 0;  // indices of the samples E, D, F, G
    double a = 0.0, t = 0.0;         // a = x * (count - 2); t its fraction past D
    double w0 = 0.0, w1 = 0.0, w2 = 0.0;  // the curve's own terms of t
    bool copy = false;               // the value is sample d as it is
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
inline double clampUnit(double r) { return r > 1.0 ? 1.0 : (r >= 0.0 ? r : 0.0); }

// Straight line between D and F; x = 1 exactly gives the last sample.
struct SLinearKernel {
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
    static double blend(const SCurveTap& p, double, double D, double F, double) { return p.w0 * D + p.w1 * F; }
};

// Cosine blend between D and F. The constant is the decimal 3.14159265, not
// pi, and the pictures depend on it.
struct SSinKernel {
    static SCurveTap tap(double x, int count) {
        SCurveTap p = mapPosition(x, count);
        p.w0 = (1.0 - std::cos(p.t * 3.14159265)) * 0.5;
        p.w1 = 1.0 - p.w0;
        return p;
    }
    static double blend(const SCurveTap& p, double, double D, double F, double) { return p.w0 * F + p.w1 * D; }
};

// Powers of t for the cubic curves.
inline SCurveTap cubicTap(double x, int count) {
    SCurveTap p = mapPosition(x, count);
    p.w0 = p.t;
    p.w1 = p.t * p.t;
    p.w2 = p.t * p.t * p.t;
    return p;
}

// Cubic from D to F with slope F - E at D and G - D at F (the full
// neighbour differences, not half of them), clamped into [0, 1].
struct SCubKernel {
    static SCurveTap tap(double x, int count) { return cubicTap(x, count); }
    static double blend(const SCurveTap& p, double E, double D, double F, double G) {
        const double h = (G - F) - (E - D);
        return clampUnit(D + (F - E) * p.w0 + ((E - D) - h) * p.w1 + h * p.w2);
    }
};

// The cubic with E reflected through D and G through F.
struct SXcubKernel {
    static SCurveTap tap(double x, int count) { return cubicTap(x, count); }
    static double blend(const SCurveTap& p, double E, double D, double F, double G) {
        const double P = D - (D - E) * (-1.0);
        const double Q = F - (F - G) * (-1.0);
        const double h = (Q - F) - (P - D);
        return clampUnit(D + (F - P) * p.w0 + ((P - D) - h) * p.w1 + h * p.w2);
    }
};
