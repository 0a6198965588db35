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
    // The kernel's formula at x; 0 on an empty curve.
    template <class Kernel>
    double evaluate(double x) const {
        if (points.empty())
            return 0.0;
        const SCurveTap p = Kernel::tap(x, count());
        if (p.copy)
            return points[p.d];
        return kernelValue<Kernel>(p, points[p.e], points[p.d], points[p.f], points[p.g]);
    }

private:
    std::vector<double> points;
};

class ccurve_linear_2d : public ccurve_points_2d {
public:
    using Kernel = SLinearKernel;
    double value(double x) override { return evaluate<Kernel>(x); }
};

class ccurve_sin_2d : public ccurve_points_2d {
public:
    using Kernel = SSinKernel;
    double value(double x) override { return evaluate<Kernel>(x); }
};

class ccurve_cub_2d : public ccurve_points_2d {
public:
    using Kernel = SCubKernel;
    double value(double x) override { return evaluate<Kernel>(x); }
};

class ccurve_xcub_2d : public ccurve_points_2d {
public:
    using Kernel = SXcubKernel;
    double value(double x) override { return evaluate<Kernel>(x); }
};
