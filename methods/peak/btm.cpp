/*
 * Allocates, copies and transposes buffers of separately allocated rows behind a pointer table.
 * All memory goes through one replaceable allocator, and messages go through one function that
 * writes to the error stream or to a string chosen per thread. The transposing copy runs its row
 * groups in a loop that may use several threads, so groups only count bad values and the caller
 * reports them afterwards.
 */
#include "methods/peak/btm.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "base/log.h"
#include "schedule/lines.h"
#include "schedule/pages.h"

namespace {

// Shared by all threads without a lock. Blocks are released through whichever allocator is set at
// that moment, so a swap while blocks are live hands them to the new one's release.
SPeakAllocator current = defaultPeakAllocator();

// Redirection holds for the setting thread only; messages said on another thread do not reach this
// string.
thread_local std::string* kept = nullptr;

void say(const char* text) {
    if (kept)
        *kept += text;
    else
        pelzo::err() << text << std::flush;
}

// The retry budget after a row's first failure.
constexpr int kRetries = 100;

// Exactly 1 or -1 passes, and so does NaN, since its comparison is false.
bool outOfRange(double v) {
    return std::fabs(v) > 1.0;
}

}  // namespace

// Remembering the earlier target lets these objects nest, provided they end in reverse order on
// the same thread.
CPeakMessagesInto::CPeakMessagesInto(std::string& into) : previous(kept) {
    kept = &into;
}

CPeakMessagesInto::~CPeakMessagesInto() {
    kept = previous;
}

SPeakAllocator defaultPeakAllocator() {
    return SPeakAllocator{&pagesAllocate, &pagesRelease, &pagesAllocateTable};
}

SPeakAllocator setPeakAllocator(SPeakAllocator allocator) {
    const SPeakAllocator previous = current;
    current = allocator;
    return previous;
}

void* peakAllocate(std::size_t bytes) {
    // A request for 0 bytes becomes 1, so that null can only mean failure.
    return current.allocate(bytes ? bytes : 1);
}

void* peakAllocateTable(std::size_t bytes) {
    return (current.allocateTable ? current.allocateTable : current.allocate)(bytes ? bytes : 1);
}

void peakRelease(void* block) {
    if (block)
        current.release(block);
}

btm alloc_btm(std::uint16_t length, std::uint16_t rows) {
    if (length == 0 || rows == 0)
        return nullptr;
    btm buffer = static_cast<btm>(peakAllocateTable(sizeof(double*) * rows));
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
            // Only rows 0 to i-1 hold blocks; the pointers after i were never set and must not be
            // released.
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

btm alloc_btmC(const double* const* source, std::uint16_t length, std::uint16_t rows) {
    if (!source) {
        say("cpy_btmC: got null argument. Giving up.\n");
        return nullptr;
    }
    btm result = alloc_btm(length, rows);
    // Null also comes back for a zero length or row count, so an empty request ends with this
    // message too.
    if (!result)
        say("cpy_btmC: cannot allocate memory. Giving up.\n");
    return result;
}

// Calls with separate row ranges write separate result rows, so they can run at once on the same
// buffer.
long long copyRowsC(const double* const* source, std::uint16_t length, int begin, int end, btm result) {
    long long invalid = 0;
    for (int j = 0; j < length; ++j)
        for (int i = begin; i < end; ++i) {
            const double v = source[j][i];
            invalid += outOfRange(v);
            result[i][j] = v;
        }
    return invalid;
}

void reportInvalid(long long values) {
    for (long long i = 0; i < values; ++i)
        say("cpy_btm: invalid value in source.\n");
}

btm cpy_btmC(const double* const* source, std::uint16_t length, std::uint16_t rows) {
    btm result = alloc_btmC(source, length, rows);
    if (!result)
        return nullptr;
    // Every report is the same line, so a count per group of rows keeps the
    // text of the value-by-value copy; it goes out once the copy is done.
    std::vector<long long> invalid((std::size_t(rows) + kCopyGrain - 1) / kCopyGrain, 0);
    pelzo::SLineLoop loop;
    loop.count = rows;
    loop.grain = kCopyGrain;
    try {
        pelzo::forEachLine(loop, [&](const pelzo::SLines& lines) {
            // Groups start at multiples of kCopyGrain, so each has its own slot and needs no lock:
            // 40 rows make 3 slots, and the group beginning at row 32 fills slot 2.
            invalid[std::size_t(lines.begin / kCopyGrain)] = copyRowsC(source, length, lines.begin, lines.end, result);
        });
    } catch (...) {
        // Nothing else owns the buffer yet, so it must be released before the exception goes on.
        free_btm(result, rows);
        throw;
    }
    for (const long long n : invalid)
        reportInvalid(n);
    return result;
}
