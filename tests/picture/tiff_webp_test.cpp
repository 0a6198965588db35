// TIFF, WebP and .jpeg against Pillow: files of every layout, made by
// Pillow, libtiff and libtiff's tiffcp, open with the pixels Pillow reads in
// them; the files we write read back in Pillow with the pixels we wrote;
// damaged and hostile files are refused with one line before the picture
// is allocated.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "picture/codec.h"
#include "picture/picture.h"
#include "tests/support/support.h"

using testing_support::CTempDir;
using testing_support::readFile;
using testing_support::runProgram;
using testing_support::SRun;
using namespace std::string_literals;

namespace {

// 37 is 2 x 16 + 5, and 23 is 16 + 7 or 4 x 5 + 3, so the last tile column, tile row and strip are
// each cut short. The Python scripts below spell out 37 and 23 themselves and do not follow a
// change here.
constexpr int kW = 37, kH = 23;  // partial tiles of 16 and strips of 5 both ways

// The common form in which our decoder's, Pillow's and the generated pixels are compared. Each
// entry is 0xAARRGGBB, and row y begins at y * width.
struct SPicture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;  // top to bottom

    bool operator==(const SPicture& o) const { return width == o.width && height == o.height && argb == o.argb; }
    bool operator!=(const SPicture& o) const { return !(*this == o); }
};

// GoogleTest finds this operator through the type's namespace and prints both sides of a failed
// comparison with it. Eight pixels are enough to recognise a picture without flooding the log.
std::ostream& operator<<(std::ostream& os, const SPicture& p) {
    os << p.width << " x " << p.height << ":" << std::hex;
    for (std::size_t i = 0; i < p.argb.size() && i < 8; ++i)
        os << " " << p.argb[i];
    // Hex is sticky on a stream, so it is set back to decimal for whatever is printed next.
    return os << std::dec << (p.argb.size() > 8 ? " ..." : "");
}

// The first pixel where two pictures of one size differ, for the message.
std::string firstDifference(const SPicture& a, const SPicture& b) {
    // Also guards the loop below, which indexes b by the length of a.
    if (a.width != b.width || a.height != b.height)
        return "sizes differ";
    for (std::size_t i = 0; i < a.argb.size(); ++i)
        if (a.argb[i] != b.argb[i]) {
            std::ostringstream s;
            // The index is turned back into column and row: 40 at a width of 37 is shown as 3,1.
            s << "at " << i % std::size_t(a.width) << "," << i / std::size_t(a.width) << ": " << std::hex << a.argb[i]
              << " vs " << b.argb[i];
            return s.str();
        }
    return "";
}

SPicture fromPixels(const picture::SPixels& p) {
    return {p.width, p.height, p.argb};
}

// Every pixel different in each channel; alpha when asked.
SPicture noisy(bool alpha = false) {
    SPicture p{kW, kH, {}};
    // A xorshift generator with a fixed, nonzero start; from zero it would give zeros for good.
    // Each call returns the same picture, which lets tests call noisy() again for the expected
    // value instead of keeping a copy.
    std::uint32_t s = 2463534242u;
    for (int i = 0; i < kW * kH; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        p.argb.push_back(alpha ? s : s | 0xff000000u);
    }
    return p;
}

// 7 has no common factor with 256, so the 851 pixels run through all 256 grey levels. Multiplying
// by 0x010101 copies the level into red, green and blue: 7 becomes 0x070707.
SPicture greyRamp() {
    SPicture p{kW, kH, {}};
    for (int i = 0; i < kW * kH; ++i)
        p.argb.push_back(0xff000000u | std::uint32_t(i * 7 % 256) * 0x010101u);
    return p;
}

// Smooth, as photographs are: what lossy coding is made for.
SPicture smooth() {
    // The size keeps each channel within a byte, so nothing carries into its neighbour: red
    // reaches 2 * 95 + 63 = 253, green at most 3 * 63 + 6 = 195, and blue goes down to 255 - 95 -
    // 63 = 97. A larger picture would need other factors.
    SPicture p{96, 64, {}};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            p.argb.push_back(0xff000000u | std::uint32_t(x * 2 + y) << 16 | std::uint32_t(y * 3 + (x * y) % 7) << 8 |
                             std::uint32_t(255 - x - y));
    return p;
}

SPicture fewColours() {
    static const std::uint32_t colours[] = {0xff0a80c8, 0xffff0001, 0xff070809, 0xffc86432, 0xff00fe0a};
    SPicture p{kW, kH, {}};
    // The first term steps through the five colours and i / 5 shifts the pattern by one after each
    // five pixels: indexes 0 to 4 give 0 1 2 3 4, the next five 1 2 3 4 0.
    for (int i = 0; i < kW * kH; ++i)
        p.argb.push_back(colours[(i * 31 + i / 5) % 5]);
    return p;
}

picture::SRowSource rowsOf(const SPicture& p, picture::SEncoding encoding = {}) {
    picture::SRowSource rows;
    rows.width = p.width;
    rows.height = p.height;
    // The picture is captured by reference, not copied, so it must outlive the returned source. In
    // encoded() it does, since the caller's picture lasts until encode has returned.
    rows.row = [&p](int y, std::uint32_t* out) {
        std::copy_n(p.argb.data() + std::size_t(y) * std::size_t(p.width), p.width, out);
    };
    rows.encoding = encoding;
    return rows;
}

