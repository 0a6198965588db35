// TIFF through libtiff both ways, from and to memory. libtiff reports
// errors by returning, never by a long jump, so RAII holds here; its
// messages go to a handler of each handle, never to the terminal.
//
// Reading keeps every buffer small and counted: rows or tiles are decoded
// one at a time straight into the target, the input is mapped rather than
// copied, and libtiff may allocate nothing larger than the allowance.

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "picture/bytes.h"
#include "picture/guarded.h"

namespace picture {

namespace {

// What libtiff said first: the rest follows from it.
struct SLog {
    std::string error;
};

// The message without libtiff's function names, on one line.
int onError(TIFF*, void* user, const char*, const char* format, va_list args) {
    SLog& log = *static_cast<SLog*>(user);
    if (log.error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        log.error = text;
        std::replace(log.error.begin(), log.error.end(), '\n', ' ');
    }
    return 1;
}

// Unknown tags and the like: the picture is read exactly or not at all.
int onWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct STiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, STiffCloser>;

struct SOptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// Options with our handlers and a cap on any one allocation libtiff makes.
std::unique_ptr<TIFFOpenOptions, SOptionsFree> options(SLog& log, std::uint64_t maxAlloc) {
    std::unique_ptr<TIFFOpenOptions, SOptionsFree> o(TIFFOpenOptionsAlloc());
    if (!o)
        throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(o.get(), onError, &log);
    TIFFOpenOptionsSetWarningHandlerExtR(o.get(), onWarning, &log);
    TIFFOpenOptionsSetMaxSingleMemAlloc(o.get(), tmsize_t(std::min<std::uint64_t>(maxAlloc, INT64_MAX)));
    return o;
}

// ---------------------------------------------------------------- reading

struct SInput {
    const std::uint8_t* data;
    std::size_t size;
    std::uint64_t at = 0;
};

tmsize_t readInput(thandle_t h, void* out, tmsize_t n) {
    SInput& in = *static_cast<SInput*>(h);
    if (n <= 0 || in.at >= in.size)
        return 0;
    const std::size_t k = std::min<std::uint64_t>(std::uint64_t(n), in.size - in.at);
    std::memcpy(out, in.data + in.at, k);
    in.at += k;
    return tmsize_t(k);
}

tmsize_t writeNothing(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t seekInput(thandle_t h, toff_t offset, int whence) {
    SInput& in = *static_cast<SInput*>(h);
    const std::uint64_t base = whence == SEEK_CUR ? in.at : whence == SEEK_END ? in.size : 0;
    if (offset > UINT64_MAX - base)
        return toff_t(-1);
    in.at = base + offset;
    return in.at;
}

int closeNothing(thandle_t) {
    return 0;
}

toff_t inputSize(thandle_t h) {
    return static_cast<SInput*>(h)->size;
}

// The bytes are in memory already: libtiff reads strips in place.
int mapInput(thandle_t h, void** base, toff_t* size) {
    SInput& in = *static_cast<SInput*>(h);
    *base = const_cast<std::uint8_t*>(in.data);
    *size = in.size;
    return 1;
}

void unmapNothing(thandle_t, void*, toff_t) {}

[[noreturn]] void failWith(const SLog& log, const char* otherwise) {
    fail(log.error.empty() ? otherwise : log.error);
}

// The most decoded bytes one stored byte can give, for the compressions
// that have a bound; 0 where there is none (fax runs, JPEG, ...).
std::uint64_t maxExpansion(unsigned compression) {
    switch (compression) {
    case COMPRESSION_NONE:
        return 1;
    case COMPRESSION_PACKBITS:
        return 64;  // two bytes repeat one up to 128 times
    case COMPRESSION_LZW:
        return 3641;  // a code of at least 9 bits gives at most 4096 bytes
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return 1032;  // deflate's own limit
    default:
        return 0;
    }
}

// Photometrics read sample by sample; the others go through libtiff's RGBA
// reader.
enum EColour { kGrey, kRgb, kPalette };

struct SLayout {
    std::uint32_t width = 0, height = 0;
    EColour colour = kGrey;
    bool minIsWhite = false;
    int bits = 1;         // per sample
    bool real = false;    // IEEE floats, 0..1
    int samples = 1;      // per pixel
    bool planar = false;  // each sample in a plane of its own
    int alpha = -1;       // the sample that holds alpha, or -1
    std::vector<std::uint32_t> palette;

    int channels() const { return colour == kRgb ? 3 : 1; }
    int used() const { return channels() + (alpha >= 0 ? 1 : 0); }
};

// The stored value of sample i of a row.
std::uint32_t rawSample(const std::uint8_t* row, std::size_t i, int bits) {
    switch (bits) {
    case 8:
        return row[i];
    case 16: {  // libtiff has brought the words to our byte order
        std::uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        return v;
    }
    case 24:
        return std::uint32_t(row[3 * i]) | std::uint32_t(row[3 * i + 1]) << 8 | std::uint32_t(row[3 * i + 2]) << 16;
    case 32: {
        std::uint32_t v;
        std::memcpy(&v, row + 4 * i, 4);
        return v;
    }
    default: {  // packed, most significant bit first
        const std::size_t bit = i * std::size_t(bits);
        const int skip = int(bit % 8), need = skip + bits, bytes = (need + 7) / 8;
        std::uint64_t v = 0;
        for (int k = 0; k < bytes; ++k)
            v = v << 8 | row[bit / 8 + std::size_t(k)];
        return std::uint32_t((v >> (bytes * 8 - need)) & ((1ull << bits) - 1));
    }
    }
}

unsigned realToByte(double v) {
    return v > 0 ? v < 1 ? unsigned(std::lround(v * 255)) : 255u : 0u;  // NaN too gives 0
}

// Samples first, first + step, ... of a row as 8-bit values, count of them.
void toBytes(const std::uint8_t* row, const SLayout& L, std::size_t first, std::size_t step, std::size_t count,
             bool invert, std::uint8_t* out) {
    if (L.real) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t k = first + i * step;
            double v;
            if (L.bits == 32) {
                float f;
                std::memcpy(&f, row + 4 * k, 4);
                v = f;
            } else {
                std::memcpy(&v, row + 8 * k, 8);
            }
            out[i] = std::uint8_t(realToByte(invert ? 1 - v : v));
        }
        return;
    }
    if (L.bits == 8) {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = std::uint8_t(invert ? 255 - row[first + i * step] : row[first + i * step]);
        return;
    }
    const std::uint32_t max = std::uint32_t((1ull << L.bits) - 1);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t v = rawSample(row, first + i * step, L.bits);
        out[i] = std::uint8_t(scaleToByte(invert ? max - v : v, L.bits));
    }
}

