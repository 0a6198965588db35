#pragma once
// Doubles compared bit for bit: -0 and 0 differ, a NaN equals the same NaN.

#include <cstdint>
#include <cstring>
#include <vector>

namespace neural_test {

inline std::uint64_t bitsOf(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (bitsOf(a[i]) != bitsOf(b[i]))
            return false;
    return true;
}

}  // namespace neural_test
