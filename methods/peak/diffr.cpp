/*
 * Builds per-plane difference maps in stages. The constructor fills the horizontal and vertical
 * maps in a single parallel sweep over the source rows, while DiffX and DiffY rebuild one of them
 * from planes passed in. DiffB merges the two by magnitude and DiffAbs drops the sign; getAbs runs
 * both on demand, so the first two maps must exist by then. The object owns all four maps. A stage
 * that fails reports through error and leaves its map null, which the next stage checks.
 */
#include "methods/peak/diffr.h"

#include <emmintrin.h>
#include <algorithm>

#include <cmath>
#include <functional>
#include <vector>

#include "schedule/lines.h"

// The sign survives: -0.5 and 0.3 give -0.5. A NaN on either side makes the comparison false, so b
// is returned.
double larger_magnitude(double a, double b) {
    return std::fabs(a) > std::fabs(b) ? a : b;
}

mData* newMap(std::uint16_t width, std::uint16_t height) {
    mData* map = new (std::nothrow) mData(width, height);
    // Folds two failures into one null: the object itself not allocated, or allocated without all
    // of its planes.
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
    // The grain is rows / 64 held between 1 and 32: 10 rows give 1, 640 give 10, and from 2048
    // rows on it stays 32.
    loop.grain = std::max(1, std::min(kGrain, rows / kGroups));
    pelzo::forEachLine(loop, [&](const pelzo::SLines& lines) { body(lines.begin, lines.end); });
}

// Two at a time.
bool withinOne(const double* values, int n) {
    // Clearing the sign bit of each lane gives the absolute value without a branch.
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m128d one = _mm_set1_pd(1.0);
    __m128d beyond = _mm_setzero_pd();
    int j = 0;
    for (; j + 2 <= n; j += 2)
        beyond = _mm_or_pd(beyond, _mm_cmpgt_pd(_mm_and_pd(_mm_loadu_pd(values + j), magnitude), one));
    bool ok = _mm_movemask_pd(beyond) == 0;
    // The value left over when n is odd. Written as !(> 1) rather than <= 1 so that a NaN passes
    // here just as it does in the vector comparison.
    for (; j < n; ++j)
        ok &= !(std::fabs(values[j]) > 1);
    return ok;
}

bool differencesWithinOne(const double* above, const double* below, int n) {
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m128d one = _mm_set1_pd(1.0);
    __m128d beyond = _mm_setzero_pd();
    int j = 0;
    for (; j + 2 <= n; j += 2) {
        // The same order of subtraction as in rowY, so the range is judged on the very values that
        // are stored there.
        const __m128d d = _mm_sub_pd(_mm_loadu_pd(below + j), _mm_loadu_pd(above + j));
        beyond = _mm_or_pd(beyond, _mm_cmpgt_pd(_mm_and_pd(d, magnitude), one));
    }
    bool ok = _mm_movemask_pd(beyond) == 0;
    for (; j < n; ++j)
        ok &= !(std::fabs(below[j] - above[j]) > 1);
    return ok;
}

namespace {

// One line of forward differences; the last repeats the one before it, and a
// line of one value has none to repeat.
void forwardDifferences(const double* values, int n, double* out) {
    // For 1, 4, 6, 5 the loop writes 3, 2, -1 and the line after it repeats -1.
    for (int j = 0; j + 1 < n; ++j)
        out[j] = values[j + 1] - values[j];
    out[n - 1] = n >= 2 ? out[n - 2] : 0.0;
}

bool allOf(const std::vector<char>& lines) {
    return std::find(lines.begin(), lines.end(), 0) == lines.end();
}

}  // namespace

long long diffLines(std::uint16_t height) {
    return height;
}

