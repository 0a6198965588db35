#pragma once
// The exit codes every command of pelzo shares, and the one place a
// failure becomes one.

#include <csignal>

#include "base/error.h"

enum EExit { kOk = 0, kFailure = 1, kUsage = 2 };

// 2 for a usage error, 128 + the signal for a run stopped by one, 1 for
// anything else.
inline int exitCode(const pelzo::CError& e, int signal = SIGINT) {
    switch (e.code()) {
    case pelzo::EError::kUsage:
        return kUsage;
    case pelzo::EError::kCancelled:
        return 128 + signal;
    default:
        return kFailure;
    }
}
