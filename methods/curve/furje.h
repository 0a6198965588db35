#pragma once
// The Fourier curve: a line, extended by its mirror image with inverted
// values, fitted by direct summation and summed back as a sine series; and
// the layer driver that builds those extended lines for both passes.

#include <cmath>
#include <memory>
#include <vector>

#include "methods/curve/curve.h"

// Every angle of the Fourier curve uses this six-decimal value, not pi; the
// pictures depend on it.
constexpr double kFurjePi = 3.141592;

// The pieces of the fit and of the series, each one expression shared by
// the straight reading and the fast driver so that both round alike.
namespace furje {

// Harmonics of a fit of m samples.
inline int harmonicsOf(int m) {
    return m / 2 + 1;
}
// Harmonics 0 and n - 1 count once, the others twice.
inline double weight(int k, int n, int m) {
    return k == 0 || k == n - 1 ? 1.0 / double(m) : 1.0 / double(m) + 1.0 / double(m);
}
inline double angle(int j, int k, int m) {
    return double(j) * (2.0 * kFurjePi * double(k)) * (1.0 / double(m));
}
// Sine and cosine of one angle, always through this one compiled function.
void sinCos(double theta, double& s, double& c);
inline double amplitudeOf(double re, double im) {
    return std::sqrt(re * re + im * im);
}
// Decided by the signs alone: IM / -IM is -1 for any finite IM, so the
// magnitudes of RE and IM never enter.
double phaseOf(double re, double im);
// phaseOf's bits with its arctangent taken once: for every finite IM other
// than 0 the quotient is -1.
double quickPhase(double re, double im);
// The argument of harmonic k at position x.
inline double argument(int k, double x, double phase) {
    return kFurjePi * double(k) * x + phase + kFurjePi * 0.25;
}
double sine(double a);

}  // namespace furje

// A line of m samples as n = m / 2 + 1 harmonics, each an amplitude and a
// phase; evaluated over harmonics 0 .. n - 2 and clamped into [0, 1]. Lines
// of 0 or 1 samples give 0.5 everywhere, and so does an empty curve.
class ccurve_furje_2d : public ccurve_2d {
public:
    void fit(const SLayer& layer, int index, bool alongRow) override;
    void clear() override;
    double value(double x) override;

    int harmonicCount() const { return int(harmonics); }
    const std::vector<double>& amplitudes() const { return amplitude; }
    const std::vector<double>& phases() const { return phase; }
    // Takes coefficients that the fit's own expressions gave elsewhere.
    void assign(std::vector<double> amplitudes, std::vector<double> phases);

private:
    std::vector<double> amplitude, phase;
    double harmonics = 0.0;  // held as a number, compared as one
};

// The Fourier driver, straight: each row of the source followed by its
// inverted mirror image is fitted and rendered to the destination's width,
// then each column of that, likewise extended, to its height. Progress on
// the diagnostic stream: "Processing layer...", a dot per line, "...done".
class ccurve_3dfurje : public ccurve_3d {
public:
    // May be null: render then writes nothing at all.
    explicit ccurve_3dfurje(std::unique_ptr<ccurve_furje_2d> curve);
    void set_source(const SLayer& source) override;
    void clear_source() override;
    void borrow(const SLayer& source) override;
    // Without a curve or a loaded source, returns leaving destination as is.
    void render(SLayer& destination) override;
    // Releases whatever a driver keeps between planes; the straight one keeps nothing.
    virtual void forget_tables() {}

protected:
    std::unique_ptr<SLayer> copy;
    const SLayer* source = nullptr;  // the copy or a borrowed plane; null until loaded
    std::unique_ptr<ccurve_furje_2d> curve;
};

// The source's rows, each followed by its mirror image with v as 1 - v:
// 2W wide, as high as the source. Throws std::length_error when 2W is
// beyond an int.
SLayer mirroredRows(const SLayer& source);
// The same for columns: as wide as `rows`, twice as high.
SLayer mirroredColumns(const SLayer& rows);
