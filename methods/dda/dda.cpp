#include "methods/dda/dda.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// Pixel (x, y) of a zoom from srcW x srcH to dstW x dstH ends up as the
// last copy that lands on it: source column columns[x] of source row
// rows[y] (-1: none). False, with nothing planned, for an empty side or a
// step that is no step.
struct SCopyPlan {
    std::vector<int> columns, rows;
};
bool planCopies(int srcW, int srcH, int dstW, int dstH, SCopyPlan& plan) {
    if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0)
        return false;
    const long long step = ddaStep(srcW, dstW);
    if (step <= 0)
        return false;
    plan.columns = lastCopies(srcW, dstW, step);
    plan.rows = lastCopies(srcH, dstH, step);
    return true;
}

void logDimensions(int width, int height) {
    pelzo::out() << "Destination layer's dimensions: (" << width << ", " << height << ")." << std::endl;
}

// A source pixel as the result holds it: each component through the levels,
// the other byte 0.
struct SLevelled {
    const SPixelFormat& format;
    std::uint32_t operator()(std::uint32_t p) const {
        std::uint32_t q = 0;
        for (const int shift : format.shifts)
            q |= std::uint32_t(format.levels[(p >> shift) & 0xFF]) << shift;
        return q;
    }
};

// The same where every level is its own byte.
struct SMasked {
    std::uint32_t mask;
    std::uint32_t operator()(std::uint32_t p) const { return p & mask; }
};

template <class Map>
void zoomRows(const SSourceRows& src, const SPixelRows& dst, const std::vector<int>& columns,
              const std::vector<int>& rows, const Map& map) {
    const std::size_t rowBytes = std::size_t(dst.width) * 4;
    pelzo::SLineLoop loop;
    loop.count = dst.height;
    loop.grain = 8;
    pelzo::forEachLine(loop, [&](const pelzo::SLines& lines) {
        for (int y = lines.begin; y < lines.end; ++y) {
            auto* to = reinterpret_cast<std::uint32_t*>(dst.rows[y]);
            const int r = rows[std::size_t(y)];
            if (r < 0) {
                std::memset(to, 0, rowBytes);
                continue;
            }
            // A repeated source row repeats the row above, when this worker wrote it.
            if (y > lines.begin && rows[std::size_t(y - 1)] == r) {
                std::memcpy(to, dst.rows[y - 1], rowBytes);
                continue;
            }
            const auto* from = reinterpret_cast<const std::uint32_t*>(src.rows[r]);
            int last = -1;
            std::uint32_t value = 0;
            for (int x = 0; x < dst.width; ++x) {
                const int c = columns[std::size_t(x)];
                if (c != last) {
                    last = c;
                    value = c < 0 ? 0 : map(from[c]);
                }
                to[x] = value;
            }
        }
    });
}

bool zoomPixels(const SSourceRows& src, const SPixelRows& dst, const SPixelFormat& format) {
    SCopyPlan plan;
    if (!planCopies(src.width, src.height, dst.width, dst.height, plan))
        return false;
    const std::vector<int>&columns = plan.columns, &rows = plan.rows;
    pelzo::expectLines(dst.height);
    bool same = true;
    for (int b = 0; b < 256; ++b)
        same = same && format.levels[b] == b;
    if (same) {
        std::uint32_t mask = 0;
        for (const int shift : format.shifts)
            mask |= std::uint32_t(0xFF) << shift;
        zoomRows(src, dst, columns, rows, SMasked{mask});
    } else {
        zoomRows(src, dst, columns, rows, SLevelled{format});
    }
    return true;
}

}  // namespace

bool ddaConvertLayer(const SLayer& src, SLayer& dst) {
    logDimensions(dst.width, dst.height);
    SCopyPlan plan;
    if (!planCopies(src.width, src.height, dst.width, dst.height, plan))
        return false;
    // Each destination column is a line of its own, written by nobody else.
    const std::vector<int>&columns = plan.columns, &rows = plan.rows;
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

bool ddaZoomPixels(const SSourceRows& source, const SPixelRows& destination, const SPixelFormat& format) {
    // One line per plane, as process() logs them, though the planes go together.
    for (int k = kRed; k <= kBlue; ++k)
        logDimensions(destination.width, destination.height);
    const bool ok = zoomPixels(source, destination, format);
    if (!ok)
        for (int y = 0; y < destination.height; ++y)
            std::fill_n(destination.rows[y], std::size_t(std::max(destination.width, 0)) * 4, 0);
    pelzo::out() << "CDdaMethod::process ()" << std::endl;
    return ok;
}