diffr::diffr(const mData* source, bool noteRange) : noting(noteRange) {
    if (!source) {
        error("constructor (1) got NULL arguments.");
        return;
    }
    width = source->width;
    height = source->height;
    // A cancelled run leaves the constructor by the runner's exception, and
    // the destructor of an unfinished object never runs.
    try {
        // Both maps in one sweep over the rows, each source row read once.
        const double* const* in[3] = {source->planes[0], source->planes[1], source->planes[2]};
        // Each map is prepared on its own: if one fails, the sweep still fills the other and
        // failed is set.
        const bool x = prepareX(in), y = prepareY(in);
        // One char per row, since groups on different threads set their flags at the same time;
        // the packed bits of a vector<bool> would share bytes between rows.
        std::vector<char> xOk(height, 1), yOk(height, 1);
        forEachRowGroup(height, [&](int begin, int end) {
            for (int i = begin; x && i < end; ++i)
                xOk[std::size_t(i)] = rowX(in, i);
            // Row i needs row i + 1, so the picture's last row is left out here. At the end of a
            // group this reads the next group's first row, which is harmless because the source is
            // only read.
            for (int i = begin; y && i < end && i + 1 < height; ++i)
                yOk[std::size_t(i)] = rowY(in, i);
        });
        // Has to wait for the whole sweep: it copies the entries for row height - 2, which any
        // group may have written.
        if (y)
            lastY();
        xWithinOne = noting && x && allOf(xOk);
        yWithinOne = noting && y && allOf(yOk);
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

bool diffr::prepareX(const double* const* const in[3]) {
    // Cleared before the checks, so a rebuild that fails cannot leave the previous map's answer
    // standing.
    xWithinOne = false;
    if (!in[0] || !in[1] || !in[2]) {
        error("DiffX: got NULL arguments.");
        return false;
    }
    delete xDiff;
    xDiff = newMap(width, height);
    if (!xDiff) {
        error("DiffX: unable to allocate memory.");
        return false;
    }
    return true;
}

bool diffr::prepareY(const double* const* const in[3]) {
    yWithinOne = false;
    if (!in[0] || !in[1] || !in[2]) {
        error("DiffY: got NULL arguments.");
        return false;
    }
    delete yDiff;
    // Width and height are swapped because this map is transposed: a 640 × 480 picture gets 640
    // lines of 480 values, one line per picture column.
    yDiff = newMap(height, width);
    if (!yDiff) {
        error("DiffY: unable to allocate memory.");
        return false;
    }
    return true;
}

bool diffr::rowX(const double* const* const in[3], int i) {
    bool ok = true;
    for (int k = 0; k < 3; ++k) {
        double* out = xDiff->planes[k][i];
        forwardDifferences(in[k][i], width, out);
        // The differences are written before this test, so a plane out of range stops only the
        // checking of later planes, not their filling. Without noting, no value is scanned.
        ok = ok && (!noting || (withinOne(in[k][i], width) && withinOne(out, width)));
    }
    return ok;
}

// Row r + 1 minus row r lands in position r of every column.
bool diffr::rowY(const double* const* const in[3], int r) {
    bool ok = true;
    for (int k = 0; k < 3; ++k) {
        btm out = yDiff->planes[k];
        const double* above = in[k][r];
        const double* below = in[k][r + 1];
        // Each call writes position r alone in every column, so rows handled on different threads
        // never write the same element.
        for (int c = 0; c < width; ++c)
            out[c][r] = below[c] - above[c];
        ok = ok && (!noting || differencesWithinOne(above, below, width));
    }
    return ok;
}

void diffr::lastY() {
    for (int k = 0; k < 3; ++k) {
        btm out = yDiff->planes[k];
        for (int c = 0; c < width; ++c)
            out[c][height - 1] = height >= 2 ? out[c][height - 2] : 0.0;
    }
}

void diffr::DiffX(const double* const* red, const double* const* green, const double* const* blue) {
    const double* const* in[3] = {red, green, blue};
    if (!prepareX(in))
        return;
    std::vector<char> ok(height, 1);
    forEachRowGroup(height, [&](int begin, int end) {
        for (int i = begin; i < end; ++i)
            ok[std::size_t(i)] = rowX(in, i);
    });
    xWithinOne = noting && allOf(ok);
}

void diffr::DiffY(const double* const* red, const double* const* green, const double* const* blue) {
    const double* const* in[3] = {red, green, blue};
    if (!prepareY(in))
        return;
    std::vector<char> ok(height, 1);
    // There are only height - 1 differences between rows. The flag of the last row keeps its
    // initial 1, which is right because lastY merely repeats values already checked.
    forEachRowGroup(height - 1, [&](int begin, int end) {
        for (int r = begin; r < end; ++r)
            ok[std::size_t(r)] = rowY(in, r);
    });
    lastY();
    yWithinOne = noting && allOf(ok);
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
        // The indices of yDiff are turned round, [j][i], to undo its transposition; the result is
        // [row][column] like xDiff.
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

// The map stays owned by this object and goes with it, so callers must not delete it or use it
// afterwards. After a failure absDiff is still null, and the next call tries again.
mData* diffr::getAbs() {
    if (!absDiff) {
        DiffB();
        if (bDiff)
            DiffAbs();
    }
    return absDiff;
}

// The flag is not cleared by a later success, so one test at the end covers all the steps.
void diffr::error(const char* message) {
    peakErrorLine(kPrefix, message);
    failed = true;
}
