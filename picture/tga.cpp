// Truevision TGA: colour-mapped, true-colour (15/16/24/32-bit) and grey,
// plain or run-length coded, any of the four origins.

#include <algorithm>
#include <vector>

#include "picture/bytes.h"

namespace picture {

namespace {

// Decodes TGA data held in memory into rows of 32-bit pixels, and writes pictures out as plain
// 24-bit TGA. Probing and decoding both begin in layoutOf, which checks the header, expands the
// colour map and rejects a size the data cannot hold, before a target is touched. The decoder then
// walks the pixels in stored order, through run-length packets where the type is coded, and places
// each by the origin bits of the descriptor. The encoder shares just the constants and hands its
// sink a header, then one row at a time from the bottom up.
constexpr std::size_t kHeader = 18;
constexpr unsigned kPacketPixels = 128;

enum EImageType : std::uint8_t {
    kMapped = 1,
    kTrueColour = 2,
    kGrey = 3,
    kCodedMapped = 9,
    kCodedTrueColour = 10,
    kCodedGrey = 11,
};

enum EDescriptor : std::uint8_t {
    kAlphaBits = 0x0f,
    kRightToLeft = 0x10,
    kTopDown = 0x20,
    kInterleave = 0xc0,
};

// One pixel of `bytes` bytes (1..4) as stored, little-endian.
std::uint32_t little(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    // Runs from the last byte down so that p[0] ends in the low bits: 0x34 0x12 gives 0x1234.
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// For 15 and 16 bits each channel is five bits, red on top, so 0x7c00 is full red; bit 15 is
// dropped. The default case serves 32 bits, whose top byte counts as alpha just when the caller
// says so.
std::uint32_t trueColour(std::uint32_t v, int depth, bool alpha) {
    switch (depth) {
    case 15:
    case 16:
        return argb(scaleToByte((v >> 10) & 31, 5), scaleToByte((v >> 5) & 31, 5), scaleToByte(v & 31, 5));
    case 24:
        return argb((v >> 16) & 255, (v >> 8) & 255, v & 255);
    default:
        return argb((v >> 16) & 255, (v >> 8) & 255, v & 255, alpha ? v >> 24 : 255);
    }
}

// Everything the decoder knows before it allocates the picture.
struct SLayout {
    int kind = 0, depth = 0, descriptor = 0, pixelBytes = 0, mapDepth = 0;
    bool coded = false;
    long long width = 0, height = 0;
    // mapFirst is the pixel value that selects map[0]; at is the offset of the first byte of
    // picture data.
    std::size_t mapFirst = 0, at = 0;
    std::vector<std::uint32_t> map;
};

SLayout layoutOf(const std::uint8_t* data, std::size_t size, std::size_t maxPixels) {
    const CBytes in(data, size);
    SLayout l;
    // Must come before the plain data[...] reads below, which check nothing themselves.
    in.need(0, kHeader, "the header");
    const int idLength = data[0], mapType = data[1], type = data[2];
    l.mapFirst = in.le16(3);
    const std::size_t mapLength = in.le16(5);
    const int mapDepth = l.mapDepth = data[7];
    const long long width = l.width = in.le16(12), height = l.height = in.le16(14);
    const int depth = l.depth = data[16], descriptor = l.descriptor = data[17];

    const bool coded = l.coded = type == kCodedMapped || type == kCodedTrueColour || type == kCodedGrey;
    // A coded type is its plain twin plus 8, so 10 becomes 2 and later code tests kind and coded
    // apart.
    const int kind = l.kind = coded ? type - 8 : type;
    if (kind != kMapped && kind != kTrueColour && kind != kGrey)
        fail("unknown TGA variant: image type " + std::to_string(type));
    if (mapType > 1 || (kind == kMapped && mapType != 1))
        fail("unknown TGA variant: colour map type " + std::to_string(mapType) + " with image type " +
             std::to_string(type));
    const bool depthKnown = kind == kMapped ? depth == 8 || depth == 16
                            : kind == kGrey ? depth == 8 || depth == 16
                                            : depth == 15 || depth == 16 || depth == 24 || depth == 32;
    if (!depthKnown)
        fail("unknown TGA variant: " + std::to_string(depth) + " bits per pixel in image type " + std::to_string(type));
    if (descriptor & kInterleave)
        fail("unknown TGA variant: interleaved rows");
    checkDimensions(width, height, maxPixels);

    // A reference, so the step past the colour map below also lands in the returned layout.
    std::size_t& at = l.at = kHeader + std::size_t(idLength);
    std::vector<std::uint32_t>& map = l.map;
    // A map may accompany a true-colour or grey picture too; it is read all the same, because the
    // picture data starts after it.
    if (mapType == 1) {
        if (mapDepth != 15 && mapDepth != 16 && mapDepth != 24 && mapDepth != 32)
            fail("unknown TGA variant: " + std::to_string(mapDepth) + "-bit colour map entries");
        // Rounds up to whole bytes: a 15-bit entry takes 2.
        const int entry = (mapDepth + 7) / 8;
        const std::uint8_t* p = in.need(at, mapLength * std::size_t(entry), "the colour map");
        for (std::size_t i = 0; i < mapLength; ++i, p += entry)
            map.push_back(trueColour(little(p, entry), mapDepth, mapDepth == 32));
        at += mapLength * std::size_t(entry);
    }

    const int pixelBytes = l.pixelBytes = (depth + 7) / 8;
    const unsigned long long count = (unsigned long long)width * (unsigned long long)height;
    // The min keeps the subtraction from wrapping when the ID field claims to reach past the end
    // of the data; body is then 0.
    const unsigned long long body = size - std::min(size, at);
    // A packet takes at least 1 + pixelBytes bytes and yields at most 128 pixels, so 8 bytes of
    // coded 24-bit data can give no more than 2 * 128 = 256. For coded data this is just an upper
    // bound, and the decoder still checks each packet; for plain data it is the exact need, and
    // the decoder's loop relies on it.
    if (coded ? count > body / unsigned(1 + pixelBytes) * kPacketPixels : count * unsigned(pixelBytes) > body)
        fail("truncated: " + std::to_string(body) + " bytes of picture data cannot hold " + std::to_string(width) +
             " x " + std::to_string(height) + " pixels");
    return l;
}

}  // namespace

SPictureHeader probeTga(const std::uint8_t* data, std::size_t size) {
    const SLayout l = layoutOf(data, size, kMaxPixels);
    return {int(l.width), int(l.height), l.map.size() * 4};
}

void decodeTgaInto(const std::uint8_t* data, std::size_t size, std::size_t maxPixels, CPixelTarget& target) {
    const SLayout l = layoutOf(data, size, maxPixels);
    const int kind = l.kind, depth = l.depth, descriptor = l.descriptor, pixelBytes = l.pixelBytes,
              mapDepth = l.mapDepth;
    const bool coded = l.coded;
    const long long width = l.width, height = l.height;
    const std::size_t mapFirst = l.mapFirst, at = l.at;
    const std::vector<std::uint32_t>& map = l.map;
    const unsigned long long count = (unsigned long long)width * (unsigned long long)height;

    // A 32-bit true-colour picture has alpha only if the descriptor declares exactly 8 alpha bits;
    // otherwise its fourth byte is ignored and pixels come out opaque. 16-bit grey and 32-bit map
    // entries carry alpha whatever the descriptor says.
    const bool alpha = (kind == kTrueColour && depth == 32 && (descriptor & kAlphaBits) == 8) ||
                       (kind == kGrey && depth == 16) || (kind == kMapped && mapDepth == 32);
    auto colour = [&](std::uint32_t v) -> std::uint32_t {
        if (kind == kTrueColour)
            return trueColour(v, depth, alpha);
        if (kind == kGrey)
            return argb(v & 255, v & 255, v & 255, depth == 16 ? v >> 8 : 255);
        // The first test keeps v - mapFirst from wrapping. With mapFirst 16 and 4 entries, 16 to
        // 19 are valid.
        if (v < mapFirst || v - mapFirst >= map.size())
            fail("colour index " + std::to_string(v) + " outside the colour map " + std::to_string(mapFirst) + ".." +
                 std::to_string(mapFirst + map.size()));
        return map[v - mapFirst];
    };

    const int w = int(width), rows = int(height);
    target.begin(w, rows, alpha);
    std::uint32_t* dest = nullptr;
    const std::uint8_t* p = data + at;
    const std::uint8_t* const end = data + size;
    // Pixels the current packet still owes after its first. They are not reset at a row's end, so
    // a packet may run on into the next row.
    unsigned repeat = 0, literal = 0;
    std::uint32_t value = 0;
    for (unsigned long long i = 0; i < count; ++i) {
        if (!coded) {
            // No bounds check here: layoutOf has already made sure that count pixels fit.
            value = colour(little(p, pixelBytes));
            p += pixelBytes;
        } else if (literal) {
            --literal;
            if (std::size_t(end - p) < std::size_t(pixelBytes))
                fail("truncated: the picture data ends early");
            value = colour(little(p, pixelBytes));
            p += pixelBytes;
        } else if (repeat) {
            // value still holds the packet's pixel from when its head was read.
            --repeat;
        } else {
            if (std::size_t(end - p) < std::size_t(1 + pixelBytes))
                fail("truncated: the picture data ends early");
            const std::uint8_t head = *p++;
            // Either kind of packet starts with a pixel, so it is taken here and the low seven
            // bits count those left: 0x82 gives this pixel and two repeats.
            value = colour(little(p, pixelBytes));
            p += pixelBytes;
            if (head & 0x80)
                repeat = head & 0x7f;
            else
                literal = head & 0x7f;
        }
        const int column = int(i % unsigned(w)), row = int(i / unsigned(w));
        const int x = descriptor & kRightToLeft ? w - 1 - column : column;
        // Without kTopDown the first stored row is the bottom one, so with 4 rows it goes to y = 3
        // and the target gets its rows from last to first.
        const int y = descriptor & kTopDown ? row : rows - 1 - row;
        if (column == 0)
            dest = target.row(y);
        dest[x] = value;
        if (column == w - 1)
            target.rowDone(y);
    }
}

SPixels decodeTga(const std::uint8_t* data, std::size_t size, std::size_t maxPixels) {
    CPixelsTarget target;
    decodeTgaInto(data, size, maxPixels, target);
    // The move is needed because returning a member of a local would otherwise copy the pixels.
    return std::move(target.pixels);
}

}  // namespace picture

namespace picture {

void encodeTga(const SRowSource& picture, const ByteSink& sink) {
    const int w = picture.width, h = picture.height;
    // The header stores each side in 16 bits, so a larger one would be cut short.
    if (w <= 0 || h <= 0 || w > 0xffff || h > 0xffff)
        fail("a TGA file holds at most 65535 x 65535 pixels, not " + std::to_string(w) + " x " + std::to_string(h));
    std::uint8_t header[kHeader] = {};
    header[2] = kTrueColour;
    // Low byte first: a width of 640 is stored as 128, 2.
    header[12] = std::uint8_t(w);
    header[13] = std::uint8_t(w >> 8);
    header[14] = std::uint8_t(h);
    header[15] = std::uint8_t(h >> 8);
    header[16] = 24;
    header[17] = 0;  // bottom-up, which every reader honours
    sink(header, kHeader);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(w));
    std::vector<std::uint8_t> out(row.size() * 3);
    // Descends to match the bottom-up descriptor, so the source must be able to give its last row
    // first.
    for (int y = h - 1; y >= 0; --y) {
        picture.row(y, row.data());
        for (std::size_t x = 0; x < row.size(); ++x) {
            // Stored as blue, green, red; the top byte, alpha, is dropped.
            out[3 * x] = std::uint8_t(row[x]);
            out[3 * x + 1] = std::uint8_t(row[x] >> 8);
            out[3 * x + 2] = std::uint8_t(row[x] >> 16);
        }
        sink(out.data(), out.size());
    }
}

}  // namespace picture
