/*
 * Moves pictures between the column-wise layers of an SImage and three row-wise planes of doubles,
 * transposing on the way in and again on the way out. A failed allocation or a bad size raises no
 * exception here: it writes an error line and sets failed, so callers test failed or complete()
 * after construction. Both transposing loops run on the shared line runner. The export goes
 * through forEachSpreadGroup, which takes its groups of columns in the order spreadOrder gives.
 */
#include "methods/peak/mdata.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "base/log.h"

#include "schedule/lines.h"

namespace {

// The largest side the 16-bit sizes hold.
constexpr int kMaxSide = 65535;

}  // namespace

mData::mData(std::uint16_t w, std::uint16_t h) : width(w), height(h) {
    for (int k = 0; k < 3; ++k)
        planes[k] = alloc_btm(width, height);
    if (!complete())
        error("Constructor: unable to allocate memory.");
}

mData::mData(const SImage& image) {
    if (image.width > kMaxSide || image.height > kMaxSide) {
        error("Constructor 2: picture larger than 65535 pixels a side.");
        return;
    }
    // A negative side becomes 0. The sides are set only after the size check, so a refused picture
    // keeps 0 × 0 and null planes.
    width = std::uint16_t(std::max(image.width, 0));
    height = std::uint16_t(std::max(image.height, 0));
    // The transposed copy reads through column pointers; a plane's columns
    // lie one after the other.
    const double** columns =
        static_cast<const double**>(peakAllocateTable(sizeof(double*) * 3 * std::max<int>(width, 1)));
    // The three planes are copied in one loop. What a plane at a time would
    // have written, its buffer's messages and then its reports, is kept and
    // put out in that order after the loop.
    std::string said[3];
    // Rounded up, so a short last group has its own slot: 40 rows at a grain of 16 would make 3
    // groups. With a slot per group and plane, workers count without locking.
    const std::size_t groups = (std::size_t(height) + kCopyGrain - 1) / kCopyGrain;
    std::vector<long long> invalid[3] = {std::vector<long long>(groups, 0), std::vector<long long>(groups, 0),
                                         std::vector<long long>(groups, 0)};
    // With reports false the counts go out as 0, because a cancelled loop leaves them incomplete;
    // the kept messages are still written.
    auto sayAll = [&](bool reports) {
        for (int k = 0; k < 3; ++k) {
            pelzo::err() << said[k] << std::flush;
            long long n = 0;
            for (const long long v : invalid[k])
                n += reports ? v : 0;
            reportInvalid(n);
        }
    };
    // A cancelled run leaves by the runner's exception, and the destructor
    // of an unfinished object never runs.
    try {
        // Without the pointer table this loop and the row loop do nothing, the planes stay null
        // and the complete() test at the end reports it.
        for (int k = 0; k < 3 && columns; ++k) {
            for (int x = 0; x < width; ++x)
                columns[k * width + x] = image.planes[k][x];
            const CPeakMessagesInto keep(said[k]);
            planes[k] = alloc_btmC(columns + k * width, width, height);
        }
        pelzo::SLineLoop loop;
        loop.count = columns ? height : 0;
        loop.grain = kCopyGrain;
        pelzo::forEachLine(loop, [&](const pelzo::SLines& lines) {
            // The slot index relies on each group beginning at a multiple of kCopyGrain. A plane
            // that was not allocated is skipped and its count stays 0.
            for (int k = 0; k < 3; ++k)
                if (planes[k])
                    invalid[k][std::size_t(lines.begin / kCopyGrain)] =
                        copyRowsC(columns + k * width, width, lines.begin, lines.end, planes[k]);
        });
    } catch (...) {
        sayAll(false);
        peakRelease(columns);
        for (btm& plane : planes)
            if (plane)
                free_btm(plane, height);
        throw;
    }
    sayAll(true);
    peakRelease(columns);
    if (!complete())
        error("Constructor 2: unable to allocate memory.");
}

// Only planes 0 to 2 are copied, so a source lacking one of them yields a copy that is marked
// failed too.
mData::mData(const mData* source) {
    if (!source) {
        error("constructor 4: got NULL argument.");
        return;
    }
    tag = source->tag;
    width = source->width;
    height = source->height;
    for (int k = 0; k < 3; ++k)
        if (source->planes[k])
            planes[k] = cpy_btm(source->planes[k], width, height);
    if (!complete())
        error("Constructor 4: unable to allocate memory.");
}

// The planes are freed with the current height, so it must not change once they exist.
mData::~mData() {
    for (btm& plane : planes)
        if (plane)
            free_btm(plane, height);
}

void mData::exportImg(SImage& destination) {
    if (!complete()) {
        error("exportImg() 2: no source data");
        return;
    }
    if (width != destination.width || height != destination.height) {
        error("exportImg() 2: source and destination dimensions not equal.");
        return;
    }
    // Blocks of rows, so that each destination column is written in runs;
    // each group of lines writes its own destination columns.
    constexpr int kBlock = 64, kGrain = 16;
    // A group writes only columns first to last - 1, so the groups need no locking. A height of
    // 150 is taken as rows 0-63, 64-127 and 128-149.
    forEachSpreadGroup(width, kGrain, [&](int first, int last, int) {
        for (int k = 0; k < 3; ++k) {
            SLayer& layer = destination.planes[k];
            for (int i0 = 0; i0 < height; i0 += kBlock) {
                const int end = std::min<int>(i0 + kBlock, height);
                for (int j = first; j < last; ++j) {
                    double* column = layer[j];
                    for (int i = i0; i < end; ++i)
                        column[i] = planes[k][i][j];
                }
            }
        }
    });
}

// Reverses the bits of each index below the next power of two and drops results outside the range.
// For 6 groups, 3 bits give 0, 4, 2, 6, 1, 5, 3, 7, which leaves 0, 4, 2, 1, 5, 3. No groups give
// an empty order.
std::vector<int> spreadOrder(int groups) {
    int bits = 0;
    while ((1 << bits) < groups)
        ++bits;
    std::vector<int> order;
    order.reserve(std::size_t(std::max(groups, 0)));
    for (int i = 0; i < (1 << bits); ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        if (r < groups)
            order.push_back(r);
    }
    return order;
}

void forEachSpreadGroup(int count, int grain, const std::function<void(int first, int last, int worker)>& body) {
    const std::vector<int> order = spreadOrder((count + grain - 1) / grain);
    pelzo::SLineLoop loop;
    loop.count = count;
    loop.grain = grain;
    pelzo::forEachLine(loop, [&](const pelzo::SLines& lines) {
        const int first = order[std::size_t(lines.begin / grain)] * grain;
        body(first, std::min(first + grain, count), lines.worker);
    });
}

// The sizes refused here include those the constructor refuses, so no lines are expected for a
// copy that will not run.
long long copyLines(const SImage& image) {
    if (image.width <= 0 || image.height <= 0 || image.width > kMaxSide || image.height > kMaxSide)
        return 0;
    return image.height;
}

void mData::error(const char* message) {
    peakErrorLine(kPrefix, message);
    failed = true;
}
