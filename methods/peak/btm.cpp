#include "methods/peak/btm.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>

#include "image/log.h"
#include "methods/peak/pages.h"

namespace {

SPeakAllocator current = defaultPeakAllocator();

void say(const char* text) {
    pelzo::err() << text << std::flush;
}

// The retry budget after a row's first failure.
constexpr int kRetries = 100;

bool outOfRange(double v) {
    return std::fabs(v) > 1.0;
}

}  // namespace

SPeakAllocator defaultPeakAllocator() {
    return SPeakAllocator{&pagesAllocate, &pagesRelease};
}

SPeakAllocator setPeakAllocator(SPeakAllocator allocator) {
    const SPeakAllocator previous = current;
    current = allocator;
    return previous;
}

void* peakAllocate(std::size_t bytes) {
    return current.allocate(bytes ? bytes : 1);
}

void peakRelease(void* block) {
    if (block)
        current.release(block);
}

btm alloc_btm(std::uint16_t length, std::uint16_t rows) {
    if (length == 0 || rows == 0)
        return nullptr;
    btm buffer = static_cast<btm>(peakAllocate(sizeof(double*) * rows));
    if (!buffer) {
        say("alloc_btm: cannot allocate memory. Giving up.\n");
        return nullptr;
    }
    const std::size_t bytes = sizeof(double) * length;
    for (std::uint16_t i = 0; i < rows; ++i) {
        buffer[i] = static_cast<double*>(peakAllocate(bytes));
        if (buffer[i])
            continue;
        say("alloc_btm: allocation of memory failed. Retrying...\n");
        for (int attempt = 0; attempt < kRetries && !buffer[i]; ++attempt)
            buffer[i] = static_cast<double*>(peakAllocate(bytes));
        if (!buffer[i]) {
            say("alloc_btm: cannot allocate memory. Giving up.\n");
            free_btm(buffer, i);
            return nullptr;
        }
    }
    return buffer;
}

void free_btm(btm buffer, std::uint16_t rows) {
    if (!buffer) {
        say("free_btm: got null argument. Giving up.\n");
        return;
    }
    for (std::uint16_t i = 0; i < rows; ++i)
        peakRelease(buffer[i]);
    peakRelease(buffer);
}

btm cpy_btm(const double* const* source, std::uint16_t length, std::uint16_t rows) {
    if (!source) {
        say("cpy_btm: got null argument. Giving up.\n");
        return nullptr;
    }
    btm result = alloc_btm(length, rows);
    if (!result) {
        say("cpy_btm: cannot allocate memory. Giving up.\n");
        return nullptr;
    }
    for (std::uint16_t i = 0; i < rows; ++i)
        for (std::uint16_t j = 0; j < length; ++j) {
            const double v = source[i][j];
            if (outOfRange(v))
                say("cpy_btm: invalid value in source.\n");
            result[i][j] = v;
        }
    return result;
}

btm cpy_btmC(const double* const* source, std::uint16_t length, std::uint16_t rows) {
    if (!source) {
        say("cpy_btmC: got null argument. Giving up.\n");
        return nullptr;
    }
    btm result = alloc_btm(length, rows);
    if (!result) {
        say("cpy_btmC: cannot allocate memory. Giving up.\n");
        return nullptr;
    }
    // Blocks of result rows, so that each source column is read in runs.
    constexpr int kBlock = 64;
    for (int i0 = 0; i0 < rows; i0 += kBlock) {
        const int end = std::min<int>(i0 + kBlock, rows);
        for (int j = 0; j < length; ++j)
            for (int i = i0; i < end; ++i) {
                const double v = source[j][i];
                if (outOfRange(v))
                    say("cpy_btm: invalid value in source.\n");
                result[i][j] = v;
            }
    }
    return result;
}
