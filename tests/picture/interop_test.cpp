// Files written by ImageMagick and netpbm open with the pixels those tools
// report; files we write read back in them with the pixels we wrote.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "picture/codec.h"
#include "picture/picture.h"
#include "tests/picture/fixtures.h"
#include "tests/support/support.h"

using testing_support::CTempDir;
using testing_support::readFile;
using testing_support::runProgram;
using testing_support::SRun;

namespace {

// The common form in which pictures are compared: the generators below build it, parsePnm makes it
// from a tool's output and fromBitmap from what the library loads, so one == covers size and
// pixels. The vector holds width times height entries, row after row. Alpha has no place in it and
// is therefore not compared.
struct SRgbPicture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB, top to bottom

    bool operator==(const SRgbPicture& o) const { return width == o.width && height == o.height && rgb == o.rgb; }
};

// GoogleTest prints a failed comparison through this. Only the first twelve pixels are shown, so
// two pictures that differ further on can print alike. The stream goes back to decimal after each
// pixel.
std::ostream& operator<<(std::ostream& os, const SRgbPicture& p) {
    os << p.width << " x " << p.height << ":";
    for (std::size_t i = 0; i < p.rgb.size() && i < 12; ++i)
        os << " " << std::hex << p.rgb[i] << std::dec;
    return os << (p.rgb.size() > 12 ? " ..." : "");
}

// 8 x 4, 16 colours, each twice; the first is (0, 128, 200), the second has
// red 10: values a 6-bit palette would change.
SRgbPicture sixteenColours() {
    SRgbPicture p{8, 4, {}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            // Each row starts three indexes after the one above: the rows cover 0 to 7, 3 to 10, 6
            // to 13, then 9 to 15 and 0, so all sixteen occur. Red is 10 * i, at most 150, so it
            // never wraps and keeps the sixteen colours distinct.
            const unsigned i = unsigned(x + 3 * y) % 16;
            p.rgb.push_back((10 * i % 256) << 16 | (128 + 37 * i) % 256 << 8 | (200 + 91 * i) % 256);
        }
    return p;
}

// 20 x 16, 320 colours: too many for a palette.
SRgbPicture fullColour() {
    SRgbPicture p{20, 16, {}};
    // Red depends on the column alone (1 to 229) and green on the row alone (3 to 243), so neither
    // wraps and no two pixels are equal. A swapped row, column or channel therefore shows in the
    // comparison.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
            p.rgb.push_back(unsigned(x * 12 + 1) << 16 | unsigned(y * 16 + 3) << 8 | unsigned(x * y * 7 % 256));
    return p;
}

// 37 x 23 of noise: what a photograph's PNG looks like to the compressor.
SRgbPicture noisy() {
    SRgbPicture p{37, 23, {}};
    // A xorshift generator with a fixed seed: the same noise on each run, so a failure can be
    // repeated. The seed must not be zero, since the shifts and xors would then give zero for
    // ever.
    std::uint32_t s = 2463534242u;
    for (int i = 0; i < 37 * 23; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        p.rgb.push_back(s & 0xffffff);
    }
    return p;
}

// 61 x 17, three colours at random: our PNG of it has a 2-bit palette.
SRgbPicture threeColours() {
    static const std::uint32_t colours[] = {0x0a80c8, 0xff0001, 0x070809};
    // At 2 bits a pixel a row of 61 takes 122 bits, 15 whole bytes and one pixel of a sixteenth,
    // so the rows end inside a byte.
    SRgbPicture p{61, 17, {}};
    std::uint32_t s = 88172645u;
    for (int i = 0; i < 61 * 17; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        p.rgb.push_back(colours[s % 3]);
    }
    return p;
}

// Equal channels throughout, so a grey-only file can hold it without loss. With 1 and 254 beside 0
// and 255, a reader that clips or rescales the range gives itself away.
SRgbPicture grey() {
    SRgbPicture p{4, 2, {}};
    for (unsigned v : {0u, 10u, 128u, 200u, 1u, 254u, 255u, 77u})
        p.rgb.push_back(v << 16 | v << 8 | v);
    return p;
}

