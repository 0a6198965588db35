// The PNG encoder: what libpng reads back is what was written, in the
// layout chosen for the picture's colours, with every filter and both
// compressors exercised.

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <numeric>
#include <set>
#include <string>

#include "picture/picture.h"
#include "picture/png_filter.h"
#include "picture/png_write.h"
#include "schedule/lines.h"
#include "tests/picture/fixtures.h"
#include "tests/support/line_threads.h"
#include "tests/support/support.h"

namespace {

using picture::SPixels;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t be32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

struct SChunk {
    std::string type;
    Bytes data;
};

// The chunks, each CRC checked by zlib's own: libpng's simplified reader
// stops before IEND.
std::vector<SChunk> chunksOf(const Bytes& png) {
    std::vector<SChunk> out;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t n = be32(png, at);
        out.push_back({std::string(png.begin() + long(at) + 4, png.begin() + long(at) + 8),
                       Bytes(png.begin() + long(at) + 8, png.begin() + long(at + 8 + n))});
        EXPECT_EQ(be32(png, at + 8 + n), crc32(0, png.data() + at + 4, uInt(n + 4))) << out.back().type;
        at += 12 + n;
    }
    EXPECT_EQ(out.empty() ? "" : out.back().type, "IEND");
    return out;
}

// The picture libpng reads, as 0xAARRGGBB; empty when it refuses the file.
SPixels libpngReads(const Bytes& png) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    SPixels p;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return p;
    image.format = PNG_FORMAT_BGRA;
    std::vector<std::uint32_t> argb(std::size_t(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, argb.data(), 0, nullptr))
        return p;
    p.width = int(image.width);
    p.height = int(image.height);
    p.argb = std::move(argb);
    return p;
}

struct SLayout {
    int bits;
    int colourType;
};

SLayout layoutOf(const Bytes& png) {
    return {png[24], png[25]};
}

// The filter byte of each row, from the inflated image data.
std::set<int> filtersOf(const Bytes& png, const SPixels& p) {
    Bytes z;
    for (const SChunk& c : chunksOf(png))
        if (c.type == "IDAT")
            z.insert(z.end(), c.data.begin(), c.data.end());
    const SLayout l = layoutOf(png);
    const std::size_t row = (std::size_t(p.width) * std::size_t(l.bits) * (l.colourType == 2 ? 3 : 1) + 7) / 8 + 1;
    Bytes raw(row * std::size_t(p.height));
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    const bool ok =
        libdeflate_zlib_decompress(d, z.data(), z.size(), raw.data(), raw.size(), nullptr) == LIBDEFLATE_SUCCESS;
    libdeflate_free_decompressor(d);
    EXPECT_TRUE(ok);
    std::set<int> filters;
    for (std::size_t y = 0; y < std::size_t(p.height); ++y)
        filters.insert(raw[y * row]);
    return filters;
}

struct SRandom {
    std::uint32_t s;
    std::uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

SPixels make(int w, int h, std::uint32_t (*colour)(int x, int y, SRandom& r)) {
    SPixels p;
    p.width = w;
    p.height = h;
    SRandom r{12345};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.argb.push_back(0xff000000u | colour(x, y, r));
    return p;
}

// Pixels drawn at random from `colours` colours, so that the palette's
// fewer bits per pixel make the smaller file.
SPixels withColours(int w, int h, unsigned colours) {
    SPixels p;
    p.width = w;
    p.height = h;
    SRandom r{777};
    for (int i = 0; i < w * h; ++i) {
        const std::uint32_t c = i < int(colours) ? std::uint32_t(i) : r.next() % colours;
        p.argb.push_back(0xff000000u | (c * 37 % 256) << 16 | (c * 101 % 256) << 8 | c);
    }
    return p;
}

// A ramp with noise on top, as a photograph's rows: rows alternate between
// the patterns each filter predicts best.
SPixels photoLike() {
    return make(67, 41, [](int x, int y, SRandom& r) {
        const std::uint32_t n = r.next();
        const unsigned band = unsigned(y) % 5, g = (n >> 8) & 255;
        const unsigned v = band == 0   ? unsigned(x * 3 + y)                // rows that repeat the one above
                           : band == 1 ? (n & 255)                          // noise: no prediction
                           : band == 2 ? unsigned(x * 7)                    // a ramp along the row
                           : band == 3 ? unsigned(x * 2 + y * 3) + (n & 3)  // a plane, lightly noisy
                                       : unsigned(x * x + y * y) / 8 + (n & 7);
        return (v & 255) << 16 | ((v * 3 + g) & 255) << 8 | ((255 - v) & 255);
    });
}

SPixels noise() {
    return make(50, 30, [](int, int, SRandom& r) { return r.next() & 0xffffffu; });
}

}  // namespace

