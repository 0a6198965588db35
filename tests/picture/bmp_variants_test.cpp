// BMP variants that common readers open: OS/2 2.x headers, 2 bits per
// pixel, palettes declaring more than 256 colours. Each opens with the
// pixels netpbm and Pillow read in the same file; damaged ones are refused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/codec.h"
#include "tests/picture/fixtures.h"
#include "tests/support/support.h"

using namespace fixtures;
using testing_support::CTempDir;
using testing_support::runProgram;

namespace {

// Small BMP files are assembled in memory and decoded, and the pixels are compared with values
// worked out by hand. Where an installed tool can open the variant, the same bytes also go to disk
// and through that tool, whose output comes back as a binary PPM and must match the same list.
// Colours are compared as 0xRRGGBB, top row first, whatever order the file stores. The second test
// feeds unsupported or shortened files and looks for the reason in the error text. The channels
// within each of these four colours differ, so a swapped channel shows up.
constexpr std::uint32_t A = 0x0a80c8, B = 0xff0001, C = 0x00fe0a, D = 0x070809;

// 0xRRGGBB, top to bottom, from a binary PPM; empty if it is not one.
std::vector<std::uint32_t> parsePpm(const std::string& s) {
    int w = 0, h = 0, max = 0, used = 0;
    // The %n stores how many characters were read and is not counted in the result, hence 3 for
    // four targets. A maximum of 255 means one byte per sample.
    if (std::sscanf(s.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || max != 255)
        return {};
    // Exactly one whitespace byte separates the header from the pixels; skipping more could eat a
    // pixel byte that looks like a space.
    const std::size_t start = std::size_t(used) + 1;
    if (s.size() != start + 3 * std::size_t(w) * std::size_t(h))
        return {};
    std::vector<std::uint32_t> out;
    for (std::size_t i = start; i < s.size(); i += 3)
        out.push_back(std::uint32_t(std::uint8_t(s[i])) << 16 | std::uint32_t(std::uint8_t(s[i + 1])) << 8 |
                      std::uint8_t(s[i + 2]));
    return out;
}

enum EReader { kNetpbm, kPillow };

// What the reader makes of the file, or why it refused it.
std::string readsWith(EReader reader, const std::string& file, std::vector<std::uint32_t>& pixels) {
    // In the shell call "sh" becomes $0 and the file $1, so the quoted path may contain spaces.
    // ppmtoppm turns whatever kind of PNM bmptopnm writes into the P6 form that parsePpm accepts.
    const std::vector<std::string> argv =
        reader == kNetpbm
            ? std::vector<std::string>{"/bin/sh", "-c", "bmptopnm \"$1\" | ppmtoppm", "sh", file}
            : std::vector<std::string>{"/usr/bin/python3", "-c",
                                       "import sys\n"
                                       "from PIL import Image\n"
                                       "im = Image.open(sys.argv[1]).convert('RGB')\n"
                                       "sys.stdout.buffer.write(b'P6\\n%d %d\\n255\\n' % im.size + im.tobytes())\n",
                                       file};
    const testing_support::SRun run = runProgram(argv);
    pixels = parsePpm(run.out);
    // An empty string means success. A shell pipeline returns the status of its last command, so a
    // failing bmptopnm may go unnoticed in the exit code; the check for empty pixels covers that.
    return run.exitCode == 0 && !pixels.empty() ? "" : run.err.empty() ? "no picture" : run.err;
}

std::vector<std::uint32_t> rgbOf(const picture::SPixels& p) {
    std::vector<std::uint32_t> out;
    // The top byte is dropped because the expected lists hold no alpha.
    for (std::uint32_t v : p.argb)
        out.push_back(v & 0xffffff);
    return out;
}

SBmp paletted(std::uint32_t header, int bpp, std::vector<std::uint32_t> palette, std::vector<Bytes> rows, long w) {
    SBmp s;
    s.header = header;
    s.bpp = bpp;
    s.width = w;
    // The height has to be taken before rows is moved from below. Rows come packed but unpadded,
    // top to bottom, and bmpRows pads and flips them.
    s.height = long(rows.size());
    s.palette = std::move(palette);
    s.data = bmpRows(std::move(rows));
    return s;
}

Bytes cut(Bytes b, std::size_t size) {
    // A size beyond the end would pad with zeros instead of cutting.
    b.resize(size);
    return b;
}

// The colours-used field of a file made by fixtures::bmp.
Bytes declaring(Bytes file, std::uint32_t colours) {
    // Offset 46 is the 14-byte file header plus 32 bytes of info header, so the file needs a
    // header of at least 40 bytes. The value goes low byte first: 1000 is stored as e8 03 00 00.
    for (int i = 0; i < 4; ++i)
        file[46 + std::size_t(i)] = std::uint8_t(colours >> (8 * i));
    return file;
}

}  // namespace

TEST(BmpVariants, OpenAsNetpbmAndPillowReadThem) {
    const std::vector<std::uint32_t> four = {A, B, C, D};
    std::vector<std::uint32_t> sixteen = four;
    // The 16-byte header has no field for the number of colours, so a 4-bit file must carry all 16
    // entries; the spare ones are black.
    sixteen.resize(16, 0);
    std::vector<std::uint32_t> many(300, D);
    many[0] = A;
    many[1] = B;
    // Index 255 is the last one a byte can reach. The 44 entries after the first 256 only push the
    // pixel data further back.
    many[255] = C;
    // Pixels are packed from the high bits down. The 2-bit row 0x1b 0xe4 reads 0 1 2 3, 3 2 1 and
    // one unused pair, giving A B C D D C B; the 4-bit row 0x01 0x20 reads 0 1 2 and one unused
    // nibble.
    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::uint32_t> expected;  // top to bottom
        // Those that open this variant. Of netpbm 11, Pillow 9.4 and
        // ImageMagick 6, none opens the 16-byte header or a palette of more
        // than 256 colours, netpbm alone 2 bits per pixel, and netpbm no
        // 64-byte header ("says height is zero").
        std::vector<EReader> readers;
    } cases[] = {
        {"OS/2 2.x, 16-byte header, 24-bit",
         bmp([] {
             SBmp s;
             s.header = 16;
             s.data = bmpRows({bgr({A, B, C}), bgr({D, A, B})});
             return s;
         }()),
         {A, B, C, D, A, B},
         {}},
        {"OS/2 2.x, 16-byte header: a full palette of 4-byte entries",
         bmp(paletted(16, 4, sixteen, {{0x01, 0x20}, {0x33, 0x10}}, 3)),
         {A, B, C, D, D, B},
         {}},
        {"OS/2 2.x, 64-byte header, 4-bit palette",
         bmp(paletted(64, 4, four, {{0x01, 0x20}, {0x33, 0x10}}, 3)),
         {A, B, C, D, D, B},
         {kPillow}},
        {"OS/2 2.x, 64-byte header, RLE8",
         bmp([&] {
             SBmp s = paletted(64, 8, four, {}, 3);
             s.height = 2;
             s.compression = 1;
             // The pair 3, 1 repeats index 1 three times and 0, 0 ends the row. Then 0, 3
             // announces three literal indices, 0 2 3, followed by a filler byte to keep the
             // length even, and 0, 1 ends the picture.
             s.data = {3, 1, 0, 0, 0, 3, 0, 2, 3, 0, 0, 1};  // bottom row B B B; top row A C D
             return s;
         }()),
         {A, C, D, B, B, B},
         {kPillow}},
        {"2 bits per pixel, 7 wide",
         bmp(paletted(40, 2, four, {{0x1b, 0xe4}, {0xff, 0x00}}, 7)),
         {A, B, C, D, D, C, B, D, D, D, D, A, A, A},
         {kNetpbm}},
        {"a palette of 300 colours: the first 256 count",
         bmp(paletted(40, 8, many, {{0, 1, 255}, {255, 1, 0}}, 3)),
         {A, B, C, C, B, A},
         {}},
    };
    CTempDir dir;
    for (const Case& c : cases) {
        picture::SPixels ours;
        // A refusal is caught here so that it is reported under the name of its case and the
        // remaining cases still run.
        try {
            ours = picture::decodeBmp(c.file.data(), c.file.size());
        } catch (const picture::SFormatError& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
            continue;
        }
        EXPECT_EQ(rgbOf(ours), c.expected) << c.name;
        const std::string file = dir.file("variant.bmp");
        testing_support::writeFile(file, std::string(c.file.begin(), c.file.end()));
        // With an empty list the hand-written pixels are the only check.
        for (EReader r : c.readers) {
            std::vector<std::uint32_t> theirs;
            const std::string refused = readsWith(r, file, theirs);
            EXPECT_EQ(refused, "") << c.name << (r == kNetpbm ? ": netpbm" : ": Pillow");
            EXPECT_EQ(theirs, c.expected) << c.name << (r == kNetpbm ? ": netpbm" : ": Pillow");
        }
    }
}

