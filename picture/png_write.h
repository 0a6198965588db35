#pragma once
// The PNG encoder, without Allegro or files: rows of pixels in, the bytes
// of a PNG file out, into a sink or a vector.

#include <array>
#include <cstdint>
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

// Opaque 8-bit RGB or a palette, never interlaced; alpha is not written.
// Rows may be asked for more than once (for the colours, a sample, each
// layout tried): each pass top to bottom on one thread, or at once on
// several where the source is concurrent. The bytes go to the sink as they
// are coded. Throws SFormatError for an empty picture, one of more than
// kMaxPixels or a bad option, and std::bad_alloc when the buffers do not
// fit; lets through what the row source or the sink throws. Holds at most
// about a byte a pixel (the compressed palette picture of one with at most
// 256 colours, while the RGB one is measured against it) and, for each
// thread, its coders and a piece or two: about 1 MB, 2 MB where both
// compressors run on data that does not compress.
void encodePng(const SRowSource& picture, const SPngOptions& options, const ByteSink& sink);
std::vector<std::uint8_t> encodePng(const SPixels& picture, const SPngOptions& options = {});

// The chunks that carry a source PNG's colour information over, in the
// order the format lists them; a body of the wrong shape is left out.
std::vector<SPngChunk> colourChunks(const SColourInfo& colour);

}  // namespace picture
