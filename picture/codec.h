#pragma once
// The file formats as pure functions over bytes: decoders for what we read
// ourselves and the LBM encoder. No Allegro here, so that tests and fuzzers
// can drive them directly.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/error.h"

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
struct SFormatError : pelzo::CError {
    explicit SFormatError(const std::string& reason) : CError(pelzo::EError::kFile, reason) {}
};

// Allegro addresses a 32-bit bitmap's bytes with an int.
constexpr std::size_t kMaxPixels = 0x7fffffff / 4;

// Where a decoder puts its rows: begin once with the checked size (may
// throw std::bad_alloc), then each row is written as 0xAARRGGBB pixels and
// handed back with rowDone, once, in the file's order of rows.
class CPixelTarget {
public:
    virtual ~CPixelTarget() = default;
    virtual void begin(int width, int height, bool hasAlpha) = 0;
    virtual std::uint32_t* row(int y) = 0;
    virtual void rowDone(int y) { (void)y; }
};

// The target of the plain decoders: an SPixels.
class CPixelsTarget : public CPixelTarget {
public:
    SPixels pixels;
    void begin(int width, int height, bool hasAlpha) override {
        pixels.width = width;
        pixels.height = height;
        pixels.hasAlpha = hasAlpha;
        pixels.argb.assign(std::size_t(width) * std::size_t(height), 0xff000000u);
    }
    std::uint32_t* row(int y) override { return pixels.argb.data() + std::size_t(y) * std::size_t(pixels.width); }
};

// Each checks the whole structure and the picture's size (at most maxPixels)
// before allocating, and throws SFormatError for anything it cannot read
// exactly: truncated data, disagreeing size fields, unknown variants. The
// rows go straight into the target; the plain forms gather an SPixels.
void decodeBmpInto(const std::uint8_t* data, std::size_t size, std::size_t maxPixels, CPixelTarget& target);
void decodePcxInto(const std::uint8_t* data, std::size_t size, std::size_t maxPixels, CPixelTarget& target);
void decodeTgaInto(const std::uint8_t* data, std::size_t size, std::size_t maxPixels, CPixelTarget& target);
void decodeLbmInto(const std::uint8_t* data, std::size_t size, std::size_t maxPixels, CPixelTarget& target);
SPixels decodeBmp(const std::uint8_t* data, std::size_t size, std::size_t maxPixels = kMaxPixels);
SPixels decodePcx(const std::uint8_t* data, std::size_t size, std::size_t maxPixels = kMaxPixels);
SPixels decodeTga(const std::uint8_t* data, std::size_t size, std::size_t maxPixels = kMaxPixels);
SPixels decodeLbm(const std::uint8_t* data, std::size_t size, std::size_t maxPixels = kMaxPixels);

// The colour chunks of a PNG, each body exactly as stored (empty: absent),
// for a writer that carries them over. The samples are never converted.
struct SColourInfo {
    std::vector<std::uint8_t> gAMA, cHRM, sRGB, iCCP;
    bool empty() const { return gAMA.empty() && cHRM.empty() && sRGB.empty() && iCCP.empty(); }
};

// Every PNG: palette, grey and RGB, with or without alpha (tRNS too), 1 to
// 16 bits, interlaced or not. Samples as stored, 16-bit ones to the nearest
// 8-bit value. decodePngInto also gives the colour chunks when asked.
SPixels decodePng(const std::uint8_t* data, std::size_t size, std::size_t maxPixels = kMaxPixels);
void decodePngInto(const std::uint8_t* data, std::size_t size, std::size_t maxPixels, CPixelTarget& target,
                   SColourInfo* colour = nullptr);

// Baseline and progressive JPEG, grey or colour, as libjpeg decodes it; any
// corrupt-data warning is an error.
void decodeJpegInto(const std::uint8_t* data, std::size_t size, std::size_t maxPixels, CPixelTarget& target);

