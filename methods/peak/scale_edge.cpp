#include "methods/peak/scale_edge.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/log.h"
#include "methods/peak/edge_rows.h"
#include "schedule/lines.h"

namespace {

constexpr int kMaxSide = 65535;

// Destination rows handed out together: neighbouring rows share the
// horizontal blends of their source row and the scratch's memo.
constexpr int kEdgeGrain = 8;
// Destination columns handed out together: neighbouring columns share their
// source column's vertical blends.
constexpr int kColumnGrain = 16;

// The integer part of a non-negative coordinate, kept inside 16 bits so
// that a coordinate gone wrong still converts without overflow.
std::uint16_t integerPart(double v) {
    if (!(v > 0))
        return 0;
    return v >= 65535.0 ? 65535 : std::uint16_t(v);
}

}  // namespace

ScaleEdge::ScaleEdge(const SImage& source, const SImage& destination, double steepness) {
    k = steepness;
    if (destination.width <= 0 || destination.height <= 0 || destination.width > kMaxSide ||
        destination.height > kMaxSide) {
        error(destination.width <= 0 || destination.height <= 0
                  ? "Constructor: empty destination. Giving up"
                  : "Constructor: destination larger than 65535 pixels a side. Giving up");
        return;
    }
    dstWidth = std::uint16_t(destination.width);
    dstHeight = std::uint16_t(destination.height);
    // The copy-in's lines too, before it runs.
    if (copyLines(source) > 0)
        pelzo::expectLines(copyLines(source) + linesAfterCopy(std::uint16_t(source.height)));
    src = new (std::nothrow) mData(source);
    srcWidth = src ? src->width : 0;
    srcHeight = src ? src->height : 0;
    build("Constructor");
}

ScaleEdge::ScaleEdge(mData* source, std::uint16_t w, std::uint16_t h, double steepness) {
    borrowed = true;
    k = steepness;
    if (!source) {
        error("Constructor 2: got NULL argument.");
        return;
    }
    src = source;
    srcWidth = source->width;
    srcHeight = source->height;
    dstWidth = w;
    dstHeight = h;
    if (w == 0 || h == 0) {
        error("Constructor 2: empty destination. Giving up");
        return;
    }
    build("Constructor 2");
}

// A cancelled run leaves the constructor by the runner's exception, from the
// diff's loops or from the scaling, and the destructor of an unfinished
// object never runs.
void ScaleEdge::build(const char* name) {
    try {
        makeAndScale(name);
    } catch (...) {
        release();
        throw;
    }
}

void ScaleEdge::makeAndScale(const char* name) {
    if (srcWidth > 0 && srcHeight > 0) {
        scaleX = scaleAcross(dstWidth, srcWidth);
        scaleY = scaleDown(dstHeight, srcHeight);
    }
    pelzo::expectLines(linesAfterCopy(srcHeight));
    // A diff without its maps, or a result without its planes, counts as
    // not obtained: nothing is read or written through them.
    diff = new (std::nothrow) diffr(src, true);
    if (diff && (diff->failed || !diff->xDiff || !diff->yDiff)) {
        delete diff;
        diff = nullptr;
    }
    if (!diff) {
        error((std::string(name) + ": Failed to create diff object. Giving up").c_str());
        return;
    }
    result = newMap(dstWidth, dstHeight);
    if (!result) {
        error((std::string(name) + ": Failed to allocate memory. Giving up").c_str());
        return;
    }
    ScaleAll();
}

// The diff, the rows, then the export into the destination.
long long ScaleEdge::linesAfterCopy(std::uint16_t height) const {
    return diffLines(height) + dstHeight + dstWidth;
}

ScaleEdge::~ScaleEdge() {
    release();
}

void ScaleEdge::release() {
    if (!borrowed)
        delete src;
    delete result;
    delete diff;
    src = nullptr;
    result = nullptr;
    diff = nullptr;
}

void ScaleEdge::ScaleAll() {
    if (!src || !result || !diff || !src->complete())
        return;
    if (ScaleShared())
        return;
    // countValue keeps what getE found in the object and writes its error
    // lines straight to the error stream, setting failed: one thread, in order.
    pelzo::SLineLoop loop;
    loop.count = dstHeight;
    loop.serial = true;
    pelzo::forEachLine(loop, [&](const pelzo::SLines& lines) {
        for (int y = lines.begin; y < lines.end; ++y)
            for (std::uint16_t x = 0; x < dstWidth; ++x)
                for (int p = 0; p < 3; ++p)
                    result->planes[p][y][x] =
                        countValue(src->planes[p], diff->xDiff->planes[p], diff->yDiff->planes[p], x, std::uint16_t(y));
    });
}

