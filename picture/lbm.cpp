// IFF pictures: ILBM with 1 to 8 planes (any palette length, extra
// half-brite), 24- and 32-plane deep ILBM, chunky PBM; ByteRun1 or plain.
// And the writer: palette ILBM up to 256 colours, 24 planes beyond.

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "picture/bytes.h"

namespace picture {

namespace {

// The values are the BMHD masking byte. Only kMaskPlane changes the layout, by storing one more
// plane per row; kTransparentColour and kLasso are accepted, but their pixels decode like the
// others.
enum EMasking : std::uint8_t { kNoMask = 0, kMaskPlane = 1, kTransparentColour = 2, kLasso = 3 };
enum ECompression : std::uint8_t { kUncompressed = 0, kByteRun1 = 1 };
enum ECamg : std::uint32_t { kExtraHalfBrite = 0x80, kHam = 0x800 };

constexpr std::size_t kBmhdSize = 20;
constexpr int kDeepPlanes = 24;
constexpr int kDeepAlphaPlanes = 32;
constexpr int kMaxRun = 128;
// A two-byte ByteRun1 run yields at most 128 bytes.
constexpr unsigned long long kMaxRunGain = 64;

// Compares exactly four bytes, so the caller must have checked that four are there.
bool is(const std::uint8_t* p, const char* id) {
    return std::equal(id, id + 4, p);
}

// Makes an ID fit for an error message: a byte outside printable ASCII becomes '?', so a damaged
// file cannot put control characters into the text.
std::string idText(const std::uint8_t* p) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += p[i] >= 32 && p[i] < 127 ? char(p[i]) : '?';
    return s;
}

// ByteRun1: a head n of 0..127 copies n + 1 bytes, -1..-127 repeats the
// next byte 1 - n times, -128 does nothing.
SRunPacket byteRun1Packet(const std::uint8_t*& p, const std::uint8_t* end) {
    const int byte = *p++;
    // A head of 254 becomes -2 and so repeats the next byte 3 times; a head of 2 copies the next 3
    // bytes.
    const int head = byte < 128 ? byte : byte - 256;  // the count is a signed byte
    if (head >= 0)
        return {std::size_t(head) + 1, true, 0};
    if (head == -128)
        return {0, false, 0};
    if (p == end)
        fail("truncated: the BODY ends inside a run");
    return {std::size_t(1 - head), false, *p++};
}

// The pointers lead into the caller's file data and own nothing, so that data must outlive this
// struct. A null pointer means the chunk has not been seen, which differs from a chunk of length
// 0.
struct SChunks {
    const std::uint8_t* bmhd = nullptr;
    const std::uint8_t* cmap = nullptr;
    std::size_t cmapSize = 0;
    const std::uint8_t* body = nullptr;
    std::size_t bodySize = 0;
    std::uint32_t camg = 0;
};

void put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xffff);
}

void putId(std::vector<std::uint8_t>& out, const char* id) {
    out.insert(out.end(), id, id + 4);
}

// Fills in a size field written earlier as 0. The count starts after the four bytes at `at`, so
// this has to run once the chunk's content is complete.
void setSize(std::vector<std::uint8_t>& out, std::size_t at) {
    const std::size_t n = out.size() - at - 4;
    if (n > 0xffffffffu)
        fail("too large for an IFF file");
    for (int i = 0; i < 4; ++i)
        out[at + std::size_t(i)] = std::uint8_t(n >> (24 - 8 * i));
}

// Packs one plane row on its own. A pair of equal bytes stays literal, since a run packet takes
// two bytes and would save nothing. For 5 5 7 7 7 the output is head 1, 5, 5, then head 254, 7.
void byteRun1(const std::uint8_t* row, std::size_t n, std::vector<std::uint8_t>& out) {
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = 1;
        while (i + run < n && run < kMaxRun && row[i + run] == row[i])
            ++run;
        if (run >= 3) {
            // A run of 3 gives 254 and the longest, 128, gives 129, so the do-nothing head 128
            // cannot come out.
            out.push_back(std::uint8_t(257 - run));  // -(run - 1)
            out.push_back(row[i]);
            i += run;
            continue;
        }
        // Literal bytes up to the next run of three.
        std::size_t j = i;
        // Reaching this point means no run of three starts at i, so j moves on by at least one
        // byte and the head below is 0 to 127. The test on j + 2 keeps the look-ahead inside the
        // row.
        while (j < n && j - i < kMaxRun && !(j + 2 < n && row[j] == row[j + 1] && row[j] == row[j + 2]))
            ++j;
        out.push_back(std::uint8_t(j - i - 1));
        out.insert(out.end(), row + i, row + j);
        i = j;
    }
}

}  // namespace

