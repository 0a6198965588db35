// Windows and OS/2 bitmaps: the info headers of 12, 16, 40, 52, 56, 64, 108
// and 124 bytes, 1 to 32 bits per pixel, RLE4/RLE8, bit-field masks, rows in
// either order.

#include <algorithm>
#include <array>
#include <vector>

#include "picture/bytes.h"

namespace picture {

namespace {

enum EHeaderSize : std::uint32_t {
    kCoreHeader = 12,  // OS/2 1.x: 16-bit sizes, 3-byte palette entries
    kOs2Short = 16,    // OS/2 2.x cut after the bits per pixel: uncompressed
    kInfoHeader = 40,
    kV2Header = 52,   // + red, green and blue masks
    kV3Header = 56,   // + alpha mask
    kOs2Header = 64,  // OS/2 2.x: the 40-byte fields, then OS/2's own
    kV4Header = 108,  // + colour space
    kV5Header = 124,  // + profile
};

// The decoder handles the plain, run-length and bit-field codings; kJpeg and kPng only let
// readHeader name what it refuses.
enum ECompression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kJpeg = 4,
    kPng = 5,
    kAlphaBitFields = 6,
};

// What compressions 3 and 4 mean in an OS/2 2.x header.
enum EOs2Compression : std::uint32_t {
    kOs2Huffman = 3,  // 1-bit Huffman 1D
    kOs2Rle24 = 4,
};

// Past this the palette's entries cannot be told apart by an 8-bit index:
// readers take the first 256.
constexpr std::uint32_t kMaxPalette = 256;

constexpr std::size_t kFileHeader = 14;

// One channel of a bit-field pixel.
struct SMask {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    // Splits a mask into a shift and a width: 0x7c00 shifts down by 10 to 0x1f, which has 5 bits.
    // A zero mask keeps 0 bits and stands for a channel that isn't stored.
    static SMask from(std::uint32_t mask, int bpp) {
        SMask m;
        m.mask = mask;
        if (!mask)
            return m;
        if (bpp < 32 && (mask >> bpp) != 0)
            fail("the colour mask " + std::to_string(mask) + " does not fit " + std::to_string(bpp) + "-bit pixels");
        while (!((mask >> m.shift) & 1))
            ++m.shift;
        const std::uint32_t v = mask >> m.shift;
        while (m.bits < 32 && ((v >> m.bits) & 1))
            ++m.bits;
        // Bits left above the first run of ones mean a split channel: 0x05 counts 1 bit and leaves
        // 2.
        if (m.bits < 32 && (v >> m.bits) != 0)
            fail("unknown BMP variant: the colour mask " + std::to_string(mask) + " has gaps");
        return m;
    }