TEST(PngWrite, ReadsBackInLibpngWithTheLayoutItsColoursNeed) {
    struct Case {
        const char* name;
        SPixels picture;
        int bits, colourType;
    } cases[] = {
        {"one pixel: the palette would cost more", withColours(1, 1, 1), 8, 2},
        {"two colours, odd width", withColours(61, 17, 2), 1, 3},
        {"four colours", withColours(63, 15, 4), 2, 3},
        {"five colours", withColours(59, 22, 5), 4, 3},
        {"sixteen colours", withColours(31, 40, 16), 4, 3},
        {"256 colours", withColours(64, 64, 256), 8, 3},
        {"257 colours", withColours(64, 64, 257), 8, 2},
        {"photo-like", photoLike(), 8, 2},
        {"noise", noise(), 8, 2},
        {"a tall column", withColours(1, 300, 300), 8, 2},
    };
    for (const Case& c : cases) {
        const Bytes png = picture::encodePng(c.picture);
        EXPECT_FALSE(chunksOf(png).empty()) << c.name;
        SPixels back = libpngReads(png);
        EXPECT_EQ(back.width, c.picture.width) << c.name;
        EXPECT_EQ(back.height, c.picture.height) << c.name;
        EXPECT_EQ(back.argb, c.picture.argb) << c.name;
        EXPECT_EQ(layoutOf(png).bits, c.bits) << c.name;
        EXPECT_EQ(layoutOf(png).colourType, c.colourType) << c.name;
    }
}

TEST(PngWrite, AlphaIsNotWrittenAndPaletteCanBeRefused) {
    SPixels p = withColours(40, 30, 3);
    for (std::size_t i = 0; i < p.argb.size(); ++i)
        p.argb[i] = (p.argb[i] & 0xffffffu) | std::uint32_t(i * 10) << 24;
    p.hasAlpha = true;
    picture::SPngOptions rgbOnly;
    rgbOnly.allowPalette = false;
    SPixels opaque = p;
    for (std::uint32_t& v : opaque.argb)
        v |= 0xff000000u;
    for (const auto& options : {picture::SPngOptions(), rgbOnly}) {
        const Bytes png = picture::encodePng(p, options);
        EXPECT_EQ(libpngReads(png).argb, opaque.argb);
        EXPECT_EQ(layoutOf(png).colourType, options.allowPalette ? 3 : 2);
        for (const SChunk& c : chunksOf(png))
            EXPECT_NE(c.type, "tRNS");
    }
}

// The row filters and both ways of compressing are what the round trip
// above exercises: make sure it does.
TEST(PngWrite, TheFixturesUseEveryFilterAndBothCompressors) {
    const SPixels photo = photoLike();
    EXPECT_EQ(filtersOf(picture::encodePng(photo), photo), (std::set<int>{0, 1, 2, 3, 4}));
    // Huffman coding alone leaves no back-references: its stream of random
    // bytes is longer than the raw data, libdeflate's is shorter.
    const SPixels flat = make(300, 200, [](int x, int, SRandom&) { return std::uint32_t(x / 30) * 0x010203u; });
    const SPixels random = noise();
    const std::size_t raw = 3 * random.argb.size();
    std::size_t flatIdat = 0, randomIdat = 0;
    for (const SChunk& c : chunksOf(picture::encodePng(flat, {5, false, {}})))
        flatIdat += c.type == "IDAT" ? c.data.size() : 0;
    for (const SChunk& c : chunksOf(picture::encodePng(random)))
        randomIdat += c.type == "IDAT" ? c.data.size() : 0;
    EXPECT_LT(flatIdat, 3 * flat.argb.size() / 100);
    EXPECT_GT(randomIdat, raw);
}