// Picks the encoder by extension, as saving to a file would, and gathers the pieces it hands out
// into one string. The table's answer is used unchecked, so ext must be one it knows.
std::string encoded(const char* ext, const SPicture& p, picture::SEncoding encoding = {}) {
    std::string bytes;
    picture::formatOf(std::string("x.") + ext)->encode(rowsOf(p, encoding), [&](const std::uint8_t* b, std::size_t n) {
        bytes.append(b, b + n);
    });
    return bytes;
}

// Through the format table's row for the file's extension.
SPicture decodeFile(const std::string& path, std::size_t maxPixels = picture::kMaxPixels) {
    const std::string bytes = readFile(path);
    // The target collects the pixels in memory without Allegro, so this shows what the decoder
    // alone produces; expectLoads covers the way through a bitmap.
    picture::CPixelsTarget target;
    picture::formatOf(path)->decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), maxPixels,
                                    target, nullptr);
    return fromPixels(target.pixels);
}

// A failing program is recorded without ending the test, and the run is still returned, so callers
// can go on to use its output.
SRun checked(const std::vector<std::string>& argv) {
    SRun run = runProgram(argv);
    std::string shown;
    // Arguments are cut to 60 characters because one of them may be a whole Python script.
    for (const std::string& a : argv)
        shown += a.substr(0, 60) + " ";
    EXPECT_EQ(run.exitCode, 0) << shown << "\n" << run.err;
    return run;
}

// Debian's python3 has Debian's Pillow, whatever else PATH offers.
SRun python(const std::string& script, const std::vector<std::string>& args = {}) {
    // After -c, Python puts args at sys.argv[1] and up, which is where the scripts look for their
    // paths.
    std::vector<std::string> argv{"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    return checked(argv);
}

// What Pillow reads in each file: as 8-bit RGBA, and for its 16-bit grey
// modes the samples themselves.
struct SPillowRead {
    std::string mode;
    SPicture rgba;
    std::vector<std::uint16_t> wide;
};

std::vector<SPillowRead> pillowReads(const std::vector<std::string>& paths) {
    // One Python process reads the whole list and leaves its answer for each file beside it, in
    // path + '.pil': a text line with width, height and mode, then raw pixels. A file Pillow
    // cannot read gets size 0 x 0 and mode 'unread', so the others are still read and the result
    // at i still belongs to paths[i].
    python(
        "import sys\n"
        "from PIL import Image\n"
        "for path in sys.argv[1:]:\n"
        "    try:\n"
        "        im = Image.open(path)\n"
        "        head = b'%d %d %s\\n' % (im.size[0], im.size[1], im.mode.encode())\n"
        "        if im.mode.startswith('I;16'):\n"
        "            body = b''.join(v.to_bytes(2, 'little') for v in im.getdata())\n"
        "        else:\n"
        "            body = im.convert('RGBA').tobytes()\n"
        "    except Exception as e:\n"
        "        head, body = b'0 0 unread\\n', b''\n"
        "    open(path + '.pil', 'wb').write(head + body)\n",
        paths);
    std::vector<SPillowRead> reads;
    for (const std::string& path : paths) {
        const std::string bytes = readFile(path + ".pil");
        // Only the first newline separates the header; the pixels after it are binary and may
        // contain that byte too.
        std::istringstream head(bytes.substr(0, bytes.find('\n')));
        SPillowRead r;
        head >> r.rgba.width >> r.rgba.height >> r.mode;
        const auto* body = reinterpret_cast<const std::uint8_t*>(bytes.data() + bytes.find('\n') + 1);
        const std::size_t n = std::size_t(r.rgba.width) * std::size_t(r.rgba.height);
        for (std::size_t i = 0; i < n; ++i) {
            // True for each mode beginning with I;16, whatever byte order its name adds. The
            // script wrote the samples as little-endian, so they are put together the same way
            // here.
            if (r.mode.rfind("I;16", 0) == 0) {
                r.wide.push_back(std::uint16_t(body[2 * i] | body[2 * i + 1] << 8));
                // Adding half of 257 before dividing would need a fraction, so both sides are
                // doubled: (v + 128.5) / 257 is (2v + 257) / 514.
                const unsigned v = (2u * r.wide.back() + 257) / 514;  // v / 257, rounded
                r.rgba.argb.push_back(0xff000000u | v * 0x010101u);
            } else {
                // Pillow's bytes come as red, green, blue, alpha; alpha moves to the top to match
                // SPicture.
                const std::uint8_t* p = body + 4 * i;
                r.rgba.argb.push_back(std::uint32_t(p[3]) << 24 | std::uint32_t(p[0]) << 16 | p[1] << 8 | p[2]);
            }
        }
        reads.push_back(r);
    }
    return reads;
}

// 16-bit samples that 8-bit truncation and rounding tell apart (128 rounds
// to 0 and 129 to 1; 32767 to 127, 32768 to 128; 65279 to 254).
std::vector<std::uint16_t> wideSamples(int channels) {
    // 385 and 386 lie on either side of one and a half times 257: they round to 1 and 2, while the
    // high byte of both is 1.
    static const std::uint16_t edges[] = {0, 128, 129, 32767, 32768, 65279, 65535, 257, 385, 386};
    std::vector<std::uint16_t> s;
    s.reserve(std::size_t(kW) * kH * std::size_t(channels));
    // The count runs over samples, not pixels, so with several channels the edge values are spread
    // across them. The rest are mixed by multiplication and wrap at 16 bits.
    for (int i = 0; i < kW * kH * channels; ++i)
        s.push_back(i < 10 ? edges[i] : std::uint16_t(unsigned(i) * 40503u + unsigned(i / 3) * 977u));
    return s;
}

// The same rounding as in pillowReads. For example 129 gives 515 / 514 = 1 and 128 gives 513 / 514
// = 0; 65535 gives 255, so the result fits a byte.
unsigned rounded(std::uint16_t v) {
    return (2u * v + 257) / 514;
}

// A 16-bit grey, RGB or RGBA file through libtiff itself, uncompressed,
// in one strip or in tiles of 16 x 16: Pillow cannot write 16-bit colour,
// nor tiffcp turn wide samples into planes or tile them there.
void writeWide(const std::string& path, int channels, const std::vector<std::uint16_t>& samples, bool planar,
               bool tiled) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(t);
    // TIFFSetField takes variable arguments, so the compiler converts nothing to the type a tag
    // expects; the casts do that.
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(kW));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(kH));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    if (channels == 4) {
        // A fourth sample has no meaning in an RGB file until it is declared. Unassociated alpha
        // says the colours are not multiplied by it, so they can be compared as they stand.
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::uint32_t(kH));
    }
    // The width and height of one piece, and the samples it holds for each pixel: in separate
    // planes a piece carries one channel, otherwise all of them.
    const int size = tiled ? 16 : kW, rows = tiled ? 16 : kH, per = planar ? 1 : channels;
    for (int plane = 0; plane < (planar ? channels : 1); ++plane)
        for (int y0 = 0; y0 < kH; y0 += rows)
            for (int x0 = 0; x0 < kW; x0 += size) {
                // Tiles are stored whole even where they hang over the edge, so the piece starts
                // out as zeros and the loops below fill only what lies inside the picture. At a
                // width of 37 the third tile starts at column 32 and holds 5 real columns and 11
                // of padding.
                std::vector<std::uint16_t> piece(std::size_t(size * rows * per));
                for (int y = y0; y < std::min(kH, y0 + rows); ++y)
                    for (int x = x0; x < std::min(kW, x0 + size); ++x)
                        for (int k = 0; k < per; ++k)
                            piece[(std::size_t(y - y0) * std::size_t(size) + std::size_t(x - x0)) * std::size_t(per) +
                                  std::size_t(k)] =
                                samples[(std::size_t(y) * kW + std::size_t(x)) * std::size_t(channels) +
                                        std::size_t(planar ? plane : k)];
                // libtiff wants the size in bytes, two for each sample. A strip covers the full
                // height, so there is one for each plane and the plane's number is also the
                // strip's.
                const tmsize_t n = tmsize_t(piece.size() * 2);
                ASSERT_GE(
                    tiled ? TIFFWriteEncodedTile(
                                t, TIFFComputeTile(t, std::uint32_t(x0), std::uint32_t(y0), 0, std::uint16_t(plane)),
                                piece.data(), n)
                          : TIFFWriteEncodedStrip(t, std::uint32_t(plane), piece.data(), n),
                    0);
            }
    // Closing writes the directory, so the file can be read only after this.
    TIFFClose(t);
}

