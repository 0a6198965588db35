#pragma once
// What every class of the edge and peak library shares: its objects come
// from the library's allocator, so `new (std::nothrow)` gives null instead of
// throwing (the throwing form does not compile), and its errors are lines
// on the error stream that set a flag.

#include <cstddef>
#include <new>

class peak_object {
public:
    static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept;
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept;
};

// Writes prefix, message and a newline to the error stream and flushes it.
void peakErrorLine(const char* prefix, const char* message);
