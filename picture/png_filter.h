#pragma once
// PNG row filters and the choice among them. Internal to the picture
// library; the straight reading is kept as the oracle of the fast one.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace picture {

enum EPngFilter : std::uint8_t {
    kFilterNone = 0,
    kFilterSub = 1,
    kFilterUp = 2,
    kFilterAverage = 3,
    kFilterPaeth = 4,
    kFilterCount = 5,
};

// Writes a scanline of 1 + n bytes to `out`: the filter byte, then the row
// `cur` (n bytes, bpp bytes a pixel) under the filter whose bytes, taken as
// signed, sum smallest in magnitude (the first of equals). `prev` is the
// row above, zeros for the first. `trial` holds kFilterCount rows of n bytes.
void filterRow(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
               std::vector<std::vector<std::uint8_t>>& trial, std::uint8_t* out);

// The same, byte by byte as the format defines the filters.
void filterRowStraight(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                       std::vector<std::vector<std::uint8_t>>& trial, std::uint8_t* out);

}  // namespace picture
