#include "methods/peak/diffr.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "schedule/lines.h"

double larger_magnitude(double a, double b) {
    return std::fabs(a) > std::fabs(b) ? a : b;
}

mData* newMap(std::uint16_t width, std::uint16_t height) {
    mData* map = new (std::nothrow) mData(width, height);
    if (map && !map->complete()) {
        delete map;
        map = nullptr;
    }
    return map;
}

void forEachRowGroup(int rows, const std::function<void(int begin, int end)>& body) {
    // Rows handed out together, a map row or a peak line being cheap; enough
    // groups that every core gets its share.
    constexpr int kGrain = 32, kGroups = 64;
    pelzo::SLineLoop loop;
    loop.count = rows;
    loop.grain = std::max(1, std::min(kGrain, rows / kGroups));
    pelzo::forEachLine(loop, [&](const pelzo::SLines& lines) { body(lines.begin, lines.end); });
}

namespace {

// One line of forward differences; the last repeats the one before it, and a
// line of one value has none to repeat.
void forwardDifferences(const double* values, std::size_t stride, int n, double* out) {
    for (int j = 0; j + 1 < n; ++j)
        out[j] = values[std::size_t(j + 1) * stride] - values[std::size_t(j) * stride];
    out[n - 1] = n >= 2 ? out[n - 2] : 0.0;
}

}  // namespace

long long diffLines(std::uint16_t height) {
    return height ? 2LL * height - 1 : 0;
}

diffr::diffr(const mData* source) {
    if (!source) {
        error("constructor (1) got NULL arguments.");
        return;
    }
    width = source->width;
    height = source->height;
    // A cancelled run leaves the constructor by the runner's exception, and
    // the destructor of an unfinished object never runs.
    try {
        DiffX(source->planes[0], source->planes[1], source->planes[2]);
        DiffY(source->planes[0], source->planes[1], source->planes[2]);
    } catch (...) {
        release();
        throw;
    }
}

diffr::~diffr() {
    release();
}

void diffr::release() {
    delete xDiff;
    delete yDiff;
    delete bDiff;
    delete absDiff;
    xDiff = yDiff = bDiff = absDiff = nullptr;
}

void diffr::DiffX(const double* const* red, const double* const* green, const double* const* blue) {
    if (!red || !green || !blue) {
        error("DiffX: got NULL arguments.");
        return;
    }
    delete xDiff;
    xDiff = newMap(width, height);
    if (!xDiff) {
        error("DiffX: unable to allocate memory.");
        return;
    }
    const double* const* in[3] = {red, green, blue};
    forEachRowGroup(height, [&](int begin, int end) {
        for (int i = begin; i < end; ++i)
            for (int k = 0; k < 3; ++k)
                forwardDifferences(in[k][i], 1, width, xDiff->planes[k][i]);
    });
}

void diffr::DiffY(const double* const* red, const double* const* green, const double* const* blue) {
    if (!red || !green || !blue) {
        error("DiffY: got NULL arguments.");
        return;
    }
    delete yDiff;
    yDiff = newMap(height, width);
    if (!yDiff) {
        error("DiffY: unable to allocate memory.");
        return;
    }
    // Row by row: row r + 1 minus row r lands in position r of every column.
    const double* const* in[3] = {red, green, blue};
    forEachRowGroup(height - 1, [&](int begin, int end) {
        for (int r = begin; r < end; ++r)
            for (int k = 0; k < 3; ++k) {
                btm out = yDiff->planes[k];
                const double* above = in[k][r];
                const double* below = in[k][r + 1];
                for (int c = 0; c < width; ++c)
                    out[c][r] = below[c] - above[c];
            }
    });
    for (int k = 0; k < 3; ++k) {
        btm out = yDiff->planes[k];
        for (int c = 0; c < width; ++c)
            out[c][height - 1] = height >= 2 ? out[c][height - 2] : 0.0;
    }
}

void diffr::DiffB() {
    if (!xDiff || !yDiff) {
        error("DiffB: got NULL arguments");
        return;
    }
    if (bDiff)
        return;
    bDiff = newMap(width, height);
    if (!bDiff) {
        error("DiffB: unable to allocate memory.");
        return;
    }
    forEachRowGroup(height, [&](int begin, int end) {
        for (int k = 0; k < 3; ++k)
            for (int i = begin; i < end; ++i)
                for (int j = 0; j < width; ++j)
                    bDiff->planes[k][i][j] = larger_magnitude(xDiff->planes[k][i][j], yDiff->planes[k][j][i]);
    });
}

void diffr::DiffAbs() {
    if (!bDiff) {
        error("DiffAbs: got NULL arguments");
        return;
    }
    delete absDiff;
    absDiff = newMap(width, height);
    if (!absDiff) {
        error("DiffAbs: unable to allocate memory.");
        return;
    }
    forEachRowGroup(height, [&](int begin, int end) {
        for (int k = 0; k < 3; ++k)
            for (int i = begin; i < end; ++i)
                for (int j = 0; j < width; ++j)
                    absDiff->planes[k][i][j] = std::fabs(bDiff->planes[k][i][j]);
    });
}

mData* diffr::getAbs() {
    if (!absDiff) {
        DiffB();
        if (bDiff)
            DiffAbs();
    }
    return absDiff;
}

void diffr::error(const char* message) {
    peakErrorLine(kPrefix, message);
    failed = true;
}