namespace {

// Everything the decoder knows before it allocates the picture.
struct SLayout {
    SChunks c;
    long long width = 0, height = 0;
    int planes = 0, compression = 0;
    bool pbm = false, deep = false;
    std::size_t planeBytes = 0;
    unsigned long long rowBytes = 0;
    std::vector<std::uint32_t> palette;
};

// Walks the chunks, then checks the header, builds the palette and compares the size of the
// picture with the size of the BODY. Nothing as large as the picture is allocated here, so a bad
// header is refused cheaply.
SLayout layoutOf(const std::uint8_t* data, std::size_t size, std::size_t maxPixels) {
    SLayout l;
    const CBytes in(data, size);
    in.need(0, 12, "the FORM header");
    if (!is(data, "FORM"))
        fail("not an IFF file (no FORM)");
    const std::uint32_t formSize = in.be32(4);
    // The FORM size counts the four bytes of the type ID. With at least 4, `end` is 12 or more and
    // `end - at` below cannot wrap on the first round.
    if (formSize < 4)
        fail("the FORM size " + std::to_string(formSize) + " is too small");
    if (formSize > size - 8)
        fail("truncated: the FORM gives " + std::to_string(formSize + 8ull) + " bytes, the file has " +
             std::to_string(size));
    const bool pbm = l.pbm = is(data + 8, "PBM ");
    if (!pbm && !is(data + 8, "ILBM"))
        fail("unknown IFF type '" + idText(data + 8) + "'");

    SChunks& c = l.c;
    const std::size_t end = 8 + std::size_t(formSize);
    std::size_t at = 12;
    // The loop keeps at <= end, because these are unsigned and the difference would otherwise
    // become huge. Fewer than 8 bytes left cannot hold a chunk header and are ignored.
    while (end - at >= 8) {
        const std::uint8_t* id = data + at;
        const std::size_t length = in.be32(at + 4);
        // Comparing with the room left, not adding the length to the offset, keeps a huge length
        // from overflowing.
        if (length > end - at - 8)
            fail("truncated: the chunk '" + idText(id) + "' of " + std::to_string(length) +
                 " bytes ends past its FORM");
        const std::uint8_t* body = data + at + 8;
        // The first BMHD, CMAP and BODY count and later ones are skipped, while a later CAMG
        // replaces an earlier one. Unknown chunks match no branch and are stepped over.
        if (is(id, "BMHD") && !c.bmhd) {
            if (length < kBmhdSize)
                fail("the BMHD chunk has " + std::to_string(length) + " bytes, it needs 20");
            c.bmhd = body;
        } else if (is(id, "CMAP") && !c.cmap) {
            c.cmap = body;
            c.cmapSize = length;
        } else if (is(id, "CAMG") && length >= 4) {
            c.camg = in.be32(at + 8);
        } else if (is(id, "BODY") && !c.body) {
            c.body = body;
            c.bodySize = length;
        }
        // Chunks start at even offsets, so a length of 5 moves on by 8 + 5 + 1. If the last chunk
        // is odd and its pad byte is absent, `at` lands one past `end`, and the break stops the
        // loop before the subtraction wraps.
        at += 8 + length + (length & 1);
        if (at > end)
            break;
    }
    if (!c.bmhd)
        fail("no BMHD chunk");
    if (!c.body)
        fail("no BODY chunk");

    const CBytes header(c.bmhd, kBmhdSize);
    const long long width = l.width = header.be16(0), height = l.height = header.be16(2);
    const int planes = l.planes = c.bmhd[8], masking = c.bmhd[9], compression = l.compression = c.bmhd[10];
    if (compression != kUncompressed && compression != kByteRun1)
        fail("unknown LBM variant: compression " + std::to_string(compression));
    if (masking > kLasso || (pbm && masking == kMaskPlane))
        fail("unknown LBM variant: masking " + std::to_string(masking));
    if (c.camg & kHam)
        fail("unknown LBM variant: HAM");
    // Planes hold direct colour only in an ILBM with 24 or 32 of them; a PBM must have 8 bits per
    // pixel and goes through the palette.
    const bool deep = l.deep = !pbm && (planes == kDeepPlanes || planes == kDeepAlphaPlanes);
    if (pbm ? planes != 8 : !deep && (planes < 1 || planes > 8))
        fail("unknown LBM variant: " + std::to_string(planes) + " planes");
    checkDimensions(width, height, maxPixels);

    std::vector<std::uint32_t>& palette = l.palette;
    if (!deep) {
        if (c.cmap) {
            // An incomplete triple at the end of the CMAP is dropped. The palette may be shorter
            // than the planes can address; the decoder checks each index instead.
            for (std::size_t i = 0; i + 3 <= c.cmapSize && palette.size() < 256; i += 3)
                palette.push_back(argb(c.cmap[i], c.cmap[i + 1], c.cmap[i + 2]));
            if ((c.camg & kExtraHalfBrite) && planes == 6)
                for (std::size_t i = 0, n = palette.size(); i < n && palette.size() < 64; ++i) {
                    const std::uint32_t v = palette[i];
                    palette.push_back(argb(((v >> 16) & 255) / 2, ((v >> 8) & 255) / 2, (v & 255) / 2));
                }
        } else {
            // No colours stored: the values are grey levels.
            const unsigned max = (1u << planes) - 1;
            for (unsigned i = 0; i <= max; ++i) {
                const unsigned g = scaleToByte(i, planes);
                palette.push_back(argb(g, g, g));
            }
        }
    }

    // ILBM plane rows are padded to 16 bits and PBM rows to an even byte count: a width of 17
    // takes 4 bytes per plane or 18 bytes of pixels.
    const std::size_t planeBytes = l.planeBytes =
        pbm ? std::size_t(width + (width & 1)) : std::size_t((width + 15) / 16 * 2);
    // A mask plane follows the colour planes in each row. Its bytes must be counted, or each later
    // row would be read from the wrong place, though the decoder does not look at them. At 320
    // pixels, 5 planes and a mask make 6 x 40 = 240 bytes.
    const int stored = pbm ? 1 : planes + (masking == kMaskPlane ? 1 : 0);
    const unsigned long long rowBytes = l.rowBytes = (unsigned long long)planeBytes * unsigned(stored);
    const unsigned long long total = rowBytes * (unsigned long long)height;
    // Checked before the decoder allocates: a ByteRun1 body of 1000 bytes can give at most 64000.
    // For ByteRun1 passing is necessary but not sufficient, as the body may still end early.
    if (total > (compression == kByteRun1 ? c.bodySize * kMaxRunGain : c.bodySize))
        fail("truncated: a BODY of " + std::to_string(c.bodySize) + " bytes cannot hold " + std::to_string(width) +
             " x " + std::to_string(height) + " pixels");
    return l;
}

}  // namespace

