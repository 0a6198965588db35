#pragma once
// Row-pointer buffers of doubles and the allocation every object of the edge
// and peak library goes through. Nothing here throws: failure is a null
// result, and every problem is one line on the error stream.

#include <cstddef>
#include <cstdint>
#include <string>

// `rows` pointers, each to a row of `length` doubles, indexed [row][position].
typedef double** btm;

// Where the library's memory comes from: rows, pointer arrays and the
// library's own objects. allocate returns null on failure and never throws.
// Tests swap in a failing one; set it before work starts.
struct SPeakAllocator {
    void* (*allocate)(std::size_t bytes);
    void (*release)(void* block);
    // Blocks the library fills at once on one thread (row pointers, index
    // tables), also released by release; null: allocate.
    void* (*allocateTable)(std::size_t bytes) = nullptr;
};
SPeakAllocator defaultPeakAllocator();
// Returns the one it replaces.
SPeakAllocator setPeakAllocator(SPeakAllocator allocator);
void* peakAllocate(std::size_t bytes);
void* peakAllocateTable(std::size_t bytes);
void peakRelease(void* block);

// A new buffer of `rows` rows of `length` doubles, contents unset; null when
// either is 0 (silently) or when memory runs out (a row is tried 100 more
// times before giving up, each failing row with its own message).
btm alloc_btm(std::uint16_t length, std::uint16_t rows);
// Releases every non-null row among the first `rows`, then the pointer array.
void free_btm(btm buffer, std::uint16_t rows);
// A copy of rows × length values; values beyond ±1 are reported and kept.
btm cpy_btm(const double* const* source, std::uint16_t length, std::uint16_t rows);
// The transpose: result[i][j] = source[j][i] for `rows` rows of `length`;
// `source` has `length` pointers to at least `rows` values each. Its loop
// goes through `rows` lines; a cancelled run releases the copy and throws.
btm cpy_btmC(const double* const* source, std::uint16_t length, std::uint16_t rows);

// cpy_btmC in its three steps, for copies that share one loop: the checks
// and the buffer with their messages; rows begin..end-1 of the transpose,
// giving the count of values beyond ±1; the reports of that many values.
// Result rows are copied in groups of kCopyGrain, so that each source
// column is read in runs.
constexpr int kCopyGrain = 16;
btm alloc_btmC(const double* const* source, std::uint16_t length, std::uint16_t rows);
long long copyRowsC(const double* const* source, std::uint16_t length, int begin, int end, btm result);
void reportInvalid(long long values);

// While it lives, this thread's buffer messages are appended to `into`
// instead of going to the error stream, for a caller that puts them out
// later in the order a step-by-step run would have.
class CPeakMessagesInto {
public:
    explicit CPeakMessagesInto(std::string& into);
    ~CPeakMessagesInto();
    CPeakMessagesInto(const CPeakMessagesInto&) = delete;
    CPeakMessagesInto& operator=(const CPeakMessagesInto&) = delete;

private:
    std::string* previous;
};