TEST(BmpVariants, DamagedOnesAreStillRefused) {
    const std::vector<std::uint32_t> four = {A, B, C, D};
    // The 26-byte cut leaves 12 of the 16 header bytes. The 2-bit cut keeps 6 of 8 data bytes:
    // both rows have their pixel bytes, but the last lacks its padding, and that already counts as
    // truncated. The 1000-colour file stores just 4 entries, short of the 256 a reader would use.
    struct Case {
        const char* name;
        Bytes file;
        const char* error;
    } cases[] = {
        {"OS/2 2.x Huffman",
         [&] {
             SBmp s = paletted(64, 1, {A, B}, {{0x80}}, 1);
             // The meaning of the number depends on the header: 3 is Huffman with the 64-byte one,
             // but bit masks with the 40-byte one.
             s.compression = 3;
             return bmp(s);
         }(),
         "OS/2 compression 3 (Huffman 1D)"},
        {"OS/2 2.x RLE24",
         [&] {
             SBmp s;
             s.header = 64;
             s.compression = 4;
             s.data = bmpRows({bgr({A, B, C}), bgr({D, A, B})});
             return bmp(s);
         }(),
         "OS/2 compression 4 (RLE24)"},
        {"OS/2 2.x header cut short", cut(bmp(paletted(16, 8, four, {{0, 1, 2}}, 3)), 26), "truncated"},
        {"2 bits: an index past a 3-colour palette", bmp(paletted(40, 2, {A, B, C}, {{0x1b}}, 4)),
         "colour index 3 outside the palette of 3"},
        {"a 2-bit row cut short", cut(bmp(paletted(40, 2, four, {{0x1b, 0x1b}, {0, 0}}, 7)), 14 + 40 + 16 + 6),
         "truncated"},
        {"1000 colours declared, fewer than 256 stored", declaring(bmp(paletted(40, 8, four, {{0, 1, 2}}, 3)), 1000),
         "truncated: the palette"},
    };
    for (const Case& c : cases) {
        try {
            picture::decodeBmp(c.file.data(), c.file.size());
            ADD_FAILURE() << c.name << ": opened";
        } catch (const picture::SFormatError& e) {
            // Only a fragment has to match, enough to show that the file was refused for the
            // intended reason and not for some other damage.
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.name << ": " << e.what();
        }
    }
}
