// Small files that declare huge pictures: each is refused with one line
// before the reader allocates what it declares. The allowance is one where
// nine bytes a pixel would fit (five for a run-length BMP: its bitmap and
// its indices), but the reader's real need (a pointer a row, the
// interlaced rows' list) does not; each read runs in a child of its own,
// whose growth is measured.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "tests/picture/fixtures.h"
#include "tests/support/support.h"

namespace {

using fixtures::Bytes;

constexpr long kMaxGrowth = 64L << 20;

// A zlib stream of `zeros` zero bytes: about a thousandth of them.
Bytes zlibOfZeros(std::size_t zeros) {
    z_stream z{};
    deflateInit(&z, 9);
    std::vector<std::uint8_t> in(1 << 20, 0);
    Bytes out;
    std::vector<std::uint8_t> buffer(1 << 16);
    while (zeros || z.avail_in) {
        if (!z.avail_in && zeros) {
            const std::size_t n = std::min(zeros, in.size());
            z.next_in = in.data();
            z.avail_in = uInt(n);
            zeros -= n;
        }
        do {
            z.next_out = buffer.data();
            z.avail_out = uInt(buffer.size());
            deflate(&z, zeros ? Z_NO_FLUSH : Z_FINISH);
            out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

Bytes pngWithData(std::uint32_t width, std::uint32_t height, int colourType, bool interlaced, const Bytes& idat) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    fixtures::be32(ihdr, width);
    fixtures::be32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, std::uint8_t(colourType), 0, 0, std::uint8_t(interlaced ? 1 : 0)});
    fixtures::append(out, fixtures::pngChunk("IHDR", ihdr));
    fixtures::append(out, fixtures::pngChunk("IDAT", idat));
    fixtures::append(out, fixtures::pngChunk("IEND", {}));
    return out;
}

struct SCase {
    const char* name;
    const char* ext;
    Bytes file;
    unsigned long long pixels;  // declared
    const char* expected;       // in the one line of the refusal
    unsigned perPixel = 9;      // bytes of the allowance
};

std::vector<SCase> cases() {
    std::vector<SCase> c;
    c.push_back({"PNG 1 x 500000000 grey", "png", fixtures::pngDeclaring(1, 500000000, PNG_COLOR_TYPE_GRAY, 8, false),
                 500000000ull, "truncated"});
    c.push_back({"interlaced PNG 1 x 100000000", "png",
                 fixtures::pngDeclaring(1, 100000000, PNG_COLOR_TYPE_GRAY, 8, true), 100000000ull, "truncated"});
    // 100 MB of zeros in 100 KB: a tenth of the 1.2 GB of rows declared.
    c.push_back({"PNG 20000 x 20000 whose data is a zlib bomb", "png",
                 pngWithData(20000, 20000, PNG_COLOR_TYPE_RGB, false, zlibOfZeros(100u << 20)), 400000000ull,
                 "truncated"});
    // Whole and exact, but a pointer a row more than nine bytes a pixel.
    c.push_back({"PNG 1 x 3000000 with all its data", "png",
                 pngWithData(1, 3000000, PNG_COLOR_TYPE_GRAY, false, zlibOfZeros(6000000)), 3000000ull,
                 "too large: 1 x 3000000 pixels need about"});
    c.push_back({"interlaced PNG 1 x 3000000 with all its data", "png",
                 pngWithData(1, 3000000, PNG_COLOR_TYPE_GRAY, true, zlibOfZeros(6000000)), 3000000ull,
                 "too large: 1 x 3000000 pixels need about"});
    fixtures::SBmp rle;
    rle.bpp = 8;
    rle.compression = 1;
    rle.palette = {0x102030, 0x405060};
    rle.width = 20000;
    rle.height = 20000;
    rle.data = {0, 1};  // the end of the picture at once: legal, and everything colour 0
    c.push_back({"BMP RLE8 20000 x 20000", "bmp", fixtures::bmp(rle), 400000000ull,
                 "too large: 20000 x 20000 pixels need about", 5});
    rle.data = {0, 0};  // a row ends, then the data does
    c.push_back({"BMP RLE8 20000 x 20000 cut short", "bmp", fixtures::bmp(rle), 400000000ull, "truncated"});
    fixtures::STga tall;
    tall.type = 3;  // grey, a byte a pixel
    tall.depth = 8;
    tall.width = 1;
    tall.height = 65535;
    tall.data.assign(65535, 7);
    c.push_back({"TGA 1 x 65535 with all its data", "tga", fixtures::tga(tall), 65535ull,
                 "too large: 1 x 65535 pixels need about"});
    fixtures::STga coded;
    coded.type = 10;
    coded.width = coded.height = 20000;
    coded.data = {0xff, 1, 2, 3};
    c.push_back({"RLE TGA 20000 x 20000", "tga", fixtures::tga(coded), 400000000ull, "truncated"});
    fixtures::SPcx wide;
    wide.xmax = wide.ymax = 19999;
    wide.lineBytes = 20000;
    wide.bits = 8;
    wide.planes = 3;
    wide.body = {0xff, 0};
    c.push_back({"PCX 20000 x 20000", "pcx", fixtures::pcx(wide), 400000000ull, "truncated"});
    c.push_back({"TIFF 20000 x 20000 with 100 bytes", "tif", fixtures::tiffDeclaring(20000, 20000, 1, Bytes(100, 9)),
                 400000000ull, "truncated"});
    c.push_back({"LZW TIFF 20000 x 20000 with 100 bytes", "tif",
                 fixtures::tiffDeclaring(20000, 20000, 5, Bytes(100, 0x80)), 400000000ull, "truncated"});
    c.push_back({"TIFF 20000 x 20000 whose data is a zlib bomb", "tiff",
                 fixtures::tiffDeclaring(20000, 20000, 8, zlibOfZeros(100u << 20)), 400000000ull, "truncated"});
    c.push_back({"TIFF 1 x 3000000 with all its data", "tif", fixtures::tiffDeclaring(1, 3000000, 1, Bytes(3000000, 7)),
                 3000000ull, "too large: 1 x 3000000 pixels need about"});
    c.push_back({"LBM 20000 x 20000", "lbm",
                 fixtures::form("ILBM", {fixtures::chunk("BMHD", fixtures::bmhd(20000, 20000, 8, 0, 1)),
                                         fixtures::chunk("BODY", {0x81, 0})}),
                 400000000ull, "truncated"});
    return c;
}

struct SOutcome {
    std::string message;
    long growthKb = -1;
};

// Reads the file in a child; its refusal and how far it grew.
SOutcome readInChild(const std::string& path, std::size_t allowance) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        const long before = testing_support::statusKb("VmRSS:");
        std::string message = "accepted";
        try {
            CPictureFile(path, allowance).decode();
        } catch (const SPictureError& e) {
            message = e.reason();
        }
        const std::string report = std::to_string(testing_support::statusKb("VmHWM:") - before) + " " + message;
        (void)!write(pipeFds[1], report.data(), report.size());
        _exit(0);
    }
    close(pipeFds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, std::size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    SOutcome o;
    const std::size_t space = report.find(' ');
    if (space == std::string::npos)
        return o;
    o.growthKb = std::stol(report.substr(0, space));
    o.message = report.substr(space + 1);
    return o;
}

