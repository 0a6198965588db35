#pragma once
// The curve framework: a curve fitted to one line of a layer and sampled at
// any resolution, and the layer drivers that zoom a whole plane with it,
// all rows first, then all columns.

#include <memory>

#include "image/layer.h"

// Every destination pixel is the mean of this many evaluations of the curve,
// each scaled by kSubSampleWeight and added in order.
constexpr int kSubSamples = 10;
constexpr double kSubSampleWeight = 0.1;

// One line of a layer: row `index` when alongRow (length: width), else
// column `index` (length: height). Callers keep index in range.
inline int lineLength(const SLayer& layer, bool alongRow) {
    return alongRow ? layer.width : layer.height;
}
inline double& lineSample(SLayer& layer, int index, bool alongRow, int k) {
    return alongRow ? layer[k][index] : layer[index][k];
}
inline double lineSample(const SLayer& layer, int index, bool alongRow, int k) {
    return alongRow ? layer[k][index] : layer[index][k];
}

// A curve through one line, evaluated at a normalised position 0..1.
class ccurve_2d {
public:
    // Builds the curve from the line's samples; keeps no reference to layer.
    virtual void fit(const SLayer& layer, int index, bool alongRow) = 0;
    // Releases what fit built; harmless on an empty curve.
    virtual void clear() = 0;
    virtual ~ccurve_2d() = default;
    void refit(const SLayer& layer, int index, bool alongRow);
    // The curve at x, 0 <= x <= 1; the base curve is 0 everywhere.
    virtual double value(double x);
    // Writes the curve into a line of `layer` of any length: pixel p is the
    // mean of value at x = (10p + s) / (10n - 1), s = 0..9, unclamped.
    void render(SLayer& layer, int index, bool alongRow);
};

// A layer driver: keeps a copy of a source layer and renders it zoomed to
// whatever size the destination layer has.
class ccurve_3d {
public:
    virtual void set_source(const SLayer& source) = 0;
    virtual void clear_source() = 0;
    // The zoomed layer at normalised column x and row y; the base gives 0.
    virtual double value(double x, double y);
    virtual ~ccurve_3d() = default;
    void load(const SLayer& source);
    // As load, but a driver may read `source` itself rather than a copy of
    // it; the caller keeps it alive and unchanged until the driver is
    // loaded again or cleared.
    virtual void borrow(const SLayer& source) { load(source); }
    // Fills every pixel through value(); a side of one pixel samples 0.
    virtual void render(SLayer& destination);
};

// The separable driver over any curve: each source row into a work layer of
// the destination's width, then each work column into the destination.
class ccurve_3drgb : public ccurve_3d {
public:
    // May be null: render then leaves the destination as it is.
    explicit ccurve_3drgb(std::unique_ptr<ccurve_2d> curve);
    void set_source(const SLayer& source) override;
    void clear_source() override;
    void borrow(const SLayer& source) override;
    // Without a curve or a loaded source, returns leaving destination as is.
    void render(SLayer& destination) override;

protected:
    // Declared in this order so that the curve goes before the source copy.
    std::unique_ptr<SLayer> copy;
    const SLayer* source = nullptr;  // the copy or a borrowed plane; null until loaded
    std::unique_ptr<ccurve_2d> curve;
};