// Past 4 MiB of scanlines a sample decides whether libdeflate runs at all:
// a picture flat but for noise in a corner still gets it, pure noise not.
TEST(PngWrite, TheSampleKeepsLibdeflateWhereItWins) {
    auto idat = [](const Bytes& png) {
        std::size_t n = 0;
        for (const SChunk& c : chunksOf(png))
            n += c.type == "IDAT" ? c.data.size() : 0;
        return n;
    };
    picture::SPngOptions rgb;
    rgb.allowPalette = false;
    const SPixels flat = make(1300, 1200, [](int x, int y, SRandom& r) {
        return x < 100 && y < 100 ? r.next() & 0xffffffu : std::uint32_t(x / 50 + y / 40) * 0x030201u;
    });
    EXPECT_LT(idat(picture::encodePng(flat, rgb)), 3 * flat.argb.size() / 50);
    const SPixels random = make(1300, 1200, [](int, int, SRandom& r) { return r.next() & 0xffffffu; });
    EXPECT_GT(idat(picture::encodePng(random, rgb)), 3 * random.argb.size());
}

// Past 256 KiB of scanlines both compressors code pieces at once and join
// them into one stream: it must inflate to the scanlines (its Adler-32
// checked), read back as the picture, and be the same bytes for any thread
// count. Below an eighth of the raw size only libdeflate's stream can be.
TEST(PngWrite, ManyPiecesMakeOneStreamTheSameForAnyThreadCount) {
    struct Case {
        const char* name;
        SPixels picture;
        bool libdeflateWins;
    } cases[] = {
        {"smooth, 11 pieces",
         make(1000, 901,
              [](int x, int y, SRandom&) {
                  return (std::uint32_t(x / 3 + y / 5) & 255) << 16 | std::uint32_t((x / 7) * (y / 9) % 256) << 8;
              }),
         true},
        {"noise, 4 pieces", make(600, 517, [](int, int, SRandom& r) { return r.next() & 0xffffffu; }), false},
    };
    picture::SPngOptions rgb;
    rgb.allowPalette = false;
    for (const Case& c : cases) {
        Bytes first;
        for (const int threads : {1, 2, 7}) {
            testing_support::SLineThreads use(threads);
            const Bytes png = picture::encodePng(c.picture, rgb);
            if (first.empty())
                first = png;
            EXPECT_EQ(png, first) << c.name << ", " << threads << " threads";
        }
        filtersOf(first, c.picture);  // inflates it whole
        EXPECT_EQ(libpngReads(first).argb, c.picture.argb) << c.name;
        std::size_t idat = 0;
        for (const SChunk& chunk : chunksOf(first))
            idat += chunk.type == "IDAT" ? chunk.data.size() : 0;
        EXPECT_EQ(idat < 3 * c.picture.argb.size() / 8, c.libdeflateWins) << c.name << ": " << idat;

        // A source not marked concurrent is read top to bottom on one thread,
        // into the same bytes.
        testing_support::SLineThreads use(7);
        picture::SRowSource rows;
        rows.width = c.picture.width;
        rows.height = c.picture.height;
        std::vector<int> asked;
        rows.row = [&](int y, std::uint32_t* argb) {
            asked.push_back(y);
            std::copy_n(c.picture.argb.data() + std::size_t(y) * std::size_t(rows.width), rows.width, argb);
        };
        Bytes png;
        picture::encodePng(rows, rgb, [&](const std::uint8_t* b, std::size_t n) { png.insert(png.end(), b, b + n); });
        EXPECT_EQ(png, first) << c.name;
        std::vector<int> inOrder(std::size_t(rows.height));
        std::iota(inOrder.begin(), inOrder.end(), 0);
        EXPECT_EQ(asked, inOrder) << c.name;
    }
}

namespace {

// The zlib header's level hint: 0 where the pieces are Huffman-coded alone.
int levelHintOf(const Bytes& png) {
    for (const SChunk& c : chunksOf(png))
        if (c.type == "IDAT")
            return c.data[1] >> 6;
    return -1;
}

// Noise in the low bits of gradients, as a photograph's sensor gives: the
// sample finds libdeflate's matches not worth their cost.
SPixels grainy(int w, int h) {
    return make(w, h, [](int x, int y, SRandom& r) {
        const std::uint32_t n = r.next();
        auto grain = [&](int shift) { return (n >> shift & 3) + (n >> (shift + 2) & 1); };
        return (std::uint32_t(x / 6 + y / 9 + grain(0)) & 255) << 16 | (std::uint32_t(x / 5 + grain(6)) & 255) << 8 |
               (std::uint32_t(y / 4 + grain(12)) & 255);
    });
}

SPixels smooth(int w, int h) {
    return make(w, h, [](int x, int y, SRandom&) {
        return (std::uint32_t(x / 3 + y / 5) & 255) << 16 | std::uint32_t((x / 7) * (y / 9) % 256) << 8 |
               std::uint32_t(x * y / 4096 % 256);
    });
}

}  // namespace