    // Returns `absent` for a channel with no mask, which also keeps scaleToByte from dividing by
    // zero for 0 bits. The decoder passes 0 for the colours and 255 for alpha, so pixels without
    // an alpha mask are opaque.
    unsigned of(std::uint32_t pixel, unsigned absent) const {
        return mask ? scaleToByte((pixel & mask) >> shift, bits) : absent;
    }
};

struct SHeader {
    std::uint32_t size = 0;  // of the info header
    // Wider than the file's 32-bit fields, so that negating the most negative height can't
    // overflow.
    long long width = 0, height = 0;
    bool topDown = false;
    int bpp = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t imageSize = 0;
    std::uint32_t colours = 0;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
};

bool knownHeader(std::uint32_t size) {
    for (std::uint32_t s :
         {kCoreHeader, kOs2Short, kInfoHeader, kV2Header, kV3Header, kOs2Header, kV4Header, kV5Header})
        if (size == s)
            return true;
    return false;
}

// Returns the offset just past the header and any masks stored after it.
std::size_t readHeader(const CBytes& in, SHeader& h) {
    const std::uint32_t size = h.size = in.le32(kFileHeader);
    if (!knownHeader(size))
        fail("unknown BMP variant: a " + std::to_string(size) + "-byte info header");
    in.need(kFileHeader, size, "the info header");
    int planes;
    // These sizes are unsigned 16-bit values, so such a picture is never top-down. Compression,
    // image size and colour count keep their defaults, as with the 16-byte header.
    if (size == kCoreHeader) {
        h.width = in.le16(18);
        h.height = in.le16(20);
        planes = in.le16(22);
        h.bpp = in.le16(24);
    } else if (size == kOs2Short) {
        h.width = std::int32_t(in.le32(18));
        h.height = std::int32_t(in.le32(22));
        planes = in.le16(26);
        h.bpp = in.le16(28);
    } else {
        h.width = std::int32_t(in.le32(18));
        h.height = std::int32_t(in.le32(22));
        planes = in.le16(26);
        h.bpp = in.le16(28);
        h.compression = in.le32(30);
        h.imageSize = in.le32(34);
        h.colours = in.le32(46);
    }
    if (planes != 1)
        fail("unknown BMP variant: " + std::to_string(planes) + " planes");
    if (h.height < 0) {
        h.topDown = true;
        h.height = -h.height;
    }
    const int bpp = h.bpp;
    const std::uint32_t c = h.compression;
    // OS/2 2.x has no bit fields; its 3 and 4 are codings of its own.
    if (size == kOs2Header && c > kRle4)
        fail("unknown BMP variant: OS/2 compression " + std::to_string(c) +
             (c == kOs2Huffman ? " (Huffman 1D)"
              : c == kOs2Rle24 ? " (RLE24)"
                               : ""));
    const bool valid =
        (c == kRgb && (bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32)) ||
        (c == kRle8 && bpp == 8) || (c == kRle4 && bpp == 4) ||
        ((c == kBitFields || c == kAlphaBitFields) && (bpp == 16 || bpp == 32));
    if (!valid)
        fail("unknown BMP variant: compression " + std::to_string(c) +
             (c == kJpeg  ? " (JPEG)"
              : c == kPng ? " (PNG)"
                          : "") +
             " with " + std::to_string(bpp) + " bits per pixel");

    std::size_t end = kFileHeader + size;
    if (c == kBitFields || c == kAlphaBitFields) {
        const int count = c == kAlphaBitFields ? 4 : 3;
        // The masks start at offset 54 either way: just past a 40-byte header, or inside a longer
        // one.
        std::size_t at = kFileHeader + 40;
        if (size == kInfoHeader)
            end += 4 * count;  // the masks follow a 40-byte header
        for (int i = 0; i < 4; ++i) {
            // A longer header holds only the masks its size has room for: with 52 bytes the alpha
            // mask would end at 70, past 66, so it stays 0; with 56 bytes it fits exactly.
            const bool stored = size == kInfoHeader ? i < count : at + 4 <= kFileHeader + size;
            h.masks[i] = stored ? in.le32(at) : 0;
            at += 4;
        }
    } else if (bpp == 16) {
        h.masks = {0x7c00, 0x03e0, 0x001f, 0};
    } else if (bpp == 32) {
        // Uncompressed pixels take fixed masks even when the header stores its own. The zero alpha
        // mask makes the decoder ignore the fourth byte.
        h.masks = {0xff0000, 0x00ff00, 0x0000ff, 0};
    }
    return end;
}

// Run-length data into palette indices, rows in file order. Without
// `index` only checks the stream, so that data which cannot fill the
// picture is refused before the picture is allocated.
void decodeRle(const std::uint8_t* data, std::size_t size, const SHeader& h, std::uint8_t* index) {
    const bool four = h.compression == kRle4;
    const long long w = h.width, rows = h.height;
    long long x = 0, y = 0;
    std::size_t i = 0;
    // In RLE4 one byte carries two pixels, high half first: a run of 3 with value 0x3a gives 3,
    // 10, 3. It checks no bounds, so the whole run must be checked before the first call.
    auto put = [&](int k, std::uint8_t value) {
        const std::uint8_t v = four ? std::uint8_t(k & 1 ? value & 15 : value >> 4) : value;
        index[std::size_t(y * w + x)] = v;
        ++x;
    };
    for (;;) {
        // Commands start with two bytes. Data that stops without the end mark passes only if y has
        // got past the last row; a full last row without its end-of-row mark is refused.
        if (i + 2 > size) {
            if (y >= rows)
                return;  // complete without the final end mark
            fail("truncated: the run-length data ends at row " + std::to_string(y) + " of " + std::to_string(rows));
        }
        const int a = data[i], b = data[i + 1];
        i += 2;
        if (a > 0) {
            if (y >= rows || x + a > w)
                fail("a run-length run goes past the end of row " + std::to_string(y));
            if (!index)
                x += a;
            else
                for (int k = 0; k < a; ++k)
                    put(k, std::uint8_t(b));
        } else if (b == 0) {
            // Tested before the step, so y can reach `rows` but not pass it; the end-of-row mark
            // of the last row is therefore accepted.
            if (y >= rows)
                fail("the run-length data has more rows than the picture");
            x = 0;
            ++y;
        } else if (b == 1) {
            return;
        } else if (b == 2) {
            if (i + 2 > size)
                fail("truncated: a run-length move has no offsets");
            x += data[i];
            y += data[i + 1];
            i += 2;
            // The only place allowed outside the picture is x 0 of the row just after the last.
            // The offsets are unsigned, so a move can't go back over written pixels.
            if (x > w || y > rows || (y == rows && x > 0))
                fail("a run-length move leaves the picture");
        } else {
            // Literals are padded to an even length: 5 pixels of RLE4 take 3 bytes and then 1 of
            // padding, so 4 are skipped.
            const std::size_t bytes = four ? std::size_t(b + 1) / 2 : std::size_t(b);
            const std::size_t padded = (bytes + 1) & ~std::size_t(1);
            if (i + padded > size)
                fail("truncated: a run-length literal ends past the data");
            if (y >= rows || x + b > w)
                fail("a run-length literal goes past the end of row " + std::to_string(y));
            if (!index)
                x += b;
            else
                for (int k = 0; k < b; ++k)
                    put(k, data[i + std::size_t(four ? k / 2 : k)]);
            i += padded;
        }
    }
}

// Everything the decoder knows before it allocates the picture.
struct SLayout {
    SHeader h;
    std::vector<std::uint32_t> palette;
    // Points into the caller's buffer, which has to outlive the layout.
    const std::uint8_t* pixels = nullptr;
    std::size_t available = 0;  // bytes of pixel data
    bool rle = false;
    unsigned long long stride = 0;
};

// Does the checks that probeBmp and decodeBmpInto have in common: headers, size, palette, then
// pixel data. It allocates the palette but no pixels, so a file refused here costs no picture
// memory.
SLayout layoutOf(const std::uint8_t* data, std::size_t size, std::size_t maxPixels) {
    const CBytes in(data, size);
    SLayout l;
    SHeader& h = l.h;
    in.need(0, kFileHeader + 4, "the file header");
    if (data[0] != 'B' || data[1] != 'M')
        fail("not a BMP file (no BM signature)");
    const std::uint32_t fileSize = in.le32(2);
    if (fileSize > size)
        fail("truncated: the header gives " + std::to_string(fileSize) + " bytes, the file has " +
             std::to_string(size));
    const std::uint32_t offset = in.le32(10);

    std::size_t at = readHeader(in, h);
    checkDimensions(h.width, h.height, maxPixels);

    std::vector<std::uint32_t>& palette = l.palette;
    if (h.bpp <= 8) {
        // A count of 0 means all 2^bpp, so 16 entries at 4 bits. A count below that leaves some
        // indices without a colour; they are refused only when a pixel uses one.
        const std::uint32_t count = std::min(h.colours ? h.colours : 1u << h.bpp, kMaxPalette);
        const std::size_t entry = h.size == kCoreHeader ? 3 : 4;
        const std::uint8_t* p = in.need(at, count * entry, "the palette");
        for (std::uint32_t i = 0; i < count; ++i, p += entry)
            palette.push_back(argb(p[2], p[1], p[0]));
        at += count * entry;
    }
    if (offset < at)
        fail("the pixel data offset " + std::to_string(offset) + " points into the headers, which end at " +
             std::to_string(at));
    if (offset > size)
        fail("truncated: the pixel data offset " + std::to_string(offset) + " is past the end of the file (" +
             std::to_string(size) + " bytes)");
    l.pixels = data + offset;
    std::size_t& available = l.available = size - offset;

    const bool rle = l.rle = h.compression == kRle8 || h.compression == kRle4;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so
    // 16 bytes.
    const unsigned long long stride = l.stride = ((unsigned long long)h.width * unsigned(h.bpp) + 31) / 32 * 4;
    const unsigned long long needed = stride * (unsigned long long)h.height;
    if (rle) {
        if (h.imageSize > available)
            fail("truncated: the header gives " + std::to_string(h.imageSize) + " bytes of pixel data, the file has " +
                 std::to_string(available));
        // Keeps bytes after the declared data from being read as runs.
        if (h.imageSize)
            available = h.imageSize;
        // A dry run: decodeBmpInto later decodes the same bytes with the same limits, so a bad
        // stream fails before the index buffer exists.
        decodeRle(l.pixels, available, h, nullptr);
    } else {
        if (h.imageSize && h.imageSize < needed)
            fail("the header gives " + std::to_string(h.imageSize) + " bytes of pixel data, the picture needs " +
                 std::to_string(needed));
        if (needed > available)
            fail("truncated: the pixel data needs " + std::to_string(needed) + " bytes, the file has " +
                 std::to_string(available));
    }
    return l;
}

}  // namespace

