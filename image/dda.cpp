#include "image/dda.h"

#include <vector>

#include "image/log.h"

CDdaMethod::CDdaMethod() { pelzo::out() << "CDdaMethod" << std::endl; }

CDdaMethod::~CDdaMethod() { pelzo::out() << "~CDdaMethod" << std::endl; }

namespace {

// The accumulator step in thousandths of a source pixel; 64-bit because a
// factor far below 1 gives steps beyond an int.
long long ddaStep(int srcWidth, int dstWidth) {
    const long double x = (long double)dstWidth / (long double)srcWidth;
    return (long long)((1.0L / x) * 1000.0L);
}

}  // namespace

bool ddaConvertLayer(const SLayer& src, SLayer& dst) {
    pelzo::out() << "Destination layer's dimensions: (" << dst.width << ", " << dst.height << ")." << std::endl;
    if (src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0)
        return false;
    const long long step = ddaStep(src.width, dst.width);
    if (step <= 0)
        return false;

    // colAcc restarts at 0 in every row, so every row emits the same count;
    // size the buffer for that count (it can exceed the destination width).
    std::size_t emitted = 0;
    for (long long acc = 0, k = 0; k < src.width; ++k)
        for (acc -= 1000; acc < 0; acc += step)
            ++emitted;
    std::vector<double> row(emitted);

    long long rowAcc = 0;
    long long dstRow = 0;
    for (int i = 0; i < src.height; ++i) {
        rowAcc -= 1000;
        std::size_t j = 0;
        long long colAcc = 0;
        for (int k = 0; k < src.width; ++k)
            for (colAcc -= 1000; colAcc < 0; colAcc += step)
                row[j++] = src[k][i];
        while (rowAcc < 0) {
            rowAcc += step;
            const int y = int(dstRow % dst.height);
            for (std::size_t m = 0; m < j; ++m)
                dst[int(m % std::size_t(dst.width))][y] = row[m];
            ++dstRow;
        }
    }
    return true;
}

bool CDdaMethod::process(SImage& destination, const SImage& source) {
    bool ok = true;
    for (int k = kRed; k <= kBlue; ++k)
        ok = ddaConvertLayer(source.planes[k], destination.planes[k]) && ok;
    pelzo::out() << "CDdaMethod::process ()" << std::endl;
    return ok;
}