// What a file of wide samples must give: each the nearest 8-bit value.
SPicture roundedFrom(int channels, const std::vector<std::uint16_t>& s) {
    SPicture p{kW, kH, {}};
    for (std::size_t i = 0; i < std::size_t(kW) * kH; ++i) {
        const std::uint16_t* v = &s[i * std::size_t(channels)];
        // One channel is repeated into the three colours; three channels get an opaque alpha, and
        // with four the last sample is alpha, rounded like the others.
        p.argb.push_back(channels == 1 ? 0xff000000u | rounded(v[0]) * 0x010101u
                                       : (channels == 4 ? rounded(v[3]) : 255u) << 24 | rounded(v[0]) << 16 |
                                             rounded(v[1]) << 8 | rounded(v[2]));
    }
    return p;
}

// And what Pillow 9 makes of wide colour: the high byte of each.
SPicture truncatedFrom(int channels, const std::vector<std::uint16_t>& s) {
    // Meant for three or four channels only, since it reads v[1] and v[2] of each pixel. A sample
    // of 129 gives 0 here and 1 in roundedFrom, which is how the two readings are told apart.
    SPicture p{kW, kH, {}};
    for (std::size_t i = 0; i < std::size_t(kW) * kH; ++i) {
        const std::uint16_t* v = &s[i * std::size_t(channels)];
        p.argb.push_back(std::uint32_t(channels == 4 ? v[3] >> 8 : 255) << 24 | std::uint32_t(v[0] >> 8) << 16 |
                         std::uint32_t(v[1] >> 8) << 8 | std::uint32_t(v[2] >> 8));
    }
    return p;
}

// Each test works in a folder of its own, to which both the Python scripts and the code under test
// write, so fixed file names cannot clash between tests.
class PillowInterop : public ::testing::Test {
protected:
    CTempDir dir;