// Each way a file can be made, over many pieces: Huffman coding alone (the
// sample's choice on grainy pictures past 4 MiB), both compressors piece by
// piece, the palette kept while the RGB stream is measured against it and
// given up on early, and the RGB stream that beats a palette. The bytes
// (size and CRC-32) are the ones the writer made when it held the whole
// stream, for any thread count, and libpng reads the picture back.
TEST(PngWrite, EveryWayOfCodingKeepsItsBytesForAnyThreadCount) {
    struct Case {
        const char* name;
        SPixels picture;
        bool allowPalette;
        int colourType, levelHint;
        std::size_t size;
        std::uint32_t crc;
    } cases[] = {
        {"grainy, Huffman alone", grainy(1400, 1100), true, 2, 0, 1674447, 856733528u},
        // Every piece Huffman's, as the stream of old, but the header's hint
        // goes out before the last piece is coded.
        {"grainy below the sample's size, Huffman's pieces", grainy(1000, 900), true, 2, 1, 925307, 496672825u},
        {"smooth, both compressors", smooth(1400, 1100), false, 2, 1, 148540, 2255785512u},
        {"noise, both compressors", make(700, 600, [](int, int, SRandom& r) { return r.next() & 0xffffffu; }), false, 2,
         1, 1260815, 1986831298u},
        {"16 colours: the palette", withColours(1500, 1000, 16), true, 3, 1, 751203, 3106390801u},
        {"rows longer than a piece", grainy(100000, 14), true, 2, 0, 1521776, 4006998314u},
        {"a column", smooth(1, 400000), true, 2, 1, 4861, 914727090u},
        {"a ramp of 256 greys: RGB",
         make(1200, 1000, [](int x, int y, SRandom&) { return std::uint32_t((x + y) % 256) * 0x010101u; }), true, 2, 1,
         5934, 2300554250u},
    };
    for (const Case& c : cases) {
        picture::SPngOptions options;
        options.allowPalette = c.allowPalette;
        Bytes first;
        for (const int threads : {1, 3, 15}) {
            testing_support::SLineThreads use(threads);
            const Bytes png = picture::encodePng(c.picture, options);
            if (first.empty())
                first = png;
            EXPECT_EQ(png, first) << c.name << ", " << threads << " threads";
        }
        EXPECT_EQ(layoutOf(first).colourType, c.colourType) << c.name;
        EXPECT_EQ(levelHintOf(first), c.levelHint) << c.name;
        EXPECT_EQ(first.size(), c.size) << c.name;
        EXPECT_EQ(crc32(0, first.data(), uInt(first.size())), c.crc) << c.name;
        EXPECT_EQ(libpngReads(first).argb, c.picture.argb) << c.name;
    }
}

namespace {

picture::SRowSource rowsOf(const SPixels& p, bool concurrent = true) {
    picture::SRowSource rows;
    rows.width = p.width;
    rows.height = p.height;
    rows.concurrent = concurrent;
    rows.row = [&p](int y, std::uint32_t* argb) {
        std::copy_n(p.argb.data() + std::size_t(y) * std::size_t(p.width), p.width, argb);
    };
    return rows;
}

}  // namespace

// The writer streams: besides its threads' coders and pieces it holds what
// the format table says, about a byte a pixel at most (the palette
// picture's stream of one with at most 256 colours, while the RGB one is
// measured against it), never the scanlines or the whole stream.
TEST(PngWrite, HoldsWhatTheTableSaysBesidesItsThreads) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's own memory hides the writer's";
#endif
    const picture::SFormat& png = *picture::formatNamed("png");
    constexpr int kThreads = 2;
    constexpr long kPerThreadKb = 2560, kFixedKb = 3072;  // coders, pieces, the IDAT chunk being filled
    testing_support::SLineThreads use(kThreads);
    const struct {
        const char* name;
        SPixels picture;
    } cases[] = {
        {"noise", make(2048, 2048, [](int, int, SRandom& r) { return r.next() & 0xffffffu; })},
        {"256 colours of noise", withColours(2048, 2048, 256)},
        {"flat", make(2048, 2048, [](int x, int y, SRandom&) { return std::uint32_t(x / 64 + y / 64) * 0x030201u; })},
    };
    for (const auto& c : cases) {
        const picture::SRowSource rows = rowsOf(c.picture);
        std::size_t written = 0;
        const long before = testing_support::statusKb("VmRSS:");
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        png.encode(rows, [&](const std::uint8_t*, std::size_t n) { written += n; });
        const long grewKb = testing_support::statusKb("VmHWM:") - before;
        const long boundKb = long(png.heldBytes * c.picture.argb.size() / 1024) + kThreads * kPerThreadKb + kFixedKb;
        EXPECT_GT(written, 0u) << c.name;
        EXPECT_LE(grewKb, boundKb) << c.name;
    }
}