// The first match in PATH order wins, as in a shell. The result is empty when PATH is unset or no
// directory has the name.
std::string onPath(const std::string& name) {
    std::stringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string path; std::getline(dirs, path, ':');) {
        // A shell takes an empty entry as the current directory; here it is not searched.
        if (path.empty())
            continue;
        path += '/';
        path += name;
        if (testing_support::fileExists(path))
            return path;
    }
    return "";
}

// Runs a tool found on PATH, or at the absolute path given; returns its
// standard output.
std::string tool(std::vector<std::string> argv) {
    const std::string path = argv[0][0] == '/' ? argv[0] : onPath(argv[0]);
    if (path.empty()) {
        // A missing tool fails the test instead of skipping it. The empty string returned then
        // reaches parsePnm, which reads a maxval of 0 and reports a second failure.
        ADD_FAILURE() << argv[0] << " is not on PATH (scripts/test installs imagemagick and netpbm)";
        return "";
    }
    argv[0] = path;
    const SRun run = runProgram(argv);
    std::string shown;
    for (const std::string& a : argv)
        shown += a + " ";
    // A non-fatal check, because the fatal ASSERT forms need a function that returns void. After a
    // bad exit the caller still gets whatever output there was.
    EXPECT_EQ(run.exitCode, 0) << shown << "\n" << run.err;
    return run.out;
}

// A PPM, PGM or PBM (binary, maxval 255) as netpbm and ImageMagick write it.
SRgbPicture parsePnm(const std::string& bytes) {
    std::istringstream in(bytes);
    std::string magic;
    in >> magic;
    // Reads one header number, first skipping white space and whole lines that begin with '#',
    // which may stand before it. If the stream has run out it gives 0.
    auto number = [&]() {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
        int v = 0;
        in >> v;
        return v;
    };
    SRgbPicture p;
    p.width = number();
    p.height = number();
    // A P4 header ends after the height: its samples are single bits and it states no maxval.
    // Asking for a third number there would eat into the pixels.
    const int max = magic == "P4" ? 1 : number();
    // Exactly one white-space byte parts the header from the pixels. Skipping more would lose
    // samples that look like white space, such as the grey value 10.
    in.get();
    if (max != 255 && magic != "P4") {
        ADD_FAILURE() << "maxval " << max;
        return p;
    }
    for (int y = 0; y < p.height; ++y) {
        std::vector<unsigned char> row;
        // Bytes in a row: three a pixel for P6, one for P5, and for P4 a bit a pixel rounded up to
        // a whole byte, so 61 pixels take 8 bytes.
        const std::size_t n = magic == "P6"   ? 3u * unsigned(p.width)
                              : magic == "P5" ? unsigned(p.width)
                                              : (unsigned(p.width) + 7) / 8;
        row.resize(n);
        in.read(reinterpret_cast<char*>(row.data()), std::streamsize(n));
        // In a P4 row the leftmost pixel is the top bit and a set bit is black: the byte 0x80
        // gives one black pixel, then seven white ones.
        for (int x = 0; x < p.width; ++x) {
            const std::size_t i = std::size_t(x);
            if (magic == "P6")
                p.rgb.push_back(unsigned(row[3 * i]) << 16 | unsigned(row[3 * i + 1]) << 8 | row[3 * i + 2]);
            else if (magic == "P5")
                p.rgb.push_back(unsigned(row[i]) * 0x010101u);
            else
                p.rgb.push_back((row[i / 8] >> (7 - i % 8)) & 1 ? 0 : 0xffffff);
        }
    }
    // A read that comes up short sets the stream's fail state, which lasts through the later rows,
    // so one check after the loop is enough. The missing samples stay 0.
    if (!in)
        ADD_FAILURE() << "a short " << magic << " file";
    return p;
}

// The inverse of parsePnm for P6. Each cast keeps only the low eight bits, so 0x0a80c8 becomes the
// bytes 0a, 80, c8.
std::string ppm(const SRgbPicture& p) {
    std::string s = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    for (std::uint32_t c : p.rgb) {
        s += char(c >> 16);
        s += char(c >> 8);
        s += char(c);
    }
    return s;
}

