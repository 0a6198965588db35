#pragma once
// Our code called from inside a C codec's frames, which long-jump on error:
// no exception may cross them. Internal to the picture library.

#include <exception>

namespace picture {

// Runs f; false with what it threw kept in `thrown`, to be rethrown once
// the codec is gone.
template <class F>
bool guarded(std::exception_ptr& thrown, F f) {
    try {
        f();
        return true;
    } catch (...) {
        thrown = std::current_exception();
        return false;
    }
}

}  // namespace picture
