/*
 * Routes the library's object memory through its own allocator and writes its error lines.
 */
#include "methods/peak/object.h"

#include <ostream>

#include "base/log.h"
#include "methods/peak/btm.h"

void* peak_object::operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    return peakAllocate(bytes);
}

void peak_object::operator delete(void* block) noexcept {
    peakRelease(block);
}

// Called by the language when a constructor throws inside new (std::nothrow), as mData's does on
// cancellation.
void peak_object::operator delete(void* block, const std::nothrow_t&) noexcept {
    peakRelease(block);
}

void peakErrorLine(const char* prefix, const char* message) {
    pelzo::err() << prefix << message << '\n' << std::flush;
}
