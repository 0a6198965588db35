// Every PNG variant through our own reader: each colour type and bit depth,
// interlaced or not, samples as stored whatever gAMA says, 16-bit samples to
// the nearest 8-bit value, and any declared size refused without a crash.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "picture/codec.h"
#include "picture/picture.h"
#include "tests/picture/fixtures.h"
#include "tests/support/support.h"

using namespace fixtures;

namespace {

// The straight reading of a stored sample as an 8-bit value.
unsigned eightBit(unsigned v, int bits) {
    // Since 257 * 255 is 65535, both ends map exactly. 385 / 257 is 1.498 and gives 1, 386 / 257
    // is 1.502 and gives 2, and 257 being odd, no value falls halfway.
    if (bits == 16)
        return unsigned(std::lround(v / 257.0));
    // The largest samples at 1, 2, 4 and 8 bits (1, 3, 15, 255) all divide 255, so nothing is cut
    // off: a 4-bit 7 gives 7 * 255 / 15 = 119.
    return v * 255 / ((1u << bits) - 1);
}

struct SVariant {
    int colourType;
    int bitDepth;
    bool interlaced;
    bool key;  // a tRNS colour for grey or RGB
};

// GoogleTest wants parameter names that are unique and made of letters, digits and underscores, so
// every field that varies must show here, as in type2_16bit_interlaced_tRNS.
std::string nameOf(const SVariant& v) {
    return "type" + std::to_string(v.colourType) + "_" + std::to_string(v.bitDepth) + "bit" +
           (v.interlaced ? "_interlaced" : "") + (v.key ? "_tRNS" : "");
}

std::vector<SVariant> variants() {
    std::vector<SVariant> out;
    for (const auto& a : pngDepthsByType())
        for (int depth : a.depths)
            for (bool interlaced : {false, true}) {
                out.push_back({a.type, depth, interlaced, false});
                // PNG forbids tRNS for the types with an alpha channel, and for a palette it is a
                // table of alphas, which fixtureFor adds to every palette file.
                if (a.type == PNG_COLOR_TYPE_GRAY || a.type == PNG_COLOR_TYPE_RGB)
                    out.push_back({a.type, depth, interlaced, true});
            }
    return out;
}

// A 9 x 5 picture (every Adam7 pass holds pixels) of varied samples, with
// a gAMA chunk that a converting reader would apply; and what it must give.
struct SFixture {
    Bytes file;
    std::vector<std::uint32_t> argb;
    bool hasAlpha = false;
};

// Builds the samples once, encodes them with pngAny and works out the expected pixels from the
// same array by plain arithmetic, so the decoder under test has no part in its own answer.
SFixture fixtureFor(const SVariant& v) {
    SPngAny s;
    s.width = 9;
    s.height = 5;
    s.colourType = v.colourType;
    s.bitDepth = v.bitDepth;
    s.interlaced = v.interlaced;
    s.gamma = 45455;
    const unsigned max = (1u << v.bitDepth) - 1;
    const int channels = channelsOf(v.colourType);
    const bool palette = v.colourType == PNG_COLOR_TYPE_PALETTE;
    if (palette) {
        // One entry for each value a sample can take, so no index points past the palette. Entry 1
        // is 37, 91, 254.
        for (unsigned i = 0; i <= max && i < 256; ++i)
            s.palette.push_back((i * 37 % 256) << 16 | (i * 91 % 256) << 8 | (255 - i));
        // Shorter than the palette from 2 bits up: entry 0 is transparent, entry 1 has alpha 77
        // and the later ones count as opaque.
        s.alpha = {0, 77};
    }
    unsigned seed = 7;
    for (int i = 0; i < s.width * s.height * channels; ++i) {
        // Unsigned arithmetic wraps, so the samples are the same on every run. The low bits of
        // such a generator repeat quickly, the lowest just alternating, hence the shift before the
        // remainder.
        seed = seed * 1103515245u + 12345u;
        s.samples.push_back((seed >> 8) % (max + 1));
    }
    // Some pixels equal to the transparent colour.
    if (v.key) {
        s.transparentColour = true;
        s.key.gray = png_uint_16(s.samples[0]);
        s.key.red = png_uint_16(s.samples[0]);
        s.key.green = png_uint_16(channels > 1 ? s.samples[1] : 0);
        s.key.blue = png_uint_16(channels > 2 ? s.samples[2] : 0);
        // Pixel 5 becomes a copy of pixel 0, so at least two pixels match the key even at 16 bits.
        // In an interlaced file they lie in different passes, the first and the sixth. This must
        // come before pngAny, or the file and the expected pixels would differ.
        for (int c = 0; c < channels; ++c)
            s.samples[std::size_t(5) * std::size_t(channels) + std::size_t(c)] = s.samples[std::size_t(c)];
    }
    SFixture f;
    f.file = pngAny(s);
    // A property of the file, not of its pixels: it holds even if no sample happens to use a
    // transparent entry.
    f.hasAlpha = palette || v.key || (v.colourType & PNG_COLOR_MASK_ALPHA);
    for (int i = 0; i < s.width * s.height; ++i) {
        const unsigned* p = s.samples.data() + std::size_t(i * channels);
        unsigned r, g, b, a = 255;
        if (palette) {
            // A palette sample is an index and is not scaled to 8 bits.
            const std::uint32_t c = s.palette[p[0]];
            r = red(c), g = green(c), b = blue(c);
            if (p[0] < s.alpha.size())
                a = s.alpha[p[0]];
        } else if (channels <= 2) {
            r = g = b = eightBit(p[0], v.bitDepth);
            if (channels == 2)
                a = eightBit(p[1], v.bitDepth);
            // Compares the stored samples, not the scaled ones: at 16 bits 256 and 257 both become
            // 1, yet only the one equal to the key is transparent.
            if (v.key && p[0] == s.key.gray)
                a = 0;
        } else {
            r = eightBit(p[0], v.bitDepth), g = eightBit(p[1], v.bitDepth), b = eightBit(p[2], v.bitDepth);
            if (channels == 4)
                a = eightBit(p[3], v.bitDepth);
            // All three channels must match. The pixel keeps its colour under alpha 0.
            if (v.key && p[0] == s.key.red && p[1] == s.key.green && p[2] == s.key.blue)
                a = 0;
        }
        f.argb.push_back(a << 24 | r << 16 | g << 8 | b);
    }
    return f;
}

// GoogleTest makes a new fixture object for each test, so tests share no directory.
class PngVariants : public ::testing::TestWithParam<SVariant> {
protected:
    testing_support::CTempDir dir;
    void SetUp() override { testing_support::initAllegroHeadless(); }
};

}  // namespace

