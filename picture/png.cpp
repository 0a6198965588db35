// Every PNG through libpng: palette, grey, RGB, with or without alpha, 1 to
// 16 bits, interlaced or not. Samples come out as stored (no gamma
// conversion, whatever gAMA or sRGB say), 16-bit ones as the nearest 8-bit
// value, and libpng writes them straight into the target's rows.

#include <png.h>
#include <zlib.h>

#include <algorithm>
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
    unsigned long long rowsInData = 0;  // rows of every pass, as the stream holds them
    unsigned long long rowsRead = 0;
    int rowsDone = 0;  // handed to the target's rowDone
};

// What setjmp returns after a long jump.
enum EJump { kError = 1, kRowsComplete = 2 };

// Counts the rows libpng has decoded; it calls this last for each.
void countRow(png_structp png, png_row_infop, png_bytep) {
    ++static_cast<SContext*>(png_get_io_ptr(png))->rowsRead;
}

void readBytes(png_structp png, png_bytep out, png_size_t n) {
    SContext& c = *static_cast<SContext*>(png_get_io_ptr(png));
    // Every row is in the target: libpng only wants to read on to the end of
    // the compressed data, however much more that inflates to.
    if (c.rowsRead == c.rowsInData)
        png_longjmp(png, kRowsComplete);
    if (n > c.size - c.at)
        png_error(png, "truncated: the PNG data ends early");
    std::memcpy(out, c.data + c.at, n);
    c.at += n;
}

void onError(png_structp png, png_const_charp message) {
    static_cast<SContext*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, kError);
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
    switch (setjmp(png_jmpbuf(png))) {
    case 0:
        break;
    case kRowsComplete: {
        const bool handed = guarded(c.thrown, [&] {
            for (int y = c.rowsDone; y < int(png_get_image_height(png, info)); ++y)
                c.target->rowDone(y);
        });
        png_destroy_read_struct(&png, &info, nullptr);
        return handed;
    }
    default:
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
    png_set_read_user_transform_fn(png, countRow);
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
            c.rowsDone = int(y) + 1;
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
    // What follows the rows is not read (checkRest looks at its chunks).
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool is(const std::uint8_t* id, const char* name) {
    return std::memcmp(id, name, 4) == 0;
}

bool critical(const std::uint8_t* id) {
    return (id[0] & 0x20) == 0;
}

// A chunk as the walk over the file found it.
struct SChunk {
    std::size_t at;  // of its length field
    std::size_t length;
};

// The filtered scanlines a picture's zlib stream inflates to.
struct SScanlines {
    unsigned long long rows = 0, bytes = 0;
};

SScanlines scanlinesOf(std::uint32_t width, std::uint32_t height, int depth, int colourType, bool interlaced) {
    int channels = 1;
    switch (colourType) {
    case PNG_COLOR_TYPE_RGB:
        channels = 3;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        channels = 2;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        channels = 4;
        break;
    default:
        break;
    }
    const unsigned long long bits = (unsigned long long)channels * unsigned(std::max(depth, 1));
    SScanlines s;
    auto add = [&](unsigned long long w, unsigned long long h) {
        if (w && h) {
            s.rows += h;
            s.bytes += h * (1 + (w * bits + 7) / 8);
        }
    };
    if (!interlaced) {
        add(width, height);
        return s;
    }
    // Adam7: each pass's first column and row, and its steps.
    static const int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& p : kPasses)
        add(width > unsigned(p[0]) ? (width - p[0] + p[2] - 1) / p[2] : 0,
            height > unsigned(p[1]) ? (height - p[1] + p[3] - 1) / p[3] : 0);
    return s;
}

// The file's chunks, checked to lie inside it, and what the header and the
// chunks before the picture data say.
struct SLayout {
    std::uint32_t width = 0, height = 0;
    int depth = 0, colourType = 0;
    bool interlaced = false;
    unsigned long long compressed = 0;  // bytes in IDAT chunks
    SScanlines scanlines;
    std::vector<SChunk> chunks;
    SColourInfo colour;
};

// Deflate gives at most 258 bytes for two bits (a longest match in the
// shortest codes).
constexpr unsigned long long kMaxDeflateGain = 1032;