// Runs the same checks as decoding without unpacking the BODY. The third value is the row buffer
// that decodeLbmInto will need on top of the picture.
SPictureHeader probeLbm(const std::uint8_t* data, std::size_t size) {
    const SLayout l = layoutOf(data, size, kMaxPixels);
    return {int(l.width), int(l.height), std::size_t(l.rowBytes)};
}

void decodeLbmInto(const std::uint8_t* data, std::size_t size, std::size_t maxPixels, CPixelTarget& target) {
    const SLayout l = layoutOf(data, size, maxPixels);
    const SChunks& c = l.c;
    const int planes = l.planes, compression = l.compression;
    const bool pbm = l.pbm, deep = l.deep;
    const std::size_t planeBytes = l.planeBytes;
    const unsigned long long rowBytes = l.rowBytes;
    const std::vector<std::uint32_t>& palette = l.palette;

    const int w = int(l.width), rows = int(l.height);
    target.begin(w, rows, planes == kDeepAlphaPlanes);
    // Made once outside the loop, so the reader keeps its place in the BODY from row to row.
    auto reader = runStream(c.body, c.bodySize, compression == kByteRun1 ? byteRun1Packet : plainPacket);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
    for (int y = 0; y < rows; ++y) {
        reader.read(row.data(), row.size());
        std::uint32_t* dest = target.row(y);
        for (int x = 0; x < w; ++x) {
            std::uint32_t v = 0;
            if (pbm) {
                v = row[std::size_t(x)];
            } else {
                // The leftmost pixel is the top bit of its byte: x = 10 is bit 5 of byte 1. Plane
                // p gives bit p of the value, and stopping at `planes` leaves a mask plane out.
                const std::size_t byte = std::size_t(x / 8);
                const int bit = 7 - x % 8;
                for (int p = 0; p < planes; ++p)
                    v |= std::uint32_t((row[std::size_t(p) * planeBytes + byte] >> bit) & 1) << p;
            }
            if (deep) {
                // The first eight planes are red, the next eight green, then blue, then alpha if
                // there are 32.
                dest[x] = argb(v & 255, (v >> 8) & 255, (v >> 16) & 255, planes == kDeepAlphaPlanes ? v >> 24 : 255);
                continue;
            }
            // Happens when the CMAP is short, or empty, for the number of planes. Rows before this
            // one have already gone to the target, so a failure can leave it partly filled.
            if (v >= palette.size())
                fail("colour index " + std::to_string(v) + " outside the palette of " + std::to_string(palette.size()) +
                     " colours");
            dest[x] = palette[v];
        }
        target.rowDone(y);
    }
}