TEST_P(PngVariants, ReadExactlyAsStored) {
    const SFixture f = fixtureFor(GetParam());
    const picture::SPixels p = picture::decodePng(f.file.data(), f.file.size());
    ASSERT_EQ(p.width, 9);
    ASSERT_EQ(p.height, 5);
    EXPECT_EQ(p.hasAlpha, f.hasAlpha);
    for (std::size_t i = 0; i < p.argb.size(); ++i)
        EXPECT_EQ(p.argb[i], f.argb[i]) << "pixel " << i;

    // The same bytes again, now through a file and an Allegro bitmap.
    const std::string path = dir.file("v.png");
    testing_support::writeFile(path, std::string(f.file.begin(), f.file.end()));
    BitmapPtr b = loadPicture(path);
    ASSERT_EQ(b->w, 9);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) {
            // Allegro's channel positions are set at run time, so the getters unpack the pixel
            // before it is compared with 0xRRGGBB.
            const int c = getpixel(b.get(), x, y);
            const std::uint32_t want = f.argb[std::size_t(y) * 9 + std::size_t(x)];
            EXPECT_EQ(std::uint32_t(getr32(c) << 16 | getg32(c) << 8 | getb32(c)), want & 0xffffff);
            EXPECT_EQ(unsigned(geta32(c)), f.hasAlpha ? want >> 24 : 0u) << "alpha 0 where the file has none";
        }
}