// What the sink or a cancel throws ends the coding at once on every thread
// and comes out of the writer, the first time or deep into the stream.
TEST(PngWrite, AFailingSinkOrACancelStopsEveryThread) {
    const SPixels p = make(1000, 1000, [](int, int, SRandom& r) { return r.next() & 0xffffffu; });
    const picture::SRowSource rows = rowsOf(p);
    testing_support::SLineThreads use(7);
    for (const std::size_t failAt : {std::size_t(1), std::size_t(2) << 20}) {
        std::size_t written = 0;
        auto sink = [&](const std::uint8_t*, std::size_t n) {
            written += n;
            if (written >= failAt)
                throw picture::SFormatError("No space left on device");
        };
        EXPECT_THROW(picture::encodePng(rows, {}, sink), picture::SFormatError) << failAt;
    }
    pelzo::CRunControl control;
    pelzo::CRunScope scope(control);
    std::size_t written = 0;
    auto sink = [&](const std::uint8_t*, std::size_t n) {
        written += n;
        if (written >= (std::size_t(1) << 20))
            control.cancel();
    };
    EXPECT_THROW(picture::encodePng(rows, {}, sink), pelzo::CRunCancelled);
    EXPECT_LT(written, 3 * p.argb.size());
}

// A source not marked concurrent is never read from two threads at once,
// through the look at its colours, the sample and every layout tried, and
// gives the bytes of a concurrent one.
TEST(PngWrite, ASerialSourceIsReadOnOneThreadAtATime) {
    testing_support::SLineThreads use(7);
    for (const SPixels& p : {grainy(1400, 1100), withColours(1500, 1000, 16)}) {
        picture::SRowSource rows = rowsOf(p, false);
        std::atomic<int> inside{0};
        bool overlapped = false;
        const auto read = rows.row;
        rows.row = [&](int y, std::uint32_t* argb) {
            overlapped = overlapped || inside.fetch_add(1) != 0;
            read(y, argb);
            inside.fetch_sub(1);
        };
        Bytes png;
        picture::encodePng(rows, {}, [&](const std::uint8_t* b, std::size_t n) { png.insert(png.end(), b, b + n); });
        EXPECT_FALSE(overlapped);
        EXPECT_EQ(png, picture::encodePng(p));
    }
}

TEST(PngWrite, ChunksFollowTheHeaderBeforeThePaletteAndTheData) {
    picture::SPngOptions options;
    options.chunks.push_back({{'g', 'A', 'M', 'A'}, {0, 0, 0xb1, 0x8f}});
    options.chunks.push_back({{'s', 'R', 'G', 'B'}, {0}});
    const Bytes png = picture::encodePng(withColours(5, 5, 3), options);
    std::vector<std::string> order;
    for (const SChunk& c : chunksOf(png))
        order.push_back(c.type);
    EXPECT_EQ(order, (std::vector<std::string>{"IHDR", "gAMA", "sRGB", "PLTE", "IDAT", "IEND"}));
    EXPECT_EQ(chunksOf(png)[1].data, (Bytes{0, 0, 0xb1, 0x8f}));
    EXPECT_EQ(libpngReads(png).argb, withColours(5, 5, 3).argb);  // libpng checks every CRC
}

TEST(PngWrite, RefusesWhatCannotBeWritten) {
    SPixels empty;
    EXPECT_THROW(picture::encodePng(empty), picture::SFormatError);
    SPixels short_ = withColours(4, 4, 2);
    short_.argb.pop_back();
    EXPECT_THROW(picture::encodePng(short_), picture::SFormatError);
    for (std::array<char, 4> type : {std::array<char, 4>{'I', 'D', 'A', 'T'}, std::array<char, 4>{'g', 'A', '1', 'A'},
                                     std::array<char, 4>{'P', 'L', 'T', 'E'}}) {
        picture::SPngOptions options;
        options.chunks.push_back({type, {}});
        EXPECT_THROW(picture::encodePng(withColours(2, 2, 2), options), picture::SFormatError);
    }
    picture::SPngOptions bad;
    bad.level = 0;
    EXPECT_THROW(picture::encodePng(withColours(2, 2, 2), bad), picture::SFormatError);
}