    void SetUp() override { testing_support::initAllegroHeadless(); }

    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = dir.file(name);
        testing_support::writeFile(path, bytes);
        return path;
    }

    // Through loadPicture too: the bitmap's rows must agree with the pure decoder.
    void expectLoads(const std::string& path, const SPicture& expected) {
        BitmapPtr b;
        // A refusal is recorded as a failure instead of thrown on, so a caller's loop goes on to
        // the next file.
        try {
            b = loadPicture(path);
        } catch (const SPictureError& e) {
            ADD_FAILURE() << e.what();
            return;
        }
        SPicture got{b->w, b->h, {}};
        for (int y = 0; y < b->h; ++y)
            for (int x = 0; x < b->w; ++x) {
                // The channels are taken out with Allegro's own functions because their order
                // inside a 32-bit pixel is Allegro's choice and need not be ARGB.
                const int c = getpixel(b.get(), x, y);
                got.argb.push_back(std::uint32_t(geta32(c)) << 24 | std::uint32_t(getr32(c)) << 16 |
                                   std::uint32_t(getg32(c)) << 8 | std::uint32_t(getb32(c)));
            }
        SPicture opaque = expected;
        // The decoder reports 255 for pixels without alpha, so a picture that is 255 throughout is
        // taken to have none; one transparent pixel is enough to have alpha compared as it is.
        const bool alpha =
            std::any_of(expected.argb.begin(), expected.argb.end(), [](std::uint32_t c) { return (c >> 24) != 255; });
        if (!alpha)  // loadPicture leaves alpha 0 where the file has none
            for (std::uint32_t& c : opaque.argb)
                c &= 0xffffff;
        EXPECT_EQ(got, opaque) << path << ": " << firstDifference(got, opaque);
    }
};

}  // namespace

