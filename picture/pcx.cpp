// ZSoft PCX: 1-bit with 1 to 4 planes, 2-, 4- and 8-bit palettes, 24-bit
// (and 32-bit) planar, run-length coded or plain.

#include <algorithm>
#include <vector>

#include "picture/bytes.h"

namespace picture {

namespace {

constexpr std::size_t kHeader = 128;
constexpr std::size_t kTailPalette = 769;  // the marker 12, then 256 × RGB
constexpr std::uint8_t kTailMarker = 12;
constexpr std::uint8_t kManufacturer = 10;
constexpr std::uint8_t kRunFlag = 0xc0;
// A two-byte run yields at most 63 bytes.
constexpr unsigned long long kMaxRunGain = 32;

enum EEncoding : std::uint8_t { kPlain = 0, kRunLength = 1 };

// The scan-line bytes of the body: a byte with both top bits set counts a
// run of the byte after it; any other byte stands for itself.
SRunPacket nextPacket(const std::uint8_t*& p, const std::uint8_t* end) {
    const std::uint8_t b = *p++;
    if ((b & kRunFlag) != kRunFlag)
        return {1, false, b};
    if (p == end)
        fail("truncated: the picture data ends inside a run");
    // The low six bits are the count: 0xc5 followed by 7 means five sevens. A count of 0 takes up
    // its two bytes and yields no data.
    return {std::size_t(b & ~kRunFlag), false, *p++};
}

// Everything the decoder knows before it allocates the picture.
struct SLayout {
    int encoding = 0, bits = 0, planes = 0;
    long long width = 0, height = 0;
    std::size_t lineBytes = 0;
    unsigned long long scanLine = 0, body = 0;
    std::vector<std::uint32_t> palette;
};

// Checks the header, finds where the picture data ends and builds the palette, before anything as
// large as the picture is allocated.
SLayout layoutOf(const std::uint8_t* data, std::size_t size, std::size_t maxPixels) {
    const CBytes in(data, size);
    SLayout l;
    in.need(0, kHeader, "the header");
    if (data[0] != kManufacturer)
        fail("not a PCX file (no ZSoft mark)");
    const int version = data[1], encoding = l.encoding = data[2], bits = l.bits = data[3], planes = l.planes = data[65];
    if (version != 0 && version != 2 && version != 3 && version != 4 && version != 5)
        fail("unknown PCX variant: version " + std::to_string(version));
    if (encoding != kPlain && encoding != kRunLength)
        fail("unknown PCX variant: encoding " + std::to_string(encoding));
    const bool known = (bits == 1 && planes >= 1 && planes <= 4) || (bits == 2 && planes == 1) ||
                       (bits == 4 && planes == 1) || (bits == 8 && (planes == 1 || planes == 3 || planes == 4));
    if (!known)
        fail("unknown PCX variant: " + std::to_string(bits) + " bits in " + std::to_string(planes) + " planes");

    // The header stores the first and last column and row, both inclusive, so 0 and 639 make 640.
    // The signed wide type lets reversed corners come out as zero or negative for checkDimensions
    // instead of wrapping.
    const long long width = l.width = (long long)in.le16(8) - in.le16(4) + 1;
    const long long height = l.height = (long long)in.le16(10) - in.le16(6) + 1;
    checkDimensions(width, height, maxPixels);
    const std::size_t lineBytes = l.lineBytes = in.le16(66);
    // Ten 1-bit pixels need 2 bytes, so a line of 1 byte fails with 8 < 10. The decoder relies on
    // this: its pixel loop indexes the line without checks of its own.
    if (lineBytes * 8 < (unsigned long long)width * unsigned(bits))
        fail("the header gives " + std::to_string(lineBytes) + " bytes per line, too few for " + std::to_string(width) +
             " pixels");

    std::vector<std::uint32_t>& palette = l.palette;
    std::size_t dataEnd = size;
    if (bits == 8 && planes == 1) {
        // The size is tested first, so that the subtraction cannot wrap and the palette cannot
        // overlap the header.
        if (size < kHeader + kTailPalette || data[size - kTailPalette] != kTailMarker)
            fail("the 256-colour palette at the end of the file is missing");
        // Moves the end of the picture data in front of the palette, so its bytes are not decoded
        // as pixels.
        dataEnd = size - kTailPalette;
        const std::uint8_t* p = data + dataEnd + 1;
        for (int i = 0; i < 256; ++i, p += 3)
            palette.push_back(argb(p[0], p[1], p[2]));
    } else if (planes * bits <= 4) {
        // Up to 4 bits per pixel give an index of 15 at most, so loading all 16 header entries
        // makes each index valid, even in a 2- or 4-colour file.
        for (int i = 0; i < 16; ++i)
            palette.push_back(argb(data[16 + 3 * i], data[17 + 3 * i], data[18 + 3 * i]));
        // A mono file with no colours of its own is black and white.
        if (bits == 1 && planes == 1 && palette[0] == palette[1]) {
            palette[0] = argb(0, 0, 0);
            palette[1] = argb(255, 255, 255);
        }
    }

    // One scan line holds the lines of all planes one after another, padding included: 3 planes of
    // 100 bytes make 300.
    const unsigned long long scanLine = l.scanLine = (unsigned long long)lineBytes * unsigned(planes);
    const unsigned long long total = scanLine * (unsigned long long)height;
    const unsigned long long body = l.body = dataEnd - kHeader;
    // A limit on what the data could give at best: 100 run-length bytes yield no more than 3200.
    // Coded data that passes can still end early while it is read.
    if (total > (encoding == kRunLength ? body * kMaxRunGain : body))
        fail("truncated: " + std::to_string(body) + " bytes of picture data cannot hold " + std::to_string(width) +
             " x " + std::to_string(height) + " pixels");
    return l;
}

}  // namespace

// Makes the same checks as decoding but unpacks nothing. The last value is the size of the line
// buffer that decodePcxInto allocates.
SPictureHeader probePcx(const std::uint8_t* data, std::size_t size) {
    const SLayout l = layoutOf(data, size, kMaxPixels);
    return {int(l.width), int(l.height), std::size_t(l.scanLine)};
}

void decodePcxInto(const std::uint8_t* data, std::size_t size, std::size_t maxPixels, CPixelTarget& target) {
    const SLayout l = layoutOf(data, size, maxPixels);
    const int encoding = l.encoding, bits = l.bits, planes = l.planes;
    const std::size_t lineBytes = l.lineBytes;
    const unsigned long long scanLine = l.scanLine, body = l.body;
    const std::vector<std::uint32_t>& palette = l.palette;

    const int w = int(l.width), rows = int(l.height);
    // Only the form with four planes of 8 bits carries alpha; four planes of 1 bit are a 16-colour
    // picture.
    target.begin(w, rows, planes == 4 && bits == 8);
    auto reader = runStream(data + kHeader, std::size_t(body), encoding == kRunLength ? nextPacket : plainPacket);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(scanLine));
    for (int y = 0; y < rows; ++y) {
        reader.read(line.data(), line.size());
        std::uint32_t* dest = target.row(y);
        // Pointers past the number of planes stay null, and the branches below use only those that
        // are set.
        const std::uint8_t* plane[4] = {};
        for (int p = 0; p < planes; ++p)
            plane[p] = line.data() + std::size_t(p) * lineBytes;
        for (int x = 0; x < w; ++x) {
            if (bits == 8 && planes >= 3) {
                dest[x] = argb(plane[0][x], plane[1][x], plane[2][x], planes == 4 ? plane[3][x] : 255);
                continue;
            }
            unsigned index = 0;
            if (bits == 1) {
                // Plane p supplies bit p of the index and the leftmost pixel is the top bit: x =
                // 10 reads bit 5 of byte 1 in each plane.
                for (int p = 0; p < planes; ++p)
                    index |= unsigned((plane[p][x / 8] >> (7 - x % 8)) & 1) << p;
            } else if (bits == 2) {
                // Four pixels share a byte, the leftmost on top: x = 5 is in byte 1, shifted down
                // by 4.
                index = (line[std::size_t(x / 4)] >> (6 - 2 * (x % 4))) & 3;
            } else if (bits == 4) {
                // An even x is the upper half of the byte, an odd x the lower half.
                index = (line[std::size_t(x / 2)] >> (x % 2 ? 0 : 4)) & 15;
            } else {
                index = line[std::size_t(x)];
            }
            dest[x] = palette[index];
        }
        target.rowDone(y);
    }
}