// One stored row (or a tile's row) into `count` target pixels: every
// sample we use when the samples are interleaved, else only `plane`.
class CRowMerger {
public:
    CRowMerger(const SLayout& layout, std::size_t widest) : L(layout), bytes(widest) {}

    void merge(const std::uint8_t* row, int plane, std::size_t count, std::uint32_t* out) {
        if (L.planar) {
            mergePlane(row, plane, 0, 1, count, out);
            return;
        }
        for (int s = 0; s < L.used(); ++s) {
            const int sample = s < L.channels() ? s : L.alpha;
            mergePlane(row, sample, std::size_t(sample), std::size_t(L.samples), count, out);
        }
    }

private:
    const SLayout& L;
    std::vector<std::uint8_t> bytes;

    // The first sample we use writes the whole pixel; the others their byte.
    void mergePlane(const std::uint8_t* row, int sample, std::size_t first, std::size_t step, std::size_t count,
                    std::uint32_t* out) {
        if (sample == 0 && L.colour == kPalette) {
            for (std::size_t i = 0; i < count; ++i)
                out[i] = L.palette[rawSample(row, first + i * step, L.bits)];
            return;
        }
        const bool alpha = sample == L.alpha;
        toBytes(row, L, first, step, count, L.minIsWhite && !alpha, bytes.data());
        if (alpha) {
            for (std::size_t i = 0; i < count; ++i)
                out[i] = (out[i] & 0xffffffu) | std::uint32_t(bytes[i]) << 24;
        } else if (L.colour == kGrey) {
            for (std::size_t i = 0; i < count; ++i)
                out[i] = 0xff000000u | std::uint32_t(bytes[i]) * 0x010101u;
        } else if (sample == 0) {
            for (std::size_t i = 0; i < count; ++i)
                out[i] = 0xff000000u | std::uint32_t(bytes[i]) << 16;
        } else {
            const int shift = 16 - 8 * sample;
            for (std::size_t i = 0; i < count; ++i)
                out[i] = (out[i] & ~(0xffu << shift)) | std::uint32_t(bytes[i]) << shift;
        }
    }
};

