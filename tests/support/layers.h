#pragma once
// Planes for tests: built from literal values or a fixed pseudo-random
// sequence, and compared bit for bit.

#include <cstdint>
#include <string>
#include <vector>

#include "image/layer.h"

namespace testing_support {

std::uint64_t bitsOf(double v);
// -0 and 0 differ, a NaN equals the same NaN.
bool sameBits(double a, double b);
bool sameBits(const std::vector<double>& a, const std::vector<double>& b);
// The same size and the same bytes.
bool sameBytes(const SLayer& a, const SLayer& b);
// The same bytes, except that a NaN matches any NaN: the language leaves
// the sign of a NaN open, and the compiler may swap the operands of an add.
bool sameValues(const SLayer& a, const SLayer& b);
bool sameValues(const std::vector<double>& a, const std::vector<double>& b);

// A w × h plane holding v everywhere.
SLayer filled(int w, int h, double v);
// One row of samples: a plane of that width and height 1.
SLayer rowLayer(const std::vector<double>& samples);
// One column of samples: a plane of width 1 and that height.
SLayer columnLayer(const std::vector<double>& samples);

// Planes 0-2 of a picture, column by column, from a 64-bit LCG started at
// `seed`: values c × (the double nearest 1/255) as imports give them, with
// some exact ends and values no import gives mixed in as asked.
struct SNoise {
    std::uint64_t seed = 0;
    // One in eight 0, one in eight 1 and one in eight an arbitrary fraction,
    // so that cubic curves overshoot and clamp.
    bool ends = true;
    // One value in about this many NaN, an infinity, -0 or beyond [0, 1];
    // 0 for none.
    int wildEvery = 0;
};
void fillNoise(SImage& image, const SNoise& noise);

// A test case's name for a w × h picture zoomed by `factor`, as a test
// name allows: "3x5_wild_x1_5", "2x2_x2".
std::string caseName(int width, int height, bool wild, double factor);

}  // namespace testing_support
