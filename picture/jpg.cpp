// JPEG through libjpeg with its errors caught: the add-on's own decoder
// crashes on damaged files (a height of 0, a few flipped bytes).

#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "picture/bytes.h"

namespace picture {

namespace {

// Everything with a destructor lives here, outside the frame that libjpeg
// may long-jump out of.
struct SContext {
    jpeg_error_mgr errors;
    std::jmp_buf escape;
    std::string error;
    std::vector<std::uint8_t> rgb;
};

void onError(j_common_ptr info) {
    SContext& c = *reinterpret_cast<SContext*>(info->err);
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    c.error = text;
    std::longjmp(c.escape, 1);
}

// A warning means corrupt or missing data that libjpeg would paper over
// with grey: refuse it. Stray bytes between segments, which many cameras
// write, lose nothing.
void onMessage(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code != JWRN_EXTRANEOUS_DATA)
        onError(info);
}

// Returns false with c.error set; no objects with destructors in this frame.
bool readJpeg(SContext& c, const std::uint8_t* data, std::size_t size, std::size_t maxPixels, int& width,
              int& height) {
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&c.errors);
    c.errors.error_exit = onError;
    c.errors.emit_message = onMessage;
    if (setjmp(c.escape)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (info.num_components != 1 && info.num_components != 3) {
        c.error = "unknown variant: " + std::to_string(info.num_components) + " colour components";
        jpeg_destroy_decompress(&info);
        return false;
    }
    try {
        checkDimensions(info.image_width, info.image_height, maxPixels);
        c.rgb.resize(std::size_t(info.image_width) * std::size_t(info.image_height) * 3);
    } catch (const std::exception& e) {
        c.error = e.what();
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const std::size_t stride = std::size_t(info.output_width) * 3;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = c.rgb.data() + std::size_t(info.output_scanline) * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    width = int(info.output_width);
    height = int(info.output_height);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

SPixels decodeJpeg(const std::uint8_t* data, std::size_t size, std::size_t maxPixels) {
    if (size < 2 || data[0] != 0xff || data[1] != 0xd8)
        fail("not a JPEG file");
    SContext c;
    int width = 0, height = 0;
    if (!readJpeg(c, data, size, maxPixels, width, height))
        fail(c.error);
    SPixels p = makePixels(width, height);
    for (std::size_t i = 0; i < p.argb.size(); ++i)
        p.argb[i] = argb(c.rgb[3 * i], c.rgb[3 * i + 1], c.rgb[3 * i + 2]);
    return p;
}

}  // namespace picture