// Throws unless the picture and `extra` bytes beside it, counted at 4 bytes
// a pixel, stay inside the allowance.
void checkRoom(const SLayout& L, std::uint64_t extra, std::size_t maxPixels, const char* what) {
    const std::uint64_t pixels = std::uint64_t(L.width) * L.height;
    if (extra / 4 > maxPixels || pixels + (extra + 3) / 4 > maxPixels)
        fail(std::string("too large: ") + std::to_string(L.width) + " x " + std::to_string(L.height) + " pixels and " +
             what + " of " + std::to_string(extra) + " bytes, at most " + std::to_string(maxPixels) +
             " pixels are allowed");
}

// Whether the stored bytes can hold `needed` decoded bytes at all.
void checkData(TIFF* tif, std::size_t fileSize, unsigned compression, std::uint64_t needed, const SLayout& L) {
    const std::uint64_t expansion = maxExpansion(compression);
    if (!expansion)
        return;
    const std::uint32_t striles = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::uint64_t stored = 0;
    for (std::uint32_t i = 0; i < striles && stored < needed; ++i) {
        const std::uint64_t at = TIFFGetStrileOffset(tif, i), n = TIFFGetStrileByteCount(tif, i);
        if (at < fileSize)
            stored += std::min<std::uint64_t>(n, fileSize - at) * expansion;
    }
    if (stored < needed)
        fail("truncated: the picture data cannot hold " + std::to_string(L.width) + " x " + std::to_string(L.height) +
             " pixels");
}

// The colour map, entries as 8-bit values as libtiff's own reader takes
// them: the high byte (writers store v * 256 or v * 257), or the value
// itself in a map that uses only 0..255 of its 16 bits.
std::vector<std::uint32_t> colourMap(TIFF* tif, int bits) {
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b))
        fail("a palette picture without a colour map");
    const std::size_t n = std::size_t(1) << bits;
    bool eightBit = true;
    for (std::size_t i = 0; i < n; ++i)
        eightBit = eightBit && r[i] < 256 && g[i] < 256 && b[i] < 256;
    std::vector<std::uint32_t> map(n);
    for (std::size_t i = 0; i < n; ++i)
        map[i] = eightBit ? argb(r[i], g[i], b[i]) : argb(r[i] >> 8, g[i] >> 8, b[i] >> 8);
    return map;
}

