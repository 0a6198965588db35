#pragma once
// The line runner's thread count for one scope; every core again however the
// scope ends, so that a failed assertion cannot leave later tests on it.

#include "schedule/lines.h"

namespace testing_support {

struct SLineThreads {
    explicit SLineThreads(int n) { pelzo::setLineThreads(n); }
    ~SLineThreads() { pelzo::setLineThreads(0); }
    SLineThreads(const SLineThreads&) = delete;
    SLineThreads& operator=(const SLineThreads&) = delete;
};

}  // namespace testing_support