// The first page of every TIFF that libtiff decodes: any photometric, 1 to
// 32 bits a sample (and 32- or 64-bit floats, 0..1), every compression it
// has, strips or tiles, contiguous or separate planes, either byte order.
// Grey, RGB and palette samples come out as stored, 16-bit ones as the
// nearest 8-bit value, alpha (associated or not) as stored; the other
// photometrics (YCbCr, CMYK, CIELab, ...) as libtiff turns them into RGB.
// The orientation tag is not applied.
SPixels decodeTiff(const std::uint8_t* data, std::size_t size, std::size_t maxPixels = kMaxPixels);
void decodeTiffInto(const std::uint8_t* data, std::size_t size, std::size_t maxPixels, CPixelTarget& target);

// Every still WebP that libwebp decodes: lossy, lossless, with or without
// alpha. An animation is refused.
SPixels decodeWebp(const std::uint8_t* data, std::size_t size, std::size_t maxPixels = kMaxPixels);
void decodeWebpInto(const std::uint8_t* data, std::size_t size, std::size_t maxPixels, CPixelTarget& target);

// The lossy writers' default quality, as libjpeg, cwebp, libvips and
// Pillow have it.
constexpr int kDefaultQuality = 75;

enum class ETiffCompression {
    kNone,     // what ImageMagick, libvips and Pillow write unless asked
    kLzw,      // with the horizontal predictor, except for a palette
    kDeflate,  // likewise
};

// How a writer encodes, where its format gives a choice.
struct SEncoding {
    int quality = kDefaultQuality;  // JPG and lossy WebP: 1 (smallest) to 100 (best)
    bool lossless = false;          // WebP
    ETiffCompression tiff = ETiffCompression::kNone;
};

// What a streaming encoder reads: `row` fills one row of 0xAARRGGBB
// pixels; rows may be asked for in any order, and from several threads at
// once where `concurrent` says so.
struct SRowSource {
    int width = 0;
    int height = 0;
    std::function<void(int y, std::uint32_t* argb)> row;
    bool concurrent = false;
    const SColourInfo* colour = nullptr;  // a source PNG's colour chunks, for the PNG writer to carry over
    SEncoding encoding;
};

// Where a streaming encoder writes its bytes; may throw, and the encoder
// then stops and lets the exception through.
using ByteSink = std::function<void(const std::uint8_t* bytes, std::size_t n)>;

// Baseline JPEG of an opaque picture, 4:2:0, at the encoding's quality.
// Throws SFormatError beyond 65500 pixels a side, libjpeg's limit.
constexpr int kJpegMaxSide = 65500;
void encodeJpeg(const SRowSource& picture, const ByteSink& sink);

// IFF ILBM, ByteRun1-compressed: a palette picture with as few planes as
// the colours need when there are at most 256 of them, else 24 planes.
// Alpha is not written. Throws SFormatError beyond 65535 × 65535.
std::vector<std::uint8_t> encodeLbm(const SPixels& picture);

// A 24-bit, bottom-up BMP with a 40-byte header, byte for byte as Allegro's
// own writer lays it out. Alpha is not written.
std::vector<std::uint8_t> encodeBmp24(const SPixels& picture);
// The same, streamed: rows asked for bottom up.
void encodeBmp(const SRowSource& picture, const ByteSink& sink);

// Streaming writers of opaque pictures: 24-bit run-length PCX (version 5,
// three planes), 24-bit bottom-up TGA, 8-bit RGB or palette PNG
// (png_write.h). PCX and TGA throw SFormatError beyond 65535 pixels a side.
void encodePcx(const SRowSource& picture, const ByteSink& sink);
void encodeTga(const SRowSource& picture, const ByteSink& sink);
void encodePng(const SRowSource& picture, const ByteSink& sink);

// TIFF in the fewest samples that hold the picture exactly: 8-bit grey,
// an 8-bit palette (at most 256 colours), RGB, or RGBA where a row has
// alpha below 255; compressed as the encoding says. The file is built in
// memory (BigTIFF where it may pass 4 GiB), then handed to the sink.
void encodeTiff(const SRowSource& picture, const ByteSink& sink);

