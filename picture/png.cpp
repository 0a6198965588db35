// Every PNG through libpng: palette, grey, RGB, with or without alpha, 1 to
// 16 bits, interlaced or not. Samples come out as stored (no gamma
// conversion, whatever gAMA or sRGB say), 16-bit ones as the nearest 8-bit
// value, and libpng writes them straight into the target's rows.

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "picture/bytes.h"
#include "picture/guarded.h"

namespace picture {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// What libpng's callbacks reach. Everything with a destructor lives here,
// outside the frame that libpng may long-jump into.
struct SContext {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    std::size_t maxPixels = 0;
    CPixelTarget* target = nullptr;
    std::string error;
    std::exception_ptr thrown;  // from the target, rethrown once libpng is gone
    std::vector<png_bytep> rows;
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

// Warnings go nowhere: a damaged ancillary chunk is dropped, the picture
// stays exact, and nothing reaches the terminal of a quiet run.
void onWarning(png_structp, png_const_charp) {}

// Returns false with c.error or c.thrown set; no objects with destructors in
// this frame.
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
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    // libpng holds two rows of up to 8 bytes a pixel besides the picture:
    // for a very wide, flat picture they count as much as the picture.
    if ((unsigned long long)width * height + 2ull * width > c.maxPixels || width > 0x7fffffff || height > 0x7fffffff) {
        // No std::string may live across png_error's long jump.
        char text[160];
        std::snprintf(text, sizeof text, "too large: %u x %u pixels, at most %zu are allowed", unsigned(width),
                      unsigned(height), c.maxPixels);
        png_error(png, text);
    }
    const int type = png_get_color_type(png, info);
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png);    // palette to RGB, grey to 8 bits, tRNS to alpha
    png_set_scale_16(png);  // the nearest 8-bit value, v / 257 rounded
    png_set_gray_to_rgb(png);
    png_set_bgr(png);  // B G R A in memory: 0xAARRGGBB on x86-64
    if (!alpha)
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    // The target first, before libpng allocates its rows.
    if (!guarded(c.thrown, [&] { c.target->begin(int(width), int(height), alpha); })) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t(width) * 4)
        png_error(png, "unexpected row layout");
    if (passes == 1) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, reinterpret_cast<png_bytep>(c.target->row(int(y))), nullptr);
            if (!guarded(c.thrown, [&] { c.target->rowDone(int(y)); })) {
                png_destroy_read_struct(&png, &info, nullptr);
                return false;
            }
        }
    } else {
        // Each pass adds to rows already written: the rows are done at the end.
        if (!guarded(c.thrown, [&] {
                c.rows.resize(height);
                for (png_uint_32 y = 0; y < height; ++y)
                    c.rows[y] = reinterpret_cast<png_bytep>(c.target->row(int(y)));
            })) {
            png_destroy_read_struct(&png, &info, nullptr);
            return false;
        }
        png_read_image(png, c.rows.data());
        if (!guarded(c.thrown, [&] {
                for (png_uint_32 y = 0; y < height; ++y)
                    c.target->rowDone(int(y));
            })) {
            png_destroy_read_struct(&png, &info, nullptr);
            return false;
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

void decodePngInto(const std::uint8_t* data, std::size_t size, std::size_t maxPixels, CPixelTarget& target,
                   SColourInfo* colour) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "libpng's B G R A bytes are read as 0xAARRGGBB");
    const CBytes in(data, size);
    if (size < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0)
        fail("not a PNG file (no PNG signature)");
    if (std::memcmp(in.need(12, 4, "the header"), "IHDR", 4) != 0)
        fail("the first chunk is not IHDR");
    checkDimensions(in.be32(16), in.be32(20), maxPixels);
    // libpng allocates a chunk's declared length before it reads the chunk:
    // every chunk must lie inside the file first. The colour chunks come
    // before the picture data and are kept as stored.
    SColourInfo found;
    bool pastData = false;
    for (std::size_t at = sizeof kSignature;;) {
        const std::size_t length = in.be32(at);
        const std::uint8_t* id = in.need(at + 4, 4, "a chunk header");
        if (length > 0x7fffffff || length + 12 > size - at)
            fail("truncated: a chunk of " + std::to_string(length) + " bytes ends past the end of the file");
        const std::uint8_t* body = data + at + 8;
        pastData = pastData || std::memcmp(id, "IDAT", 4) == 0;
        struct {
            const char* name;
            std::vector<std::uint8_t>* into;
        } kept[] = {{"gAMA", &found.gAMA}, {"cHRM", &found.cHRM}, {"sRGB", &found.sRGB}, {"iCCP", &found.iCCP}};
        for (auto& k : kept)
            if (!pastData && std::memcmp(id, k.name, 4) == 0 && k.into->empty())
                k.into->assign(body, body + length);
        at += length + 12;
        if (std::memcmp(id, "IEND", 4) == 0)
            break;
    }
    SContext c;
    c.data = data;
    c.size = size;
    c.maxPixels = maxPixels;
    c.target = &target;
    if (!readPng(c)) {
        if (c.thrown)
            std::rethrow_exception(c.thrown);
        fail(c.error);
    }
    if (colour)
        *colour = std::move(found);
}

SPixels decodePng(const std::uint8_t* data, std::size_t size, std::size_t maxPixels) {
    CPixelsTarget target;
    decodePngInto(data, size, maxPixels, target, nullptr);
    return std::move(target.pixels);
}

}  // namespace picture