// The layout when we read the samples ourselves; false for libtiff's RGBA reader.
bool sampleLayout(TIFF* tif, SLayout& L) {
    std::uint16_t photometric = 0, samples = 1, bits = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG,
                  compression = COMPRESSION_NONE;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        fail("no photometric interpretation");
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    L.samples = samples;
    L.bits = bits;
    L.planar = planar == PLANARCONFIG_SEPARATE && samples > 1;
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        L.colour = kGrey;
        L.minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
        break;
    case PHOTOMETRIC_RGB:
        L.colour = kRgb;
        break;
    case PHOTOMETRIC_PALETTE:
        L.colour = kPalette;
        break;
    case PHOTOMETRIC_YCBCR:
        // libjpeg turns JPEG-compressed YCbCr into RGB, as it does for a JPG.
        if (compression != COMPRESSION_JPEG || L.planar || bits != 8)
            return false;
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        L.colour = kRgb;
        break;
    default:
        return false;
    }
    const bool integer = format == SAMPLEFORMAT_UINT && bits >= 1 && bits <= (L.colour == kPalette ? 16 : 32);
    L.real = format == SAMPLEFORMAT_IEEEFP && (bits == 32 || bits == 64) && L.colour != kPalette;
    if ((!integer && !L.real) || samples < L.channels())
        return false;
    std::uint16_t extras = 0;
    std::uint16_t* kinds = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extras, &kinds);
    if (samples > L.channels() && extras > 0 &&
        (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA))
        L.alpha = L.channels();
    if (L.colour == kPalette)
        L.palette = colourMap(tif, bits);
    return true;
}

// What libtiff's RGBA reader needs: a band of strips or tiles at a time
// (rows), and libtiff's own buffer for one strip or tile (bytes).
struct SBand {
    std::uint32_t rows = 1;
    std::uint64_t inner = 0;
};

// How a picture will be read, and what the reading holds besides its
// target; made once the directory is read, before any pixel is.
struct SPlan {
    SLayout L;
    bool samples = true;  // read sample by sample, else through libtiff's RGBA reader
    bool tiled = false;
    std::uint32_t tileWidth = 0, tileHeight = 0;
    std::uint64_t buffer = 0;   // one decoded row or tile
    std::size_t widest = 0;     // pixels merged at once
    SBand band;                 // the RGBA reader's
    std::uint64_t buffers = 0;  // what the reading allocates: rows, tiles, bands
    std::uint64_t scratch = 0;  // and with libtiff's tables and codec state
};

// Sample by sample: a row (or a tile) and its bytes beside the target.
void planSamples(TIFF* tif, std::size_t size, SPlan& p, SLog& log) {
    const SLayout& L = p.L;
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const int planes = L.planar ? L.used() : 1;
    p.tiled = TIFFIsTiled(tif);
    if (p.tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &p.tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &p.tileHeight);
        if (!p.tileWidth || !p.tileHeight)
            fail("a tile of no size");
        p.buffer = TIFFTileSize64(tif);
    } else {
        p.buffer = TIFFScanlineSize64(tif);
    }
    if (!p.buffer)
        failWith(log, "no picture data");
    p.widest = p.tiled ? std::min(p.tileWidth, L.width) : L.width;
    p.buffers = p.buffer + p.widest + L.palette.size() * 4;
    const std::uint64_t needed = p.tiled ? p.buffer * ((std::uint64_t(L.width) + p.tileWidth - 1) / p.tileWidth) *
                                               ((std::uint64_t(L.height) + p.tileHeight - 1) / p.tileHeight) *
                                               std::uint64_t(planes)
                                         : p.buffer * L.height * std::uint64_t(planes);
    checkData(tif, size, compression, needed, L);
}

