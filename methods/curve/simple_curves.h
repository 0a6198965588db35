#pragma once
// The four interpolating curves through the samples of one line. They share
// one fit (a copy of the line) and differ only in their kernel.

#include <vector>

#include "methods/curve/curve.h"
#include "methods/curve/kernels.h"

// A curve that keeps a copy of the fitted line's samples, in line order.
class ccurve_points_2d : public ccurve_2d {
public:
    void fit(const SLayer& layer, int index, bool alongRow) override;
    void clear() override;
    int count() const { return int(points.size()); }

protected:
    std::vector<double> points;
};

// The points evaluated through kernel K; 0 on an empty curve.
template <class K>
class ccurve_kernel_2d : public ccurve_points_2d {
public:
    using Kernel = K;
    double value(double x) override {
        if (points.empty())
            return 0.0;
        const SCurveTap p = K::tap(x, count());
        if (p.copy)
            return points[std::size_t(p.d)];
        return kernelValue<K>(p, points[std::size_t(p.e)], points[std::size_t(p.d)], points[std::size_t(p.f)],
                              points[std::size_t(p.g)]);
    }
};

class ccurve_linear_2d : public ccurve_kernel_2d<SLinearKernel> {};
class ccurve_sin_2d : public ccurve_kernel_2d<SSinKernel> {};
class ccurve_cub_2d : public ccurve_kernel_2d<SCubKernel> {};
class ccurve_xcub_2d : public ccurve_kernel_2d<SXcubKernel> {};
