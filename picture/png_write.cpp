// PNG writing: our own filtering and chunks; the image data is the smaller
// of libdeflate's zlib stream and zlib's Huffman-only one. libdeflate
// compresses a whole buffer at once, faster and smaller than zlib at the
// same level, which is what a picture already in memory wants; Huffman
// coding alone beats every match finder on noisy photographs.

#include "picture/png_write.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "picture/bytes.h"
#include "picture/png_filter.h"

namespace picture {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

enum EColourType : std::uint8_t {
    kRgb = 2,
    kIndexed = 3,
};

void put32(Bytes& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

constexpr std::size_t kChunkFrame = 12;  // length, type, CRC

void chunk(const ByteSink& sink, const char* type, const std::uint8_t* data, std::size_t size) {
    if (size > 0x7fffffff)
        throw SFormatError(std::string("a PNG ") + type + " chunk holds at most 2 GiB");
    Bytes head;
    put32(head, std::uint32_t(size));
    head.insert(head.end(), type, type + 4);
    sink(head.data(), head.size());
    if (size)
        sink(data, size);
    Bytes crc;
    // libdeflate_crc32 takes a null buffer for a fresh start: an empty body adds nothing.
    const std::uint32_t ofType = libdeflate_crc32(0, type, 4);
    put32(crc, size ? libdeflate_crc32(ofType, data, size) : ofType);
    sink(crc.data(), crc.size());
}

// Colours in order of first appearance and every pixel's index, gathered
// row by row while there are at most 256 of them.
class CPalette {
public:
    explicit CPalette(std::size_t pixels) : key(kSlots, kFree), value(kSlots, 0), index(pixels) {}

    bool fits() const { return !overflow; }
    const std::vector<std::uint32_t>& colours() const { return list; }
    const std::uint8_t* indices(std::size_t at) const { return index.data() + at; }

    // Indexes n pixels stored from `at` on; past 256 colours gives up and
    // frees the indices.
    void add(const std::uint32_t* argb, std::size_t n, std::size_t at) {
        for (std::size_t i = 0; i < n && !overflow; ++i) {
            const std::uint32_t c = argb[i] & 0xffffffu;
            if (c != last) {
                std::size_t slot = (c * 2654435761u) >> 22 & (kSlots - 1);
                while (key[slot] != c && key[slot] != kFree)
                    slot = (slot + 1) & (kSlots - 1);
                if (key[slot] != c) {
                    if (list.size() == 256) {
                        overflow = true;
                        index = Bytes();
                        return;
                    }
                    key[slot] = c;
                    value[slot] = std::uint8_t(list.size());
                    list.push_back(c);
                }
                last = c;
                lastIndex = value[slot];
            }
            index[at + i] = lastIndex;
        }
    }

private:
    static constexpr std::size_t kSlots = 1024;          // a power of two, 4 × the most colours kept
    static constexpr std::uint32_t kFree = 0xffffffffu;  // no 0xRRGGBB colour
    std::vector<std::uint32_t> key;
    std::vector<std::uint8_t> value;
    std::vector<std::uint32_t> list;  // 0xRRGGBB
    Bytes index;                      // one per pixel
    std::uint32_t last = kFree;
    std::uint8_t lastIndex = 0;
    bool overflow = false;
};

// The RGB scanlines, each led by its filter byte, with the palette
// gathered on the way: one pass over the rows.
Bytes rgbScanlines(int width, int height, const std::function<void(int, std::uint32_t*)>& row, CPalette* palette) {
    const std::size_t w = std::size_t(width), n = 3 * w;
    Bytes lines((n + 1) * std::size_t(height));
    Bytes prev(n, 0), cur(n);
    std::vector<Bytes> trial(kFilterCount, Bytes(n));
    std::vector<std::uint32_t> argb(w);
    for (std::size_t y = 0; y < std::size_t(height); ++y) {
        row(int(y), argb.data());
        if (palette)
            palette->add(argb.data(), w, y * w);
        for (std::size_t x = 0; x < w; ++x) {
            cur[3 * x] = std::uint8_t(argb[x] >> 16);
            cur[3 * x + 1] = std::uint8_t(argb[x] >> 8);
            cur[3 * x + 2] = std::uint8_t(argb[x]);
        }
        filterRow(cur.data(), prev.data(), n, 3, trial, lines.data() + y * (n + 1));
        cur.swap(prev);
    }
    return lines;
}

int bitsFor(std::size_t colours) {
    return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

// Indices packed high bits first, unfiltered: filters rarely help indices.
Bytes indexedScanlines(int width, int height, const CPalette& palette) {
    const int bits = bitsFor(palette.colours().size());
    const std::size_t w = std::size_t(width), n = (w * std::size_t(bits) + 7) / 8;
    Bytes lines((n + 1) * std::size_t(height), 0);
    for (std::size_t y = 0; y < std::size_t(height); ++y) {
        std::uint8_t* out = lines.data() + y * (n + 1) + 1;
        const std::uint8_t* index = palette.indices(y * w);
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t bit = x * std::size_t(bits);
            out[bit / 8] |= std::uint8_t(index[x] << (8 - bits - int(bit % 8)));
        }
    }
    return lines;
}

struct SCompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Huffman coding alone, without matches: on noisy photographs the matches
// a fast match finder takes cost more than they save.
Bytes huffmanOnly(const std::uint8_t* data, std::size_t size) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_HUFFMAN_ONLY) != Z_OK)
        throw std::bad_alloc();
    Bytes out(deflateBound(&z, uLong(size)));
    z.next_in = const_cast<Bytef*>(data);
    z.next_out = out.data();
    // zlib counts in 32 bits: both buffers go to it in pieces.
    constexpr std::size_t kPiece = std::size_t(1) << 30;
    std::size_t inLeft = size, outLeft = out.size();
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (z.avail_in == 0 && inLeft) {
            z.avail_in = uInt(std::min(kPiece, inLeft));
            inLeft -= z.avail_in;
        }
        if (z.avail_out == 0 && outLeft) {
            z.avail_out = uInt(std::min(kPiece, outLeft));
            outLeft -= z.avail_out;
        }
        rc = deflate(&z, inLeft || z.avail_in ? Z_NO_FLUSH : Z_FINISH);
    }
    const std::size_t n = std::size_t(z.next_out - out.data());
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw SFormatError("the PNG image data could not be compressed");
    out.resize(n);
    return out;
}