SRgbPicture fromBitmap(BITMAP* b) {
    SRgbPicture p{b->w, b->h, {}};
    for (int y = 0; y < b->h; ++y)
        for (int x = 0; x < b->w; ++x) {
            // The getr32 family expects a 32-bit pixel, so the bitmap must be 32 bits deep; at
            // another depth the channels would come out wrong. The alpha byte is dropped.
            const int c = getpixel(b, x, y);
            p.rgb.push_back(std::uint32_t(getr32(c) << 16 | getg32(c) << 8 | getb32(c)));
        }
    return p;
}

BitmapPtr toBitmap(const SRgbPicture& p) {
    // The depth is given outright, so the result doesn't depend on Allegro's current colour depth
    // and matches makecol32 below.
    BitmapPtr b(create_bitmap_ex(32, p.width, p.height));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint32_t c = p.rgb[std::size_t(y) * std::size_t(p.width) + std::size_t(x)];
            putpixel(b.get(), x, y, makecol32(int(c >> 16), int(c >> 8 & 255), int(c & 255)));
        }
    return b;
}

// What Pillow reads in a file, as 8-bit RGB. Debian's python3-pil serves
// Debian's python3, whatever else PATH offers.
SRgbPicture pillowReads(const std::string& path) {
    // The script prints a P6 header and the raw samples, so parsePnm can read it like any other
    // tool's output. The path travels as an argument and needs no quoting inside the Python code.
    // The absolute interpreter path skips the PATH search in tool.
    return parsePnm(tool({"/usr/bin/python3", "-c",
                          "import sys\n"
                          "from PIL import Image\n"
                          "im = Image.open(sys.argv[1]).convert('RGB')\n"
                          "sys.stdout.buffer.write(b'P6\\n%d %d\\n255\\n' % im.size + im.tobytes())\n",
                          path}));
}

// What ImageMagick reads in a file, as 8-bit RGB. It keeps a TGA's rows in
// file order and only notes the origin, so it must be told to apply it.
SRgbPicture magickReads(const std::string& path) {
    // The depth of 8 gives a maxval of 255, the only one parsePnm accepts for a PPM.
    return parsePnm(tool({"convert", path, "-auto-orient", "-depth", "8", "ppm:-"}));
}

// Row y comes from row height - 1 - y: in a picture of 16 rows, row 0 is taken from row 15. Doing
// it twice gives the original back.
SRgbPicture upsideDown(const SRgbPicture& p) {
    SRgbPicture f = p;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            f.rgb[std::size_t(y) * std::size_t(p.width) + std::size_t(x)] =
                p.rgb[std::size_t(p.height - 1 - y) * std::size_t(p.width) + std::size_t(x)];
    return f;
}

// GoogleTest builds a new fixture object for each test, so each has its own dir member. Allegro is
// set up before the body runs, since the bodies create and load bitmaps.
class Interop : public ::testing::Test {
protected:
    CTempDir dir;

    void SetUp() override { testing_support::initAllegroHeadless(); }

    // With the default name each call overwrites the last source, so the tool must have read it
    // before the next call.
    std::string source(const SRgbPicture& p, const std::string& name = "source.ppm") {
        std::string path = dir.file(name);
        testing_support::writeFile(path, ppm(p));
        return path;
    }

    // Opens a foreign file, expecting what the tool itself reads in it,
    // which for these lossless writers is also the source.
    void expectOpens(const std::string& path, const SRgbPicture& toolReads, const SRgbPicture& original) {
        // The tool's reading is checked against the original first, which tells a wrong
        // expectation or a bad foreign file from a fault in our loader. The check isn't fatal: our
        // loader is still held to what the tool reads.
        EXPECT_EQ(toolReads, original) << path << ": the tool does not read back what it wrote";
        BitmapPtr b;
        try {
            b = loadPicture(path);
        } catch (const SPictureError& e) {
            ADD_FAILURE() << e.what();
            return;
        }
        EXPECT_EQ(fromBitmap(b.get()), toolReads) << path;
    }
};

}  // namespace