TEST_F(PillowInterop, EveryTiffLayoutReadsAsPillowReadsIt) {
    // The pictures as first written: by Pillow at 1 and 8 bits, by libtiff
    // at 16 (with the samples known, since Pillow reads wide colour by its
    // high byte only).
    python(
        "import sys\n"
        "from PIL import Image\n"
        "d = sys.argv[1]\n"
        "rgb = Image.frombytes('RGB', (37, 23), bytes((i * 7919 + i // 37 * 13) % 256 for i in range(37 * 23 * 3)))\n"
        "rgb.save(d + '/rgb8.tif')\n"
        "rgb.convert('L').save(d + '/grey8.tif')\n"
        "rgb.convert('1').save(d + '/bilevel1.tif')\n"
        "rgb.convert('P', palette=Image.ADAPTIVE, colors=200).save(d + '/palette8.tif')\n"
        "a = rgb.copy(); a.putalpha(rgb.convert('L').point(lambda v: 255 - v)); a.save(d + '/rgba8.tif')\n"
        "a.convert('LA').save(d + '/greyalpha8.tif')\n"
        "rgb.convert('CMYK').save(d + '/cmyk8.tif')\n",
        {dir.path()});
    // Below 8 bits and above 1, as ImageMagick writes them.
    const std::string source = dir.file("rgb8.tif");
    // These start from rgb8.tif, so the script above has to run first.
    checked({"/usr/bin/convert", source, "-colors", "16", "-type", "palette", "-depth", "4", dir.file("palette4.tif")});
    checked({"/usr/bin/convert", source, "-colorspace", "gray", "-depth", "4", dir.file("grey4.tif")});
    checked({"/usr/bin/convert", source, "-colorspace", "gray", "-depth", "2", dir.file("grey2.tif")});
    // Sorts the bases by what tiffcp can do to them; the fits test below pairs these kinds with
    // the variants' EOnly.
    enum EKind { kBilevel, kNarrow, kOneSample, kSamples8, kRgb8, kWide, kWideTiles };
    struct SBase {
        const char* name;
        EKind kind;
        int wideChannels = 0;  // 16-bit samples written here
        bool planar = false;
    } bases[] = {
        {"rgb8", kRgb8},          {"grey8", kOneSample},        {"bilevel1", kBilevel},
        {"palette8", kOneSample}, {"rgba8", kSamples8},         {"greyalpha8", kSamples8},
        {"cmyk8", kSamples8},     {"grey16", kWide, 1},         {"rgb16", kWide, 3},
        {"rgba16", kWide, 4},     {"planes16", kWide, 4, true}, {"tiles16", kWideTiles, 4, true},
        {"palette4", kNarrow},    {"grey4", kNarrow},           {"grey2", kNarrow},
    };
    // Indexed by the number of channels, so 1, 3 and 4 are used and the other two stay empty. The
    // three bases with four channels share an entry, which works because wideSamples gives the
    // same values each time.
    std::vector<std::vector<std::uint16_t>> wide(5);
    for (const SBase& b : bases)
        if (b.wideChannels) {
            wide[std::size_t(b.wideChannels)] = wideSamples(b.wideChannels);
            writeWide(dir.file(std::string(b.name) + ".tif"), b.wideChannels, wide[std::size_t(b.wideChannels)],
                      b.planar, b.kind == kWideTiles);
        }

    // What tiffcp can do to each: planes from interleaved 8-bit samples
    // only, the predictor on whole bytes, fax on one bit, JPEG and WebP on
    // 8-bit RGB; it scrambles wide samples in planes when it tiles them.
    enum EOnly { kAny, kWholeBytes, kBilevelOnly, kInterleaved8, kRgb8Only };
    // The options are passed to tiffcp as they stand. A lossy variant cannot be held to the pixels
    // of its base, so it is compared with Pillow's reading of the copy itself.
    struct SVariant {
        const char* name;
        std::vector<std::string> tiffcp;
        EOnly only = kAny;
        bool lossy = false;
    } variants[] = {
        {"as written", {}},
        {"LZW", {"-c", "lzw"}},
        {"LZW with the predictor", {"-c", "lzw:2"}, kWholeBytes},
        {"Deflate", {"-c", "zip"}},
        {"Deflate with the predictor", {"-c", "zip:2"}, kWholeBytes},
        {"PackBits", {"-c", "packbits"}},
        {"ZSTD", {"-c", "zstd"}},
        {"LZMA", {"-c", "lzma"}},
        {"separate planes", {"-p", "separate"}, kInterleaved8},
        {"tiles of 16 x 16", {"-t", "-w", "16", "-l", "16"}},
        {"a row a strip", {"-r", "1"}},
        {"big-endian", {"-B"}},
        {"BigTIFF", {"-8"}},
        {"lsb-to-msb fill order", {"-f", "lsb2msb"}, kBilevelOnly},
        {"separate tiles, LZW with the predictor, big-endian",
         {"-p", "separate", "-t", "-w", "16", "-l", "32", "-c", "lzw:2", "-B"},
         kInterleaved8},
        {"separate strips of 5 rows, Deflate, big-endian",
         {"-p", "separate", "-r", "5", "-c", "zip", "-B"},
         kInterleaved8},
        {"tiles, LZW with the predictor, big-endian", {"-t", "-w", "16", "-l", "32", "-c", "lzw:2", "-B"}, kWholeBytes},
        {"fax group 3", {"-c", "g3"}, kBilevelOnly},
        {"fax group 4, tiled", {"-c", "g4", "-t", "-w", "16", "-l", "16"}, kBilevelOnly},
        {"JPEG in YCbCr", {"-c", "jpeg"}, kRgb8Only, true},
        {"JPEG in RGB, tiled", {"-c", "jpeg:r", "-t", "-w", "16", "-l", "16"}, kRgb8Only, true},
        {"JPEG in YCbCr, tiled", {"-c", "jpeg", "-t", "-w", "16", "-l", "16"}, kRgb8Only, true},
        {"WebP", {"-c", "webp"}, kRgb8Only, true},
    };
    // A lossless copy holds its base's pixels, as Pillow reads them in the
    // base (it misreads some layouts, such as grey and alpha in planes); a
    // lossy one what Pillow reads in it.
    struct SFile {
        std::string path, what;
        const SBase* base;
        std::size_t expected;  // the file whose Pillow reading it must give
    };
    // The bases go in first and in order, so files[k] is the file of bases[k]; the expected index
    // of the copies relies on that. Here files.size() is read before the push and is therefore the
    // entry's own index.
    std::vector<SFile> files;
    for (const SBase& b : bases)
        files.push_back(
            {dir.file(std::string(b.name) + ".tif"), std::string(b.name) + ", as first written", &b, files.size()});
    const std::size_t firstCopy = files.size();
    for (const SBase& b : bases)
        for (const SVariant& v : variants) {
            // Needed because tiling is ruled out for separate planes of wide samples. Of the two
            // planar bases, tiles16 gets no copies and planes16 only those that leave it in
            // strips.
            const bool retiles = std::find(v.tiffcp.begin(), v.tiffcp.end(), "-t") != v.tiffcp.end();
            if (b.kind == kWideTiles || (b.planar && retiles))
                continue;
            // Wide samples pass for kAny and kWholeBytes alone. The 1, 2 and 4 bit bases are kept
            // from the predictor, and JPEG and WebP get only rgb8.
            const bool fits = v.only == kAny || (v.only == kWholeBytes && b.kind != kBilevel && b.kind != kNarrow) ||
                              (v.only == kBilevelOnly && b.kind == kBilevel) ||
                              (v.only == kInterleaved8 && (b.kind == kSamples8 || b.kind == kRgb8)) ||
                              (v.only == kRgb8Only && b.kind == kRgb8);
            if (!fits)
                continue;
            // The running number keeps the names apart where one base has many copies.
            const std::string path = dir.file(std::string(b.name) + "-" + std::to_string(files.size()) + ".tif");
            std::vector<std::string> argv{"/usr/bin/tiffcp"};
            argv.insert(argv.end(), v.tiffcp.begin(), v.tiffcp.end());
            argv.push_back(dir.file(std::string(b.name) + ".tif"));
            argv.push_back(path);
            checked(argv);
            // The position in bases is also the position in files: the first copy, rgb8-15.tif, is
            // entry 15 and expects the reading of entry 0, while a JPEG copy expects that of its
            // own entry.
            const std::size_t base = std::size_t(&b - bases);
            files.push_back({path, std::string(b.name) + ", " + v.name, &b, v.lossy ? files.size() : base});
        }
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const SFile& f : files)
        paths.push_back(f.path);
    // Same order as files, so f.expected can index it directly.
    const std::vector<SPillowRead> pillow = pillowReads(paths);

    // Keeps a change to the filters from quietly emptying the test. The variants for kAny alone
    // give 139 copies: ten for each of thirteen bases, and nine for planes16, which is not tiled.
    ASSERT_GT(files.size(), firstCopy + 100);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const SFile& f = files[i];
        const SPillowRead& reference = pillow[f.expected];
        SCOPED_TRACE(f.what);
        SPicture ours;
        // A file that is refused is reported under its trace and the loop goes on, so one run
        // shows each layout that fails.
        try {
            ours = decodeFile(f.path);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        const int channels = f.base->wideChannels;
        // Here the samples are known, so our pixels are held to them and not to Pillow's coarser
        // reading. Pillow is still asked where it can answer, to show that the file holds the
        // samples meant.
        if (channels) {
            const std::vector<std::uint16_t>& samples = wide[std::size_t(channels)];
            // Pillow 9 reads wide samples in planes as if interleaved.
            if (channels == 1) {
                EXPECT_EQ(reference.wide, samples) << "Pillow reads other samples";
            } else if (!f.base->planar) {
                EXPECT_EQ(reference.rgba, truncatedFrom(channels, samples)) << "Pillow reads other samples";
            }
            const SPicture expected = roundedFrom(channels, samples);
            EXPECT_EQ(ours, expected) << firstDifference(ours, expected);
        } else if (std::string(f.base->name) == "cmyk8") {
            // libtiff's CMYK to RGB rounds down where Pillow rounds.
            ASSERT_EQ(ours.argb.size(), reference.rgba.argb.size());
            // The largest gap in any channel of any pixel; one step is the room that the two ways
            // of rounding need.
            int most = 0;
            for (std::size_t k = 0; k < ours.argb.size(); ++k)
                for (int shift : {0, 8, 16, 24})
                    most = std::max(
                        most, std::abs(int(ours.argb[k] >> shift & 255) - int(reference.rgba.argb[k] >> shift & 255)));
            EXPECT_LE(most, 1);
        } else {
            EXPECT_EQ(ours, reference.rgba) << firstDifference(ours, reference.rgba);
        }
        // The pixels just checked become the expected value for loadPicture, on every fifth file.
        if (i % 5 == 0)
            expectLoads(f.path, ours);
    }
}