SPixels decodePcx(const std::uint8_t* data, std::size_t size, std::size_t maxPixels) {
    CPixelsTarget target;
    decodePcxInto(data, size, maxPixels, target);
    return std::move(target.pixels);
}

}  // namespace picture

namespace picture {

// Writes 24-bit run-length data, whatever the number of colours, and drops alpha. The header goes
// to the sink first and then one call per picture row, so the encoder holds a single row at a
// time.
void encodePcx(const SRowSource& picture, const ByteSink& sink) {
    const int w = picture.width, h = picture.height;
    if (w <= 0 || h <= 0 || w > 0xffff || h > 0xffff)
        fail("a PCX file holds at most 65535 x 65535 pixels, not " + std::to_string(w) + " x " + std::to_string(h));
    // Lines of an even length, as readers expect, where 16 bits allow it.
    const std::size_t lineBytes = std::min<std::size_t>(std::size_t(w) + (w & 1), 0xffff);
    // The zero fill supplies the fields not set below, among them the top left corner, which makes
    // the last column and row equal to width - 1 and height - 1.
    std::vector<std::uint8_t> out(kHeader, 0);
    auto put16 = [&](std::size_t at, unsigned v) {
        out[at] = std::uint8_t(v);
        out[at + 1] = std::uint8_t(v >> 8);
    };
    out[0] = kManufacturer;
    out[1] = 5;  // version
    out[2] = kRunLength;
    out[3] = 8;  // bits per plane
    put16(8, unsigned(w - 1));
    put16(10, unsigned(h - 1));
    put16(12, 72);
    put16(14, 72);
    out[65] = 3;  // planes
    put16(66, unsigned(lineBytes));
    put16(68, 1);  // colour
    sink(out.data(), out.size());

    std::vector<std::uint32_t> row(static_cast<std::size_t>(w));
    // For an odd width the line has one byte more than the row, except at 65535. The pixel loop
    // does not touch that byte, so it keeps the 0 given here.
    std::vector<std::uint8_t> plane(lineBytes, 0);
    for (int y = 0; y < h; ++y) {
        picture.row(y, row.data());
        out.clear();
        // The three planes of a row follow each other as red, green, blue, the order the decoder
        // expects.
        for (int shift : {16, 8, 0}) {
            for (std::size_t x = 0; x < row.size(); ++x)
                plane[x] = std::uint8_t(row[x] >> shift);
            // Runs stay inside one plane's line, as the format asks.
            for (std::size_t x = 0; x < lineBytes;) {
                // The count has six bits, hence the limit of 63. A lone byte with both top bits
                // set must be written as a run of one, or it would be read as a count: 200 becomes
                // 0xc1 0xc8, while a lone 5 stays 5 and two sevens become 0xc2 7.
                std::size_t n = 1;
                while (x + n < lineBytes && n < 63 && plane[x + n] == plane[x])
                    ++n;
                if (n > 1 || (plane[x] & kRunFlag) == kRunFlag)
                    out.push_back(std::uint8_t(kRunFlag | n));
                out.push_back(plane[x]);
                x += n;
            }
        }
        sink(out.data(), out.size());
    }
}

}  // namespace picture
