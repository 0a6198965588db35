// One table over format x variant: tiny files built here, each with the
// pixels it must give or the error it must raise, through the pure decoder,
// through loadPicture and through Allegro's plain load_bitmap.

#include <dirent.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "picture/codec.h"
#include "picture/picture.h"
#include "tests/picture/fixtures.h"
#include "tests/support/support.h"

using namespace fixtures;

namespace {

// Values that a 6-bit palette would change (10 -> 8, 128 -> 130, 200 -> 203).
constexpr std::uint32_t A = 0x0a80c8, B = 0xff0001, C = 0x00fe0a, D = 0x070809, E = 0xc86432, F = 0x808080;

// The tests read `rgb` by y * width + x, so it must hold width x height values with the top row
// first. An empty `alpha` is itself a claim: the decoder must then report `hasAlpha` as false.
struct SExpected {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;   // top to bottom
    std::vector<std::uint8_t> alpha;  // empty: no alpha channel
};

// The 3 x 2 picture most cases store: A B C over D E F.
const SExpected kPicture{3, 2, {A, B, C, D, E, F}, {}};

// One row of the table. `error` alone decides the branch a test takes: empty means `file` must
// open and match `expected`, anything else means it must be refused with a reason containing that
// text. `ext` both picks the decoder and names the file written to disk.
struct SCase {
    std::string name;
    std::string ext;
    Bytes file;
    SExpected expected;  // unused when error is set
    std::string error;   // a piece of the reason; empty: the file must open
};

// Shown by gtest and in ctest's test names instead of the bytes.
void PrintTo(const SCase& c, std::ostream* os) {
    *os << c.ext << ": " << c.name;
}

// Through the format table's row for the extension; an extension without
// a row is a fault of the test.
picture::SPixels decodeAs(const std::string& ext, const Bytes& file) {
    // The lookup goes by file name, so a dummy stem is put before the extension: "pcx" becomes
    // "f.pcx".
    const picture::SFormat* format = picture::formatOf("f." + ext);
    if (!format)
        throw std::logic_error("no format reads ." + ext);
    // The target is local to the call, so cases share no pixels.
    picture::CPixelsTarget target;
    format->decode(file.data(), file.size(), picture::kMaxPixels, target, nullptr);
    // `pixels` is a member of a local object, which a plain return would copy. The move hands the
    // pixel vector over instead, and the target dies right after.
    return std::move(target.pixels);
}

// Left out, `expected` is the shared 3 x 2 picture, so most rows of the table name only the bytes
// that should produce it. The empty error marks the case as one that must open.
SCase opens(std::string name, std::string ext, Bytes file, SExpected expected = kPicture) {
    return {std::move(name), std::move(ext), std::move(file), std::move(expected), ""};
}

// `error` must not be empty, since an empty one would turn the row into a case that must open,
// with an expected size of 0 x 0. It is matched as a substring, so the piece has to be long enough
// to tell one refusal from another.
SCase fails(std::string name, std::string ext, Bytes file, std::string error) {
    return {std::move(name), std::move(ext), std::move(file), {}, std::move(error)};
}

// Works on its own copy, so the caller can cut the same good file at several places. `size` is
// meant to be below the present size, because a larger one would add zero bytes instead.
Bytes cut(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

// A copy of `base` with `change` applied: each row reads as its base and the
// change beside it, never as the rows above it replayed.
template <class T, class F>
T with(T base, const F& change) {
    // `change` gets the copy by reference and its result is ignored, so it must edit in place. The
    // caller's base stays as it was and can serve the next row.
    change(base);
    return base;
}

// ------------------------------------------------------------------ BMP
std::vector<SCase> bmpCases() {
    std::vector<SCase> cases;
    // Rows are listed top to bottom whatever the storage order, and bmpRows does the reversing.
    // Each is 9 bytes, padded there to 12.
    const std::vector<Bytes> rows24 = {bgr({A, B, C}), bgr({D, E, F})};
    auto rgb24 = [&](std::uint32_t header, bool topDown) {
        return bmp(with(SBmp{}, [&](SBmp& s) {
            // Only the header size and the row order vary. With no masks given, bmp() fills the
            // mask fields of the longer headers with zeros.
            s.header = header;
            // The sign of the height and the order bmpRows uses must change together. If only one
            // did, the picture would come out upside down.
            s.height = topDown ? -2 : 2;
            s.data = bmpRows(rows24, topDown);
        }));
    };
    for (std::uint32_t header : {12u, 40u, 52u, 56u, 108u, 124u}) {
        cases.push_back(opens("24-bit, " + std::to_string(header) + "-byte header", "bmp", rgb24(header, false)));
        // bmp() stores the height of a 12-byte header in 16 bits, where -2 would become 0xfffe,
        // that is 65534. So top-down is tried only with the headers that have a 32-bit height.
        if (header != 12)
            cases.push_back(
                opens("24-bit, " + std::to_string(header) + "-byte header, top-down", "bmp", rgb24(header, true)));
    }
    {
        const SBmp bits32 = with(SBmp{}, [](SBmp& s) { s.bpp = 32; });
        // Pixels stored red in the lowest byte, after a 40-byte header; each row gives the masks.
        const SBmp redLow = with(bits32, [](SBmp& s) {
            // Compression 3 means bit fields: the masks say where each colour lies. The values
            // below are the picture's colours with red and blue exchanged. A is 0x0a80c8 and is
            // given as 0xc8800a, which bgr() stores as 0a 80 c8 00, so the mask 0xff finds red
            // 0x0a.
            s.compression = 3;
            s.data = bmpRows({bgr({0xc8800a, 0x0100ff, 0x0afe00}, true), bgr({0x090807, 0x3264c8, F}, true)});
        });
        // The fourth byte is 77 rather than 0 or 255, so taking it for alpha would be noticed. The
        // expected alpha is empty, which requires a decoder that reports none.
        cases.push_back(opens("32-bit, no masks: the fourth byte is no alpha", "bmp", bmp(with(bits32, [](SBmp& s) {
                                  s.data = bmpRows({bgr({A, B, C}, true, 77), bgr({D, E, F}, true, 77)});
                              }))));
        // With a header above 40 bytes, bmp() writes the four masks inside the header. The fourth,
        // 0xff000000, is what makes the fourth byte alpha here: 77 in the top row and 255 in the
        // bottom one.
        const Bytes alpha124 = bmp(with(bits32, [](SBmp& s) {
            s.header = 124;
            s.compression = 3;
            s.masks = {0xff0000, 0xff00, 0xff, 0xff000000};
            s.data = bmpRows({bgr({A, B, C}, true, 77), bgr({D, E, F}, true, 255)});
        }));
        cases.push_back(opens("32-bit bit fields with alpha, 124-byte header", "bmp", alpha124,
                              {3, 2, {A, B, C, D, E, F}, {77, 77, 77, 255, 255, 255}}));
        // After a 40-byte header bmp() appends the three masks behind it, so the pixels start at
        // 14 + 40 + 12 = 66 instead of 54. The offset field follows because it is computed from
        // the real length.
        cases.push_back(opens("32-bit bit fields after a 40-byte header", "bmp", bmp(with(redLow, [](SBmp& s) {
                                  s.masks = {0xff, 0xff00, 0xff0000};
                              }))));
        // 0xf0ff has bits 0 to 7 and 12 to 15 set and nothing between them, so it does not
        // describe one continuous field.
        const Bytes gaps = bmp(with(redLow, [](SBmp& s) { s.masks = {0xff0000, 0xf0ff, 0xff}; }));
        cases.push_back(fails("a colour mask with gaps", "bmp", gaps, "has gaps"));
    }
    {
        // 5-bit values 31, 0, 1 and 3, 16, 10; 6-bit 1, 32, 63.
        const SExpected five{2, 1, {0xff0008, 0x198452}, {}};
        // Two pixels of 16 bits fill exactly 4 bytes, so the cases can write `data` directly
        // without bmpRows and its padding.
        const SBmp bits16 = with(SBmp{}, [](SBmp& s) {
            s.width = 2;
            s.height = 1;
            s.bpp = 16;
        });
        const SBmp fields565 = with(bits16, [](SBmp& s) {
            s.compression = 3;
            s.data = {0x23, 0xf8, 0x1f, 0x84};  // 31<<11 | 1<<5 | 3, 16<<11 | 32<<5 | 31
        });
        // 31<<10 | 1, 3<<10 | 16<<5 | 10
        const Bytes plain555 = bmp(with(bits16, [](SBmp& s) { s.data = {0x01, 0x7c, 0x0a, 0x0e}; }));
        // The expected values come from scaling with rounding, v * 255 / 31. For 3 that is 24.7,
        // so 25 or 0x19; copying the high bits into the low ones would give 24. In the same way 16
        // gives 132 (0x84) and 10 gives 82 (0x52).
        cases.push_back(opens("16-bit 5-5-5", "bmp", plain555, five));
        const Bytes masks565 = bmp(with(fields565, [](SBmp& s) { s.masks = {0xf800, 0x07e0, 0x001f}; }));
        // Green has 6 bits here and scales by 255 / 63: 1 gives 4, 32 gives 129.5 and so 130
        // (0x82), 63 gives 255. Red and blue keep the 5-bit scale.
        cases.push_back(opens("16-bit 5-6-5 bit fields", "bmp", masks565, {2, 1, {0xff0419, 0x8482ff}, {}}));
        // 0x1001f sets bit 16, which a 16-bit pixel does not have.
        const Bytes tooWide = bmp(with(fields565, [](SBmp& s) { s.masks = {0xf800, 0x07e0, 0x1001f}; }));
        cases.push_back(fails("a mask wider than the pixel", "bmp", tooWide, "does not fit"));
    }
    // Index i is the i-th pixel of the shared picture, so the indices 0 to 5 in order reproduce
    // it.
    const std::vector<std::uint32_t> six = {A, B, C, D, E, F};
    {
        // bmp() writes the palette's real size, 6, into the header, which is what makes index 6 an
        // error further down.
        const SBmp bits8 = with(SBmp{}, [&](SBmp& s) {
            s.bpp = 8;
            s.palette = six;
        });
        const Bytes inside = bmp(with(bits8, [](SBmp& s) { s.data = bmpRows({{0, 1, 2}, {3, 4, 5}}); }));
        cases.push_back(opens("8-bit palette", "bmp", inside));
        // The last pixel is 6, one past the last valid index, to hit the border of the check
        // exactly.
        const Bytes outside = bmp(with(bits8, [](SBmp& s) { s.data = bmpRows({{0, 1, 2}, {3, 4, 6}}); }));
        cases.push_back(fails("8-bit index outside the palette", "bmp", outside, "colour index 6 outside the palette"));
        // A 12-byte header has no field for the number of colours, so the palette is filled up to
        // the 256 entries that 8 bits imply. bmp() also stores its entries in three bytes instead
        // of four.
        cases.push_back(opens("8-bit palette, 12-byte header", "bmp", bmp(with(bits8, [](SBmp& s) {
                                  s.header = 12;
                                  s.palette.resize(256, 0);
                                  s.data = bmpRows({{0, 1, 2}, {3, 4, 5}});
                              }))));
    }
    // The high half of each byte is the left pixel: 0x01 0x20 gives 0, 1, 2, and the last half
    // byte lies beyond the width of 3.
    cases.push_back(opens("4-bit palette", "bmp", bmp(with(SBmp{}, [&](SBmp& s) {
                              s.bpp = 4;
                              s.palette = six;
                              s.data = bmpRows({{0x01, 0x20}, {0x34, 0x50}});
                          }))));
    {
        // Ten pixels need one whole byte and two bits of the next, so this checks both the bit
        // order, highest first, and a width that is not a multiple of 8. A set bit is index 1,
        // colour E.
        const Bytes bits1 = bmp(with(SBmp{}, [](SBmp& s) {
            s.bpp = 1;
            s.palette = {A, E};
            s.width = 10;
            s.height = 1;
            s.data = bmpRows({{0xa5, 0x40}});  // 1010 0101 01
        }));
        cases.push_back(opens("1-bit palette, 10 wide", "bmp", bits1, {10, 1, {E, A, E, A, A, E, A, E, A, E}, {}}));
    }
    {
        // Compression 1 is RLE8. Rows are stored bottom-up, a pair (count, index) is a run, and a
        // zero count introduces the escapes: 0 for end of line, 1 for end of picture, 2 for a
        // move, and 3 or more for that many literal indices.
        const SBmp rle8 = with(SBmp{}, [&](SBmp& s) {
            s.bpp = 8;
            s.compression = 1;
            s.palette = six;
        });
        // Puts a hand-written stream under the common header. The image size field follows the
        // length of the stream, so a refusal comes from the stream itself and not from the field.
        auto rle8With = [&](Bytes data) { return bmp(with(rle8, [&](SBmp& s) { s.data = std::move(data); })); };
        // Bottom row D E F as a padded literal, end of line, top row a run
        // of one A and a run of two C, end of picture.
        cases.push_back(opens("RLE8: literal, runs, end of line and end", "bmp",
                              rle8With({0, 3, 3, 4, 5, 0, 0, 0, 1, 0, 2, 2, 0, 1}), {3, 2, {A, C, C, D, E, F}, {}}));
        // A move up one row and right one, then one E.
        cases.push_back(opens("RLE8: a move leaves index 0 behind", "bmp", rle8With({0, 2, 1, 1, 1, 4, 0, 1}),
                              {3, 2, {A, E, A, A, A, A}, {}}));
        // A run of 4 in a row of 3. Row 0 in the reason is the first row stored, which is the
        // bottom one.
        cases.push_back(
            fails("RLE8: a run past the end of the row", "bmp", rle8With({4, 1, 0, 1}), "past the end of row 0"));
        // The last byte is a run count without the index that should follow it.
        cases.push_back(fails("RLE8: data cut inside a row", "bmp", rle8With({3, 1, 0, 0, 3}), "truncated"));
        // The move goes 5 columns right and 0 rows up, from column 0 of a picture 3 wide.
        cases.push_back(
            fails("RLE8: a move out of the picture", "bmp", rle8With({0, 2, 5, 0, 0, 1}), "leaves the picture"));
        // Two full rows, each with its end of line, and then one more end of line with no row left
        // to go to.
        cases.push_back(
            fails("RLE8: more rows than the picture", "bmp", rle8With({3, 1, 0, 0, 3, 1, 0, 0, 0, 0}), "more rows"));
        // The literal counts pixels, not bytes: 3 pixels take the two bytes 0x34 0x50, already an
        // even number, so no padding follows. The run of 3 with 0x01 alternates between the two
        // halves and gives 0, 1, 0.
        const SBmp rle4 = with(rle8, [](SBmp& s) {
            s.bpp = 4;
            s.compression = 2;
            s.data = {0, 3, 0x34, 0x50, 0, 0, 3, 0x01, 0, 1};  // literal D E F; run alternating A B A
        });
        cases.push_back(opens("RLE4: literal and alternating run", "bmp", bmp(rle4), {3, 2, {A, B, A, D, E, F}, {}}));
        // The stream is complete in its 10 bytes, so the size field of 100 is the only thing wrong
        // with the file.
        cases.push_back(fails("RLE4: size field beyond the file", "bmp",
                              bmp(with(rle4, [](SBmp& s) { s.sizeImage = 100; })), "truncated: the header gives 100"));
    }
    {
        // Broken structure.
        const Bytes good = rgb24(40, false);
        // The good file has 14 + 40 + 2 * 12 = 78 bytes. Taking 5 off damages only the last row,
        // while the cut to 30 in the next case falls inside the 54 bytes of headers.
        cases.push_back(fails("cut inside the pixel data", "bmp", cut(good, good.size() - 5), "truncated"));
        cases.push_back(fails("cut inside the header", "bmp", cut(good, 30), "truncated"));
        cases.push_back(fails("empty file", "bmp", {}, "truncated"));
        // 60 bytes would be long enough for both headers, so it is the missing signature that has
        // to be noticed and not the length.
        cases.push_back(fails("not a BMP", "bmp", Bytes(60, 'x'), "not a BMP"));
        // A complete valid file. The size and offset fields are left at -1, so bmp() computes the
        // true values unless a case overrides one.
        const SBmp plain = with(SBmp{}, [&](SBmp& s) { s.data = bmpRows(rows24); });
        // Each case below changes one field of the valid file, so the reason it checks belongs to
        // that field. The parameter is `auto` because every lambda has a type of its own.
        auto broken = [&](auto change) { return bmp(with(plain, change)); };
        cases.push_back(fails("file size field beyond the file", "bmp", broken([](SBmp& s) { s.fileSize = 5000; }),
                              "the header gives 5000 bytes"));
        // Two rows of 12 bytes need 24, and the field admits to only 10.
        cases.push_back(fails("image size field too small", "bmp", broken([](SBmp& s) { s.sizeImage = 10; }),
                              "the header gives 10 bytes of pixel"));
        cases.push_back(fails("pixel offset past the end", "bmp", broken([](SBmp& s) { s.offset = 4000; }),
                              "offset 4000 is past the end"));
        // Offset 20 lies within the 54 bytes of headers, so header fields would be read as pixels.
        cases.push_back(fails("pixel offset inside the header", "bmp", broken([](SBmp& s) { s.offset = 20; }),
                              "points into the headers"));
        // bmp() first writes the 40 bytes of fields and then resizes them to `header`, so the file
        // really does contain a 20-byte header, with the pixels right behind it.
        cases.push_back(fails("20-byte header", "bmp", broken([](SBmp& s) { s.header = 20; }),
                              "unknown BMP variant: a 20-byte info header"));
        cases.push_back(
            fails("JPEG inside", "bmp", broken([](SBmp& s) { s.compression = 4; }), "compression 4 (JPEG)"));
        // Compression 1 is defined for 8-bit pixels only, so the pair of fields is refused
        // although each value is legal by itself.
        cases.push_back(fails("RLE8 with 24 bits", "bmp", broken([](SBmp& s) { s.compression = 1; }),
                              "compression 1 with 24 bits"));
        cases.push_back(fails("7 bits per pixel", "bmp", broken([](SBmp& s) { s.bpp = 7; }), "with 7 bits"));
        cases.push_back(fails("3 planes", "bmp", broken([](SBmp& s) { s.planes = 3; }), "3 planes"));
        cases.push_back(fails("zero width", "bmp", broken([](SBmp& s) { s.width = 0; }), "absurd size 0 x 2"));
        // The width is stored as a 32-bit two's complement number, and the reason must show it as
        // -3 and not as some four thousand million.
        cases.push_back(fails("negative width", "bmp", broken([](SBmp& s) { s.width = -3; }), "absurd size -3 x 2"));
        cases.push_back(fails("zero height", "bmp", broken([](SBmp& s) { s.height = 0; }), "absurd size 3 x 0"));
        // -2147483648 has no positive counterpart in 32 bits, so a decoder cannot simply negate
        // the height to get the number of rows. It is written as a subtraction because 2147483648
        // itself does not fit an int.
        cases.push_back(
            fails("the most negative height", "bmp", broken([](SBmp& s) { s.height = -2147483647 - 1; }), "too large"));
        cases.push_back(fails("too wide for Allegro", "bmp", broken([](SBmp& s) { s.width = 2000000000; }),
                              "too large: 2000000000 x 2"));
        // An RLE stream may end early and leave the rest at index 0, so its length says little
        // about the size of the picture. These 10 000 million pixels must therefore be refused for
        // their number alone, before memory is taken for them.
        const Bytes hugeRle = bmp(with(SBmp{}, [&](SBmp& s) {
            s.bpp = 8;
            s.compression = 1;
            s.palette = six;
            s.width = 100000;
            s.height = 100000;
            s.data = {0, 1};  // end of picture at once: small file, huge picture
        }));
        cases.push_back(fails("RLE: a huge picture in a few bytes", "bmp", hugeRle, "too large"));
    }
    return cases;
}

// ------------------------------------------------------------------ PCX
std::vector<SCase> pcxCases() {
    std::vector<SCase> cases;
    const std::vector<std::uint32_t> six = {A, B, C, D, E, F};
    {
        // The defaults of SPcx give 3 x 2 pixels at 4 bytes a line, so each row of the body
        // carries one filler byte. pcx() writes the marker 12 and pads the palette to 256 entries.
        const SPcx bits8 = with(SPcx{}, [&](SPcx& s) {
            s.tailPalette = six;
            s.body = pcxRuns({0, 1, 2, 0, 3, 4, 5, 0});
        });
        cases.push_back(opens("8-bit palette", "pcx", pcx(bits8)));
        // The raw rows are 0 0 1 and 2 2 0, each with a filler 0. pcxRuns() turns them into c2 00
        // 01 00 c2 02 c2 00, so this case covers real runs as well as the colour values.
        const Bytes ten = pcx(with(bits8, [](SPcx& s) {
            s.tailPalette = {0x0a0a0a, 0x808080, 0xc8c8c8};
            s.body = pcxRuns({0, 0, 1, 0, 2, 2, 0, 0});
        }));
        cases.push_back(opens("8-bit palette: colour 10 stays 10", "pcx", ten,
                              {3, 2, {0x0a0a0a, 0x0a0a0a, 0x808080, 0xc8c8c8, 0xc8c8c8, 0x0a0a0a}, {}}));
        // An empty tail palette makes pcx() leave out the marker too, so the file ends right after
        // the body.
        cases.push_back(fails("8-bit without its palette", "pcx",
                              pcx(with(bits8, [](SPcx& s) { s.tailPalette.clear(); })),
                              "palette at the end of the file is missing"));
        // The palette's 769 bytes still follow the single row. The decoder must report missing
        // pixel data and not read the palette as the second row.
        const Bytes oneRow = pcx(with(bits8, [](SPcx& s) { s.body = pcxRuns({0, 1, 2, 0}); }));
        cases.push_back(fails("8-bit cut after one row", "pcx", oneRow, "truncated"));
        // Three pixels of 8 bits need 3 bytes a line, so 2 contradicts the width.
        cases.push_back(fails("line length too short", "pcx", pcx(with(bits8, [](SPcx& s) { s.lineBytes = 2; })),
                              "2 bytes per line, too few for 3"));
    }
    {
        const Bytes raw = {10, 255, 0,   0, 128, 0,   254, 0, 200, 1,  10,  0,   // row A B C: R, G, B planes
                           7,  200, 128, 0, 8,   100, 128, 0, 9,   50, 128, 0};  // row D E F
        // One row is three lines of 4 bytes: all its reds, all its greens, all its blues. That
        // makes 12 bytes a row and 24 for the picture.
        const SPcx planar24 = with(SPcx{}, [](SPcx& s) { s.planes = 3; });
        // Values such as 255, 254 and 200 have both top bits set and would be read as run counts.
        // pcxRuns() stores each as a run of one, for example c1 ff.
        cases.push_back(
            opens("24-bit planar, run-length", "pcx", pcx(with(planar24, [&](SPcx& s) { s.body = pcxRuns(raw); }))));
        // With encoding 0 the same bytes are stored as they are, and 255 must now be read as a
        // value and not as a count.
        cases.push_back(opens("24-bit planar, plain", "pcx", pcx(with(planar24, [&](SPcx& s) {
                                  s.encoding = 0;
                                  s.body = raw;
                              }))));
        // 20 of the 24 bytes remain, so the blue plane of the second row is missing.
        const Bytes plainCut = pcx(with(planar24, [&](SPcx& s) {
            s.encoding = 0;
            s.body = cut(raw, 20);
        }));
        cases.push_back(fails("24-bit plain, cut", "pcx", plainCut, "truncated"));
        const Bytes rgba = {10, 255, 0,   0, 128, 0,   254, 0, 200, 1,  10,  0, 1, 2, 3, 0,
                            7,  200, 128, 0, 8,   100, 128, 0, 9,   50, 128, 0, 4, 5, 6, 0};
        // The fourth plane is alpha, so a row is now 16 bytes. Every pixel has another alpha
        // value, so a shifted or swapped plane would show.
        const Bytes planar32 = pcx(with(SPcx{}, [&](SPcx& s) {
            s.planes = 4;
            s.body = pcxRuns(rgba);
        }));
        cases.push_back(
            opens("32-bit planar with alpha", "pcx", planar32, {3, 2, {A, B, C, D, E, F}, {1, 2, 3, 4, 5, 6}}));
    }
    {
        // xmax and ymax are inclusive: 9 and 0 give a picture of 10 x 1. The bits read 1010 0101
        // 01, and the remaining six bits of the second byte are filler.
        const SPcx wide1 = with(SPcx{}, [](SPcx& s) {
            s.bits = 1;
            s.xmax = 9;
            s.ymax = 0;
            s.lineBytes = 2;
            s.body = pcxRuns({0xa5, 0x40});
        });
        // A set bit selects index 1, here A, and a clear one index 0, here E.
        const Bytes coloured = pcx(with(wide1, [](SPcx& s) { s.headerPalette = {E, A}; }));
        cases.push_back(
            opens("1-bit with its header colours", "pcx", coloured, {10, 1, {A, E, A, E, E, A, E, A, E, A}, {}}));
        // Without colours pcx() fills the header palette with zeros, so both entries are black.
        // Taken literally that would give an all-black picture; the case requires a set bit to be
        // white.
        cases.push_back(opens("1-bit without colours is black and white", "pcx", pcx(wide1),
                              {10, 1, {0xffffff, 0, 0xffffff, 0, 0, 0xffffff, 0, 0xffffff, 0, 0xffffff}, {}}));
        // The six colours sit at indices 10 to 15 and all lower entries are black, so losing the
        // highest bit of an index shows at once as black.
        const SPcx sixteen = with(SPcx{}, [](SPcx& s) {
            s.lineBytes = 2;
            s.headerPalette = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, A, B, C, D, E, F};
        });
        // Each line of 2 bytes holds one plane. In row 0 the indices are 1010, 1011 and 1100;
        // their lowest bits 0, 1, 0 make plane 0 equal 0x40, and their highest bits 1, 1, 1 make
        // plane 3 equal 0xe0.
        cases.push_back(opens("1-bit in 4 planes (16 colours)", "pcx", pcx(with(sixteen, [](SPcx& s) {
                                  s.bits = 1;
                                  s.planes = 4;
                                  // Indices 10 11 12 / 13 14 15: plane p holds bit p.
                                  s.body =
                                      pcxRuns({0x40, 0, 0xc0, 0, 0x20, 0, 0xe0, 0,    // row 0: 10 11 12, plane 0 first
                                               0xa0, 0, 0x60, 0, 0xe0, 0, 0xe0, 0});  // row 1: 13 14 15
                              }))));
        // Same indices, two to a byte with the left pixel in the high half: 0xab 0xc0 is 10, 11,
        // 12 and filler.
        cases.push_back(opens("4-bit packed", "pcx", pcx(with(sixteen, [](SPcx& s) {
                                  s.bits = 4;
                                  s.body = pcxRuns({0xab, 0xc0, 0xde, 0xf0});
                              }))));
        // Four pixels to a byte, leftmost in the highest bits: 0x1b is 00 01 10 11. The fourth
        // value lies beyond the width of 3 and must not reach the picture.
        const Bytes bits2 = pcx(with(SPcx{}, [](SPcx& s) {
            s.bits = 2;
            s.lineBytes = 2;
            s.headerPalette = {A, B, C, D};
            s.body = pcxRuns({0x1b, 0x00, 0xe4, 0x00});  // 0 1 2 / 3 2 1
        }));
        cases.push_back(opens("2-bit packed", "pcx", bits2, {3, 2, {A, B, C, D, C, B}, {}}));
    }
    {
        // A well-formed one-colour picture, from which each case below departs in one respect.
        const SPcx black = with(SPcx{}, [](SPcx& s) {
            s.tailPalette = {A};
            s.body = pcxRuns({0, 0, 0, 0, 0, 0, 0, 0});
        });
        auto broken = [&](auto change) { return pcx(with(black, change)); };
        cases.push_back(fails("cut inside the header", "pcx", cut(pcx(black), 100), "truncated"));
        cases.push_back(fails("not a PCX", "pcx", with(pcx(black), [](Bytes& b) { b[0] = 11; }), "not a PCX"));
        cases.push_back(fails("version 1", "pcx", broken([](SPcx& s) { s.version = 1; }), "version 1"));
        cases.push_back(fails("encoding 2", "pcx", broken([](SPcx& s) { s.encoding = 2; }), "encoding 2"));
        cases.push_back(
            fails("8 bits in 2 planes", "pcx", broken([](SPcx& s) { s.planes = 2; }), "8 bits in 2 planes"));
        // The width is xmax - xmin + 1, so 2 - 5 + 1 gives -2. It has to be worked out with signs,
        // or it would look like a huge width.
        cases.push_back(fails("xmax before xmin", "pcx", broken([](SPcx& s) { s.xmin = 5; }), "absurd size -2 x 2"));
        // A two-byte run yields at most 63 bytes of a line, so a body of a few bytes cannot fill
        // 400 million pixels. The line length fits the width, which leaves that mismatch as the
        // reason.
        cases.push_back(fails("a huge picture in a few bytes", "pcx", broken([](SPcx& s) {
                                  s.xmax = 20000;
                                  s.ymax = 20000;
                                  s.lineBytes = 20002;
                              }),
                              "cannot hold 20001 x 20001"));
        // 65535 is the largest value the fields can hold. As the limits are inclusive, the width
        // and height become 65536, one more than 16 bits can store.
        cases.push_back(fails("more pixels than Allegro can address", "pcx", broken([](SPcx& s) {
                                  s.xmax = 65535;
                                  s.ymax = 65535;
                                  s.lineBytes = 65535;
                              }),
                              "too large: 65536 x 65536"));
    }
    return cases;
}

// ------------------------------------------------------------------ TGA
std::vector<SCase> tgaCases() {
    std::vector<SCase> cases;
    {
        // The id is stored between the header and the pixels. A decoder that does not skip its 5
        // bytes would read every pixel from the wrong place.
        const STga named = with(STga{}, [](STga& s) { s.id = "hello"; });
        // Descriptor 0 puts the origin at the bottom left, so the lower row D E F comes first in
        // the file.
        cases.push_back(opens("24-bit, bottom-up", "tga", tga(with(STga{}, [](STga& s) {
                                  s.data = bgr({D, E, F, A, B, C});
                              }))));
        cases.push_back(opens("24-bit, top-down, with an id", "tga", tga(with(named, [](STga& s) {
                                  s.descriptor = 0x20;
                                  s.data = bgr({A, B, C, D, E, F});
                              }))));
        // 0x30 is the top-down bit 0x20 together with 0x10 for right to left, so every row is
        // stored mirrored.
        cases.push_back(opens("24-bit, top-right origin", "tga", tga(with(named, [](STga& s) {
                                  s.descriptor = 0x30;
                                  s.data = bgr({C, B, A, F, E, D});
                              }))));
        // Each pixel is blue, green, red, alpha. The alpha is chosen per call, which is why the
        // first row is put together pixel by pixel.
        Bytes rgba = bgr({A}, true, 1);
        append(rgba, bgr({B}, true, 2));
        append(rgba, bgr({C}, true, 3));
        append(rgba, bgr({D, E, F}, true, 255));
        // 0x28 is top-down (0x20) with 8 alpha bits announced in the low half.
        const STga alpha32 = with(named, [](STga& s) {
            s.descriptor = 0x28;
            s.depth = 32;
        });
        cases.push_back(opens("32-bit with alpha", "tga", tga(with(alpha32, [&](STga& s) { s.data = rgba; })),
                              {3, 2, {A, B, C, D, E, F}, {1, 2, 3, 255, 255, 255}}));
        // 20 of 24 bytes leave five whole pixels of the six.
        cases.push_back(
            fails("32-bit, cut", "tga", tga(with(alpha32, [&](STga& s) { s.data = cut(rgba, 20); })), "truncated"));
    }
    {
        // The same two 5-5-5 words as in the BMP cases, so both formats have to scale 5 bits to 8
        // in the same way. The descriptor announces no alpha bits, hence the expectation of no
        // alpha channel.
        const STga bits16 = with(STga{}, [](STga& s) {
            s.width = 2;
            s.height = 1;
            s.depth = 16;
            s.descriptor = 0x20;
            s.data = {0x01, 0x7c, 0x0a, 0x0e};
        });
        cases.push_back(opens("16-bit", "tga", tga(bits16), {2, 1, {0xff0008, 0x198452}, {}}));
        // A 15-bit pixel still takes two bytes, so the data does not change, only the depth field.
        cases.push_back(
            opens("15-bit", "tga", tga(with(bits16, [](STga& s) { s.depth = 15; })), {2, 1, {0xff0008, 0x198452}, {}}));
    }
    {
        // `mapFirst` shifts the indices: the first stored entry, A, is index 2, so a pixel value v
        // means entry v - 2 and the valid values are 2 to 7.
        const STga mapped = with(STga{}, [](STga& s) {
            s.type = 1;
            s.mapType = 1;
            s.mapDepth = 24;
            s.mapFirst = 2;
            s.map = {A, B, C, D, E, F};
            s.depth = 8;
            s.descriptor = 0x20;
            s.data = {2, 3, 4, 5, 6, 7};
        });
        // A run of 2 index 2, a literal 1, a run of 3 index 5.
        const STga runs = with(mapped, [](STga& s) { s.data = {0x81, 2, 0x00, 4, 0x82, 5}; });
        cases.push_back(opens("mapped, 24-bit map starting at 2", "tga", tga(mapped)));
        // 1 lies just below the first index. Subtracting 2 from it without a check would give a
        // negative position.
        cases.push_back(fails("mapped, index below the map", "tga",
                              tga(with(mapped, [](STga& s) { s.data = {2, 3, 4, 5, 6, 1}; })),
                              "colour index 1 outside the colour map"));
        // 8 lies just past 7, the last index covered, although the file holds only six entries.
        cases.push_back(fails("mapped, index above the map", "tga",
                              tga(with(mapped, [](STga& s) { s.data = {2, 3, 4, 5, 6, 8}; })),
                              "colour index 8 outside"));
        // The low seven bits of a packet byte plus one give its length, and the top bit marks a
        // run. So 0x81 2 is A twice, 0x00 4 is C once, and 0x82 5 is D three times.
        cases.push_back(opens("mapped, run-length across rows", "tga", tga(with(runs, [](STga& s) { s.type = 9; })),
                              {3, 2, {A, A, C, D, D, D}, {}}));
        cases.push_back(
            fails("mapped without a map", "tga", tga(with(runs, [](STga& s) { s.mapType = 0; })), "colour map type 0"));
        // tga() still writes three bytes an entry, so it is the depth field that must cause the
        // refusal.
        cases.push_back(
            fails("12-bit map entries", "tga", tga(with(runs, [](STga& s) { s.mapDepth = 12; })), "12-bit colour map"));
    }
    {
        // One byte a pixel, which stands for all three channels: 10 becomes 0x0a0a0a. 0 and 255
        // are there as the ends of the range.
        const Bytes grey = tga(with(STga{}, [](STga& s) {
            s.type = 3;
            s.depth = 8;
            s.descriptor = 0x20;
            s.data = {10, 128, 200, 0, 1, 255};
        }));
        cases.push_back(opens("grey", "tga", grey, {3, 2, {0x0a0a0a, 0x808080, 0xc8c8c8, 0, 0x010101, 0xffffff}, {}}));
    }
    {
        Bytes runs = {0x82};  // a run of three D for the bottom row, then a literal A B C
        append(runs, bgr({D}));
        runs.push_back(0x02);
        append(runs, bgr({A, B, C}));
        // Type 10 is the run-length form of type 2. The origin stays at the bottom left, so the
        // run stored first is the lower row.
        const STga rle24 = with(STga{}, [](STga& s) { s.type = 10; });
        cases.push_back(opens("24-bit run-length, bottom-up", "tga", tga(with(rle24, [&](STga& s) { s.data = runs; })),
                              {3, 2, {A, B, C, D, D, D}, {}}));
        // Of the 9 bytes of the literal 5 are left: one whole pixel and two thirds of the next, so
        // the data ends in the middle of a pixel.
        cases.push_back(fails("24-bit run-length, cut", "tga",
                              tga(with(rle24, [&](STga& s) { s.data = cut(runs, runs.size() - 4); })), "truncated"));
    }
    {
        const STga plain = with(STga{}, [](STga& s) { s.data = bgr({A, B, C, D, E, F}); });
        auto broken = [&](auto change) { return tga(with(plain, change)); };
        // Type 10 matters: the size of run-length data is not fixed by the width and height, so
        // the refusal has to weigh the most the data could unpack to. The same bytes also serve
        // for the case cut to 10, short of the 18-byte header.
        const Bytes huge = broken([](STga& s) {
            s.width = 20000;
            s.height = 20000;
            s.type = 10;
        });
        cases.push_back(fails("no image", "tga", broken([](STga& s) { s.type = 0; }), "image type 0"));
        cases.push_back(fails("image type 32", "tga", broken([](STga& s) { s.type = 32; }), "image type 32"));
        cases.push_back(fails("12 bits per pixel", "tga", broken([](STga& s) { s.depth = 12; }), "12 bits per pixel"));
        cases.push_back(fails("interleaved", "tga", broken([](STga& s) { s.descriptor = 0x40; }), "interleaved"));
        cases.push_back(fails("zero width", "tga", broken([](STga& s) { s.width = 0; }), "absurd size 0 x 2"));
        cases.push_back(fails("a huge run-length picture in a few bytes", "tga", huge, "cannot hold"));
        cases.push_back(fails("header only", "tga", cut(huge, 10), "truncated"));
    }
    return cases;
}

// ------------------------------------------------------------------ LBM
std::vector<SCase> lbmCases() {
    std::vector<SCase> cases;
    const std::vector<std::vector<std::uint32_t>> indices = {{0, 1, 2}, {3, 4, 5}};
    const std::vector<std::uint32_t> six = {A, B, C, D, E, F};
    // Masking 1 adds one more plane to each row, which planar() fills with zeros. The decoder must
    // step over it, or all later rows shift; it must not become alpha, since the case expects
    // none.
    auto ilbm = [&](int planes, const std::vector<std::uint32_t>& colours, int masking = 0) {
        return form("ILBM", {chunk("BMHD", bmhd(3, 2, planes, masking)), chunk("CMAP", cmap(colours)),
                             chunk("BODY", planar(indices, planes, masking == 1 ? 1 : 0))});
    };
    cases.push_back(opens("3 planes, 6 colours", "lbm", ilbm(3, six)));
    // Eight planes could address 256 colours while the map has six. That is valid as long as the
    // pixels stay within the six.
    cases.push_back(opens("8 planes, 6 colours", "lbm", ilbm(8, six)));
    cases.push_back(opens("3 planes and a mask plane", "lbm", ilbm(3, six, 1)));
    {
        // An odd palette: 5 colours, and an odd CMAP length (15 bytes).
        const std::vector<std::vector<std::uint32_t>> five = {{0, 1, 2}, {3, 4, 4}};
        // chunk() declares 15 bytes but adds a padding byte, as IFF chunks start at even
        // positions. A reader that forgets it would look for BODY one byte early.
        const Bytes file = form("ILBM", {chunk("BMHD", bmhd(3, 2, 3)), chunk("CMAP", cmap({A, B, C, D, E})),
                                         chunk("BODY", planar(five, 3))});
        cases.push_back(opens("5 colours: an odd CMAP length", "lbm", file, {3, 2, {A, B, C, D, E, E}, {}}));
        // Same palette of five, but the pixels include index 5, the first one outside.
        const Bytes beyond = form("ILBM", {chunk("BMHD", bmhd(3, 2, 3)), chunk("CMAP", cmap({A, B, C, D, E})),
                                           chunk("BODY", planar(indices, 3))});
        cases.push_back(fails("index beyond an odd palette", "lbm", beyond, "colour index 5 outside the palette of 5"));
    }
    {
        const std::vector<std::vector<std::uint32_t>> bits = {{1, 0, 1}, {0, 0, 1}};
        const Bytes file =
            form("ILBM", {chunk("BMHD", bmhd(3, 2, 1)), chunk("CMAP", cmap({A, B})), chunk("BODY", planar(bits, 1))});
        cases.push_back(opens("1 plane", "lbm", file, {3, 2, {B, A, B, A, A, B}, {}}));
        // Without a colour map the indices count as grey levels, and with one plane these are just
        // black for 0 and white for 1.
        const Bytes grey = form("ILBM", {chunk("BMHD", bmhd(3, 2, 1)), chunk("BODY", planar(bits, 1))});
        cases.push_back(
            opens("1 plane, no CMAP: grey levels", "lbm", grey, {3, 2, {0xffffff, 0, 0xffffff, 0, 0, 0xffffff}, {}}));
    }
    {
        // Deep: plane 0..7 red, 8..15 green, 16..23 blue.
        std::vector<std::vector<std::uint32_t>> deep;
        for (const auto& row : {std::vector<std::uint32_t>{A, B, C}, std::vector<std::uint32_t>{D, E, F}}) {
            // planar() makes plane 0 from the lowest bit, while the colours keep blue there. So
            // red and blue trade places first: A, 0x0a80c8, becomes 0xc8800a, and planes 0 to 7
            // carry its red.
            std::vector<std::uint32_t> r;
            r.reserve(row.size());
            for (std::uint32_t c : row)
                r.push_back(red(c) | green(c) << 8 | blue(c) << 16);
            deep.push_back(r);
        }
        // Three pixels round up to 2 bytes a plane row, so the body is 2 * 24 * 2 = 96 bytes.
        const Bytes body = planar(deep, 24);
        cases.push_back(opens("24 planes", "lbm", form("ILBM", {chunk("BMHD", bmhd(3, 2, 24)), chunk("BODY", body)})));
        // literalRuns() puts all 96 bytes behind a single count byte of 95, so one run goes on
        // through many plane rows and the decoder must not expect runs to end with them.
        cases.push_back(opens("24 planes, ByteRun1 literals", "lbm",
                              form("ILBM", {chunk("BMHD", bmhd(3, 2, 24, 0, 1)), chunk("BODY", literalRuns(body))})));
        // The first row takes 48 bytes, so 50 reach barely into the second. The chunk and FORM
        // lengths are computed from the cut body and agree with the file; only the pixels are too
        // few.
        cases.push_back(fails("24 planes, BODY cut", "lbm",
                              form("ILBM", {chunk("BMHD", bmhd(3, 2, 24)), chunk("BODY", cut(body, 50))}),
                              "truncated"));
        cases.push_back(
            fails("12 planes", "lbm", form("ILBM", {chunk("BMHD", bmhd(3, 2, 12)), chunk("BODY", body)}), "12 planes"));
    }
    {
        const Bytes chunky = {0, 1, 2, 0, 3, 4, 5, 0};  // rows padded to even
        cases.push_back(
            opens("PBM", "lbm",
                  form("PBM ", {chunk("BMHD", bmhd(3, 2, 8)), chunk("CMAP", cmap(six)), chunk("BODY", chunky)})));
        // Literals of 4, 3 and 1 bytes, then the no-op -128.
        const Bytes runs = {3, 0, 1, 2, 0, 2, 3, 4, 5, 0, 0, 0x80};
        cases.push_back(
            opens("PBM, ByteRun1 with a no-op", "lbm",
                  form("PBM ", {chunk("BMHD", bmhd(3, 2, 8, 0, 1)), chunk("CMAP", cmap(six)), chunk("BODY", runs)})));
        // A count byte above 128 is a negative number -n and repeats the next byte n + 1 times:
        // 0xfe is -2, so three times. The last unpacked byte of each row is the filler to an even
        // length and gives no pixel.
        cases.push_back(opens("PBM, ByteRun1 repeat", "lbm",
                              form("PBM ", {chunk("BMHD", bmhd(3, 2, 8, 0, 1)), chunk("CMAP", cmap(six)),
                                            chunk("BODY", {0xfe, 0, 0, 0, 0xfd, 3})}),  // 3 x 0, 0; 4 x 3
                              {3, 2, {A, A, A, D, D, D}, {}}));
        // The stream stops after the count 0xfd, without the byte to be repeated.
        cases.push_back(fails("PBM, ByteRun1 cut inside a run", "lbm",
                              form("PBM ", {chunk("BMHD", bmhd(3, 2, 8, 0, 1)), chunk("CMAP", cmap(six)),
                                            chunk("BODY", {0xfe, 0, 0, 0, 0xfd})}),
                              "truncated"));
        cases.push_back(fails(
            "PBM with 4 planes", "lbm",
            form("PBM ", {chunk("BMHD", bmhd(3, 2, 4)), chunk("CMAP", cmap(six)), chunk("BODY", chunky)}), "4 planes"));
    }
    {
        // Extra half-brite: 32 stored colours, index 32 + i is colour i halved.
        std::vector<std::uint32_t> colours(32, 0);
        // 0xc86432 is even in every channel, so halving is exact: 200, 100, 50 become 100, 50, 25,
        // which is 0x643219.
        colours[1] = 0xc86432;
        // Six planes reach index 63 with only 32 colours stored, so pixel 33 is colour 33 - 32 = 1
        // halved. The flag 0x80 in CAMG asks for this reading.
        const Bytes file =
            form("ILBM", {chunk("BMHD", bmhd(3, 2, 6)), chunk("CMAP", cmap(colours)), chunk("CAMG", {0, 0, 0, 0x80}),
                          chunk("BODY", planar({{1, 33, 0}, {0, 0, 0}}, 6))});
        cases.push_back(opens("extra half-brite", "lbm", file, {3, 2, {0xc86432, 0x643219, 0, 0, 0, 0}, {}}));
        // The flag 0x800 selects hold-and-modify, where a pixel may depend on its left neighbour.
        // The reason must name that mode.
        const Bytes ham = form("ILBM", {chunk("BMHD", bmhd(3, 2, 6)), chunk("CMAP", cmap(colours)),
                                        chunk("CAMG", {0, 0, 0x08, 0}), chunk("BODY", planar(indices, 6))});
        cases.push_back(fails("HAM", "lbm", ham, "HAM"));
    }
    {
        const Bytes good = ilbm(3, six);
        // The FORM length was written for the whole file, so it now promises 3 bytes more than
        // there are.
        cases.push_back(fails("cut", "lbm", cut(good, good.size() - 3), "truncated: the FORM gives"));
        cases.push_back(fails("not IFF", "lbm", Bytes(40, 'x'), "not an IFF"));
        cases.push_back(
            fails("an 8SVX sound", "lbm", form("8SVX", {chunk("VHDR", Bytes(20, 0))}), "unknown IFF type '8SVX'"));
        cases.push_back(
            fails("no BODY", "lbm", form("ILBM", {chunk("BMHD", bmhd(3, 2, 3)), chunk("CMAP", cmap(six))}), "no BODY"));
        cases.push_back(
            fails("no BMHD", "lbm", form("ILBM", {chunk("CMAP", cmap(six)), chunk("BODY", Bytes(24, 0))}), "no BMHD"));
        cases.push_back(fails("short BMHD", "lbm",
                              form("ILBM", {chunk("BMHD", Bytes(10, 0)), chunk("BODY", Bytes(24, 0))}),
                              "the BMHD chunk has 10 bytes"));
        // Only the length field of BODY says 1000; its 24 bytes and the FORM's length are genuine.
        // The chunk has to be checked against the FORM that contains it.
        cases.push_back(fails("a chunk longer than its FORM", "lbm",
                              form("ILBM", {chunk("BMHD", bmhd(3, 2, 3)), chunk("BODY", Bytes(24, 0), 1000)}),
                              "chunk 'BODY' of 1000 bytes ends past its FORM"));
        cases.push_back(fails("compression 2", "lbm",
                              form("ILBM", {chunk("BMHD", bmhd(3, 2, 3, 0, 2)), chunk("BODY", Bytes(24, 0))}),
                              "compression 2"));
        cases.push_back(fails("zero width", "lbm",
                              form("ILBM", {chunk("BMHD", bmhd(0, 2, 3)), chunk("BODY", Bytes(24, 0))}),
                              "absurd size 0 x 2"));
        // With ByteRun1 two bytes unpack to at most 128, so 24 bytes cannot fill 24 planes of
        // 20000 x 20000.
        cases.push_back(fails("a huge picture in a few bytes", "lbm",
                              form("ILBM", {chunk("BMHD", bmhd(20000, 20000, 24, 0, 1)), chunk("BODY", Bytes(24, 0))}),
                              "cannot hold 20000 x 20000"));
    }
    return cases;
}

// ------------------------------------------------------------ palette PNG
std::vector<SCase> pngCases() {
    std::vector<SCase> cases;
    const SPng six = with(SPng{}, [](SPng& s) {
        s.palette = {A, B, C, D, E, F};
        s.indices = {0, 1, 2, 3, 4, 5};
    });
    cases.push_back(opens("8-bit palette", "png", png(six)));
    // Four bits reach index 15, enough for the six colours. Interlacing stores the pixels in
    // several passes, so the decoder has to put them back in place.
    cases.push_back(opens("4-bit palette, interlaced", "png", png(with(six, [](SPng& s) {
                              s.bitDepth = 4;
                              s.interlaced = true;
                          }))));
    // tRNS may be shorter than the palette: two entries cover indices 0 and 1, and the other
    // colours count as opaque, 255.
    const Bytes trns = png(with(six, [](SPng& s) { s.alpha = {0, 128}; }));
    cases.push_back(opens("palette with tRNS", "png", trns, {3, 2, {A, B, C, D, E, F}, {0, 128, 255, 255, 255, 255}}));
    const Bytes good = png(six);
    // The closing IEND chunk takes 12 bytes, so a cut of 20 also removes the last 8 bytes of the
    // picture data's chunk.
    cases.push_back(fails("cut inside the picture data", "png", cut(good, good.size() - 20), "truncated"));
    // Signature 8, chunk length and type 8, then 13 bytes of IHDR end at 29. A cut at 30 leaves a
    // single byte of the chunk's checksum.
    cases.push_back(fails("cut inside the header", "png", cut(good, 30), "truncated: a chunk of 13 bytes"));
    // Found by the fuzzer: libpng allocated the 1.9 GB a chunk declared.
    cases.push_back(fails(
        "a chunk longer than the file", "png",
        {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
         0x00, 0x04, 0x00, 0x00, 0x00, 0x02, 0x08, 0x03, 0x00, 0x00, 0x00, 0x48, 0x76, 0x8d, 0x51, 0x00, 0x00, 0x00,
         0x04, 0x67, 0x41, 0x4d, 0x41, 0x00, 0x00, 0xb1, 0x8f, 0x9c, 0xdf, 0xdf, 0x0e, 0x00, 0x00, 0x00, 0x01, 0x62,
         0x4b, 0x47, 0x44, 0x14, 0xf6, 0x00, 0x00, 0x25, 0x74, 0x45, 0x58, 0x74, 0x74, 0x45, 0x58, 0x74},
        "a chunk of 1950701684 bytes ends past the end"));
    return cases;
}

// The order is fixed, and it shows: caseName() ends each name with the position in this list, so a
// row added in the middle renames the ones after it.
std::vector<SCase> allCases() {
    std::vector<SCase> all;
    // Each call returns a temporary vector that lives until the inner loop ends, which makes it
    // all right to move the cases out of it.
    for (auto make : {bmpCases, pcxCases, tgaCases, lbmCases, pngCases})
        for (SCase& c : make())
            all.push_back(std::move(c));
    return all;
}

// GoogleTest accepts only letters, digits and underscores in such names and wants them unique.
// "8-bit palette" for png becomes png_8_bit_palette_ and the index; the index keeps apart cases
// whose names turn out equal. The cast is needed because isalnum is undefined for negative
// characters.
std::string caseName(const ::testing::TestParamInfo<SCase>& info) {
    std::string name = info.param.ext + "_";
    for (char ch : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name + "_" + std::to_string(info.index);
}

// Runs each test below once for every row of the table, with a temporary folder of its own each
// time, so the fixed file name cannot clash between cases.
class PictureFormats : public ::testing::TestWithParam<SCase> {
protected:
    testing_support::CTempDir dir;

    void SetUp() override { testing_support::initAllegroHeadless(); }

    // `b` must not be null. The ASSERT lines leave only this function, not the test that called
    // it, but they stop the loop from reading pixels outside a bitmap of the wrong size.
    void expectPixels(BITMAP* b, const SExpected& e) {
        // getr32() and its siblings below take the pixel apart as a 32-bit one and give nonsense
        // for any other depth.
        ASSERT_EQ(bitmap_color_depth(b), 32);
        ASSERT_EQ(b->w, e.width);
        ASSERT_EQ(b->h, e.height);
        for (int y = 0; y < e.height; ++y)
            for (int x = 0; x < e.width; ++x) {
                const int p = getpixel(b, x, y);
                const std::uint32_t want = e.rgb[std::size_t(y) * std::size_t(e.width) + std::size_t(x)];
                // The channels are fetched through Allegro and put together again, because where
                // they lie inside a pixel depends on the graphics mode and not on the 0xRRGGBB
                // order of the table.
                EXPECT_EQ(std::uint32_t(getr32(p) << 16 | getg32(p) << 8 | getb32(p)), want) << "at " << x << "," << y;
                // Alpha is compared only where the case expects a channel. For the others the
                // fourth byte of the bitmap is left open.
                if (!e.alpha.empty()) {
                    EXPECT_EQ(geta32(p), e.alpha[std::size_t(y * e.width + x)]) << "alpha at " << x << "," << y;
                }
            }
    }
};

}  // namespace

TEST_P(PictureFormats, DecodesExactlyOrRefuses) {
    const SCase& c = GetParam();
    if (c.error.empty()) {
        const picture::SPixels p = decodeAs(c.ext, c.file);
        // Both sizes are asserted before the loop, because it indexes the expected colours with
        // the decoded pixel count.
        ASSERT_EQ(p.width, c.expected.width);
        ASSERT_EQ(p.height, c.expected.height);
        EXPECT_EQ(p.hasAlpha, !c.expected.alpha.empty());
        // The top byte is masked off, so only the colour counts here; the alpha values themselves
        // are compared in the test that goes through loadPicture.
        for (std::size_t i = 0; i < p.argb.size(); ++i)
            EXPECT_EQ(p.argb[i] & 0xffffff, c.expected.rgb[i]) << "pixel " << i;
    } else {
        try {
            decodeAs(c.ext, c.file);
            // Reached only when nothing was thrown. Any other exception type is not caught and
            // also fails the test.
            ADD_FAILURE() << "decoded, but should fail with: " << c.error;
        } catch (const picture::SFormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

// What standard input gives has no name: every file we read must be told
// by its first bytes, as its own format and no other.
TEST_P(PictureFormats, EveryFileThatOpensIsToldByItsFirstBytes) {
    const SCase& c = GetParam();
    // Refused files need not be recognisable, so they pass without a check.
    if (!c.error.empty())
        return;
    const picture::SFormat* sniffed = picture::formatOfBytes(c.file.data(), c.file.size());
    // Has to stop the test, as the message of the next check reads through the pointer.
    ASSERT_NE(sniffed, nullptr);
    // Compares addresses: both lookups must end at the same entry of the format table, and two
    // entries that merely look alike would not do.
    EXPECT_EQ(sniffed, picture::formatOf("f." + c.ext)) << sniffed->name;
}

TEST_P(PictureFormats, OpensThroughLoadPictureAndLoadBitmap) {
    const SCase& c = GetParam();
    const std::string path = dir.file("f." + c.ext);
    // The string is built from a pair of iterators because the files contain zero bytes, which
    // would end a C string.
    testing_support::writeFile(path, std::string(c.file.begin(), c.file.end()));
    if (c.error.empty()) {
        BitmapPtr loaded = loadPicture(path);
        expectPixels(loaded.get(), c.expected);
        // load_bitmap converts to the colour depth in force, unlike loadPicture. Without these two
        // settings the depth check in expectPixels() could fail for a picture that was read
        // correctly.
        set_color_depth(32);
        set_color_conversion(COLORCONV_TOTAL);
        PALETTE palette;
        BitmapPtr plain(load_bitmap(path.c_str(), palette));
        // expectPixels() dereferences the bitmap, so a null result has to end the test here.
        ASSERT_TRUE(plain);
        expectPixels(plain.get(), c.expected);
    } else {
        try {
            loadPicture(path);
            ADD_FAILURE() << "opened, but should fail with: " << c.error;
        } catch (const SPictureError& e) {
            const std::string what = e.what();
            // rfind() with position 0 can match only at the start, so this demands that the
            // message begins with the quoted path.
            EXPECT_EQ(what.rfind("'" + path + "': ", 0), 0u) << what;
            EXPECT_NE(what.find(c.error), std::string::npos) << what;
        }
        PALETTE palette;
        // Allegro's interface has no exceptions, so the same refusal must arrive there as a null
        // pointer.
        EXPECT_EQ(load_bitmap(path.c_str(), palette), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PictureFormats, ::testing::ValuesIn(allCases()), caseName);

namespace {

// Counts the entries whose name does not start with a dot, which leaves out "." and ".." but
// hidden files as well. A folder that cannot be opened counts as 0.
int filesIn(const std::string& folder) {
    int n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

class PictureFiles : public ::testing::Test {
protected:
    testing_support::CTempDir dir;

    void SetUp() override {
        testing_support::initAllegroHeadless();
        set_color_depth(32);
        set_color_conversion(COLORCONV_TOTAL);
    }
    // Sets the depth back even when a test stops early at an ASSERT, so a 16-bit setting cannot
    // leak into the next test.
    void TearDown() override { set_color_depth(32); }
};

}  // namespace

TEST_F(PictureFiles, FormatsWithSixteenBitSizesRefuseWiderPictures) {
    // 70000 does not fit 16 bits; modulo 65536 it would be 4464. One row is enough, since only the
    // width has to be too large.
    BitmapPtr wide(create_bitmap_ex(32, 70000, 1));
    clear_to_color(wide.get(), makecol32(10, 128, 200));
    // jpgalleg would write the width modulo 65536 and report success; libjpeg
    // reads no side beyond 65500.
    for (const char* ext : {"pcx", "tga", "lbm", "jpg"}) {
        const std::string path = dir.file(std::string("wide.") + ext);
        const std::string limit = std::string(ext) == "jpg" ? "65500 x 65500" : "65535 x 65535";
        try {
            savePicture(path, wide.get());
            ADD_FAILURE() << ext << " saved";
        } catch (const SPictureError& e) {
            EXPECT_NE(std::string(e.what()).find("at most " + limit + " pixels, not 70000 x 1"), std::string::npos)
                << e.what();
        }
        PALETTE palette;
        // The same refusal through Allegro's own call, which reports failure by a value other than
        // 0. Neither call may leave a file behind.
        EXPECT_NE(save_bitmap(path.c_str(), wide.get(), palette), 0) << ext;
        EXPECT_FALSE(testing_support::fileExists(path)) << ext;
    }
    EXPECT_EQ(filesIn(dir.path()), 0) << "no temporary files left either";
    // BMP has 32-bit size fields, so the same bitmap must survive the way there and back. This
    // shows that the limit belongs to the formats and not to saving as such.
    savePicture(dir.file("wide.bmp"), wide.get());
    EXPECT_EQ(loadPicture(dir.file("wide.bmp"))->w, 70000);
}

TEST_F(PictureFiles, DamagedJpgIsRefusedNeverJunkOrACrash) {
    // The add-on's decoder gave a bitmap 0 pixels wide for the first, crashed
    // on the second and corrupted its heap on some of the flipped bytes.
    BitmapPtr b(create_bitmap_ex(32, 24, 16));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            putpixel(b.get(), x, y, makecol32(x * 10, y * 15, 128));
    const std::string path = dir.file("z.jpg");
    savePicture(path, b.get());
    const std::string good = testing_support::readFile(path);
    const std::size_t sof = good.find("\xff\xc0");  // marker, length, precision, height, width
    ASSERT_NE(sof, std::string::npos);

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    std::string noWidth = good, noHeight = good;
    // Counted from the marker, bytes 2 and 3 are the length, 4 the precision, 5 and 6 the height,
    // 7 and 8 the width.
    noWidth[sof + 7] = noWidth[sof + 8] = 0;
    noHeight[sof + 5] = noHeight[sof + 6] = 0;
    cases.push_back({"width 0", noWidth});
    cases.push_back({"height 0", noHeight});
    cases.push_back({"cut in half", good.substr(0, good.size() / 2)});
    // A JPG closes with a two-byte end marker, so all the picture data is still there and only the
    // ending is gone.
    cases.push_back({"no end marker", good.substr(0, good.size() - 2)});
    for (const Case& c : cases) {
        testing_support::writeFile(path, c.bytes);
        EXPECT_THROW(loadPicture(path), SPictureError) << c.what;
        PALETTE palette;
        EXPECT_EQ(load_bitmap(path.c_str(), palette), nullptr) << c.what;
    }

    // Stray bytes between segments, as some cameras write them, lose nothing.
    std::string stray = good;
    // The bytes go in front of the start-of-scan marker. The explicit length 3 is needed, because
    // a string made from the literal alone would end at its first zero and be empty.
    stray.insert(good.find("\xff\xda"), std::string("\x00\x00\x00", 3));
    testing_support::writeFile(path, stray);
    BitmapPtr strayOpened = loadPicture(path);
    // Overwriting the file does not touch the bitmap already loaded from it, so both can be
    // compared in memory.
    testing_support::writeFile(path, good);
    BitmapPtr goodOpened = loadPicture(path);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(getpixel(strayOpened.get(), x, y), getpixel(goodOpened.get(), x, y));

    // A few flipped bytes anywhere: opens or is refused, nothing else.
    unsigned seed = 12345;
    for (int round = 0; round < 300; ++round) {
        std::string bytes = good;
        // One, two or three changes a round. The fixed seed makes every run try the same files, so
        // a failure can be repeated.
        for (int flips = 1 + round % 3; flips > 0; --flips) {
            seed = seed * 1103515245u + 12345u;
            // The value for the exclusive or lies between 1 and 255 and is never 0, so each step
            // really changes the byte it picks. Position and value come from the upper bits of the
            // generator, as its lowest ones repeat quickly.
            bytes[(seed >> 8) % bytes.size()] ^= char(1 + (seed >> 24) % 255);
        }
        testing_support::writeFile(path, bytes);
        // Both outcomes are accepted, a bitmap with some width or an SPictureError. A different
        // exception or a crash fails the test.
        try {
            BitmapPtr opened = loadPicture(path);
            EXPECT_GT(opened->w, 0);
        } catch (const SPictureError&) {
        }
    }
}

TEST_F(PictureFiles, LoadBitmapHonoursTheColourDepthInForce) {
    // As the viewer loads on a 16-bit desktop: converted by Allegro.
    SPcx s;
    s.tailPalette = {0xff0000, 0x00ff00, 0x0000ff};
    // The rows are the indices 0 1 2 and 2 1 0, each with a filler byte, so the pixel at (1, 0) is
    // green and the one at (0, 1) blue.
    s.body = pcxRuns({0, 1, 2, 0, 2, 1, 0, 0});
    const std::string path = dir.file("p.pcx");
    const Bytes file = pcx(s);
    testing_support::writeFile(path, std::string(file.begin(), file.end()));
    set_color_depth(16);
    PALETTE palette;
    BitmapPtr b(load_bitmap(path.c_str(), palette));
    ASSERT_TRUE(b);
    EXPECT_EQ(bitmap_color_depth(b.get()), 16);
    EXPECT_EQ(getpixel(b.get(), 1, 0), makecol16(0, 255, 0));
    EXPECT_EQ(getpixel(b.get(), 0, 1), makecol16(0, 0, 255));
    // Set back before loading again, so the test ends in the normal state.
    set_color_depth(32);
    EXPECT_EQ(bitmap_color_depth(loadPicture(path).get()), 32) << "loadPicture always gives 32 bits";
}

TEST_F(PictureFiles, OurBmpWriterWritesAllegrosBytes) {
    // Allegro's own save_bmp is the oracle: row padding, header fields, order.
    const int sizes[][2] = {{1, 1}, {2, 1}, {3, 7}, {4, 2}, {5, 3}, {17, 4}};
    // At three bytes a pixel, the widths 1, 2, 3 and 4 need 1, 2, 3 and 0 bytes of padding, so
    // every possible padding occurs.
    for (const auto& size : sizes) {
        BitmapPtr b(create_bitmap_ex(32, size[0], size[1]));
        for (int y = 0; y < b->h; ++y)
            for (int x = 0; x < b->w; ++x)
                putpixel(b.get(), x, y, makecol32(x * 37 % 256, y * 91 % 256, (x + y) * 53 % 256));
        // save_bmp asks for a palette even for a bitmap without one, so it gets the current one.
        PALETTE palette;
        get_palette(palette);
        const std::string theirs = dir.file("allegro.bmp"), ours = dir.file("ours.bmp");
        ASSERT_EQ(save_bmp(theirs.c_str(), b.get(), palette), 0);
        savePicture(ours, b.get());
        // Compares the whole files, so one differing header or padding byte is enough to fail.
        EXPECT_EQ(testing_support::readFile(ours), testing_support::readFile(theirs)) << size[0] << "x" << size[1];
    }
}

TEST_F(PictureFiles, SmallFilesDeclaringHugeSizesAreRefusedInEveryVariant) {
    // Each variant a reader takes, a few bytes of data under a header that
    // declares a huge picture: refused with a reason, never a crash or a
    // gigabyte filled for a kilobyte file.
    struct SDeclared {
        long w, h;
    };
    // 46341 is the smallest side whose square, 2147488281, exceeds a signed 32-bit number. 65535
    // is the largest that 16-bit fields hold, and the two smaller sizes do not overflow but still
    // mean hundreds of millions of pixels.
    const SDeclared sizes[] = {{65535, 65535}, {46341, 46341}, {30000, 30000}, {20000, 20000}};
    // Each maker builds a file for a given width and height. The first three letters of its name
    // also choose the file extension in the last loop, so a new name has to begin accordingly.
    std::vector<std::pair<std::string, std::function<Bytes(long, long)>>> makers;
    for (int bpp : {1, 4, 8, 16, 24, 32})
        for (std::uint32_t header : {12u, 40u, 124u}) {
            // 16 and 32 bits are tried only with the longer headers.
            if (header == 12 && (bpp == 16 || bpp == 32))
                continue;
            // Captures by value, since the maker is called after the loop variables are gone.
            makers.push_back({"bmp " + std::to_string(bpp) + "-bit, " + std::to_string(header) + "-byte header",
                              [=](long w, long h) {
                                  SBmp s;
                                  s.header = header;
                                  s.bpp = bpp;
                                  s.width = header == 12 ? std::min(w, 65535L) : w;
                                  // Longer headers get a negative height, so the top-down path
                                  // meets the huge sizes too; the 12-byte one has only an unsigned
                                  // 16-bit field.
                                  s.height = header == 12 ? std::min(h, 65535L) : -h;
                                  // A full palette, for instance 16 entries for 4 bits, so that
                                  // the colours give no other ground for a refusal.
                                  if (bpp <= 8)
                                      s.palette.assign(std::size_t(1) << bpp, 0x808080);
                                  s.data = Bytes(64, 0);
                                  return bmp(s);
                              }});
        }
    for (int bits : {1, 4, 8})
        for (int planes : {1, 3, 4}) {
            // Lets through 1 bit in 1, 3 or 4 planes, 4 bits in 1 plane, and 8 bits in 3 or 4
            // planes.
            if ((bits != 8 && planes != 1 && bits != 1) || (bits == 8 && planes == 1))
                continue;
            makers.push_back(
                {"pcx " + std::to_string(bits) + " bits, " + std::to_string(planes) + " planes", [=](long w, long h) {
                     SPcx s;
                     s.bits = bits;
                     s.planes = planes;
                     // The field holds the last column, one less than the width, so 65535 is
                     // stored as 65534.
                     s.xmax = int(std::min(w, 65536L) - 1);
                     s.ymax = int(std::min(h, 65536L) - 1);
                     // The bytes a row needs, rounded up to an even number and capped to what 16
                     // bits can hold. 65535 pixels of 8 bits would round to 65536, which would be
                     // stored as 0.
                     s.lineBytes = int(std::min((w * bits + 15) / 16 * 2, 65534L));
                     // 0xc1 is a run of one followed by its value, so the 64 bytes unpack to only
                     // 32.
                     s.body = Bytes(64, 0xc1);
                     return pcx(s);
                 }});
        }
    for (int type : {1, 2, 3, 9, 10, 11})
        makers.push_back({"tga type " + std::to_string(type), [=](long w, long h) {
                              STga s;
                              s.type = type;
                              s.width = int(std::min(w, 65535L));
                              s.height = int(std::min(h, 65535L));
                              // Types 2 and 10 are true colour. The mapped types 1 and 9 and the
                              // grey types 3 and 11 use one byte a pixel.
                              s.depth = type == 2 || type == 10 ? 24 : 8;
                              if (type == 1 || type == 9) {
                                  s.mapType = 1;
                                  s.mapDepth = 24;
                                  s.map = {0x808080, 0x101010};
                              }
                              s.data = Bytes(64, 0x81);
                              return tga(s);
                          }});
    for (int planes : {1, 8, 24, 32})
        for (int compression : {0, 1})
            makers.push_back({"ilbm " + std::to_string(planes) + " planes, compression " + std::to_string(compression),
                              [=](long w, long h) {
                                  // Read as ByteRun1, 0x81 repeats the next byte 128 times, the
                                  // longest run there is. Even so, 64 bytes unpack to just 4096.
                                  return form("ILBM",
                                              {chunk("BMHD", bmhd(int(std::min(w, 65535L)), int(std::min(h, 65535L)),
                                                                  planes, 0, compression)),
                                               chunk("BODY", Bytes(64, 0x81))});
                              }});
    makers.push_back({"pbm", [](long w, long h) {
                          return form("PBM ",
                                      {chunk("BMHD", bmhd(int(std::min(w, 65535L)), int(std::min(h, 65535L)), 8, 0, 1)),
                                       chunk("CMAP", cmap({0x808080})), chunk("BODY", Bytes(64, 0x81))});
                      }});
    // A JPG: a good small file with the frame's size changed; no side
    // beyond 65535 fits its 16-bit fields.
    {
        BitmapPtr b(create_bitmap_ex(32, 16, 16));
        clear_to_color(b.get(), makecol32(10, 128, 200));
        savePicture(dir.file("small.jpg"), b.get());
        const std::string good = testing_support::readFile(dir.file("small.jpg"));
        // `good` is captured by value because it goes out of scope with this block, long before
        // the maker runs.
        makers.push_back({"jpg baseline", [good](long w, long h) {
                              std::string bytes = good;
                              const std::size_t sof = bytes.find("\xff\xc0");
                              const long sw = std::min(w, 65535L), sh = std::min(h, 65535L);
                              // The size fields are stored high byte first, height before width.
                              // 20000 is 0x4e20 and becomes 4e 20.
                              bytes[sof + 5] = char(sh >> 8);
                              bytes[sof + 6] = char(sh);
                              bytes[sof + 7] = char(sw >> 8);
                              bytes[sof + 8] = char(sw);
                              return Bytes(bytes.begin(), bytes.end());
                          }});
    }
    for (const auto& maker : makers)
        for (const SDeclared& size : sizes) {
            const Bytes file = maker.second(size.w, size.h);
            // Both IFF kinds use the extension lbm: "ilb" is the start of the ilbm names, and
            // "pbm" is a whole name. For the others the first three letters are the extension.
            const std::string ext =
                maker.first.substr(0, 3) == "ilb" || maker.first == "pbm" ? "lbm" : maker.first.substr(0, 3);
            const std::string path = dir.file("huge." + ext);
            testing_support::writeFile(path, std::string(file.begin(), file.end()));
            // Only SPictureError will do. A failed allocation that came out as another exception
            // would count as a failure, since the refusal must come with a reason.
            EXPECT_THROW(loadPicture(path), SPictureError) << maker.first << ", " << size.w << " x " << size.h;
        }
}
