/*
 * Copies one line's samples into points.
 */
#include "methods/curve/simple_curves.h"

void ccurve_points_2d::fit(const SLayer& layer, int index, bool alongRow) {
    const int n = lineLength(layer, alongRow);
    points.resize(std::size_t(n));
    for (int k = 0; k < n; ++k)
        points[std::size_t(k)] = lineSample(layer, index, alongRow, k);
}

void ccurve_points_2d::clear() {
    // The swap gives up the memory, which points.clear() would keep.
    std::vector<double>().swap(points);
}
