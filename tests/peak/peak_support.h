#pragma once
// Fixtures for the edge and peak library: small planes from literal rows,
// and an allocator that fails on chosen calls.

#include <cstdlib>
#include <vector>

#include "image/layer.h"
#include "methods/peak/btm.h"
#include "methods/peak/mdata.h"

namespace peak_test {

typedef std::vector<std::vector<double>> Rows;  // [row][column]

// While it lives, the library's allocations numbered first..first+count-1
// (from 0, counted from its construction) fail; all others come from malloc.
class CFailingAllocator {
public:
    explicit CFailingAllocator(long first = -1, long count = 0);
    ~CFailingAllocator();
    CFailingAllocator(const CFailingAllocator&) = delete;
    CFailingAllocator& operator=(const CFailingAllocator&) = delete;
    static long calls();   // allocations asked for so far
    static long failed();  // of which refused

private:
    SPeakAllocator previous;
};

// A picture whose three planes hold the same rows, or per plane rows.
SImage imageOf(const Rows& rows);
SImage imageOf(const Rows& red, const Rows& green, const Rows& blue);
// Rows of one plane of an mData, or of an SImage plane read [row][column].
Rows rowsOf(const mData& m, int plane);
Rows rowsOf(const SImage& image, int plane);
// A w × h picture of values c × (1/255) from a fixed pseudo-random sequence.
SImage randomImage(int w, int h, unsigned seed);

}  // namespace peak_test
