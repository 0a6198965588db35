/*
 * Marks where the neighbour differences change sign along rows and columns, thins the marks by the
 * picture's own values and joins both directions into one map. The constructor runs it all in a
 * fixed order, picture copy, differences, detection, removal, merging, join, since each step reads
 * what earlier ones left in the members. Column marks are kept transposed, so the same line
 * routines serve both directions. A failed step sets the flag and leaves its result null, which
 * later steps check for.
 */
#include "methods/peak/simple_peak.h"

#include <algorithm>
#include <cmath>

#include "schedule/lines.h"

namespace {

// The double nearest to 1/255.
constexpr double kByte = 0.00392156862745098;

}  // namespace

// Needs j >= 1. Both signs must be strict, so a flat stretch hides an extreme: 0.2, -0.1 gives 1
// at j = 1, but 0.2, 0, -0.1 gives 0 at both j = 1 and j = 2.
double zero_cross(const double* d, int j) {
    const double c = d[j], p = d[j - 1];
    return (c > 0 && p < 0) || (c < 0 && p > 0) ? 1.0 : 0.0;
}

// Also marks flat extremes, at both ends of the flat: 0.2, 0, -0.1 gives 1 at j = 1 and at j = 2.
// It reads d[j + 1], so j must stay below the last index.
double zero_detect(const double* d, int j) {
    const double c = d[j], p = d[j - 1], q = d[j + 1];
    if (c > 0) {
        if (p < 0)
            return 1.0;
        if (p > 0)
            return 0.0;
        // Looks back across a single zero; the j >= 2 test keeps the read inside the line.
        return j >= 2 && d[j - 2] < 0 ? 1.0 : 0.0;
    }
    if (c < 0) {
        if (p < 0)
            return 0.0;
        if (p > 0)
            return 1.0;
        return j >= 2 && d[j - 2] > 0 ? 1.0 : 0.0;
    }
    if (p < 0)
        return q >= 0 ? 1.0 : 0.0;
    if (p > 0)
        return q <= 0 ? 1.0 : 0.0;
    // Inside a flat run, only its last zero counts, whichever way the line then goes.
    return q != 0 ? 1.0 : 0.0;
}

// The result n - 1 means either a peak there or none found, so callers treat it as the end of the
// line.
int NextPeak(const double* P, int from, int n) {
    for (int i = from; i < n; ++i)
        if (P[i] > 0)
            return i;
    return n - 1;
}

void ClearPeaks(double* P, int first, int end) {
    for (int i = first; i < end; ++i)
        P[i] = 0.0;
}

// The copy has width rows of height values, so it must be freed with width as its row count. Null
// when memory runs out.
btm Transpose(const double* const* plane, std::uint16_t width, std::uint16_t height) {
    btm copy = alloc_btm(height, width);
    if (!copy)
        return nullptr;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            copy[c][r] = plane[r][c];
    return copy;
}

// The diff, the peaks and filters along both sides, the join, the export.
long long SimplePeak::peakLines(std::uint16_t width, std::uint16_t height, std::uint16_t distance,
                                std::uint16_t mergeLevel, std::uint16_t removeLevel) {
    // These conditions must match those in SPInit, or the announced line count is off. For 100 by
    // 50 with removal only, it is 2 * 150 for detection and removal plus 150 for join and export,
    // on top of the diff's lines.
    const bool removing = removeLevel != 0, merging = distance != 0 && mergeLevel != 0;
    return diffLines(height) + (1LL + removing + merging) * (height + width) + height + width;
}

SimplePeak::SimplePeak(const mData* picture, int mode, std::uint16_t distance, std::uint16_t mergeLevel,
                       std::uint16_t removeLevel) {
    if (!picture) {
        error("Constructor: NULL argument received.");
        return;
    }
    width = picture->width;
    height = picture->height;
    img = new (std::nothrow) mData(picture);
    keepImg();
    mergeDistance = distance;
    // Levels count in steps of 1/255: a level of 64 becomes about 0.251.
    mergeThreshold = mergeLevel * kByte;
    removeThreshold = removeLevel * kByte;
    guardedInit(mode, distance, mergeLevel, removeLevel);
}