// The shared reading: what getE finds depends on one coordinate at a time
// and is the same for the three planes. It gives exactly the bits of the
// pixel-by-pixel reading, and is taken only when none of that reading's
// checks could fire (every index in range, every value within ±1), so that
// the error lines are the same too.
bool ScaleEdge::ScaleShared() {
    // Values beyond ±1 or a negative k: a check could fire.
    if (!src || !result || !diff || !src->complete() || !diff->xWithinOne || !diff->yWithinOne || !(k >= 0))
        return false;
    SEdgePlanes planes;
    for (int p = 0; p < 3; ++p) {
        planes.S[p] = src->planes[p];
        planes.X[p] = diff->xDiff->planes[p];
        planes.Y[p] = diff->yDiff->planes[p];
        planes.out[p] = result->planes[p];
    }
    planes.srcWidth = srcWidth;
    planes.srcHeight = srcHeight;
    planes.dstWidth = dstWidth;
    planes.k = k;
    SEdgeTables tables;
    if (!tables.allocate(dstWidth, dstHeight) ||
        !fillTables(tables, srcWidth, srcHeight, dstWidth, dstHeight, scaleX, scaleY))
        return false;
    // One scratch per worker, all made before the rows run: the library's
    // allocator is only ever called from this thread.
    const int workers = pelzo::lineWorkers();
    std::unique_ptr<SEdgeScratch[]> scratch(new (std::nothrow) SEdgeScratch[std::size_t(workers)]);
    if (!scratch)
        return false;
    for (int w = 0; w < workers; ++w)
        if (!scratch[std::size_t(w)].allocate(dstWidth))
            return false;
    // In order: neighbouring groups read the same vertical differences.
    pelzo::SLineLoop loop;
    loop.count = dstHeight;
    loop.grain = kEdgeGrain;
    pelzo::forEachLine(loop, [&](const pelzo::SLines& lines) {
        edgeRows(planes, tables, lines.begin, lines.end, scratch[std::size_t(lines.worker)]);
    });
    return true;
}

bool ScaleEdge::fillTables(SEdgeTables& tables, std::uint16_t srcW, std::uint16_t srcH, std::uint16_t dstW,
                           std::uint16_t dstH, double sx, double sy) {
    const auto line = [](const SEdgeAxis& a, std::uint16_t n) {
        return SEdgeLine{a.c, a.d, a.r, std::uint16_t(a.r + 1 < n ? a.r + 1 : n - 1), a.l};
    };
    for (std::uint16_t x = 0; x < dstW; ++x) {
        const SEdgeAxis a = axis(x, sx, srcW);
        if (a.cOut || a.lOut || a.dOut || a.rOut)
            return false;
        tables.columns[x] = line(a, srcW);
    }
    for (std::uint16_t y = 0; y < dstH; ++y) {
        const SEdgeAxis a = axis(y, sy, srcH);
        if (a.cOut || a.lOut || a.dOut || a.rOut)
            return false;
        tables.rows[y] = line(a, srcH);
    }
    return true;
}

bool ScaleEdge::scaleInto(const SImage& source, SImage& destination, double steepness) {
    const int sw = source.width, sh = source.height, dw = destination.width, dh = destination.height;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || sw > kMaxSide || sh > kMaxSide || dw > kMaxSide || dh > kMaxSide ||
        !(steepness >= 0))
        return false;
    for (int p = 0; p < 3; ++p)
        if (source.planes[p].width != sw || source.planes[p].height != sh || destination.planes[p].width != dw ||
            destination.planes[p].height != dh)
            return false;
    const std::uint16_t srcW = std::uint16_t(sw), srcH = std::uint16_t(sh);
    const std::uint16_t dstW = std::uint16_t(dw), dstH = std::uint16_t(dh);
    // The check, then the columns.
    pelzo::expectLines(sw + dw);
    SEdgeTables tables;
    if (!tables.allocate(dstW, dstH) ||
        !fillTables(tables, srcW, srcH, dstW, dstH, scaleAcross(dstW, srcW), scaleDown(dstH, srcH)))
        return false;
    // What the maps would note: the picture, its horizontal and its vertical
    // differences within ±1, column by column.
    std::vector<char> within(std::size_t(sw), 1);
    forEachRowGroup(sw, [&](int begin, int end) {
        for (int c = begin; c < end; ++c)
            for (int p = 0; p < 3; ++p) {
                const double* column = source.planes[p][c];
                if (!withinOne(column, sh) || !differencesWithinOne(column, column + 1, sh - 1) ||
                    (c + 1 < sw && !differencesWithinOne(column, source.planes[p][c + 1], sh)))
                    within[std::size_t(c)] = 0;
            }
    });
    if (std::find(within.begin(), within.end(), 0) != within.end())
        return false;
    // Short of scratch, one pixel at a time: no more memory is needed.
    CEdgeColumnScratch scratch;
    const bool shared = scratch.allocate(pelzo::lineWorkers(), dstH);
    SEdgeImages images;
    for (int p = 0; p < 3; ++p)
        images.S[p] = &source.planes[p];
    // A destination that writes into the result takes each column from a
    // line of its worker's.
    const bool direct = !destination.planes[0].sink();
    std::vector<double> lines(direct ? 0 : std::size_t(pelzo::lineWorkers()) * 3 * dstH);
    images.srcWidth = srcW;
    images.srcHeight = srcH;
    images.dstHeight = dstH;
    images.k = steepness;
    // Groups far apart one after the other, so that the threads' first
    // writes fault in different huge pages of the destination.
    forEachSpreadGroup(dw, kColumnGrain, [&](int first, int last, int worker) {
        for (int x = first; x < last; ++x) {
            double* out[3];
            for (int p = 0; p < 3; ++p)
                out[p] = direct ? destination.planes[p][x] : lines.data() + (std::size_t(worker) * 3 + p) * dstH;
            if (shared)
                edgeColumn(images, tables, x, scratch[worker], out);
            else
                edgeColumnStraight(images, tables, x, out);
            if (!direct)
                for (int p = 0; p < 3; ++p)
                    putValues(destination.planes[p], x, 0, 1, dh, out[p], 0, 1);
        }
    });
    return true;
}

