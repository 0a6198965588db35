// WebP through libwebp both ways. The decoder writes straight into the
// target's rows when they lie one after the other in memory, as every
// target's do; the encoder takes the rows as ARGB, its own input format.

#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "picture/bytes.h"
#include "picture/guarded.h"

namespace picture {

namespace {

// Running out of memory leaves as std::bad_alloc instead of text, so callers see the same
// exception as for any other failed allocation. The other codes come back as the message for
// fail().
std::string statusText(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        throw std::bad_alloc();
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "truncated: the WebP data ends early";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "unknown WebP variant";
    case VP8_STATUS_BITSTREAM_ERROR:
        return "damaged WebP data";
    default:
        return "cannot decode this WebP file (status " + std::to_string(int(status)) + ")";
    }
}

// The RIFF container and every chunk in it must lie inside the file, so
// that a truncated file is refused before the picture is allocated.
void checkChunks(const std::uint8_t* data, std::size_t size) {
    const CBytes in(data, size);
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0)
        fail("not a WebP file (no RIFF WEBP header)");
    // The RIFF length field leaves out the first 8 bytes, so they are added back. The sum is made
    // in 64 bits because a field of 0xFFFFFFFF would wrap in 32; here it gives 4294967303. Bytes
    // after `end` are tolerated.
    const std::uint64_t end = std::uint64_t(in.le32(4)) + 8;
    if (end > size)
        fail("truncated: the RIFF header gives " + std::to_string(end) + " bytes, the file has " +
             std::to_string(size));
    for (std::uint64_t at = 12; at < end;) {
        if (at + 8 > end)
            fail("truncated: a chunk header ends past the RIFF data");
        const std::uint64_t length = in.le32(std::size_t(at) + 4);
        if (at + 8 + length > end)
            fail("truncated: a chunk of " + std::to_string(length) + " bytes ends past the RIFF data");
        // Chunks start at even offsets, so an odd payload is followed by one padding byte. A
        // 5-byte chunk at 12 has its header up to 20 and its payload up to 25, and the next chunk
        // starts at 26. A last odd chunk without its padding still passes: `at` becomes end + 1
        // and the loop ends.
        at += 8 + length + (length & 1);
    }
}

// The target's rows as one buffer, when they are: the stride in pixels,
// else 0.
std::size_t contiguousStride(CPixelTarget& target, int width, int height) {
    std::uint32_t* first = target.row(0);
    // The distance between rows 0 and 1 sets the stride that all later rows must keep; rows 100
    // pixels wide lying 104 apart give 104. A single row has no neighbour, so its own width
    // serves.
    const std::size_t stride = height > 1 ? std::size_t(target.row(1) - first) : std::size_t(width);
    // A second row below the first in memory would turn the difference into a huge unsigned
    // number, and a stride under the width would make rows overlap. Both count as not contiguous.
    if (height > 1 && (target.row(1) < first || stride < std::size_t(width)))
        return 0;
    for (int y = 2; y < height; ++y)
        if (target.row(y) != first + std::size_t(y) * stride)
            return 0;
    return stride;
}

struct SWriter {
    const ByteSink* sink;
    // Holds what the sink threw until WebPEncode has returned, since an exception must not unwind
    // through libwebp's C frames. encodeWebp rethrows it.
    std::exception_ptr thrown;
};

// libwebp calls this for each piece of output, and a return of 0 makes it stop encoding.
// custom_ptr must point to an SWriter that outlives the WebPEncode call.
int writeBytes(const std::uint8_t* data, std::size_t n, const WebPPicture* picture) {
    auto& w = *static_cast<SWriter*>(picture->custom_ptr);
    return guarded(w.thrown, [&] { (*w.sink)(data, n); }) ? 1 : 0;
}

std::string encodingError(WebPEncodingError e) {
    switch (e) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
        throw std::bad_alloc();
    case VP8_ENC_ERROR_FILE_TOO_BIG:
        return "a WebP file holds at most 4 GiB";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
        return "the picture is too detailed for a lossy WebP at this size; try --lossless or a lower quality";
    default:
        return "cannot encode this WebP file (error " + std::to_string(int(e)) + ")";
    }
}

}  // namespace

namespace {

// The container checked and the features read; no pixel decoded.
WebPBitstreamFeatures features(const std::uint8_t* data, std::size_t size) {
    // The container is checked first, so a file cut short in its pixel data is reported as
    // truncated although its header alone would satisfy WebPGetFeatures.
    checkChunks(data, size);
    WebPBitstreamFeatures f;
    const VP8StatusCode status = WebPGetFeatures(data, size, &f);
    if (status != VP8_STATUS_OK)
        fail(statusText(status));
    if (f.has_animation)
        fail("unknown WebP variant: an animation");
    checkDimensions(f.width, f.height, kMaxPixels);
    return f;
}

// The lossless decoder holds the whole picture as ARGB beside the target,
// and an alpha plane may take as much.
bool holdsWhole(const WebPBitstreamFeatures& f) {
    // libwebp reports 1 for lossy, 2 for lossless and 0 for undefined or mixed. Only a lossy
    // picture without alpha is therefore taken to decode with a few rows of working memory.
    return f.format != 1 || f.has_alpha;
}

}  // namespace

SPictureHeader probeWebp(const std::uint8_t* data, std::size_t size) {
    const WebPBitstreamFeatures f = features(data, size);
    // The products are made in size_t, so that large sides do not overflow int. A lossless 1000 x
    // 1000 picture is estimated at 4000000 + 256000 + 1048576 = 5304576 bytes, a lossy one without
    // alpha at 1304576.
    const std::size_t pixels = std::size_t(f.width) * std::size_t(f.height);
    // Beside that, a few rows of macroblocks and the decoder's tables.
    return {f.width, f.height, (holdsWhole(f) ? 4 * pixels : 0) + 256 * std::size_t(f.width) + (1u << 20)};
}