void readSamples(TIFF* tif, const SPlan& p, CPixelTarget& target, SLog& log) {
    const SLayout& L = p.L;
    const int planes = L.planar ? L.used() : 1;
    const bool tiled = p.tiled;
    const std::uint32_t tileWidth = p.tileWidth, tileHeight = p.tileHeight;
    const std::uint64_t buffer = p.buffer;
    const std::size_t widest = p.widest;
    target.begin(int(L.width), int(L.height), L.alpha >= 0);
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(buffer));
    CRowMerger merger(L, widest);
    // Rows come done as they are complete: at once for interleaved strips,
    // at the end when planes or tiles fill them in pieces.
    const bool rowByRow = !tiled && planes == 1;
    for (int plane = 0; plane < planes; ++plane) {
        const std::uint16_t sample = std::uint16_t(L.planar ? (plane < L.channels() ? plane : L.alpha) : 0);
        if (!tiled) {
            for (std::uint32_t y = 0; y < L.height; ++y) {
                if (TIFFReadScanline(tif, raw.data(), y, sample) < 0)
                    failWith(log, "damaged picture data");
                merger.merge(raw.data(), plane, L.width, target.row(int(y)));
                if (rowByRow)
                    target.rowDone(int(y));
            }
            continue;
        }
        const std::uint64_t rowBytes = TIFFTileRowSize64(tif);
        for (std::uint32_t y0 = 0; y0 < L.height; y0 += tileHeight)
            for (std::uint32_t x0 = 0; x0 < L.width; x0 += tileWidth) {
                if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, sample), raw.data(), tmsize_t(buffer)) < 0)
                    failWith(log, "damaged picture data");
                const std::size_t count = std::min(tileWidth, L.width - x0);
                for (std::uint32_t r = 0; r < tileHeight && y0 + r < L.height; ++r)
                    merger.merge(raw.data() + r * rowBytes, plane, count, target.row(int(y0 + r)) + x0);
            }
    }
    if (!rowByRow)
        for (std::uint32_t y = 0; y < L.height; ++y)
            target.rowDone(int(y));
}

SBand rgbaBand(TIFF* tif, const SLayout& L) {
    char why[1024] = "";
    if (!TIFFRGBAImageOK(tif, why))
        fail(std::string("unknown TIFF variant: ") + why);
    SBand band;
    if (TIFFIsTiled(tif)) {
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &band.rows);
        band.inner = TIFFTileSize64(tif);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band.rows);
        band.inner = TIFFStripSize64(tif);
    }
    band.rows = std::max<std::uint32_t>(1, std::min(band.rows, L.height));
    return band;
}

// Through libtiff's RGBA reader, rows in the order stored.
void readRgba(TIFF* tif, const SLayout& L, const SBand& band, CPixelTarget& target, SLog& log) {
    char why[1024] = "";
    TIFFRGBAImage image;
    if (!TIFFRGBAImageBegin(&image, tif, 1, why))
        fail(std::string("unknown TIFF variant: ") + why);
    struct SEnd {
        TIFFRGBAImage* image;
        ~SEnd() { TIFFRGBAImageEnd(image); }
    } end{&image};
    image.req_orientation = image.orientation;  // no flips: rows as stored
    // An image that has no alpha gets 255 from libtiff, which also calls
    // the fourth of four planes alpha, even CMYK's black.
    std::uint16_t extras = 0;
    std::uint16_t* kinds = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extras, &kinds);
    target.begin(int(L.width), int(L.height), image.alpha != 0 && extras > 0);
    std::vector<std::uint32_t> raster(std::size_t(L.width) * band.rows);
    for (std::uint32_t y0 = 0; y0 < L.height; y0 += band.rows) {
        const std::uint32_t rows = std::min(band.rows, L.height - y0);
        image.row_offset = int(y0);
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, raster.data(), L.width, rows))
            failWith(log, "damaged picture data");
        for (std::uint32_t r = 0; r < rows; ++r) {
            std::uint32_t* out = target.row(int(y0 + r));
            const std::uint32_t* in = raster.data() + std::size_t(r) * L.width;
            for (std::uint32_t x = 0; x < L.width; ++x) {
                const std::uint32_t p = in[x];  // A B G R from the top byte down
                out[x] = (p & 0xff00ff00u) | (p & 0xff) << 16 | (p >> 16 & 0xff);
            }
            target.rowDone(int(y0 + r));
        }
    }
}

// ---------------------------------------------------------------- writing

// The file being built, in blocks so that growing it never copies it; the
// directory at its end is written last and the header patched.
class CMemoryFile {
public:
    std::exception_ptr thrown;  // a bad_alloc from inside libtiff's frames