TEST(HostileHeaders, AreRefusedInOneLineBeforeTheReaderGrows) {
    testing_support::initAllegroHeadless();
    testing_support::CTempDir dir;
    for (const SCase& c : cases()) {
        const std::string path = dir.file(std::string("hostile.") + c.ext);
        testing_support::writeFile(path, std::string(c.file.begin(), c.file.end()));
        const SOutcome o = readInChild(path, std::size_t(c.perPixel * c.pixels));
        EXPECT_NE(o.message.find(c.expected), std::string::npos) << c.name << ": " << o.message;
        EXPECT_EQ(o.message.find('\n'), std::string::npos) << c.name << ": " << o.message;
        EXPECT_GE(o.growthKb, 0) << c.name;
        EXPECT_LT(o.growthKb * 1024, kMaxGrowth) << c.name << " grew by " << o.growthKb << " kB";
    }
}

// A 10 x 10 picture whose compressed data goes on for a gigabyte of zeros
// after its rows: read without inflating them, the picture exact.
TEST(HostileHeaders, SurplusDataAfterTheRowsIsNotInflated) {
    Bytes raw;
    for (int y = 0; y < 10; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < 30; ++x)
            raw.push_back(std::uint8_t(y * 25 + x));
    }
    z_stream z{};
    deflateInit(&z, 9);
    Bytes idat(1 << 21);
    z.next_out = idat.data();
    z.avail_out = uInt(idat.size());
    z.next_in = raw.data();
    z.avail_in = uInt(raw.size());
    deflate(&z, Z_NO_FLUSH);
    std::vector<std::uint8_t> zeros(1 << 24, 0);
    for (int i = 0; i < 64; ++i) {
        z.next_in = zeros.data();
        z.avail_in = uInt(zeros.size());
        deflate(&z, Z_NO_FLUSH);
    }
    deflate(&z, Z_FINISH);
    idat.resize(idat.size() - z.avail_out);
    deflateEnd(&z);
    const Bytes file = pngWithData(10, 10, PNG_COLOR_TYPE_RGB, false, idat);
    const picture::SPixels p = picture::decodePng(file.data(), file.size());
    ASSERT_EQ(p.width, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const unsigned v = unsigned(y * 25 + 3 * x);
            ASSERT_EQ(p.at(x, y), 0xff000000u | v << 16 | (v + 1) << 8 | (v + 2)) << x << "," << y;
        }
}

