// JPEG through libjpeg both ways, its errors caught: the add-on's decoder
// crashes on damaged files (a height of 0, a few flipped bytes), and its
// writer ignores write errors (a full disk gave a truncated file and
// success).

// jpeglib.h needs size_t and FILE first.
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <exception>
#include <string>
#include <vector>

#include "picture/bytes.h"
#include "picture/guarded.h"

namespace picture {

namespace {

// Everything with a destructor lives here, outside the frame that libjpeg
// may long-jump out of.
struct SContext {
    jpeg_error_mgr errors;
    std::jmp_buf escape;
    std::string error;
    std::exception_ptr thrown;  // from the target or the sink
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

// Returns false with c.error or c.thrown set; no objects with destructors in
// this frame.
// With `header`, only reads the header into it.
bool readJpeg(SContext& c, const std::uint8_t* data, std::size_t size, std::size_t maxPixels, CPixelTarget* target,
              SPictureHeader* header = nullptr) {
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
    const int width = int(info.image_width), height = int(info.image_height);
    if (header) {
        // Whole-picture coefficients when the scans come apart, else a few
        // rows of blocks; and the decoder's own tables.
        const bool whole = info.progressive_mode || jpeg_has_multiple_scans(&info);
        std::size_t blocks = 0;
        for (int i = 0; i < info.num_components; ++i) {
            const jpeg_component_info& k = info.comp_info[i];
            blocks += std::size_t(k.width_in_blocks) * (whole ? std::size_t(k.height_in_blocks) : 3u * k.v_samp_factor);
        }
        *header = {width, height, blocks * DCTSIZE2 * sizeof(JCOEF) + 16 * std::size_t(width) + (1 << 20)};
        jpeg_destroy_decompress(&info);
        return guarded(c.thrown, [&] { checkDimensions(width, height, maxPixels); });
    }
    if (!guarded(c.thrown, [&] {
            checkDimensions(width, height, maxPixels);
            target->begin(width, height, false);
        })) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // B G R and 255 in memory: 0xffRRGGBB on x86-64, straight into the row.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        const int y = int(info.output_scanline);
        JSAMPROW row = reinterpret_cast<JSAMPROW>(target->row(y));
        jpeg_read_scanlines(&info, &row, 1);
        if (!guarded(c.thrown, [&] { target->rowDone(y); })) {
            jpeg_destroy_decompress(&info);
            return false;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// The compressor's output: a buffer handed to the sink whenever it fills.
struct SDestination {
    jpeg_destination_mgr manager;
    SContext* context;
    const ByteSink* sink;
    std::vector<std::uint8_t> buffer;
};

void startOutput(j_compress_ptr info) {
    auto* d = reinterpret_cast<SDestination*>(info->dest);
    d->manager.next_output_byte = d->buffer.data();
    d->manager.free_in_buffer = d->buffer.size();
}

void hand(j_compress_ptr info, std::size_t n) {
    auto* d = reinterpret_cast<SDestination*>(info->dest);
    if (!guarded(d->context->thrown, [&] { (*d->sink)(d->buffer.data(), n); }))
        std::longjmp(d->context->escape, 1);
}

boolean emptyOutput(j_compress_ptr info) {
    auto* d = reinterpret_cast<SDestination*>(info->dest);
    hand(info, d->buffer.size());
    startOutput(info);
    return TRUE;
}

void termOutput(j_compress_ptr info) {
    auto* d = reinterpret_cast<SDestination*>(info->dest);
    hand(info, d->buffer.size() - d->manager.free_in_buffer);
}

bool writeJpeg(SContext& c, SDestination& d, const SRowSource& picture, std::vector<std::uint32_t>& argb,
               std::vector<std::uint8_t>& rgb) {
    jpeg_compress_struct info;
    info.err = jpeg_std_error(&c.errors);
    c.errors.error_exit = onError;
    c.errors.emit_message = onMessage;
    if (setjmp(c.escape)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    d.manager.init_destination = startOutput;
    d.manager.empty_output_buffer = emptyOutput;
    d.manager.term_destination = termOutput;
    info.dest = &d.manager;
    info.image_width = JDIMENSION(picture.width);
    info.image_height = JDIMENSION(picture.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Baseline tables, as libjpeg's default of 75 has them.
    jpeg_set_quality(&info, picture.encoding.quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        if (!guarded(c.thrown, [&] { picture.row(y, argb.data()); })) {
            jpeg_destroy_compress(&info);
            return false;
        }
        for (std::size_t x = 0; x < argb.size(); ++x) {
            rgb[3 * x] = std::uint8_t(argb[x] >> 16);
            rgb[3 * x + 1] = std::uint8_t(argb[x] >> 8);
            rgb[3 * x + 2] = std::uint8_t(argb[x]);
        }
        JSAMPROW row = rgb.data();
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

namespace {

void read(const std::uint8_t* data, std::size_t size, std::size_t maxPixels, CPixelTarget* target,
          SPictureHeader* header) {
    if (size < 2 || data[0] != 0xff || data[1] != 0xd8)
        fail("not a JPEG file");
    SContext c;
    if (!readJpeg(c, data, size, maxPixels, target, header)) {
        if (c.thrown)
            std::rethrow_exception(c.thrown);
        fail(c.error);
    }
}

}  // namespace

SPictureHeader probeJpeg(const std::uint8_t* data, std::size_t size) {
    SPictureHeader header;
    read(data, size, kMaxPixels, nullptr, &header);
    return header;
}

void decodeJpegInto(const std::uint8_t* data, std::size_t size, std::size_t maxPixels, CPixelTarget& target) {
    read(data, size, maxPixels, &target, nullptr);
}

void encodeJpeg(const SRowSource& picture, const ByteSink& sink) {
    if (picture.width <= 0 || picture.height <= 0 || picture.width > kJpegMaxSide || picture.height > kJpegMaxSide)
        fail("a JPG file holds at most " + std::to_string(kJpegMaxSide) + " x " + std::to_string(kJpegMaxSide) +
             " pixels, not " + std::to_string(picture.width) + " x " + std::to_string(picture.height));
    if (picture.encoding.quality < 1 || picture.encoding.quality > 100)
        fail("the quality must be 1 to 100, not " + std::to_string(picture.encoding.quality));
    SContext c;
    SDestination d;
    d.context = &c;
    d.sink = &sink;
    d.buffer.resize(1 << 16);
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(picture.width));
    std::vector<std::uint8_t> rgb(argb.size() * 3);
    if (!writeJpeg(c, d, picture, argb, rgb)) {
        if (c.thrown)
            std::rethrow_exception(c.thrown);
        fail(c.error);
    }
}

}  // namespace picture
