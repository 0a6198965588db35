#include "methods/dda/dda.h"

#include <vector>

#include "base/log.h"
#include "schedule/lines.h"

CDdaMethod::CDdaMethod() {
    pelzo::out() << "CDdaMethod" << std::endl;
}

CDdaMethod::~CDdaMethod() {
    pelzo::out() << "~CDdaMethod" << std::endl;
}

namespace {

// The accumulator step in thousandths of a source pixel; 64-bit because a
// factor far below 1 gives steps beyond an int.
long long ddaStep(int srcWidth, int dstWidth) {
    const long double x = (long double)dstWidth / (long double)srcWidth;
    return (long long)((1.0L / x) * 1000.0L);
}

// Along one axis, source index k emits a copy while its accumulator is below
// 0, and copy n lands on destination index n mod dstCount, so a later copy
// overwrites an earlier one. Gives, for each destination index, the source
// index of the last copy that lands there, or -1 for none. Rows and columns
// follow the same rule: the row accumulator runs on across rows, and the
// column one restarts in every row but so gives the same copies each time.
std::vector<int> lastCopies(int srcCount, int dstCount, long long step) {
    std::vector<int> from(std::size_t(dstCount), -1);
    long long acc = 0, n = 0;
    for (int k = 0; k < srcCount; ++k)
        for (acc -= 1000; acc < 0; acc += step)
            from[std::size_t(n++ % dstCount)] = k;
    return from;
}

}  // namespace

bool ddaConvertLayer(const SLayer& src, SLayer& dst) {
    pelzo::out() << "Destination layer's dimensions: (" << dst.width << ", " << dst.height << ")." << std::endl;
    if (src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0)
        return false;
    const long long step = ddaStep(src.width, dst.width);
    if (step <= 0)
        return false;

    // Pixel (x, y) ends up as the last copy that lands on it: source column
    // columns[x] of source row rows[y]. Each destination column is then a line
    // of its own, written by nobody else.
    const std::vector<int> columns = lastCopies(src.width, dst.width, step);
    const std::vector<int> rows = lastCopies(src.height, dst.height, step);
    pelzo::expectLines(dst.width);
    pelzo::SLineLoop loop;
    loop.count = dst.width;
    loop.grain = 16;
    pelzo::forEachLine(loop, [&](const pelzo::SLines& lines) {
        for (int x = lines.begin; x < lines.end; ++x) {
            if (columns[std::size_t(x)] < 0)
                continue;
            const double* from = src[columns[std::size_t(x)]];
            double* to = dst[x];
            for (int y = 0; y < dst.height; ++y)
                if (rows[std::size_t(y)] >= 0)
                    to[y] = from[rows[std::size_t(y)]];
        }
    });
    return true;
}

bool CDdaMethod::process(SImage& destination, const SImage& source) {
    bool ok = true;
    pelzo::forEachPlane(kRed, kBlue,
                        [&](int k) { ok = ddaConvertLayer(source.planes[k], destination.planes[k]) && ok; });
    pelzo::out() << "CDdaMethod::process ()" << std::endl;
    return ok;
}