// On large data, a sample decides whether libdeflate's pass (about half of
// the encoder's time) is worth making: every 16th slice of 64 KiB, coded by
// both. Where libdeflate's sample comes out over 3 % larger, as on noisy
// photographs, the whole would not be the smaller either.
bool libdeflateMayWin(const Bytes& data, libdeflate_compressor* c) {
    constexpr std::size_t kSlice = 1 << 16, kEvery = 16;
    if (data.size() < 4 * kEvery * kSlice)
        return true;
    Bytes sample;
    for (std::size_t at = 0; at + kSlice <= data.size(); at += kEvery * kSlice)
        sample.insert(sample.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + kSlice));
    const std::size_t huffman = huffmanOnly(sample.data(), sample.size()).size();
    Bytes out(huffman + huffman / 32);
    return libdeflate_zlib_compress(c, sample.data(), sample.size(), out.data(), out.size()) != 0;
}

// The smaller of libdeflate's stream and Huffman coding alone. libdeflate
// is given room for no more than the Huffman stream: where it does not fit,
// that one is the smaller.
Bytes zlibStream(const Bytes& data, int level) {
    Bytes huffman = huffmanOnly(data.data(), data.size());
    huffman.shrink_to_fit();
    std::unique_ptr<libdeflate_compressor, SCompressorFree> c(libdeflate_alloc_compressor(level));
    if (!c)
        throw std::bad_alloc();
    if (!libdeflateMayWin(data, c.get()))
        return huffman;
    Bytes out(huffman.size());
    const std::size_t n = libdeflate_zlib_compress(c.get(), data.data(), data.size(), out.data(), out.size());
    if (n == 0)
        return huffman;
    out.resize(n);
    out.shrink_to_fit();
    return out;
}

bool ancillaryType(const std::array<char, 4>& t) {
    for (char c : t)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return t[0] >= 'a' && t[0] <= 'z';
}

// One IDAT per megabyte keeps every chunk far below the format's limit.
constexpr std::size_t kIdat = 1 << 20;

std::size_t idatBytes(const Bytes& image) {
    return image.size() + (image.size() + kIdat - 1) / kIdat * kChunkFrame;
}

