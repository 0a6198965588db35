/*
 * Resizes a layer by fitting every line as a sum of sines, first along the rows into an
 * intermediate layer, then down that layer's columns. Each pass extends its lines with their
 * reversed copies, values as 1 - v, and works them through one shared curve. That curve holds a
 * single line's coefficients, so a line has to be rendered before the next one is fitted.
 */
#include "methods/curve/furje.h"

#include <climits>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>

#include "base/log.h"
#include "methods/curve/kernels.h"
#include "numeric/portable_math.h"
#include "schedule/lines.h"

namespace furje {

// Out of line so that no caller's optimiser can fold or fuse the calls in
// its own way: the fast driver's tables and the straight fit get the same bits.
__attribute__((noinline)) void sinCos(double theta, double& s, double& c) {
    pelzo::sinCos(theta, s, c);
}

__attribute__((noinline)) double sine(double a) {
    return pelzo::sin(a);
}

// With IM < 0 this gives about -pi/4, which cancels the quarter pi that argument() adds and leaves
// a plain sine; with IM > 0 it gives half a turn more, the same sine negated.
__attribute__((noinline)) double phaseOf(double re, double im) {
    if (im < 0.0)
        return std::atan(im / -im);
    if (im > 0.0)
        return std::atan(im / -im) + kFurjePi;
    return re >= 0.0 ? kFurjePi * 0.5 : -(kFurjePi * 0.5);
}

// The upper bounds keep infinities out of the shortcut: their quotient is NaN, not -1, so they go
// to phaseOf, as do zero and NaN.
double quickPhase(double re, double im) {
    static const double below = phaseOf(0.0, -1.0), above = phaseOf(0.0, 1.0);
    if (im < 0.0 && im >= -std::numeric_limits<double>::max())
        return below;
    if (im > 0.0 && im <= std::numeric_limits<double>::max())
        return above;
    return phaseOf(re, im);
}

}  // namespace furje

// Centres samples on 0.5, so a flat line of 0.5 gives zero amplitudes. With m = 4 there are n = 3
// harmonics, weighted 1/4, 1/2 and 1/4.
void ccurve_furje_2d::fit(const SLayer& layer, int index, bool alongRow) {
    const int m = lineLength(layer, alongRow);
    const int n = furje::harmonicsOf(m);
    std::vector<double> re(std::size_t(n), 0.0), im(std::size_t(n), 0.0);
    for (int k = 0; k < n; ++k) {
        pelzo::throwIfCancelled();
        const double w = furje::weight(k, n, m);
        for (int j = 0; j < m; ++j) {
            double s, c;
            furje::sinCos(furje::angle(j, k, m), s, c);
            const double d = (lineSample(layer, index, alongRow, j) - 0.5) * w;
            re[std::size_t(k)] = re[std::size_t(k)] + c * d;
            im[std::size_t(k)] = im[std::size_t(k)] + (-s) * d;
        }
    }
    amplitude.resize(std::size_t(n));
    phase.resize(std::size_t(n));
    for (std::size_t k = 0; k < std::size_t(n); ++k) {
        amplitude[k] = furje::amplitudeOf(re[k], im[k]);
        phase[k] = furje::phaseOf(re[k], im[k]);
    }
    harmonics = n;
}

// The harmonic count goes too: a cleared curve is 0.5 everywhere instead
// of reading coefficients it no longer has.
void ccurve_furje_2d::clear() {
    std::vector<double>().swap(amplitude);
    std::vector<double>().swap(phase);
    harmonics = 0.0;
}

// The count comes from the amplitudes alone, so phases must reach as far as value() reads.
void ccurve_furje_2d::assign(std::vector<double> amplitudes, std::vector<double> phases) {
    amplitude = std::move(amplitudes);
    phase = std::move(phases);
    harmonics = double(amplitude.size());
}

// x = 1 is the angle of sample m / 2 in the fit, so x from 0 to 1 spans only the original half of
// the extended line.
double ccurve_furje_2d::value(double x) {
    pelzo::throwIfCancelled();
    const double n = harmonics;
    double s = 0.0;
    // The last harmonic of the fit never enters.
    for (int k = 0; double(k) < n - 1.0; ++k)
        s = s + amplitude[std::size_t(k)] * furje::sine(furje::argument(k, x, phase[std::size_t(k)]));
    return clampUnit(s + 0.5);
}

ccurve_3dfurje::ccurve_3dfurje(std::unique_ptr<ccurve_furje_2d> c) : curve(std::move(c)) {}

void ccurve_3dfurje::set_source(const SLayer& s) {
    copy = std::make_unique<SLayer>(s);
    source = copy.get();
}

void ccurve_3dfurje::clear_source() {
    copy.reset();
    source = nullptr;
}

// Nothing is copied: the caller's plane must outlive its use here.
void ccurve_3dfurje::borrow(const SLayer& s) {
    clear_source();
    source = &s;
}

namespace {

int doubled(int side) {
    if (side > INT_MAX / 2)
        throw std::length_error("a line too long to mirror");
    return 2 * side;
}

}  // namespace

SLayer mirroredRows(const SLayer& s) {
    const int w = s.width;
    // Called only for its check, before 2 * w can overflow.
    doubled(w);
    SLayer a(2 * w, s.height);
    for (int c = 0; c < w; ++c)
        for (int r = 0; r < s.height; ++r) {
            a[c][r] = s[c][r];
            // With w = 2, column 2 is the inverse of column 1 and column 3 that of column 0.
            a[2 * w - 1 - c][r] = 1.0 - s[c][r];
        }
    return a;
}

SLayer mirroredColumns(const SLayer& b) {
    const int h = b.height;
    doubled(h);
    SLayer d(b.width, 2 * h);
    for (int c = 0; c < b.width; ++c)
        for (int r = 0; r < h; ++r) {
            d[c][r] = b[c][r];
            d[c][2 * h - 1 - r] = 1.0 - b[c][r];
        }
    return d;
}

void ccurve_3dfurje::render(SLayer& destination) {
    if (!curve || !source)
        return;
    std::ostream& log = pelzo::out();
    const SLayer a = mirroredRows(*source);
    SLayer b(destination.width, source->height);
    log << "Processing layer..." << std::endl;
    for (int r = 0; r < source->height; ++r) {
        curve->refit(a, r, true);
        log << '.' << std::flush;
        curve->render(b, r, true);
    }
    // Needs every row of b finished, since each column takes a sample from each row.
    const SLayer d = mirroredColumns(b);
    for (int c = 0; c < destination.width; ++c) {
        curve->refit(d, c, false);
        curve->render(destination, c, false);
        log << '.' << std::flush;
    }
    log << "...done" << std::endl;
}
