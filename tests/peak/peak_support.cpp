/*
 * Swaps the library's allocator for one that counts calls and refuses a chosen range, and builds
 * and reads small pictures. The allocator is a pair of plain functions, so its counters are shared
 * here and restarted by each CFailingAllocator. SImage planes are indexed [column][row] and mData
 * planes [row][column]; the helpers turn both into rows that compare directly.
 */
#include "tests/peak/peak_support.h"

namespace peak_test {
namespace {

long callCount = 0, refusedCount = 0, failFirst = -1, failCount = 0;

void* allocate(std::size_t bytes) {
    const long n = callCount++;
    // With first 2 and count 2, calls 2 and 3 get null and call 4 succeeds again.
    if (n >= failFirst && n < failFirst + failCount) {
        ++refusedCount;
        return nullptr;
    }
    return std::malloc(bytes);
}

void release(void* p) {
    std::free(p);
}

}  // namespace

CFailingAllocator::CFailingAllocator(long first, long count) {
    // Set before the allocator is installed, so its first call is number 0.
    callCount = refusedCount = 0;
    failFirst = first;
    failCount = count;
    previous = setPeakAllocator(SPeakAllocator{&allocate, &release});
}

CFailingAllocator::~CFailingAllocator() {
    setPeakAllocator(previous);
}

long CFailingAllocator::calls() {
    return callCount;
}
long CFailingAllocator::failed() {
    return refusedCount;
}

SImage imageOf(const Rows& red, const Rows& green, const Rows& blue) {
    // Red sets the size; green and blue need at least as many rows and columns.
    const int h = int(red.size()), w = h ? int(red[0].size()) : 0;
    SImage image(w, h);
    const Rows* planes[3] = {&red, &green, &blue};
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.planes[k][x][y] = (*planes[k])[y][x];
    return image;
}

SImage imageOf(const Rows& rows) {
    return imageOf(rows, rows, rows);
}

Rows rowsOf(const mData& m, int plane) {
    Rows rows(m.height, std::vector<double>(m.width));
    for (int i = 0; i < m.height; ++i)
        for (int j = 0; j < m.width; ++j)
            rows[i][j] = m.planes[plane][i][j];
    return rows;
}

Rows rowsOf(const SImage& image, int plane) {
    Rows rows(image.height, std::vector<double>(image.width));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            rows[y][x] = image.planes[plane][x][y];
    return rows;
}

SImage randomImage(int w, int h, unsigned seed) {
    SImage image(w, h);
    // Unsigned arithmetic wraps, so a seed repeats its picture; changing the loop order would
    // change it.
    unsigned s = seed * 2654435761u + 1;
    for (int k = 0; k < 3; ++k)
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) {
                s = s * 1103515245u + 12345u;
                // Runs of equal values now and then, as in real pictures.
                const int c = (s >> 16) % 7 == 0 ? 128 : int((s >> 8) & 0xFF);
                image.planes[k][x][y] = c * 0.00392156862745098;
            }
    return image;
}

}  // namespace peak_test