// WebP, lossy at the encoding's quality or lossless; alpha where a row has
// any below 255. Throws SFormatError beyond 16383 pixels a side.
constexpr int kWebpMaxSide = 16383;
void encodeWebp(const SRowSource& picture, const ByteSink& sink);

// What a file's header says, read before any pixel is decoded: the
// picture's size, and the most the decoder holds besides its target. A
// probe checks what its decoder checks before allocating (the structure,
// and that the data can hold the size it declares: the most a run-length
// or deflate stream can expand to), and throws SFormatError alike.
struct SPictureHeader {
    int width = 0;
    int height = 0;
    std::size_t scratch = 0;  // bytes
};

SPictureHeader probeBmp(const std::uint8_t* data, std::size_t size);
SPictureHeader probePcx(const std::uint8_t* data, std::size_t size);
SPictureHeader probeTga(const std::uint8_t* data, std::size_t size);
SPictureHeader probeLbm(const std::uint8_t* data, std::size_t size);
SPictureHeader probePng(const std::uint8_t* data, std::size_t size);
SPictureHeader probeJpeg(const std::uint8_t* data, std::size_t size);
SPictureHeader probeTiff(const std::uint8_t* data, std::size_t size);
SPictureHeader probeWebp(const std::uint8_t* data, std::size_t size);

// Bytes a 32-bit target of that size holds: its pixels and a pointer a row.
std::size_t targetBytes(long long width, long long height);

// ---- the one table of formats: every list of formats derives from it.

// Decodes into a target; the colour chunks go to `colour` when given and
// the format has any.
using DecodeFn = void (*)(const std::uint8_t* data, std::size_t size, std::size_t maxPixels, CPixelTarget& target,
                          SColourInfo* colour);
using EncodeFn = void (*)(const SRowSource& picture, const ByteSink& sink);
using ProbeFn = SPictureHeader (*)(const std::uint8_t* data, std::size_t size);
// Whether a file's first bytes are this format's signature.
using SniffFn = bool (*)(const std::uint8_t* data, std::size_t size);

struct SFormat {
    const char* name;               // upper case, as the help lists it
    std::vector<const char*> exts;  // lower case, without the dot; the first is the one we name files with
    ProbeFn probe;
    DecodeFn decode;
    EncodeFn encode;
    int maxSide;         // the largest side the file can hold
    unsigned heldBytes;  // bytes per pixel the writer holds in memory at once, besides a few MB
    SniffFn sniff;       // no two rows claim the same bytes
};

// In the order the file selector lists them.
const std::vector<SFormat>& formats();

// The extension of a path's last name in lower case, without the dot;
// empty when it has none.
std::string extensionOf(const std::string& path);
// A file name with its extension replaced by `ext` (added when it has none,
// or only a leading dot).
std::string withExtension(const std::string& name, const std::string& ext);

// The row for a file name's extension (any case); null when none.
const SFormat* formatOf(const std::string& path);

// The row for an extension or a format's name as typed (any case, a dot
// first allowed: "tif", ".JPEG", "tiff"); null when none.
const SFormat* formatNamed(const std::string& text);

// The row whose signature the bytes begin with; null when none.
const SFormat* formatOfBytes(const std::uint8_t* data, std::size_t size);

// Empty when a picture of that size can be written in the format, else why
// not, with the format's limit.
std::string sizeProblem(const SFormat& format, long long width, long long height);

// The names joined: "PCX;BMP;TGA;LBM;PNG;JPG;TIFF;WEBP" for ";".
std::string formatNames(const char* separator);

// Every extension, upper case, joined: "PCX;BMP;...;JPG;JPEG;TIF;TIFF;WEBP"
// for ";", as the file selectors take them.
std::string extensionList(const char* separator);

}  // namespace picture