    void write(const std::uint8_t* p, std::size_t n) {
        while (n) {
            const std::size_t block = std::size_t(at / kBlock), offset = std::size_t(at % kBlock);
            while (blocks.size() <= block)
                blocks.emplace_back(new std::uint8_t[kBlock]());
            const std::size_t k = std::min(n, kBlock - offset);
            std::memcpy(blocks[block].get() + offset, p, k);
            p += k;
            n -= k;
            at += k;
            size = std::max(size, at);
        }
    }

    std::size_t read(std::uint8_t* p, std::size_t n) {
        n = std::size_t(std::min<std::uint64_t>(n, at < size ? size - at : 0));
        for (std::size_t done = 0; done < n;) {
            const std::size_t block = std::size_t(at / kBlock), offset = std::size_t(at % kBlock);
            const std::size_t k = std::min(n - done, kBlock - offset);
            std::memcpy(p + done, blocks[block].get() + offset, k);
            done += k;
            at += k;
        }
        return n;
    }

    std::uint64_t seek(std::uint64_t offset, int whence) {
        at = (whence == SEEK_CUR ? at : whence == SEEK_END ? size : 0) + offset;
        return at;
    }

    std::uint64_t length() const { return size; }

    void handTo(const ByteSink& sink) const {
        for (std::size_t i = 0; std::uint64_t(i) * kBlock < size; ++i)
            sink(blocks[i].get(), std::size_t(std::min<std::uint64_t>(kBlock, size - std::uint64_t(i) * kBlock)));
    }

private:
    static constexpr std::size_t kBlock = std::size_t(1) << 20;
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
    std::uint64_t size = 0, at = 0;
};

tmsize_t writeFile(thandle_t h, void* p, tmsize_t n) {
    CMemoryFile& f = *static_cast<CMemoryFile*>(h);
    return guarded(f.thrown, [&] { f.write(static_cast<const std::uint8_t*>(p), std::size_t(n)); }) ? n : -1;
}

tmsize_t readFile(thandle_t h, void* p, tmsize_t n) {
    return tmsize_t(static_cast<CMemoryFile*>(h)->read(static_cast<std::uint8_t*>(p), std::size_t(n)));
}

toff_t seekFile(thandle_t h, toff_t offset, int whence) {
    return static_cast<CMemoryFile*>(h)->seek(offset, whence);
}

toff_t fileSize(thandle_t h) {
    return static_cast<CMemoryFile*>(h)->length();
}

int mapNothing(thandle_t, void**, toff_t*) {
    return 0;
}

// The colours of a picture while there are at most 256, in the order met.
class CColourSet {
public:
    // False once a 257th colour came.
    bool add(std::uint32_t rgb) {
        if (overflow)
            return false;
        std::size_t i = hash(rgb);
        while (slots[i] != kEmpty) {
            if (slots[i] == rgb)
                return true;
            i = (i + 1) % kSlots;
        }
        if (order.size() == 256) {
            overflow = true;
            return false;
        }
        slots[i] = rgb;
        index[i] = std::uint8_t(order.size());
        order.push_back(rgb);
        return true;
    }
    std::uint8_t indexOf(std::uint32_t rgb) const {
        std::size_t i = hash(rgb);
        while (slots[i] != rgb)
            i = (i + 1) % kSlots;
        return index[i];
    }
    bool full() const { return overflow; }
    const std::vector<std::uint32_t>& colours() const { return order; }

private:
    static constexpr std::size_t kSlots = 1024;
    static constexpr std::uint32_t kEmpty = 0xffffffffu;  // no 0xRRGGBB is this
    static std::size_t hash(std::uint32_t v) { return (v * 2654435761u) >> 22; }
    std::vector<std::uint32_t> slots = std::vector<std::uint32_t>(kSlots, kEmpty);
    std::vector<std::uint8_t> index = std::vector<std::uint8_t>(kSlots);
    std::vector<std::uint32_t> order;
    bool overflow = false;
};