TEST_F(PillowInterop, FloatTiffSamplesMapZeroToOneOntoTheEightBitRange) {
    python(
        "import sys, struct\n"
        "from PIL import Image\n"
        "v = [0.0, 0.25, 0.5, 1.0, 2.0, -1.0, 0.998, 0.002]\n"
        "Image.frombytes('F', (8, 1), struct.pack('<8f', *v)).save(sys.argv[1])\n",
        {dir.file("float.tif")});
    SPicture expected{8, 1, {}};
    // Each value is scaled by 255 and rounded: 0.25 gives 63.75 and so 64, 0.998 gives 254.49 and
    // so 254, 0.002 gives 0.51 and so 1. 2.0 and -1.0 lie outside the range and stop at 255 and 0.
    for (unsigned v : {0u, 64u, 128u, 255u, 255u, 0u, 254u, 1u})
        expected.argb.push_back(0xff000000u | v * 0x010101u);
    EXPECT_EQ(decodeFile(dir.file("float.tif")), expected);
}

TEST_F(PillowInterop, OurTiffsReadInPillowAsWritten) {
    // The encoder is not told which layout to use; it has to find from the pixels that grey, a
    // palette or plain RGB is enough. The mode Pillow reports shows what it chose.
    struct SCase {
        const char* name;
        SPicture picture;
        const char* mode;  // Pillow's, for the layout we chose
    } cases[] = {
        {"grey", greyRamp(), "L"},
        {"five colours", fewColours(), "P"},
        {"noise", noisy(), "RGB"},
        {"noise with alpha", noisy(true), "RGBA"},
    };
    struct SCompression {
        picture::ETiffCompression value;
        const char* pillow;
    } compressions[] = {{picture::ETiffCompression::kNone, "raw"},
                        {picture::ETiffCompression::kLzw, "tiff_lzw"},
                        {picture::ETiffCompression::kDeflate, "tiff_adobe_deflate"}};
    std::vector<std::string> paths;
    // Runs parallel to paths, so that entry i says which case file i was made from; the pointers
    // refer to the array above.
    std::vector<const SCase*> made;
    for (const SCase& c : cases)
        for (const SCompression& z : compressions) {
            picture::SEncoding e;
            e.tiff = z.value;
            paths.push_back(write(std::string(c.name) + "-" + z.pillow + ".tiff", encoded("tif", c.picture, e)));
            made.push_back(&c);
            EXPECT_EQ(decodeFile(paths.back()), c.picture) << paths.back();
        }
    const std::vector<SPillowRead> pillow = pillowReads(paths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(pillow[i].mode, made[i]->mode) << paths[i];
        EXPECT_EQ(pillow[i].rgba, made[i]->picture) << paths[i];
    }
    // Pixels alone would not show whether the compression asked for was used, so Pillow is asked
    // for its name for it in each file.
    const SRun info = python(
        "import sys\n"
        "from PIL import Image\n"
        "for p in sys.argv[1:]: print(Image.open(p).info['compression'])\n",
        paths);
    std::string expected;
    // The compressions were the inner loop, so they repeat every three files: file 4 is the second
    // case with LZW, compressions[1].
    for (std::size_t i = 0; i < paths.size(); ++i)
        expected += std::string(compressions[i % 3].pillow) + "\n";
    EXPECT_EQ(info.out, expected);
}

