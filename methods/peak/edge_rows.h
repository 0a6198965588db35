#pragma once
// The edge scaler's rows with everything shared that can be: the per-column
// and per-row indices once, the horizontal blends once per source row, the
// vertical blends once per source column, and the logistic share once per
// distinct exponent. Bit for bit the pixel-by-pixel reading of ScaleEdge.

#include <cstdint>
#include <memory>

#include "image/layer.h"
#include "methods/peak/btm.h"

// The logistic share of the nearer pixel: 1 / (1 + e^((l - 1) × sqrt|df| × k)).
double edgeShare(double l, double df, double k);

// What ScaleEdge::getE finds along one direction for one destination index,
// and e: difference r is the value at e less the one at e - 1 (the last
// difference of a line repeats the one before it).
struct SEdgeLine {
    std::uint16_t c, d, r, e;
    double l;
};

// Library memory released by its deleter.
struct SPeakFree {
    void operator()(void* p) const { peakRelease(p); }
};
template <class T>
using peak_array = std::unique_ptr<T[], SPeakFree>;

template <class T>
peak_array<T> peakArray(std::size_t count) {
    return peak_array<T>(static_cast<T*>(peakAllocate(sizeof(T) * count)));
}
// One filled at once, on this thread.
template <class T>
peak_array<T> peakTable(std::size_t count) {
    return peak_array<T>(static_cast<T*>(peakAllocateTable(sizeof(T) * count)));
}

struct SEdgeTables {
    peak_array<SEdgeLine> columns;  // one per destination column
    peak_array<SEdgeLine> rows;     // one per destination row
    bool allocate(std::uint16_t dstWidth, std::uint16_t dstHeight);
};

// The planes a row reads and writes; only the output rows are written.
struct SEdgePlanes {
    const double* const* S[3];  // source, [row][column]
    const double* const* X[3];  // horizontal differences, [row][column]
    const double* const* Y[3];  // vertical differences, [column][row]
    double* const* out[3];      // result, [row][column]
    std::uint16_t srcWidth = 0, srcHeight = 0, dstWidth = 0;
    double k = 0;
};

// A sweep's own memory: the horizontal blends of the current source row and
// a memo of the logistic share.
struct SEdgeScratch {
    static constexpr int kMemoBits = 11;
    struct SMemo {
        std::uint64_t key;  // the bits of the exponent
        double share;
    };
    peak_array<double> wx[3];
    peak_array<SMemo> memo;
    bool filled = false;  // memo
    bool allocate(std::uint16_t dstWidth);
};

// Destination rows begin..end-1 of all three planes. Each row only reads
// the shared inputs and writes its own output row.
void edgeRows(const SEdgePlanes& planes, const SEdgeTables& tables, int begin, int end, SEdgeScratch& scratch);

// The same rows column by column, straight from the picture into the
// destination: the differences are worked out where they are read, with the
// very subtraction that makes the maps, so nothing but the destination's
// columns is written.
struct SEdgeImages {
    const SLayer* S[3];  // source, [column][row]
    std::uint16_t srcWidth = 0, srcHeight = 0, dstHeight = 0;
    double k = 0;
};

// A sweep's own memory for the columns: the vertical blends of the current
// source column and the memo.
struct SEdgeColumnScratch {
    double* wy[3];
    SEdgeScratch::SMemo* memo;
    int column;  // whose blends wy holds; -1 before the first
};

// Every worker's scratch, in two blocks from malloc: a few large blocks that
// each worker faults in its own part of, where one block per worker would
// fault in a page for each block's header here, and blocks of the library's
// regions would share a huge page among all the workers.
class CEdgeColumnScratch {
public:
    bool allocate(int workers, std::uint16_t dstHeight);
    SEdgeColumnScratch& operator[](int worker) { return views[std::size_t(worker)]; }

private:
    peak_array<double> blends;
    peak_array<SEdgeScratch::SMemo> memos;
    std::unique_ptr<SEdgeColumnScratch[]> views;
};

// Destination column x of all three planes into out[0..2], dstHeight values
// each; it only reads the picture.
void edgeColumn(const SEdgeImages& images, const SEdgeTables& tables, int x, SEdgeColumnScratch& scratch,
                double* const out[3]);
// The same one pixel at a time, for want of scratch memory.
void edgeColumnStraight(const SEdgeImages& images, const SEdgeTables& tables, int x, double* const out[3]);