void writeFile(const ByteSink& sink, int width, int height, const SPngOptions& options, EColourType type, int bits,
               const CPalette* palette, const Bytes& image) {
    sink(kSignature, sizeof kSignature);
    Bytes header;
    put32(header, std::uint32_t(width));
    put32(header, std::uint32_t(height));
    header.push_back(std::uint8_t(bits));
    header.push_back(type);
    header.push_back(0);  // deflate
    header.push_back(0);  // adaptive filtering
    header.push_back(0);  // not interlaced
    chunk(sink, "IHDR", header.data(), header.size());
    for (const SPngChunk& c : options.chunks)
        chunk(sink, c.type.data(), c.data.data(), c.data.size());
    if (palette) {
        Bytes plte;
        for (std::uint32_t c : palette->colours()) {
            plte.push_back(std::uint8_t(c >> 16));
            plte.push_back(std::uint8_t(c >> 8));
            plte.push_back(std::uint8_t(c));
        }
        chunk(sink, "PLTE", plte.data(), plte.size());
    }
    for (std::size_t at = 0; at < image.size(); at += kIdat)
        chunk(sink, "IDAT", image.data() + at, std::min(kIdat, image.size() - at));
    chunk(sink, "IEND", nullptr, 0);
}

}  // namespace

std::vector<std::uint8_t> encodePng(const SPixels& picture, const SPngOptions& options) {
    if (picture.argb.size() != std::size_t(std::max(picture.width, 0)) * std::size_t(std::max(picture.height, 0)))
        throw SFormatError("the picture's pixels do not match its size");
    const std::size_t w = std::size_t(picture.width);
    SRowSource rows;
    rows.width = picture.width;
    rows.height = picture.height;
    rows.row = [&](int y, std::uint32_t* argb) {
        const std::uint32_t* from = picture.argb.data() + std::size_t(y) * w;
        std::copy(from, from + w, argb);
    };
    Bytes out;
    encodePng(rows, options,
              [&](const std::uint8_t* bytes, std::size_t n) { out.insert(out.end(), bytes, bytes + n); });
    return out;
}

void encodePng(const SRowSource& picture, const SPngOptions& options, const ByteSink& sink) {
    const int width = picture.width, height = picture.height;
    if (width <= 0 || height <= 0)
        fail("the picture is empty (" + std::to_string(width) + " x " + std::to_string(height) + " pixels)");
    if (std::size_t(width) * std::size_t(height) > kMaxPixels)
        fail("too large to write: " + std::to_string(width) + " x " + std::to_string(height));
    if (options.level < 1 || options.level > 12)
        fail("the PNG compression level must be from 1 to 12");
    for (const SPngChunk& c : options.chunks)
        if (!ancillaryType(c.type))
            fail("'" + std::string(c.type.data(), 4) + "' is not an ancillary PNG chunk");
    std::unique_ptr<CPalette> palette;
    if (options.allowPalette)
        palette = std::make_unique<CPalette>(std::size_t(width) * std::size_t(height));
    const Bytes rgb = zlibStream(rgbScanlines(width, height, picture.row, palette.get()), options.level);
    if (palette && palette->fits()) {
        const Bytes indexed = zlibStream(indexedScanlines(width, height, *palette), options.level);
        const std::size_t plte = kChunkFrame + 3 * palette->colours().size();
        if (plte + idatBytes(indexed) < idatBytes(rgb)) {
            writeFile(sink, width, height, options, kIndexed, bitsFor(palette->colours().size()), palette.get(),
                      indexed);
            return;
        }
    }
    writeFile(sink, width, height, options, kRgb, 8, nullptr, rgb);
}

// The format table's writer: the defaults, and the source's colour chunks.
void encodePng(const SRowSource& picture, const ByteSink& sink) {
    SPngOptions options;
    if (picture.colour)
        options.chunks = colourChunks(*picture.colour);
    encodePng(picture, options, sink);
}

std::vector<SPngChunk> colourChunks(const SColourInfo& colour) {
    // Bodies of the length the format gives them; iCCP: a name of 1 to 79
    // bytes, its NUL, compression method 0, then the compressed profile.
    auto iccp = [](const std::vector<std::uint8_t>& b) {
        const std::size_t nul = std::size_t(std::find(b.begin(), b.end(), 0) - b.begin());
        return nul >= 1 && nul <= 79 && nul + 2 < b.size() && b[nul + 1] == 0;
    };
    const struct {
        const char* type;
        const std::vector<std::uint8_t>& body;
        bool sound;
    } kept[] = {
        {"cHRM", colour.cHRM, colour.cHRM.size() == 32},
        {"gAMA", colour.gAMA, colour.gAMA.size() == 4},
        {"iCCP", colour.iCCP, iccp(colour.iCCP)},
        {"sRGB", colour.sRGB, colour.sRGB.size() == 1},
    };
    std::vector<SPngChunk> chunks;
    for (const auto& k : kept)
        if (k.sound)
            chunks.push_back({{k.type[0], k.type[1], k.type[2], k.type[3]}, k.body});
    return chunks;
}

}  // namespace picture
