#pragma once
// The pixel path: a method that only copies source pixels can zoom 32-bit
// pixels straight into 32-bit pixels, with no planes of doubles between.
// Import then export of a copied component is a function of its byte, so a
// table of 256 levels gives the bytes the planes would have given.

#include <cstdint>

// 32-bit pixels in rows, as a bitmap holds them: pixel (x, y) is the 32-bit
// word at rows[y] + 4 × x. Nothing is owned.
template <class Byte>
struct SPixelRowsOf {
    int width = 0;
    int height = 0;
    Byte* const* rows = nullptr;
};
using SPixelRows = SPixelRowsOf<unsigned char>;
using SSourceRows = SPixelRowsOf<const unsigned char>;

// Where red, green and blue sit in a pixel, and the byte each source
// component becomes in the result, one table for the three.
struct SPixelFormat {
    int shifts[3] = {16, 8, 0};
    std::uint8_t levels[256] = {};
};

// A method's pixel path: fills every pixel of `destination`, which has the
// zoomed size, with what process() and the export would have made of
// `source` (components through `levels`, everything else 0), logs what
// process() logs and answers what it answers.
using PixelZoom = bool (*)(const SSourceRows& source, const SPixelRows& destination, const SPixelFormat& format);