TEST_F(Interop, ImageMagickFilesOpenWithThePixelsItReports) {
    struct Case {
        std::vector<std::string> options;
        std::string output;  // may carry a coder prefix such as BMP3:
        SRgbPicture (*picture)();
        // ImageMagick 6 writes a TGA's top row first under a bottom-left
        // origin: every reader, netpbm's too, sees it upside down.
        bool flips = false;
    } cases[] = {
        {{}, "default.bmp", fullColour},  // 124-byte header
        {{}, "default16.bmp", sixteenColours},
        {{"-type", "Palette"}, "palette.bmp", sixteenColours},
        {{"-alpha", "set"}, "alpha.bmp", sixteenColours},  // 32-bit bit fields
        {{}, "BMP3:v3.bmp", fullColour},
        {{"-type", "Palette", "-compress", "RLE"}, "BMP3:rle8.bmp", sixteenColours},
        {{}, "BMP2:os2.bmp", fullColour},
        {{}, "default.pcx", fullColour},
        {{"-type", "Palette"}, "palette.pcx", sixteenColours},
        {{}, "default.tga", fullColour, true},
        {{"-compress", "RLE"}, "rle.tga", fullColour, true},
        {{"-type", "Palette"}, "palette.tga", sixteenColours, true},
        {{"-type", "Grayscale"}, "grey.tga", grey, true},
        {{}, "PNG8:palette.png", sixteenColours},
        {{"-type", "Palette"}, "palette8.png", sixteenColours},
    };
    for (const Case& c : cases) {
        const SRgbPicture picture = c.picture();
        std::vector<std::string> argv{"convert", source(picture)};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        // The coder prefix must come before the whole path, not the bare name: BMP3:v3.bmp becomes
        // BMP3: followed by the full path of v3.bmp. The variable file stays without it, because
        // the readers need the real path.
        const std::size_t colon = c.output.find(':');
        const std::string file = dir.file(colon == std::string::npos ? c.output : c.output.substr(colon + 1));
        argv.push_back(colon == std::string::npos ? file : c.output.substr(0, colon + 1) + file);
        tool(argv);
        expectOpens(file, magickReads(file), c.flips ? upsideDown(picture) : picture);
        if (c.flips) {
            EXPECT_EQ(parsePnm(tool({"tgatoppm", file})), upsideDown(picture)) << "netpbm reads " << file;
        }
    }
}

TEST_F(Interop, ImageMagickDefaultBmpHasThe124ByteHeader) {
    const std::string file = dir.file("x.bmp");
    tool({"convert", source(fullColour()), file});
    const std::string bytes = readFile(file);
    ASSERT_GT(bytes.size(), 18u);
    // The BMP file header is 14 bytes long, and the next header starts with its own size in
    // little-endian order, so byte 14 is the low byte of that size.
    EXPECT_EQ(std::uint8_t(bytes[14]), 124);
    EXPECT_EQ(fromBitmap(loadPicture(file).get()), fullColour());
}