SPixels decodeLbm(const std::uint8_t* data, std::size_t size, std::size_t maxPixels) {
    CPixelsTarget target;
    decodeLbmInto(data, size, maxPixels, target);
    return std::move(target.pixels);
}

// Looks for up to 256 distinct colours first, which settles the number of planes, then writes the
// chunks and patches their sizes. Alpha is dropped, so pixels that differ only in alpha share one
// colour.
std::vector<std::uint8_t> encodeLbm(const SPixels& picture) {
    const int w = picture.width, h = picture.height;
    if (w <= 0 || h <= 0 || w > 0xffff || h > 0xffff)
        fail("an LBM file holds at most 65535 x 65535 pixels, not " + std::to_string(w) + " x " + std::to_string(h));

    std::vector<std::uint32_t> palette;
    std::unordered_map<std::uint32_t, std::uint8_t> index;
    for (std::uint32_t v : picture.argb) {
        const std::uint32_t rgb = v & 0xffffff;
        if (index.count(rgb))
            continue;
        // The 257th distinct colour empties the palette, and an empty palette is what selects 24
        // planes below. Testing before the insert also keeps the index within a byte.
        if (palette.size() == 256) {
            palette.clear();
            break;
        }
        index.emplace(rgb, std::uint8_t(palette.size()));
        palette.push_back(rgb);
    }
    int planes = kDeepPlanes;
    if (!palette.empty()) {
        planes = 1;
        // Finds the fewest planes that can number the colours: 5 colours need 3 planes, and the
        // palette is then filled up to 8 entries.
        while ((1u << planes) < palette.size())
            ++planes;
        palette.resize(std::size_t(1) << planes, 0);  // unused entries black
    }

    std::vector<std::uint8_t> out;
    putId(out, "FORM");
    // A placeholder for the FORM size at offset 4, patched by the last setSize.
    put32(out, 0);
    putId(out, "ILBM");
    putId(out, "BMHD");
    put32(out, kBmhdSize);
    put16(out, unsigned(w));
    put16(out, unsigned(h));
    put32(out, 0);  // x, y
    out.push_back(std::uint8_t(planes));
    out.push_back(kNoMask);
    out.push_back(kByteRun1);
    out.push_back(0);  // pad
    put16(out, 0);     // transparent colour
    out.push_back(1);  // x aspect
    out.push_back(1);  // y aspect
    put16(out, unsigned(w));
    put16(out, unsigned(h));
    if (planes != kDeepPlanes) {
        putId(out, "CMAP");
        // The entry count is a power of two from 2 to 256, so the CMAP length is even and needs no
        // pad byte.
        put32(out, std::uint32_t(palette.size() * 3));
        for (std::uint32_t v : palette) {
            out.push_back(std::uint8_t(v >> 16));
            out.push_back(std::uint8_t(v >> 8));
            out.push_back(std::uint8_t(v));
        }
    }
    putId(out, "BODY");
    const std::size_t bodyAt = out.size();
    put32(out, 0);
    // Must match the row size in layoutOf, or the planes would shift against each other on
    // reading.
    const std::size_t planeBytes = (std::size_t(w) + 15) / 16 * 2;
    std::vector<std::uint8_t> plane(planeBytes);
    std::vector<std::uint32_t> values(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t rgb = picture.at(x, y) & 0xffffff;
            // Plane 0 holds the lowest bit: red first for 24 planes.
            values[std::size_t(x)] =
                planes == kDeepPlanes ? ((rgb >> 16) & 255) | (rgb & 0xff00) | (rgb & 255) << 16 : index[rgb];
        }
        for (int p = 0; p < planes; ++p) {
            // The loop below only sets bits, so the previous plane has to be wiped first; this
            // also leaves the padding bits at 0.
            std::fill(plane.begin(), plane.end(), 0);
            for (int x = 0; x < w; ++x)
                if ((values[std::size_t(x)] >> p) & 1)
                    plane[std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
            byteRun1(plane.data(), plane.size(), out);
        }
    }
    // The order matters: a pad byte is not part of the BODY size but is part of the FORM size. A
    // BODY of 5 bytes records 5, gets one pad byte, and the FORM counts 6.
    setSize(out, bodyAt);
    if (out.size() & 1)
        out.push_back(0);
    setSize(out, 4);
    return out;
}

}  // namespace picture