SLayout layoutOf(const std::uint8_t* data, std::size_t size, std::size_t maxPixels) {
    const CBytes in(data, size);
    if (size < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0)
        fail("not a PNG file (no PNG signature)");
    if (!is(in.need(12, 4, "the header"), "IHDR"))
        fail("the first chunk is not IHDR");
    checkDimensions(in.be32(16), in.be32(20), maxPixels);
    SLayout l;
    l.width = in.be32(16);
    l.height = in.be32(20);
    l.depth = in.u8(24);
    l.colourType = in.u8(25);
    l.interlaced = in.u8(28) != 0;
    // libpng allocates a chunk's declared length before it reads the chunk:
    // every chunk must lie inside the file first. The colour chunks come
    // before the picture data and are kept as stored.
    bool pastData = false;
    for (std::size_t at = sizeof kSignature;;) {
        const std::size_t length = in.be32(at);
        const std::uint8_t* id = in.need(at + 4, 4, "a chunk header");
        if (length > 0x7fffffff || length + 12 > size - at)
            fail("truncated: a chunk of " + std::to_string(length) + " bytes ends past the end of the file");
        const std::uint8_t* body = data + at + 8;
        l.chunks.push_back({at, length});
        if (is(id, "IDAT")) {
            pastData = true;
            l.compressed += length;
        }
        struct {
            const char* name;
            std::vector<std::uint8_t>* into;
        } kept[] = {
            {"gAMA", &l.colour.gAMA}, {"cHRM", &l.colour.cHRM}, {"sRGB", &l.colour.sRGB}, {"iCCP", &l.colour.iCCP}};
        for (auto& k : kept)
            if (!pastData && is(id, k.name) && k.into->empty())
                k.into->assign(body, body + length);
        at += length + 12;
        if (is(id, "IEND"))
            break;
    }
    l.scanlines = scanlinesOf(l.width, l.height, l.depth, l.colourType, l.interlaced);
    if (l.scanlines.bytes > l.compressed * kMaxDeflateGain)
        fail("truncated: " + std::to_string(l.compressed) + " bytes of picture data cannot hold " +
             std::to_string(l.width) + " x " + std::to_string(l.height) + " pixels");
    return l;
}

// What libpng would have found in the chunks it did not read once the rows
// were complete: a critical chunk whose CRC is wrong, a second header, a
// critical chunk it does not know. Ancillary ones it only warns about.
void checkRest(const std::uint8_t* data, const SLayout& l, std::size_t consumed) {
    for (const SChunk& k : l.chunks) {
        const std::uint8_t* id = data + k.at + 4;
        if (k.at + 12 + k.length <= consumed || !critical(id))
            continue;
        const std::string name(reinterpret_cast<const char*>(id), 4);
        const uLong crc = crc32(crc32(0, nullptr, 0), id, uInt(4 + k.length));
        const std::uint8_t* stored = id + 4 + k.length;
        if (crc != (uLong(stored[0]) << 24 | uLong(stored[1]) << 16 | uLong(stored[2]) << 8 | uLong(stored[3])))
            fail(name + ": CRC error");
        if (is(id, "IHDR"))
            fail(name + ": out of place");
        if (!is(id, "IDAT") && !is(id, "IEND") && !is(id, "PLTE"))
            fail(name + ": unhandled critical chunk");
    }
}

}  // namespace

SPictureHeader probePng(const std::uint8_t* data, std::size_t size) {
    const SLayout l = layoutOf(data, size, kMaxPixels);
    // libpng's two rows of up to 8 bytes a pixel, the interlaced rows' list,
    // and its chunk buffers, which the file's size bounds.
    const std::size_t rows = l.interlaced ? std::size_t(l.height) * sizeof(png_bytep) : 0;
    return {int(l.width), int(l.height), 16 * std::size_t(l.width) + rows + size + (64 << 10)};
}

void decodePngInto(const std::uint8_t* data, std::size_t size, std::size_t maxPixels, CPixelTarget& target,
                   SColourInfo* colour) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "libpng's B G R A bytes are read as 0xAARRGGBB");
    SLayout l = layoutOf(data, size, maxPixels);
    SContext c;
    c.data = data;
    c.size = size;
    c.maxPixels = maxPixels;
    c.target = &target;
    c.rowsInData = l.scanlines.rows;
    if (!readPng(c)) {
        if (c.thrown)
            std::rethrow_exception(c.thrown);
        fail(c.error);
    }
    checkRest(data, l, c.at);
    if (colour)
        *colour = std::move(l.colour);
}

SPixels decodePng(const std::uint8_t* data, std::size_t size, std::size_t maxPixels) {
    CPixelsTarget target;
    decodePngInto(data, size, maxPixels, target, nullptr);
    return std::move(target.pixels);
}

}  // namespace picture