TEST_P(PngVariants, HugeDeclaredSizesAreRefusedWithoutACrash) {
    const SVariant v = GetParam();
    // The sizes that crashed the add-on, and one within the pixel limit
    // whose data ends at once.
    // A very wide, flat picture: libpng's two rows of 8 bytes a pixel would
    // outweigh the picture itself.
    const std::uint32_t sizes[][2] = {{32768, 32768}, {30000, 30000},  {46341, 46341}, {65536, 65536},
                                      {20000, 20000}, {0x7fffffff, 1}, {200000000, 1}};
    // Several of these overflow 32-bit arithmetic: 32768 x 32768 at 4 bytes a pixel is 2^32, and
    // 65536 x 65536 is 2^32 pixels already.
    for (const auto& s : sizes) {
        const Bytes file = pngDeclaring(s[0], s[1], v.colourType, v.bitDepth, v.interlaced);
        const std::string shown = std::to_string(s[0]) + " x " + std::to_string(s[1]);
        // Counts the picture plus two rows, in 64 bits so that 65536 x 65536 doesn't wrap to 0.
        // For 200000000 x 1 that is 600 million, three times the picture. Sizes within the limit
        // are checked through loadPicture alone.
        if (std::uint64_t(s[0]) * s[1] + 2 * std::uint64_t(s[0]) > picture::kMaxPixels) {
            EXPECT_THROW(picture::decodePng(file.data(), file.size()), picture::SFormatError) << shown;
        }
        const std::string path = dir.file("huge.png");
        testing_support::writeFile(path, std::string(file.begin(), file.end()));
        EXPECT_THROW(loadPicture(path), SPictureError) << shown;
    }
}

INSTANTIATE_TEST_SUITE_P(AllColourTypes, PngVariants, ::testing::ValuesIn(variants()),
                         [](const ::testing::TestParamInfo<SVariant>& test) { return nameOf(test.param); });

TEST(PngSamples, SixteenBitsGiveTheNearestEightBitValue) {
    // Every 16-bit value once: v / 257 rounded, never up to 2 levels off.
    SPngAny s;
    s.width = 256;
    s.height = 256;
    s.colourType = PNG_COLOR_TYPE_GRAY;
    s.bitDepth = 16;
    for (unsigned v = 0; v < 65536; ++v)
        s.samples.push_back(v);
    const Bytes file = pngAny(s);
    const picture::SPixels p = picture::decodePng(file.data(), file.size());
    // Pixel v holds sample v, and the low byte is blue, which equals the grey level. ASSERT stops
    // at the first mismatch instead of reporting thousands.
    for (unsigned v = 0; v < 65536; ++v)
        ASSERT_EQ(p.argb[v] & 255, eightBit(v, 16)) << v;
}

TEST(PngSamples, GammaAndSrgbChangeNoSampleAndAreKeptAsStored) {
    testing_support::initAllegroHeadless();
    testing_support::CTempDir dir;
    SPngAny s;
    s.width = 256;
    s.height = 1;
    s.colourType = PNG_COLOR_TYPE_GRAY;
    for (unsigned v = 0; v < 256; ++v)
        s.samples.push_back(v);
    // gAMA holds the exponent times 100000, so this is 1 / 2.2.
    s.gamma = 45455;
    s.srgbIntent = 1;
    const Bytes file = pngAny(s);
    const std::string path = dir.file("ramp.png");
    testing_support::writeFile(path, std::string(file.begin(), file.end()));
    SColourInfo colour;
    BitmapPtr b = loadPicture(path, &colour);
    for (int x = 0; x < 256; ++x)
        ASSERT_EQ(getr32(getpixel(b.get(), x, 0)), x) << "a 2.2 power law would give 0, 20, 27, 33 ...";
    EXPECT_EQ(colour.gAMA, (Bytes{0, 0, 0xb1, 0x8f}));  // 45455
    EXPECT_EQ(colour.sRGB, Bytes{1});
    EXPECT_TRUE(colour.cHRM.empty());
    EXPECT_TRUE(colour.iCCP.empty());

    // A source without colour chunks must leave the structure empty.
    SColourInfo none;
    SBmp plain;
    plain.data = bmpRows({bgr({1, 2, 3}), bgr({4, 5, 6})});
    const Bytes bmpFile = bmp(plain);
    testing_support::writeFile(dir.file("p.bmp"), std::string(bmpFile.begin(), bmpFile.end()));
    loadPicture(dir.file("p.bmp"), &none);
    EXPECT_TRUE(none.empty());
}