SEdgeAxis ScaleEdge::axis(std::uint16_t b, double scale, std::uint16_t n) {
    SEdgeAxis a;
    const double r = 1 / scale;
    const double m = (b * r + (b + 1) * r) * 0.5;
    a.c = integerPart(m);
    a.cOut = a.c >= n;
    if (a.cOut)
        a.c = n ? std::uint16_t(n - 1) : 0;
    a.l = 2 * std::fabs(m - a.c - 0.5);
    a.lOut = a.l > 1;
    a.d = getNeighbour(a.c, b, n, scale);
    a.dOut = a.d >= n;
    if (a.dOut)
        a.d = a.c;
    a.r = std::min(a.c, a.d);
    a.rOut = a.r >= n;
    return a;
}

void ScaleEdge::getE(std::uint16_t x, std::uint16_t y) {
    const SEdgeAxis ax = axis(x, scaleX, srcWidth);
    const SEdgeAxis ay = axis(y, scaleY, srcHeight);
    dC = {ax.c, ay.c};
    if (ax.cOut || ay.cOut) {
        // The indices found, before they were brought back inside the planes.
        const double rx = 1 / scaleX, ry = 1 / scaleY;
        error("getE : dC out of range, internal error.");
        pelzo::err() << integerPart((x * rx + (x + 1) * rx) * 0.5) << ' ' << integerPart((y * ry + (y + 1) * ry) * 0.5)
                     << '\n'
                     << x << ' ' << y << '\n'
                     << scaleX << '\n'
                     << std::flush;
    }
    l = {ax.l, ay.l};
    if (ax.lOut || ay.lOut)
        error("getE : l out of range, internal error.");
    dD = {ax.d, ay.d};
    if (ax.dOut || ay.dOut)
        error("getE : dD out of range, internal error.");
    dR = {ax.r, ay.r};
    if (ax.rOut || ay.rOut)
        error("getE : dR out of range, internal error.");
}

std::uint16_t ScaleEdge::getNeighbour(std::uint16_t c, std::uint16_t b, std::uint16_t n, double scale) {
    const double t = std::floor(b / scale + 0.5);
    if (t > c)
        return c + 1 < n ? std::uint16_t(c + 1) : c;
    // Index 1 keeps itself, as index 0 does.
    return c > 1 ? std::uint16_t(c - 1) : c;
}

double ScaleEdge::weight(double s1, double s2, double df, double distance) {
    const double f = edgeShare(distance, df, k);
    if (std::fabs(df) > 1)
        error("weight(): df out of range, internal error.");
    if (std::fabs(s1) > 1)
        error("weight(): s1 out of range, internal error.");
    if (std::fabs(s2) > 1)
        error("weight(): s2 out of range, internal error.");
    return s1 * f + s2 * (1 - f);
}

double ScaleEdge::countValue(const double* const* S, const double* const* X, const double* const* Y, std::uint16_t x,
                             std::uint16_t y) {
    getE(x, y);
    const double wx = weight(S[dC.y][dC.x], S[dC.y][dD.x], X[dC.y][dR.x], l.x);
    const double wy = weight(S[dC.y][dC.x], S[dD.y][dC.x], Y[dC.x][dR.y], l.y);
    if (wx > 1 || wy > 1)
        error("countValue : xy out of range, internal error.");
    return (wx + wy) * 0.5;
}

void ScaleEdge::exportScaled(SImage& destination) {
    if (!result)
        return;
    result->exportImg(destination);
    if (result->failed)
        failed = true;
}

mData* ScaleEdge::copyResult() {
    if (!result)
        return nullptr;
    mData* copy = new (std::nothrow) mData(result);
    if (copy && !copy->complete()) {
        delete copy;
        copy = nullptr;
    }
    return copy;
}

void ScaleEdge::error(const char* message) {
    peakErrorLine(kPrefix, message);
    failed = true;
}