// The SSE2 filters against the straight reading, bit for bit: every row
// length around the 16-byte steps, random bytes and the extremes where
// Paeth's and the average's rounding differ.
TEST(PngWrite, FastFiltersEqualTheStraightOnes) {
    SRandom r{99};
    for (std::size_t n : {3u, 6u, 18u, 19u, 20u, 34u, 35u, 36u, 51u, 300u, 3001u}) {
        for (int kind = 0; kind < 3; ++kind) {
            Bytes cur(n), prev(n);
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t v = r.next();
                cur[i] = kind == 0 ? std::uint8_t(v) : kind == 1 ? std::uint8_t(v & 1 ? 255 : 0) : std::uint8_t(i * 7);
                prev[i] = kind == 0   ? std::uint8_t(v >> 8)
                          : kind == 1 ? std::uint8_t(v & 2   ? 255
                                                     : v & 4 ? 1
                                                             : 0)
                                      : std::uint8_t(i * 7 + (v & 3));
            }
            std::vector<Bytes> trial(picture::kFilterCount, Bytes(n)), trial2 = trial;
            Bytes fast(n + 1), straight(n + 1);
            picture::filterRow(cur.data(), prev.data(), n, 3, trial, fast.data());
            picture::filterRowStraight(cur.data(), prev.data(), n, 3, trial2, straight.data());
            EXPECT_EQ(fast, straight) << n << " bytes, kind " << kind;
            EXPECT_EQ(trial, trial2) << n << " bytes, kind " << kind;
        }
    }
}

namespace {

// The colour chunks of a PNG, as a reader keeps them.
picture::SColourInfo colourOf(const Bytes& png) {
    picture::SColourInfo c;
    for (const SChunk& k : chunksOf(png)) {
        if (k.type == "gAMA")
            c.gAMA = k.data;
        if (k.type == "cHRM")
            c.cHRM = k.data;
        if (k.type == "sRGB")
            c.sRGB = k.data;
        if (k.type == "iCCP")
            c.iCCP = k.data;
    }
    return c;
}

bool sameColour(const picture::SColourInfo& a, const picture::SColourInfo& b) {
    return a.gAMA == b.gAMA && a.cHRM == b.cHRM && a.sRGB == b.sRGB && a.iCCP == b.iCCP;
}

// A chunk spliced in after IHDR, with its CRC.
Bytes withChunk(Bytes png, const char* type, const Bytes& body) {
    const Bytes c = fixtures::pngChunk(type, body);
    png.insert(png.begin() + 33, c.begin(), c.end());
    return png;
}

}  // namespace

