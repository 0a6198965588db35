#pragma once
// The PNG encoder: a pure function from pixels to the bytes of a file.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "picture/codec.h"

namespace picture {

// A chunk copied into the file as given, between IHDR and the image data
// (gAMA, cHRM, sRGB, iCCP: they must come before PLTE and IDAT).
struct SPngChunk {
    std::array<char, 4> type{};
    std::vector<std::uint8_t> data;
};

struct SPngOptions {
    // libdeflate's level, 1 (fastest) to 12 (smallest). The stream is also
    // Huffman-coded alone and the smaller kept: on photographs that wins,
    // so a middle level serves the rest.
    int level = 5;
    // A picture of at most 256 colours is written with a palette of as few
    // bits as its colours need, where that file is the smaller.
    bool allowPalette = true;
    std::vector<SPngChunk> chunks;
};

// Fills row y (0 to height - 1, each asked for once, in order) with `width`
// pixels 0xAARRGGBB.
using PngRowFn = std::function<void(int y, std::uint32_t* argb)>;

// Opaque 8-bit RGB or a palette, never interlaced; alpha is not written.
// Throws SFormatError for an empty picture, one of more than kMaxPixels, or
// a bad option, and std::bad_alloc when the buffers do not fit.
std::vector<std::uint8_t> encodePng(const SPixels& picture);
std::vector<std::uint8_t> encodePng(const SPixels& picture, const SPngOptions& options);
std::vector<std::uint8_t> encodePng(int width, int height, const PngRowFn& row, const SPngOptions& options = {});

}  // namespace picture