SimplePeak::SimplePeak(const SImage& picture, int mode, std::uint16_t distance, std::uint16_t mergeLevel,
                       std::uint16_t removeLevel) {
    // The copy-in's lines too, before it runs.
    if (copyLines(picture) > 0)
        pelzo::expectLines(copyLines(picture) + peakLines(std::uint16_t(picture.width), std::uint16_t(picture.height),
                                                          distance, mergeLevel, removeLevel));
    img = new (std::nothrow) mData(picture);
    // The sides are read before keepImg, which may delete the copy.
    if (img) {
        width = img->width;
        height = img->height;
    }
    keepImg();
    mergeDistance = distance;
    mergeThreshold = mergeLevel * kByte;
    removeThreshold = removeLevel * kByte;
    guardedInit(mode, distance, mergeLevel, removeLevel);
}

// A copy that did not get its planes counts as not made.
void SimplePeak::keepImg() {
    if (img && !img->complete()) {
        delete img;
        img = nullptr;
    }
    if (!img)
        error("Constructor 2: Construction of img failed.");
}

SimplePeak::~SimplePeak() {
    release();
}

void SimplePeak::release() {
    delete peaks;
    delete peaksY;
    delete peaksX;
    delete diff;
    delete img;
    // Clearing the pointers makes a second call harmless.
    peaks = peaksY = peaksX = img = nullptr;
    diff = nullptr;
}

// A cancelled run leaves the constructor by the runner's exception, and the
// destructor of an unfinished object never runs.
void SimplePeak::guardedInit(int mode, std::uint16_t distance, std::uint16_t mergeLevel, std::uint16_t removeLevel) {
    try {
        SPInit(mode, distance, mergeLevel, removeLevel);
    } catch (...) {
        release();
        throw;
    }
}

void SimplePeak::SPInit(int mode, std::uint16_t distance, std::uint16_t mergeLevel, std::uint16_t removeLevel) {
    const bool removing = removeLevel != 0, merging = distance != 0 && mergeLevel != 0;
    pelzo::expectLines(peakLines(width, height, distance, mergeLevel, removeLevel));
    delete diff;
    diff = new (std::nothrow) diffr(img);
    // The peak search reads straight through both maps, so a diff lacking either is dropped here.
    if (diff && (diff->failed || !diff->xDiff || !diff->yDiff)) {
        delete diff;
        diff = nullptr;
    }
    if (!diff)
        error("SPInit: Construction of diff failed.");
    detector = mode == 1 ? &zero_cross : &zero_detect;
    // Removal comes before merging, so that merging measures distances between the surviving peaks
    // only.
    FindPeaks();
    if (removing)
        ApplyFilter(&SimplePeak::RemoveWeakPeaks);
    if (merging)
        ApplyFilter(&SimplePeak::MergeClosePeaks);
    CombinePeaks();
}

void SimplePeak::FindPeaks() {
    if (!diff) {
        error("FindPeaks: got NULL argument.");
        return;
    }
    delete peaksX;
    delete peaksY;
    peaksX = newMap(width, height);
    peaksY = newMap(height, width);
    if (!peaksX || !peaksY) {
        error("FindPeaks: unable to allocate memory.");
        // Either may have been made; dropping both keeps the pair all or nothing for the later
        // checks.
        delete peaksX;
        delete peaksY;
        peaksX = peaksY = nullptr;
        return;
    }
    FindRowPeaks(diff->xDiff, peaksX, width, height);
    FindRowPeaks(diff->yDiff, peaksY, height, width);
}

// Here n is the length of a line and m the number of lines; for columns the caller passes them
// swapped.
void SimplePeak::FindRowPeaks(const mData* D, mData* O, int n, int m) {
    forEachRowGroup(m, [&](int begin, int end) {
        for (int r = begin; r < end; ++r) {
            // The detectors read j - 1 and j + 1, so the two ends are left out.
            for (int j = 1; j <= n - 2; ++j)
                for (int k = 0; k < 3; ++k)
                    O->planes[k][r][j] = detector(D->planes[k][r], j);
            for (int k = 0; k < 3; ++k) {
                // Both ends count as peaks whatever the differences say. The filters start from
                // the first and stop at the last, and clear neither.
                O->planes[k][r][n - 1] = 1.0;
                O->planes[k][r][0] = 1.0;
            }
        }
    });
}

