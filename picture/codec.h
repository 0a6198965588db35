#pragma once
// The file formats as pure functions over bytes: decoders for what we read
// ourselves and the LBM encoder. No Allegro here, so that tests and fuzzers
// can drive them directly.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace picture {

// A picture as decoded: rows top to bottom, each pixel 0xAARRGGBB. Alpha is
// 255 unless the file carries an alpha channel (hasAlpha).
struct SPixels {
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    std::vector<std::uint32_t> argb;

    std::uint32_t at(int x, int y) const { return argb[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// Why bytes are not a picture we can read, or a picture cannot be written:
// a short reason such as "truncated: ...", without the file's name.
struct SFormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Allegro addresses a 32-bit bitmap's bytes with an int.
constexpr std::size_t kMaxPixels = 0x7fffffff / 4;

// Each checks the whole structure and the picture's size (at most maxPixels)
// before allocating, and throws SFormatError for anything it cannot read
// exactly: truncated data, disagreeing size fields, unknown variants.
SPixels decodeBmp(const std::uint8_t* data, std::size_t size, std::size_t maxPixels = kMaxPixels);
SPixels decodePcx(const std::uint8_t* data, std::size_t size, std::size_t maxPixels = kMaxPixels);
SPixels decodeTga(const std::uint8_t* data, std::size_t size, std::size_t maxPixels = kMaxPixels);
SPixels decodeLbm(const std::uint8_t* data, std::size_t size, std::size_t maxPixels = kMaxPixels);

// PNG with a colour palette (colour type 3), exact palette colours; other
// PNGs are left to the add-on, which reads them exactly.
bool isPalettePng(const std::uint8_t* data, std::size_t size);
SPixels decodePalettePng(const std::uint8_t* data, std::size_t size, std::size_t maxPixels = kMaxPixels);

// Baseline and progressive JPEG, grey or colour, as libjpeg decodes it; any
// corrupt-data warning is an error.
SPixels decodeJpeg(const std::uint8_t* data, std::size_t size, std::size_t maxPixels = kMaxPixels);

// IFF ILBM, ByteRun1-compressed: a palette picture with as few planes as
// the colours need when there are at most 256 of them, else 24 planes.
// Alpha is not written. Throws SFormatError beyond 65535 × 65535.
std::vector<std::uint8_t> encodeLbm(const SPixels& picture);

// A 24-bit, bottom-up BMP with a 40-byte header, byte for byte as Allegro's
// own writer lays it out. Alpha is not written.
std::vector<std::uint8_t> encodeBmp24(const SPixels& picture);

}  // namespace picture
