#include "image/hsv.h"

#include <climits>
#include <cmath>

namespace {

// Truncation toward zero that cannot overflow: NaN gives 0, huge values
// saturate.
int truncInt(double x) {
    if (!(x == x))
        return 0;
    if (x >= double(INT_MAX))
        return INT_MAX;
    if (x <= double(INT_MIN))
        return INT_MIN;
    return int(x);
}

constexpr double kFarBelowZero = -360.0 * 1e6;

}  // namespace

void hsvToRgb(double h, double s, double v, int& r, int& g, int& b) {
    if (s == 0) {
        r = g = b = truncInt(255 * v);
        return;
    }
    if (!std::isfinite(h))
        h = 0;
    // Adding 360 at a time would take for ever far below zero (and never
    // ends once 360 is below the hue's precision).
    if (h < kFarBelowZero)
        h = std::fmod(h, 360);
    while (h < 0)
        h += 360;
    const double f = std::fmod(h, 360) * 0.016666666666666666;
    const int i = int(f);
    const double F = f - i;
    const double V = 255 * v;
    const double p = V * (1 - s);
    const double q = V * (1 - s * F);
    const double t = V * (1 - s * (1 - F));
    double rr, gg, bb;
    switch (i) {
    case 0:
        rr = V;
        gg = t;
        bb = p;
        break;
    case 1:
        rr = q;
        gg = V;
        bb = p;
        break;
    case 2:
        rr = p;
        gg = V;
        bb = t;
        break;
    case 3:
        rr = p;
        gg = q;
        bb = V;
        break;
    case 4:
        rr = t;
        gg = p;
        bb = V;
        break;
    default:
        rr = V;
        gg = p;
        bb = q;
        break;
    }
    r = truncInt(rr);
    g = truncInt(gg);
    b = truncInt(bb);
}