void SimplePeak::ApplyFilter(filter_fn filter) {
    if (!peaksX || !peaksY || !img)
        return;
    // The filters only read the thresholds; each line writes its own peaks.
    forEachRowGroup(height, [&](int begin, int end) {
        for (int r = begin; r < end; ++r)
            for (int k = 0; k < 3; ++k)
                (this->*filter)(peaksX->planes[k][r], img->planes[k][r], width);
    });
    // Frees whichever copies were made, also when a cancelled run leaves the loop below by an
    // exception.
    struct SColumns {
        btm planes[3] = {};
        std::uint16_t width = 0;
        ~SColumns() {
            for (btm copy : planes)
                if (copy)
                    free_btm(copy, width);
        }
    } columns;
    columns.width = width;
    // A filter takes a line's values as one array, so columns need a transposed copy that matches
    // the layout of peaksY.
    for (int k = 0; k < 3; ++k)
        columns.planes[k] = Transpose(img->planes[k], width, height);
    if (columns.planes[0] && columns.planes[1] && columns.planes[2]) {
        forEachRowGroup(width, [&](int begin, int end) {
            for (int c = begin; c < end; ++c)
                for (int k = 0; k < 3; ++k)
                    (this->*filter)(peaksY->planes[k][c], columns.planes[k][c], height);
        });
    } else {
        error("ApplyFilter: unable to allocate memory.");
    }
}

// Compares each peak with the one before it, the first with pixel 0. A difference of exactly T
// keeps the peak.
void SimplePeak::RemoveWeakPeaks(double* P, const double* V, int n) {
    const double T = removeThreshold;
    int prev = 0;
    int k = NextPeak(P, 1, n);
    while (k < n - 2) {
        if (std::fabs(V[prev] - V[k]) < T)
            P[k] = 0.0;
        // Moves on even if k was just cleared: with T = 0.25, peaks of 0.2 and 0.4 after a start
        // of 0 both go, as each step is 0.2.
        prev = k;
        k = NextPeak(P, k + 1, n);
    }
}

// From an anchor s, keeps one of the close peaks after it and clears those between. With D = 5, T
// = 0.5, n = 12, peaks at 0, 2, 4, 9, 11 and values 0, 0.1, 0.3 at the first three, 4 beats 2 as
// the farther from the anchor's value, 9 is out of reach, and 2 is cleared. Then 4 and 9 are 5
// apart, so both stay.
void SimplePeak::MergeClosePeaks(double* P, const double* V, int n) {
    const int D = mergeDistance;
    const double T = mergeThreshold;
    const int L = n - 1;
    int s = NextPeak(P, 0, n);
    while (s < L) {
        const int a = NextPeak(P, s + 1, n);
        if (a >= L)
            return;
        if (a - s >= D) {
            s = a;
            continue;
        }
        int best = a;
        int c = NextPeak(P, a + 1, n);
        if (c >= L)
            return;
        for (;;) {
            if (c - s > D)
                break;
            const double e = std::fabs(V[c] - V[s]);
            // The first peak to differ by more than T ends the search, even if a later one differs
            // more.
            if (e > T) {
                best = c;
                break;
            }
            if (std::fabs(V[best] - V[s]) < e)
                best = c;
            c = NextPeak(P, c + 1, n);
            if (c >= L)
                break;
        }
        // The end is exclusive, so best survives and becomes the next anchor; it lies past s, so
        // the loop advances.
        ClearPeaks(P, s + 1, best);
        s = best;
    }
}

void SimplePeak::CombinePeaks() {
    if (!peaksX || !peaksY) {
        error("CombinePeaks(): NULL arguments");
        return;
    }
    delete peaks;
    peaks = newMap(width, height);
    if (!peaks) {
        error("CombinePeaks(): unable to allocate memory.");
        return;
    }
    // Marks are 0 or 1, so the maximum marks a pixel found in either direction.
    forEachRowGroup(height, [&](int begin, int end) {
        for (int k = 0; k < 3; ++k)
            for (int r = begin; r < end; ++r)
                for (int c = 0; c < width; ++c)
                    peaks->planes[k][r][c] = std::max(peaksY->planes[k][c][r], peaksX->planes[k][r][c]);
    });
}

void SimplePeak::error(const char* message) {
    peakErrorLine(kPrefix, message);
    failed = true;
}