TEST_F(PillowInterop, WebpReadsAsPillowReadsItAndOursReadBackInPillow) {
    // Pillow's files: lossy and lossless, with and without alpha.
    python(
        "import sys\n"
        "from PIL import Image\n"
        "d = sys.argv[1]\n"
        "rgb = Image.frombytes('RGB', (37, 23), bytes((i * 7919 + i // 37 * 13) % 256 for i in range(37 * 23 * 3)))\n"
        "a = rgb.copy(); a.putalpha(rgb.convert('L'))\n"
        "rgb.save(d + '/lossy.webp', quality=80)\n"
        "rgb.save(d + '/lossless.webp', lossless=True)\n"
        "a.save(d + '/lossy-alpha.webp', quality=60)\n"
        "a.save(d + '/lossless-alpha.webp', lossless=True)\n",
        {dir.path()});
    // The order counts: the last checks of the test pick files by index, 0 to 3 being Pillow's and
    // 4 to 7 ours.
    std::vector<std::string> paths;
    for (const char* name : {"lossy", "lossless", "lossy-alpha", "lossless-alpha"})
        paths.push_back(dir.file(std::string(name) + ".webp"));
    // Ours: lossless gives the picture back exactly; lossy what our reader
    // reads too, and more bytes at a higher quality.
    picture::SEncoding lossless;
    lossless.lossless = true;
    paths.push_back(write("ours-lossless.webp", encoded("webp", noisy(), lossless)));
    paths.push_back(write("ours-lossless-alpha.webp", encoded("webp", noisy(true), lossless)));
    picture::SEncoding fine, coarse;
    fine.quality = 95;
    coarse.quality = 20;
    const std::string fineBytes = encoded("webp", smooth(), fine), coarseBytes = encoded("webp", smooth(), coarse);
    // The margin of 500 bytes asks for a real effect of the quality setting, not a chance
    // difference of a few bytes.
    EXPECT_GT(fineBytes.size(), coarseBytes.size() + 500);
    paths.push_back(write("ours-lossy.webp", fineBytes));
    paths.push_back(write("ours-default.webp", encoded("webp", noisy())));

    const std::vector<SPillowRead> pillow = pillowReads(paths);
    // For lossy files this compares two decoders on the same bytes, not the result with the source
    // picture.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        const SPicture ours = decodeFile(paths[i]);
        EXPECT_EQ(ours, pillow[i].rgba) << firstDifference(ours, pillow[i].rgba);
        expectLoads(paths[i], ours);
    }
    // Indexes 4 and 5 are our lossless files, which must give back the source exactly, alpha
    // included. 6 is the one at quality 95, which must differ, or the encoder would have ignored
    // that lossy was asked for.
    EXPECT_EQ(pillow[4].rgba, noisy());
    EXPECT_EQ(pillow[5].rgba, noisy(true));
    EXPECT_NE(pillow[6].rgba, smooth()) << "lossy";
}

TEST_F(PillowInterop, JpegUnderBothExtensionsAtTheQualityAsked) {
    BitmapPtr b(create_bitmap_ex(32, kW, kH));
    const SPicture source = noisy();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Taken apart and rebuilt with makecol32, since Allegro's pixel layout need not be
            // ARGB.
            const std::uint32_t c = source.argb[std::size_t(y) * kW + std::size_t(x)];
            putpixel(b.get(), x, y, makecol32(int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)));
        }
    std::vector<std::string> paths;
    // 0 is not a quality here: it leaves the option untouched, so those two files are written with
    // the default.
    for (int quality : {0, 30, 95}) {
        SSaveOptions o;
        if (quality)
            o.encoding.quality = quality;
        for (const char* ext : {"jpg", "jpeg"}) {
            paths.push_back(dir.file("q" + std::to_string(quality) + "." + ext));
            savePicture(paths.back(), b.get(), o);
        }
        EXPECT_EQ(readFile(paths[paths.size() - 2]), readFile(paths.back())) << "the extension changes nothing";
    }
    // Two files were added for each quality, so the .jpg ones are at 0, 2 and 4: the default, 30
    // and 95.
    const std::size_t byDefault = readFile(paths[0]).size(), low = readFile(paths[2]).size(),
                      high = readFile(paths[4]).size();
    EXPECT_LT(low, byDefault);
    EXPECT_LT(byDefault, high);
    // The default is libjpeg's own 75: the header's tables say so.
    const SRun q = python(
        "import sys\n"
        "from PIL import Image\n"
        "print(Image.open(sys.argv[1]).quantization[0][0])\n",
        {paths[0]});
    // The table's first entry is 16 at quality 50, and 75 halves it to 8.
    EXPECT_EQ(q.out, "8\n") << "libjpeg's luminance table at 75 starts with 8";
    const std::vector<SPillowRead> pillow = pillowReads(paths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const SPicture ours = decodeFile(paths[i]);
        EXPECT_EQ(ours, pillow[i].rgba) << paths[i] << ": " << firstDifference(ours, pillow[i].rgba);
    }
}