// Uses the decoder's own checks with the default pixel limit, so a run-length stream is walked in
// full. No colour index is looked up: one outside the palette shows up only when decoding.
SPictureHeader probeBmp(const std::uint8_t* data, std::size_t size) {
    const SLayout l = layoutOf(data, size, kMaxPixels);
    // The palette indices of a run-length picture; the rows go straight
    // into the target.
    const std::size_t pixels = std::size_t(l.h.width) * std::size_t(l.h.height);
    return {int(l.h.width), int(l.h.height), l.rle ? pixels : 0};
}

// A bad colour index throws after target.begin, when some rows may already be written, so a target
// has to cope with being left unfinished.
void decodeBmpInto(const std::uint8_t* data, std::size_t size, std::size_t maxPixels, CPixelTarget& target) {
    const SLayout l = layoutOf(data, size, maxPixels);
    const SHeader& h = l.h;
    const std::vector<std::uint32_t>& palette = l.palette;
    const int w = int(h.width), rows = int(h.height);
    // Maps file order to picture order: of 4 bottom-up rows, file row 0 is picture row 3.
    auto rowOf = [&](int fileRow) { return h.topDown ? fileRow : rows - 1 - fileRow; };
    auto colour = [&](unsigned index) {
        if (index >= palette.size())
            fail("colour index " + std::to_string(index) + " outside the palette of " + std::to_string(palette.size()) +
                 " colours");
        return palette[index];
    };

    if (l.rle) {
        // Decoded whole before it is coloured. A move or an early end mark can leave pixels
        // unwritten, and the zero fill gives those palette entry 0.
        std::vector<std::uint8_t> index(std::size_t(w) * std::size_t(rows), 0);
        decodeRle(l.pixels, l.available, h, index.data());
        target.begin(w, rows, false);
        for (int r = 0; r < rows; ++r) {
            std::uint32_t* dest = target.row(rowOf(r));
            const std::uint8_t* from = index.data() + std::size_t(r) * std::size_t(w);
            for (int x = 0; x < w; ++x)
                dest[x] = colour(from[x]);
            target.rowDone(rowOf(r));
        }
        return;
    }

    // Made before target.begin so that a mask with gaps or too many bits is refused before the
    // target allocates. At depths other than 16 and 32 the masks are zero and unused.
    const SMask red = SMask::from(h.masks[0], h.bpp), green = SMask::from(h.masks[1], h.bpp),
                blue = SMask::from(h.masks[2], h.bpp), alpha = SMask::from(h.masks[3], h.bpp);
    target.begin(w, rows, h.bpp >= 16 && alpha.mask != 0);
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* line = l.pixels + std::size_t(r) * l.stride;
        std::uint32_t* dest = target.row(rowOf(r));
        switch (h.bpp) {
        case 1:
            // The leftmost pixel is the top bit: x = 10 is bit 5 of byte 1.
            for (int x = 0; x < w; ++x)
                dest[x] = colour((line[x / 8] >> (7 - x % 8)) & 1);
            break;
        case 2:
            for (int x = 0; x < w; ++x)
                dest[x] = colour((line[x / 4] >> (6 - 2 * (x % 4))) & 3);
            break;
        case 4:
            for (int x = 0; x < w; ++x)
                dest[x] = colour((line[x / 2] >> (x % 2 ? 0 : 4)) & 15);
            break;
        case 8:
            for (int x = 0; x < w; ++x)
                dest[x] = colour(line[x]);
            break;
        case 24:
            for (int x = 0; x < w; ++x)
                dest[x] = argb(line[3 * x + 2], line[3 * x + 1], line[3 * x]);
            break;
        case 16:
            for (int x = 0; x < w; ++x) {
                const std::uint32_t v = std::uint32_t(line[2 * x] | line[2 * x + 1] << 8);
                dest[x] = argb(red.of(v, 0), green.of(v, 0), blue.of(v, 0), alpha.of(v, 255));
            }
            break;
        default:
            // Only 32 bits per pixel gets here. The bytes are widened before shifting, since a
            // byte of 128 or more shifted by 24 overflows a signed int.
            for (int x = 0; x < w; ++x) {
                const std::uint32_t v = std::uint32_t(line[4 * x]) | std::uint32_t(line[4 * x + 1]) << 8 |
                                        std::uint32_t(line[4 * x + 2]) << 16 | std::uint32_t(line[4 * x + 3]) << 24;
                dest[x] = argb(red.of(v, 0), green.of(v, 0), blue.of(v, 0), alpha.of(v, 255));
            }
            break;
        }
        target.rowDone(rowOf(r));
    }
}