TEST(PngWrite, TheTableWriterCarriesTheColourChunksInTheirOrderAndDropsMisshapenOnes) {
    picture::SColourInfo colour;
    colour.sRGB = {0};
    colour.iCCP = {'s', 'R', 'G', 'B', 0, 0, 0x78, 0x9c, 0x03, 0, 0, 0, 0, 1};
    colour.gAMA = {0, 0, 0xb1, 0x8f};
    colour.cHRM.assign(32, 7);
    const SPixels p = withColours(8, 8, 300);
    picture::SRowSource rows;
    rows.width = p.width;
    rows.height = p.height;
    rows.row = [&](int y, std::uint32_t* argb) { std::copy_n(p.argb.data() + std::size_t(y) * 8, 8, argb); };
    rows.colour = &colour;
    auto write = [&] {
        Bytes png;
        picture::encodePng(rows, [&](const std::uint8_t* b, std::size_t n) { png.insert(png.end(), b, b + n); });
        return png;
    };
    Bytes png = write();
    std::vector<std::string> order;
    for (const SChunk& c : chunksOf(png))
        order.push_back(c.type);
    EXPECT_EQ(order, (std::vector<std::string>{"IHDR", "cHRM", "gAMA", "iCCP", "sRGB", "IDAT", "IEND"}));
    EXPECT_TRUE(sameColour(colourOf(png), colour));

    picture::SColourInfo misshapen = colour;
    misshapen.gAMA.push_back(0);
    misshapen.cHRM.clear();
    misshapen.iCCP = {0, 0, 1};  // no name
    misshapen.sRGB = {};
    rows.colour = &misshapen;
    order.clear();
    for (const SChunk& c : chunksOf(write()))
        order.push_back(c.type);
    EXPECT_EQ(order, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

// Load and save as pelzo does: a PNG source's gAMA, cHRM and sRGB reach a
// PNG result unchanged, its samples as stored; other sources add nothing.
TEST(PngWrite, APngResultKeepsTheColourOfItsPngSource) {
    testing_support::initAllegroHeadless();
    testing_support::CTempDir dir;
    fixtures::SPngAny s;
    s.width = 5;
    s.height = 3;
    for (unsigned i = 0; i < 45; ++i)
        s.samples.push_back(i * 5);
    s.gamma = 45455;
    s.srgbIntent = 0;
    Bytes chrm;
    for (std::uint32_t v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u})
        fixtures::be32(chrm, v);
    const Bytes source = withChunk(fixtures::pngAny(s), "cHRM", chrm);
    const std::string in = dir.file("in.png"), out = dir.file("out.png");
    testing_support::writeFile(in, std::string(source.begin(), source.end()));

    picture::SColourInfo colour;
    BitmapPtr b = loadPicture(in, &colour);
    ASSERT_EQ(colour.cHRM, chrm);
    savePicture(out, b.get(), &colour);
    const std::string written = testing_support::readFile(out);
    const Bytes result(written.begin(), written.end());
    EXPECT_TRUE(sameColour(colourOf(result), colourOf(source)));
    picture::SColourInfo again;
    BitmapPtr back = loadPicture(out, &again);
    for (int i = 0; i < 15; ++i) {
        const int c = getpixel(back.get(), i % 5, i / 5);
        EXPECT_EQ(std::uint32_t(getr32(c) << 16 | getg32(c) << 8 | getb32(c)),
                  std::uint32_t(s.samples[std::size_t(3 * i)] << 16 | s.samples[std::size_t(3 * i + 1)] << 8 |
                                s.samples[std::size_t(3 * i + 2)]));
    }

    savePicture(out, b.get());
    const std::string plain = testing_support::readFile(out);
    EXPECT_TRUE(colourOf(Bytes(plain.begin(), plain.end())).empty());
}

// Every PNG variant we read, saved as PNG and read again, keeps its colours
// (alpha is not written): grey, palette and RGB at every depth, with alpha,
// interlaced or not.
TEST(PngWrite, EveryVariantWeReadKeepsItsColoursThroughASave) {
    testing_support::initAllegroHeadless();
    testing_support::CTempDir dir;
    auto colours = [](BITMAP* b) {
        std::vector<std::uint32_t> out;
        for (int y = 0; y < b->h; ++y)
            for (int x = 0; x < b->w; ++x) {
                const int c = getpixel(b, x, y);
                out.push_back(std::uint32_t(getr32(c) << 16 | getg32(c) << 8 | getb32(c)));
            }
        return out;
    };
    for (const auto& a : fixtures::pngDepthsByType())
        for (int depth : a.depths)
            for (bool interlaced : {false, true}) {
                fixtures::SPngAny s;
                s.width = 9;
                s.height = 5;
                s.colourType = a.type;
                s.bitDepth = depth;
                s.interlaced = interlaced;
                const unsigned max = (1u << depth) - 1;
                if (a.type == PNG_COLOR_TYPE_PALETTE)
                    for (unsigned i = 0; i <= max; ++i)
                        s.palette.push_back((i * 37 % 256) << 16 | (i * 91 % 256) << 8 | (255 - i));
                SRandom r{std::uint32_t(7 + depth + a.type)};
                for (int i = 0; i < 45 * fixtures::channelsOf(a.type); ++i)
                    s.samples.push_back(r.next() % (max + 1));
                const Bytes file = fixtures::pngAny(s);
                const std::string name = "type " + std::to_string(a.type) + ", " + std::to_string(depth) + " bits" +
                                         (interlaced ? ", interlaced" : "");
                testing_support::writeFile(dir.file("in.png"), std::string(file.begin(), file.end()));
                BitmapPtr in = loadPicture(dir.file("in.png"));
                savePicture(dir.file("out.png"), in.get());
                EXPECT_EQ(colours(loadPicture(dir.file("out.png")).get()), colours(in.get())) << name;
            }
}