enum EKind { kWriteGrey, kWritePalette, kWriteRgb, kWriteRgba };

}  // namespace

namespace {

// A TIFF in memory, opened and planned: the directory read, the size and
// the data checked, nothing decoded.
class CTiffReader {
public:
    CTiffReader(const std::uint8_t* data, std::size_t size) : in{data, size} {
        if (!formatOf("x.tif")->sniff(data, size))
            fail("not a TIFF file (no TIFF signature)");
        open(0);
        SLayout& L = plan.L;
        TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &L.width);
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &L.height);
        checkDimensions(L.width, L.height, kMaxPixels);
        plan.samples = sampleLayout(tif.get(), L);
        if (plan.samples) {
            planSamples(tif.get(), size, plan, log);
        } else {
            plan.band = rgbaBand(tif.get(), L);
            plan.buffers = std::uint64_t(L.width) * plan.band.rows * 4 + plan.band.inner;
        }
        // libtiff's tables of strips or tiles, 16 bytes each, and its codec's state.
        const std::uint32_t striles =
            TIFFIsTiled(tif.get()) ? TIFFNumberOfTiles(tif.get()) : TIFFNumberOfStrips(tif.get());
        plan.scratch = plan.buffers + 16 * std::uint64_t(striles) + (1u << 20);
    }

    const SPlan& planned() const { return plan; }

    void decode(std::size_t maxPixels, CPixelTarget& target) {
        checkRoom(plan.L, plan.buffers, maxPixels, "the reader's buffers");
        if (plan.samples) {
            readSamples(tif.get(), plan, target, log);
            return;
        }
        // libtiff's RGBA reader decodes a whole strip or tile into a buffer
        // of its own: allowed once it is known to fit.
        open(plan.band.inner);
        readRgba(tif.get(), plan.L, plan.band, target, log);
    }

private:
    SLog log;
    SInput in;
    TiffPtr tif;
    SPlan plan;

    // Strips are read in place, and none is chopped into an offset table
    // of libtiff's making ('c'). Its tables come from the file, so a cap
    // on the file's scale holds them; the rows and tiles it decodes into
    // are ours, but for `more`.
    void open(std::uint64_t more) {
        tif.reset();
        in.at = 0;
        const std::uint64_t cap = 8 * std::uint64_t(in.size) + more + (std::uint64_t(64) << 20);
        const auto opts = options(log, std::min<std::uint64_t>(cap, std::uint64_t(kMaxPixels) * 4));
        tif.reset(TIFFClientOpenExt("TIFF", "rc", &in, readInput, writeNothing, seekInput, closeNothing, inputSize,
                                    mapInput, unmapNothing, opts.get()));
        if (!tif)
            failWith(log, "not a TIFF file");
    }
};

}  // namespace

SPictureHeader probeTiff(const std::uint8_t* data, std::size_t size) {
    const CTiffReader reader(data, size);
    const SPlan& p = reader.planned();
    return {int(p.L.width), int(p.L.height), std::size_t(p.scratch)};
}

void decodeTiffInto(const std::uint8_t* data, std::size_t size, std::size_t maxPixels, CPixelTarget& target) {
    CTiffReader reader(data, size);
    reader.decode(maxPixels, target);
}

SPixels decodeTiff(const std::uint8_t* data, std::size_t size, std::size_t maxPixels) {
    CPixelsTarget target;
    decodeTiffInto(data, size, maxPixels, target);
    return std::move(target.pixels);
}

