// Palette PNGs through libpng, so that the palette's 8-bit colours survive:
// the add-on would pass them through Allegro's 6-bit palette.

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "picture/bytes.h"

namespace picture {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t kColourTypeAt = 25;  // signature, IHDR length and name, width, height, bit depth
constexpr std::uint8_t kPaletteType = 3;

// What libpng's callbacks reach. Everything with a destructor lives here,
// outside the frame that libpng may long-jump into.
struct SContext {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    std::size_t maxPixels = 0;
    std::string error;
    std::vector<std::uint8_t> image;
    std::vector<png_bytep> rows;
    png_uint_32 width = 0, height = 0;
    int channels = 0;
};

void readBytes(png_structp png, png_bytep out, png_size_t n) {
    SContext& c = *static_cast<SContext*>(png_get_io_ptr(png));
    if (n > c.size - c.at)
        png_error(png, "truncated: the PNG data ends early");
    std::memcpy(out, c.data + c.at, n);
    c.at += n;
}

void onError(png_structp png, png_const_charp message) {
    static_cast<SContext*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Returns false with c.error set; no objects with destructors in this frame.
bool readPng(SContext& c) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &c, onError, onWarning);
    if (!png) {
        c.error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        c.error = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &c, readBytes);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    // Nor may text or profiles inflate beyond the file's size.
    png_set_chunk_malloc_max(png, c.size);
    png_read_info(png, info);
    c.width = png_get_image_width(png, info);
    c.height = png_get_image_height(png, info);
    if (png_get_color_type(png, info) != kPaletteType)
        png_error(png, "not a palette PNG");
    if ((unsigned long long)c.width * c.height > c.maxPixels)
        png_error(png, "too large");
    png_set_expand(png);  // indices to RGB, tRNS to alpha
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    c.channels = png_get_channels(png, info);
    const std::size_t stride = png_get_rowbytes(png, info);
    if (stride != std::size_t(c.channels) * c.width)
        png_error(png, "unexpected row layout");
    c.image.resize(stride * c.height);
    c.rows.resize(c.height);
    for (png_uint_32 y = 0; y < c.height; ++y)
        c.rows[y] = c.image.data() + y * stride;
    png_read_image(png, c.rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

bool isPalettePng(const std::uint8_t* data, std::size_t size) {
    return size > kColourTypeAt && std::memcmp(data, kSignature, sizeof kSignature) == 0 &&
           std::memcmp(data + 12, "IHDR", 4) == 0 && data[kColourTypeAt] == kPaletteType;
}

SPixels decodePalettePng(const std::uint8_t* data, std::size_t size, std::size_t maxPixels) {
    if (!isPalettePng(data, size))
        fail("not a palette PNG");
    const CBytes in(data, size);
    checkDimensions(in.be32(16), in.be32(20), maxPixels);
    // libpng allocates a chunk's declared length before it reads the chunk:
    // every chunk must lie inside the file first.
    for (std::size_t at = sizeof kSignature;;) {
        const std::size_t length = in.be32(at);
        const bool end = std::memcmp(in.need(at + 4, 4, "a chunk header"), "IEND", 4) == 0;
        if (length > 0x7fffffff || length + 12 > size - at)
            fail("truncated: a chunk of " + std::to_string(length) + " bytes ends past the end of the file");
        at += length + 12;
        if (end)
            break;
    }
    SContext c;
    c.data = data;
    c.size = size;
    c.maxPixels = maxPixels;
    if (!readPng(c))
        fail(c.error);
    SPixels out = makePixels(c.width, c.height);
    out.hasAlpha = c.channels == 4;
    for (std::size_t i = 0; i < out.argb.size(); ++i) {
        const std::uint8_t* p = c.image.data() + i * std::size_t(c.channels);
        out.argb[i] = argb(p[0], p[1], p[2], c.channels == 4 ? p[3] : 255);
    }
    return out;
}

}  // namespace picture
