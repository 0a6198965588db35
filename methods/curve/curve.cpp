#include "methods/curve/curve.h"

#include "schedule/lines.h"

void ccurve_2d::refit(const SLayer& layer, int index, bool alongRow) {
    clear();
    fit(layer, index, alongRow);
}

double ccurve_2d::value(double) {
    return 0.0;
}

void ccurve_2d::render(SLayer& layer, int index, bool alongRow) {
    const int n = lineLength(layer, alongRow);
    for (int p = 0; p < n; ++p)
        lineSample(layer, index, alongRow, p) = 0.0;
    // 64-bit: ten sub-samples of a line longer than INT_MAX / 10 overflow an int.
    const long long m = (long long)kSubSamples * n;
    for (long long i = 0; i < m; ++i) {
        // Dividing by m - 1 puts the last sub-sample exactly at 1: for n = 2, m is 20 and pixel 1
        // averages x from 10/19 to 1. The loop body needs n >= 1, so the divisor is at least 9.
        const double x = double(i) / double(m - 1);
        const double v = value(x);
        double& entry = lineSample(layer, index, alongRow, int(i / kSubSamples));
        entry = entry + kSubSampleWeight * v;
    }
}

double ccurve_3d::value(double, double) {
    return 0.0;
}

void ccurve_3d::load(const SLayer& source) {
    // The old copy goes before the new one is made, so source must not refer to the copy this
    // driver holds.
    clear_source();
    set_source(source);
}

void ccurve_3d::render(SLayer& destination) {
    const int w = destination.width, h = destination.height;
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
            destination[j][i] = value(w > 1 ? double(j) / double(w - 1) : 0.0, h > 1 ? double(i) / double(h - 1) : 0.0);
}

ccurve_3drgb::ccurve_3drgb(std::unique_ptr<ccurve_2d> c) : curve(std::move(c)) {}

void ccurve_3drgb::set_source(const SLayer& s) {
    copy = std::make_unique<SLayer>(s);
    source = copy.get();
}

void ccurve_3drgb::clear_source() {
    copy.reset();
    source = nullptr;
}

void ccurve_3drgb::borrow(const SLayer& s) {
    clear_source();
    source = &s;
}

void ccurve_3drgb::render(SLayer& destination) {
    if (!curve || !source)
        return;
    // A destination that writes into the result gets the whole plane at the end.
    if (destination.sink()) {
        SLayer plane(destination.width, destination.height);
        render(plane);
        putValues(destination, plane);
        return;
    }
    // One curve object serves every line, so the lines go in order on one
    // thread; the runner still reports them and can stop between them.
    pelzo::expectLines((long long)source->height + destination.width);
    SLayer work(destination.width, source->height);
    pelzo::SLineLoop rows;
    rows.count = source->height;
    rows.serial = true;
    pelzo::forEachLine(rows, [&](const pelzo::SLines& lines) {
        for (int r = lines.begin; r < lines.end; ++r) {
            curve->refit(*source, r, true);
            curve->render(work, r, true);
        }
    });
    pelzo::SLineLoop columns;
    columns.count = destination.width;
    columns.serial = true;
    pelzo::forEachLine(columns, [&](const pelzo::SLines& lines) {
        for (int c = lines.begin; c < lines.end; ++c) {
            curve->refit(work, c, false);
            curve->render(destination, c, false);
        }
    });
}