namespace {

// A target that must never be reached: the file is to be refused first.
class CUnreachedTarget : public picture::CPixelTarget {
public:
    // The failure is recorded first; the exception then only stops the decoder, and the test's
    // handler for std::logic_error has nothing to add.
    void begin(int width, int height, bool) override {
        ADD_FAILURE() << "the picture was allocated: " << width << " x " << height;
        throw std::logic_error("allocated");
    }
    // begin() throws before a row could be asked for, so there is no memory to offer.
    std::uint32_t* row(int) override { return nullptr; }
};

// Sets a SHORT or LONG field of a little-endian TIFF's first directory.
void setField(std::string& tiff, std::uint16_t tag, std::uint32_t value) {
    // The fields are put together byte by byte, so neither the machine's byte order nor the
    // alignment of the offsets matters. The cast to unsigned keeps bytes from 128 up from turning
    // negative.
    auto u16 = [&](std::size_t at) { return std::uint32_t(std::uint8_t(tiff[at]) | std::uint8_t(tiff[at + 1]) << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    // The length is given because the signature ends in a zero byte, at which a plain literal
    // would stop.
    ASSERT_EQ(tiff.substr(0, 4), std::string("II*\0", 4));
    // Bytes 4 to 7 hold the directory's offset. The directory is a 16-bit count followed by
    // entries of 12 bytes, so entry 0 starts at ifd + 2 and entry 1 at ifd + 14.
    const std::size_t ifd = u32(4);
    for (std::size_t i = 0, n = u16(ifd); i < n; ++i) {
        const std::size_t e = ifd + 2 + 12 * i;
        if (u16(e) != tag)
            continue;
        // An entry holds the tag, the type at 2, the count at 4 and the value at 8. Type 3 is
        // SHORT and 4 is LONG; a single one of either sits in the entry itself, so it can be
        // changed in place without moving anything.
        const std::uint32_t type = u16(e + 2);
        ASSERT_TRUE(type == 3 || type == 4) << "tag " << tag;
        // Lowest byte first: 60000 is 0xEA60 and is stored as 60 EA. A SHORT takes only the low 16
        // bits, so values must stay below 65536 for it.
        for (int k = 0; k < (type == 3 ? 2 : 4); ++k)
            tiff[e + 8 + std::size_t(k)] = char(value >> (8 * k));
        return;
    }
    FAIL() << "no tag " << tag;
}

}  // namespace

TEST_F(PillowInterop, DamagedAndHostileFilesAreRefusedInOneLineBeforeTheirPicture) {
    // One colour: LZW holds its rows in a few hundred bytes.
    const std::string lzw = [] {
        picture::SEncoding e;
        e.tiff = picture::ETiffCompression::kLzw;
        // Takes the size from noisy() and overwrites each pixel with one opaque colour.
        SPicture flat = noisy();
        std::fill(flat.argb.begin(), flat.argb.end(), 0xff336699u);
        return encoded("tif", flat, e);
    }();
    const std::string plain = encoded("tif", noisy());
    python(
        "import sys\n"
        "from PIL import Image\n"
        "frames = [Image.new('RGB', (8, 8), c) for c in ('red', 'blue')]\n"
        "frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:], lossless=True)\n",
        {dir.file("animated.webp")});
    const std::string webp = encoded("webp", noisy());
    struct SCase {
        std::string name, ext, bytes;
        std::string error;  // a piece of the one line
        std::size_t maxPixels = picture::kMaxPixels;
    };
    // The s suffix keeps the full length of the literals that contain zero bytes; as plain C
    // strings they would end at the first one.
    std::vector<SCase> cases = {
        {"a signature and nothing else", "tif", "II*\0 but nothing else"s, ""},
        {"text named .tiff", "tiff", "a line of text", "no TIFF signature"},
        {"cut inside the directory", "tif", plain.substr(0, plain.size() - 40), ""},
        {"a RIFF header and nothing else", "webp", "RIFF\x10\0\0\0WEBPVP8 "s, "truncated"},
        {"text named .webp", "webp", "a line of text", "not a WebP file"},
        {"cut in the middle", "webp", webp.substr(0, webp.size() / 2), "truncated"},
        {"an animation", "webp", readFile(dir.file("animated.webp")), "an animation"},
    };
    // Declared far larger than the data can hold, or than the allowance:
    // refused from the directory alone.
    std::string wide = plain;
    // 256 is the width, 257 the height and 278 the rows in a strip. Only the declaration changes,
    // to 3.6 thousand million pixels; the data stays that of 851.
    setField(wide, 256, 60000);
    setField(wide, 257, 60000);
    setField(wide, 278, 60000);  // still one strip
    cases.push_back({"60000 x 60000 declared", "tif", wide, "too large"});
    std::string tall = lzw;
    setField(tall, 257, 65000);
    // The strip grows along with the height, so the file still declares a single strip, now of
    // 65000 x 37 = 2405000 pixels. It is to be refused for holding too little data, not for its
    // size.
    setField(tall, 278, 65000);
    cases.push_back({"a strip of 65000 rows from a few hundred bytes of LZW", "tif", tall, "truncated"});
    std::string tallPlain = plain;
    // 37000 pixels declared over the data of 851.
    setField(tallPlain, 257, 1000);
    setField(tallPlain, 278, 1000);
    cases.push_back({"1000 uncompressed rows where 23 are", "tif", tallPlain, "truncated"});
    // The file itself is sound: its 37 x 23 = 851 pixels are simply more than the 100 allowed.
    cases.push_back({"a WebP beyond a small allowance", "webp", webp, "too large", 100});

    for (const SCase& c : cases) {
        SCOPED_TRACE(c.ext + ": " + c.name);
        // A new target for each case, and one that reports a failure as soon as the decoder
        // announces a size to it.
        CUnreachedTarget target;
        try {
            picture::formatOf("x." + c.ext)
                ->decode(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), c.maxPixels, target,
                         nullptr);
            // Reached only when decode returns normally, which for these files is the failure.
            ADD_FAILURE() << "read";
        } catch (const picture::SFormatError& e) {
            // The text must contain the case's piece and no line break, since it is meant to be
            // shown as a single line.
            const std::string what = e.what();
            EXPECT_NE(what.find(c.error), std::string::npos) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
            EXPECT_FALSE(what.empty());
        } catch (const std::logic_error&) {
        }
    }
}
