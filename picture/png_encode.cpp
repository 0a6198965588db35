// PNG through libpng with every write checked: opaque 8-bit RGB.

#include <png.h>

#include <csetjmp>
#include <exception>
#include <vector>

#include "picture/bytes.h"
#include "picture/guarded.h"

namespace picture {

namespace {

// Writes an opaque 8-bit RGB PNG a row at a time. encodePng sizes one row's buffers, writePng has
// the source fill argb, packs it into rgb and passes that to libpng, whose output reaches the sink
// through writeBytes. All of them share this context, which lives in encodePng's frame, outside
// the one libpng long-jumps into, so its strings and vectors are still destroyed normally. A
// failure leaves a message in error or an exception in thrown, and encodePng raises it once
// libpng's structures are freed.
struct SContext {
    const ByteSink* sink = nullptr;
    std::string error;
    std::exception_ptr thrown;
    std::vector<std::uint32_t> argb;
    std::vector<std::uint8_t> rgb;
};

void onError(png_structp png, png_const_charp message) {
    static_cast<SContext*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// A sink's exception is parked in thrown and turned into a long jump, so it does not unwind
// through libpng's C frames.
void writeBytes(png_structp png, png_bytep data, png_size_t n) {
    SContext& c = *static_cast<SContext*>(png_get_io_ptr(png));
    // Out of the handler first: a jump must not leave a catch block.
    if (!guarded(c.thrown, [&] { (*c.sink)(data, n); }))
        png_longjmp(png, 1);
}

void flushNothing(png_structp) {}

bool writePng(SContext& c, const SRowSource& picture) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &c, onError, onWarning);
    if (!png) {
        c.error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        c.error = "out of memory";
        return false;
    }
    // Errors in the libpng calls below land here. png and info are not changed after this point,
    // so both still hold their values when destroyed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &c, writeBytes, flushNothing);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
        if (!guarded(c.thrown, [&] { picture.row(y, c.argb.data()); })) {
            png_destroy_write_struct(&png, &info);
            return false;
        }
        // Alpha is dropped: 0xff123456 becomes the bytes 12 34 56.
        for (std::size_t x = 0; x < c.argb.size(); ++x) {
            c.rgb[3 * x] = std::uint8_t(c.argb[x] >> 16);
            c.rgb[3 * x + 1] = std::uint8_t(c.argb[x] >> 8);
            c.rgb[3 * x + 2] = std::uint8_t(c.argb[x]);
        }
        png_write_row(png, c.rgb.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

void encodePng(const SRowSource& picture, const ByteSink& sink) {
    // Must come before the casts to size_t below, where a width of -1 would turn into an enormous
    // row.
    if (picture.width <= 0 || picture.height <= 0)
        fail("the picture is empty (" + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
             " pixels)");
    SContext c;
    c.sink = &sink;
    c.argb.resize(static_cast<std::size_t>(picture.width));
    c.rgb.resize(c.argb.size() * 3);
    if (!writePng(c, picture)) {
        // Checked first, since error stays empty when the sink or the source threw; rethrowing
        // keeps the exception's own type.
        if (c.thrown)
            std::rethrow_exception(c.thrown);
        fail(c.error);
    }
}

}  // namespace picture