void decodeWebpInto(const std::uint8_t* data, std::size_t size, std::size_t maxPixels, CPixelTarget& target) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        fail("the WebP library does not match its header");
    config.input = features(data, size);
    const int width = config.input.width, height = config.input.height;
    checkDimensions(width, height, maxPixels);
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    const bool whole = holdsWhole(config.input);
    // The decoder's own copy counts against the limit like the target. With maxPixels at 100
    // million, a lossless picture of 60 million pixels is refused, while a lossy one without alpha
    // may go on.
    if (whole && 2 * pixels > maxPixels)
        fail("too large: " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels and the decoder's copy of them, at most " + std::to_string(maxPixels) + " pixels are allowed");

    // The target must know its size before contiguousStride asks for row addresses.
    target.begin(width, height, config.input.has_alpha != 0);
    const std::size_t stride = contiguousStride(target, width, height);
    config.output.colorspace = MODE_BGRA;  // B G R A in memory: 0xAARRGGBB on x86-64
    if (stride) {
        // With external memory libwebp writes into the target's rows, and WebPFreeDecBuffer leaves
        // that memory alone.
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(target.row(0));
        config.output.u.RGBA.stride = int(stride * 4);
        // The last row counts only its width, since the target need not own the gap after it.
        // Width 100, stride 104 and height 3 give 2 * 416 + 400 = 1232 bytes.
        config.output.u.RGBA.size = (std::size_t(height) - 1) * stride * 4 + std::size_t(width) * 4;
    } else if (!whole && 2 * pixels > maxPixels) {
        // Without a common stride libwebp allocates its own output buffer, a second copy of the
        // picture. Pictures for which `whole` holds have already met this limit above.
        fail("too large: " + std::to_string(width) + " x " + std::to_string(height) + " pixels twice over");
    }
    struct SFree {
        WebPDecBuffer* buffer;
        ~SFree() { WebPFreeDecBuffer(buffer); }
    } freed{&config.output};
    const VP8StatusCode decoded = WebPDecode(data, size, &config);
    if (decoded != VP8_STATUS_OK)
        fail(statusText(decoded));
    // Rows are reported from top to bottom once the whole picture is decoded. Only when libwebp
    // used its own buffer must each row be copied before it is reported.
    for (int y = 0; y < height; ++y) {
        if (!stride)
            std::memcpy(target.row(y),
                        config.output.u.RGBA.rgba + std::size_t(y) * std::size_t(config.output.u.RGBA.stride),
                        std::size_t(width) * 4);
        target.rowDone(y);
    }
}

SPixels decodeWebp(const std::uint8_t* data, std::size_t size, std::size_t maxPixels) {
    CPixelsTarget target;
    decodeWebpInto(data, size, maxPixels, target);
    // A member of a local object is not moved implicitly on return, so without std::move the
    // pixels would be copied.
    return std::move(target.pixels);
}

void encodeWebp(const SRowSource& picture, const ByteSink& sink) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "libwebp's B G R A bytes are read as 0xAARRGGBB");
    const int w = picture.width, h = picture.height;
    if (w <= 0 || h <= 0 || w > kWebpMaxSide || h > kWebpMaxSide)
        fail("a WEBP file holds at most " + std::to_string(kWebpMaxSide) + " x " + std::to_string(kWebpMaxSide) +
             " pixels, not " + std::to_string(w) + " x " + std::to_string(h));
    const SEncoding& e = picture.encoding;
    if (e.quality < 1 || e.quality > 100)
        fail("the quality must be 1 to 100, not " + std::to_string(e.quality));
    WebPConfig config;
    if (!WebPConfigInit(&config))
        fail("the WebP library does not match its header");
    config.lossless = e.lossless ? 1 : 0;
    // Lossless: the effort, left at cwebp's; every pixel kept, even under alpha 0.
    config.quality = e.lossless ? float(kDefaultQuality) : float(e.quality);
    config.exact = e.lossless ? 1 : 0;
    if (!WebPValidateConfig(&config))
        fail("cannot encode this WebP file: a bad configuration");

    WebPPicture p;
    if (!WebPPictureInit(&p))
        fail("the WebP library does not match its header");
    // Declared after WebPPictureInit, so that the destructor sees initialised fields, and before
    // the allocation, so that every later exit frees the picture.
    struct SFree {
        WebPPicture* picture;
        ~SFree() { WebPPictureFree(picture); }
    } freed{&p};
    // use_argb and the sides must be set before WebPPictureAlloc, which reads them to choose
    // between ARGB and YUV planes and to size them.
    p.use_argb = 1;
    p.width = w;
    p.height = h;
    if (!WebPPictureAlloc(&p))
        throw std::bad_alloc();
    // argb_stride counts pixels, not bytes, and is used instead of `w` because libwebp chooses it.
    for (int y = 0; y < h; ++y)
        picture.row(y, p.argb + std::size_t(y) * std::size_t(p.argb_stride));
    SWriter writer{&sink, nullptr};
    p.writer = writeBytes;
    p.custom_ptr = &writer;
    const bool ok = WebPEncode(&config, &p) != 0;
    // The sink's exception goes first: a failed write also makes WebPEncode fail, and its error
    // code would hide the real cause.
    if (writer.thrown)
        std::rethrow_exception(writer.thrown);
    if (!ok)
        fail(encodingError(p.error_code));
}

}  // namespace picture