SPixels decodeBmp(const std::uint8_t* data, std::size_t size, std::size_t maxPixels) {
    CPixelsTarget target;
    decodeBmpInto(data, size, maxPixels, target);
    return std::move(target.pixels);
}

// Writes the header, then the rows in groups from the bottom of the picture up. The buffer given
// to the sink is reused for the next group, so the sink must use or copy the bytes before it
// returns.
void encodeBmp(const SRowSource& picture, const ByteSink& sink) {
    const std::size_t w = std::size_t(picture.width), h = std::size_t(picture.height);
    const std::size_t stride = (w * 3 + 3) & ~std::size_t(3);
    const std::size_t image = stride * h;
    // The 54 header bytes count too, so the whole file stays within 0x7fffffff bytes and its size
    // fits the 32-bit field.
    if (image > 0x7fffffff - 54)
        throw SFormatError("a BMP file holds at most 2 GiB of pixels");
    // Fields not set below stay zero, among them compression (uncompressed) and the colour count
    // (no palette).
    std::vector<std::uint8_t> header(54, 0);
    auto put16 = [&](std::size_t at, unsigned v) {
        header[at] = std::uint8_t(v);
        header[at + 1] = std::uint8_t(v >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        put16(at, v & 0xffff);
        put16(at + 2, v >> 16);
    };
    header[0] = 'B';
    header[1] = 'M';
    put32(2, std::uint32_t(54 + image));
    put32(10, 54);
    put32(14, 40);
    put32(18, std::uint32_t(w));
    put32(22, std::uint32_t(h));
    put16(26, 1);   // planes
    put16(28, 24);  // bits per pixel
    put32(34, std::uint32_t(image));
    put32(38, 0xb12);  // 72 dpi, as Allegro writes it
    put32(42, 0xb12);
    sink(header.data(), header.size());
    // Bottom-up, a few rows to a write.
    std::vector<std::uint32_t> from(w);
    // As many rows as fit in 1 MiB, but at least one: a stride of 3000 gives 349. The inner max
    // avoids dividing by zero for a width of 0.
    const std::size_t group = std::max<std::size_t>(1, (std::size_t(1) << 20) / std::max<std::size_t>(stride, 1));
    // The zero fill sets the padding bytes; the loop below writes only the 3 * w colour bytes of a
    // row, so they stay zero.
    std::vector<std::uint8_t> rows(std::min(group, h) * stride, 0);
    for (std::size_t done = 0; done < h;) {
        const std::size_t n = std::min(group, h - done);
        for (std::size_t k = 0; k < n; ++k) {
            picture.row(int(h - 1 - (done + k)), from.data());
            std::uint8_t* row = rows.data() + k * stride;
            for (std::size_t x = 0; x < w; ++x) {
                row[3 * x] = std::uint8_t(from[x]);
                row[3 * x + 1] = std::uint8_t(from[x] >> 8);
                row[3 * x + 2] = std::uint8_t(from[x] >> 16);
            }
        }
        sink(rows.data(), n * stride);
        done += n;
    }
}

// Gathers the streamed writer's output in memory. The lambdas hold `picture` and `out` by
// reference, so they must not outlive this call.
std::vector<std::uint8_t> encodeBmp24(const SPixels& picture) {
    SRowSource rows;
    rows.width = picture.width;
    rows.height = picture.height;
    rows.row = [&picture](int y, std::uint32_t* out) {
        std::copy_n(picture.argb.data() + std::size_t(y) * std::size_t(picture.width), picture.width, out);
    };
    std::vector<std::uint8_t> out;
    encodeBmp(rows, [&out](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); });
    return out;
}

}  // namespace picture