void encodeTiff(const SRowSource& picture, const ByteSink& sink) {
    const int w = picture.width, h = picture.height;
    if (w <= 0 || h <= 0)
        fail("the picture is empty");
    std::vector<std::uint32_t> argbRow(static_cast<std::size_t>(w));

    // The fewest samples that hold every pixel exactly.
    bool grey = true, alpha = false;
    CColourSet colours;
    for (int y = 0; y < h; ++y) {
        picture.row(y, argbRow.data());
        for (const std::uint32_t c : argbRow) {
            alpha = alpha || (c >> 24) != 255;
            const std::uint32_t rgb = c & 0xffffff;
            grey = grey && (rgb >> 16) == (rgb & 255) && ((rgb >> 8) & 255) == (rgb & 255);
            colours.add(rgb);
        }
    }
    const EKind kind = alpha ? kWriteRgba : grey ? kWriteGrey : !colours.full() ? kWritePalette : kWriteRgb;
    const int samples = kind == kWriteRgba ? 4 : kind == kWriteRgb ? 3 : 1;

    SLog log;
    CMemoryFile file;
    const std::uint64_t raw = std::uint64_t(w) * std::uint64_t(h) * std::uint64_t(samples);
    // LZW may grow noise by half; past 4 GiB only BigTIFF has the offsets.
    const bool big = raw + raw / 2 + (1u << 20) > 0xffffffffull;
    const auto opts = options(log, UINT64_MAX);
    TiffPtr tif(TIFFClientOpenExt("TIFF", big ? "w8" : "w", &file, readFile, writeFile, seekFile, closeNothing,
                                  fileSize, mapNothing, unmapNothing, opts.get()));
    if (!tif)
        failWith(log, "cannot start a TIFF file");
    TIFF* t = tif.get();
    const ETiffCompression compression = picture.encoding.tiff;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(h));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 kind == kWriteGrey      ? PHOTOMETRIC_MINISBLACK
                 : kind == kWritePalette ? PHOTOMETRIC_PALETTE
                                         : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_COMPRESSION,
                 compression == ETiffCompression::kLzw       ? COMPRESSION_LZW
                 : compression == ETiffCompression::kDeflate ? COMPRESSION_ADOBE_DEFLATE
                                                             : COMPRESSION_NONE);
    // The difference from the left neighbour compresses better, but not
    // between palette indices.
    if (compression != ETiffCompression::kNone && kind != kWritePalette)
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (kind == kWriteRgba) {
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    std::vector<std::uint16_t> map(3 * 256);
    if (kind == kWritePalette) {
        const std::vector<std::uint32_t>& c = colours.colours();
        for (std::size_t i = 0; i < c.size(); ++i) {
            map[i] = std::uint16_t((c[i] >> 16 & 255) * 257);
            map[256 + i] = std::uint16_t((c[i] >> 8 & 255) * 257);
            map[512 + i] = std::uint16_t((c[i] & 255) * 257);
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
    }
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));

    std::vector<std::uint8_t> out(std::size_t(w) * std::size_t(samples));
    for (int y = 0; y < h; ++y) {
        picture.row(y, argbRow.data());
        std::uint8_t* o = out.data();
        for (const std::uint32_t c : argbRow) {
            switch (kind) {
            case kWriteGrey:
                *o++ = std::uint8_t(c);
                break;
            case kWritePalette:
                *o++ = colours.indexOf(c & 0xffffff);
                break;
            default:
                *o++ = std::uint8_t(c >> 16);
                *o++ = std::uint8_t(c >> 8);
                *o++ = std::uint8_t(c);
                if (kind == kWriteRgba)
                    *o++ = std::uint8_t(c >> 24);
            }
        }
        if (TIFFWriteScanline(t, out.data(), std::uint32_t(y), 0) < 0) {
            if (file.thrown)
                std::rethrow_exception(file.thrown);
            failWith(log, "cannot write a TIFF row");
        }
    }
    const bool flushed = TIFFFlush(t) == 1;
    tif.reset();
    if (file.thrown)
        std::rethrow_exception(file.thrown);
    if (!flushed || !log.error.empty())
        failWith(log, "cannot finish the TIFF file");
    file.handTo(sink);
}

}  // namespace picture