TEST_F(Interop, NetpbmFilesOpenWithThePixelsItReports) {
    // The picture helps choose the kind of file: ppmtopcx without options is run on sixteen
    // colours and again on 320, more than a 256-entry palette can hold.
    struct Case {
        std::vector<std::string> writer;  // the source file is appended, the file comes on standard output
        std::string name;
        std::string reader;
        SRgbPicture (*picture)();
    } cases[] = {
        {{"ppmtobmp"}, "palette4.bmp", "bmptopnm", sixteenColours},
        {{"ppmtobmp", "-bpp", "8"}, "palette8.bmp", "bmptopnm", sixteenColours},
        {{"ppmtobmp", "-bpp", "24"}, "rgb.bmp", "bmptopnm", fullColour},
        {{"ppmtobmp", "-os2"}, "os2.bmp", "bmptopnm", fullColour},
        {{"ppmtobmp", "-os2"}, "os2palette.bmp", "bmptopnm", sixteenColours},
        {{"ppmtopcx"}, "planes.pcx", "pcxtoppm", sixteenColours},  // 1 bit in 4 planes
        {{"ppmtopcx", "-8bit"}, "palette.pcx", "pcxtoppm", sixteenColours},
        {{"ppmtopcx", "-packed"}, "packed.pcx", "pcxtoppm", sixteenColours},
        {{"ppmtopcx"}, "rgb.pcx", "pcxtoppm", fullColour},
        {{"pamtotga"}, "mapped.tga", "tgatoppm", sixteenColours},
        {{"pamtotga", "-norle"}, "mappedplain.tga", "tgatoppm", sixteenColours},
        {{"pamtotga", "-rgb"}, "rgb.tga", "tgatoppm", fullColour},
        {{"pamtotga", "-rgb", "-norle"}, "rgbplain.tga", "tgatoppm", fullColour},
        {{"pamtotga", "-mono"}, "grey.tga", "tgatoppm", grey},
        {{"ppmtoilbm"}, "palette.lbm", "ilbmtoppm", sixteenColours},
        {{"ppmtoilbm", "-nocompress"}, "plain.lbm", "ilbmtoppm", sixteenColours},
        {{"ppmtoilbm", "-24force"}, "deep.lbm", "ilbmtoppm", sixteenColours},
        {{"ppmtoilbm"}, "full.lbm", "ilbmtoppm", fullColour},
    };
    for (const Case& c : cases) {
        const SRgbPicture picture = c.picture();
        std::vector<std::string> argv = c.writer;
        argv.push_back(source(picture));
        const std::string file = dir.file(c.name);
        testing_support::writeFile(file, tool(argv));
        const SRgbPicture reads = parsePnm(tool({c.reader, file}));
        expectOpens(file, reads, picture);
    }
}

// IFF chunks of odd length are followed by a pad byte that the length doesn't count. Five entries
// of three bytes make 15, so a reader that forgets the pad looks for the next chunk one byte
// early.
TEST_F(Interop, OddPaletteIlbmFromNetpbmOpens) {
    // Five colours: ppmtoilbm stores a CMAP of 15 bytes.
    SRgbPicture five{5, 1, {0x0a80c8, 0xff0001, 0x00fe0a, 0x070809, 0xc86432}};
    const std::string file = dir.file("five.lbm");
    testing_support::writeFile(file, tool({"ppmtoilbm", source(five)}));
    expectOpens(file, parsePnm(tool({"ilbmtoppm", file})), five);
}

TEST_F(Interop, OurFilesReadBackInImageMagickAndNetpbm) {
    struct Reader {
        const char* ext;
        const char* netpbm;
        bool magick;  // ImageMagick has no ILBM coder
    } readers[] = {
        {"bmp", "bmptopnm", true},   {"pcx", "pcxtoppm", true}, {"tga", "tgatoppm", true},
        {"lbm", "ilbmtoppm", false}, {"png", "pngtopnm", true},
    };
    for (auto make : {sixteenColours, fullColour, noisy, threeColours}) {
        const SRgbPicture picture = make();
        BitmapPtr b = toBitmap(picture);
        for (const Reader& r : readers) {
            // One name per format serves all the pictures, so each file must be read back before
            // the next picture overwrites it.
            const std::string file = dir.file(std::string("ours.") + r.ext);
            savePicture(file, b.get());
            if (r.magick) {
                EXPECT_EQ(magickReads(file), picture) << file;
            }
            if (r.netpbm) {
                EXPECT_EQ(parsePnm(tool({r.netpbm, file})), picture) << file;
            }
            if (std::string(r.ext) == "png") {
                EXPECT_EQ(pillowReads(file), picture) << file;
            }
            // Our own loader alone would prove little, since a writer and a reader with the same
            // mistake agree with each other; the outside readers above rule that out.
            EXPECT_EQ(fromBitmap(loadPicture(file).get()), picture) << file;
        }
    }
}