// The chunks the reader no longer reads after the rows are still checked as
// they were: a critical one damaged, out of place or unknown is refused, an
// ancillary one is let be.
TEST(HostileHeaders, TheChunksAfterTheRowsAreCheckedAsBefore) {
    const Bytes idat = zlibOfZeros(2 * 3);  // 2 x 2 grey: two rows of a filter byte and two samples
    Bytes good = pngWithData(2, 2, PNG_COLOR_TYPE_GRAY, false, idat);
    const std::size_t iend = good.size() - 12;
    auto withBefore = [&](const Bytes& more) {
        Bytes f(good.begin(), good.begin() + long(iend));
        fixtures::append(f, more);
        f.insert(f.end(), good.begin() + long(iend), good.end());
        return f;
    };
    Bytes badIend = good;
    badIend.back() ^= 1;
    Bytes badIdat = good;
    badIdat[iend - 1] ^= 1;  // the IDAT's CRC
    const struct {
        const char* name;
        Bytes file;
        const char* error;  // empty: read
    } cases[] = {
        {"whole", good, ""},
        {"an IEND with a wrong CRC", badIend, "IEND: CRC error"},
        {"an IDAT with a wrong CRC", badIdat, "IDAT: CRC error"},
        {"a second IHDR", withBefore(fixtures::pngChunk("IHDR", Bytes(13, 1))), "IHDR: out of place"},
        {"an unknown critical chunk", withBefore(fixtures::pngChunk("ABCD", Bytes(3, 1))),
         "ABCD: unhandled critical chunk"},
        {"a late PLTE", withBefore(fixtures::pngChunk("PLTE", Bytes(6, 1))), ""},
        {"a text", withBefore(fixtures::pngChunk("tEXt", {'a', 0, 'b'})), ""},
    };
    for (const auto& c : cases) {
        std::string error;
        try {
            const picture::SPixels p = picture::decodePng(c.file.data(), c.file.size());
            EXPECT_EQ(p.at(1, 1), 0xff000000u) << c.name;
        } catch (const picture::SFormatError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.name;
    }
}

// The same allowance with room for the rows: the whole tall picture reads.
TEST(HostileHeaders, ATallPictureReadsWhenItsRowsFit) {
    testing_support::initAllegroHeadless();
    testing_support::CTempDir dir;
    const std::string path = dir.file("tall.png");
    const Bytes file = pngWithData(1, 300000, PNG_COLOR_TYPE_GRAY, true, zlibOfZeros(600000));
    testing_support::writeFile(path, std::string(file.begin(), file.end()));
    CPictureFile picture(path, 300000ull * 40);
    EXPECT_EQ(picture.width(), 1);
    EXPECT_EQ(picture.height(), 300000);
    const BitmapPtr b = picture.decode();
    ASSERT_TRUE(b);
    EXPECT_EQ(getpixel(b.get(), 0, 299999) & 0xffffff, 0);
}

}  // namespace