TEST_F(Interop, LbmWeSaveIsAPaletteIlbmUpTo256ColoursElse24Planes) {
    struct Case {
        SRgbPicture (*picture)();
        int planes;
        bool cmap;
    } cases[] = {{sixteenColours, 4, true}, {fullColour, 24, false}};
    for (const Case& c : cases) {
        const SRgbPicture picture = c.picture();
        const std::string file = dir.file("plain.lbm");
        BitmapPtr b = toBitmap(picture);
        // Through Allegro's own entry point, as a program that knows nothing
        // of this library would write it.
        PALETTE palette;
        // save_bitmap takes a palette as well as the bitmap. It picks the routine by the file's
        // extension, here lbm.
        get_palette(palette);
        ASSERT_EQ(save_bitmap(file.c_str(), b.get(), palette), 0);
        const std::string bytes = readFile(file);
        ASSERT_GT(bytes.size(), 40u);
        // FORM and its length fill bytes 0 to 7, ILBM and BMHD bytes 8 to 15, and the BMHD length
        // 16 to 19. The header's data thus starts at 20; after four 16-bit fields comes the plane
        // count at 28, then masking at 29 and compression at 30.
        EXPECT_EQ(bytes.substr(0, 4) + bytes.substr(8, 8), "FORMILBMBMHD");
        EXPECT_EQ(std::uint8_t(bytes[28]), c.planes) << "planes";
        EXPECT_EQ(std::uint8_t(bytes[30]), 1) << "ByteRun1";
        EXPECT_EQ(bytes.find("CMAP") != std::string::npos, c.cmap);
        const SRgbPicture netpbm = parsePnm(tool({"ilbmtoppm", file}));
        EXPECT_EQ(netpbm, picture);
        // load_bitmap converts to the current colour depth by default, and fromBitmap needs 32
        // bits.
        set_color_depth(32);
        BitmapPtr back(load_bitmap(file.c_str(), palette));
        ASSERT_TRUE(back);
        EXPECT_EQ(fromBitmap(back.get()), netpbm);
    }
}

TEST_F(Interop, PngSamplesReadAsNetpbmReadsThem) {
    // netpbm reads the stored samples, whatever gAMA says, and brings 16
    // bits to 8 by rounding; so do we, for every colour type and depth.
    struct Case {
        const char* name;
        int colourType, bitDepth;
        bool interlaced;
    } cases[] = {
        {"grey ramp with gAMA", PNG_COLOR_TYPE_GRAY, 8, false},
        {"16-bit grey ramp", PNG_COLOR_TYPE_GRAY, 16, false},
        {"4-bit grey, interlaced", PNG_COLOR_TYPE_GRAY, 4, true},
        {"16-bit RGB, interlaced", PNG_COLOR_TYPE_RGB, 16, true},
        {"8-bit RGB", PNG_COLOR_TYPE_RGB, 8, false},
        {"16-bit grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false},
        {"8-bit RGBA, interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
    };
    for (const Case& c : cases) {
        fixtures::SPngAny s;
        s.width = 64;
        s.height = 16;
        s.colourType = c.colourType;
        s.bitDepth = c.bitDepth;
        s.interlaced = c.interlaced;
        s.gamma = 45455;
        // The largest sample of the depth: 15 for 4 bits, 255 for 8, 65535 for 16. The modulo
        // below keeps the samples within it.
        const unsigned max = (1u << c.bitDepth) - 1;
        const int channels = fixtures::channelsOf(c.colourType);
        // At 8 bits the samples go up by 3, as 4099 % 256 is 3, with one more at each seventh:
        // sample 1 is 3 and sample 7 is 22. At most 4096 samples are made, so the product stays
        // well inside an int.
        for (int i = 0; i < s.width * s.height * channels; ++i)
            s.samples.push_back(unsigned(i * 4099 + i / 7) % (max + 1));
        const fixtures::Bytes bytes = fixtures::pngAny(s);
        const std::string file = dir.file("n.png");
        testing_support::writeFile(file, std::string(bytes.begin(), bytes.end()));
        // The pipe needs a shell, so this goes round tool. pamdepth brings the samples to the
        // maxval of 255 that parsePnm demands. The single quotes hold only while the path has no
        // quote in it, and the exit code is that of pamtopnm, the last command.
        const SRun netpbm = runProgram({"/bin/sh", "-c", "pngtopam '" + file + "' | pamdepth 255 | pamtopnm"});
        ASSERT_EQ(netpbm.exitCode, 0) << c.name << ": " << netpbm.err;
        EXPECT_EQ(fromBitmap(loadPicture(file).get()), parsePnm(netpbm.out)) << c.name;
    }
}
