// png_bench: PNG saving on the photo-like picture. The encoder alone at each
// libdeflate level, against zlib on the same filtered scanlines, to show why
// the default level is what it is; then savePicture as pelzo and the
// workbench save, against ImageMagick's whole run from a BMP (whose reading
// is part of its time).

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bench/support/photo.h"
#include "picture/picture.h"
#include "picture/png_write.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using pelzo::bench::SSample;

// Packs photoRgb's three bytes a pixel into one 0xAARRGGBB word with alpha always 255, so the
// bytes 10, 20, 30 become 0xff0a141e.
picture::SPixels photo(int side) {
    const Bytes rgb = pelzo::bench::photoRgb(side, side);
    picture::SPixels p;
    p.width = p.height = side;
    p.argb.resize(rgb.size() / 3);
    for (std::size_t i = 0; i < p.argb.size(); ++i)
        p.argb[i] = 0xff000000u | std::uint32_t(rgb[3 * i]) << 16 | std::uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return p;
}

// The concatenated IDAT data of a PNG we wrote, inflated.
Bytes scanlines(const Bytes& png, std::size_t rawSize) {
    Bytes z;
    // The walk starts after the 8-byte PNG signature. Each chunk is a 4-byte big-endian length, a
    // 4-byte type, the data and a 4-byte CRC, so the next one lies 12 + n further: an IHDR with 13
    // bytes of data at 8 leads to 33.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t n =
            std::size_t(png[at]) << 24 | std::size_t(png[at + 1]) << 16 | std::size_t(png[at + 2]) << 8 | png[at + 3];
        // A PNG may split its zlib stream over several IDAT chunks, and only their data joined in
        // file order inflates.
        if (std::string(png.begin() + long(at) + 4, png.begin() + long(at) + 8) == "IDAT")
            z.insert(z.end(), png.begin() + long(at) + 8, png.begin() + long(at + 8 + n));
        at += 12 + n;
    }
    // libdeflate does not grow its output, so the caller must give the full size beforehand.
    // Passing &got lets a shorter stream succeed too, and raw is then cut to what came out.
    Bytes raw(rawSize);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::size_t got = 0;
    libdeflate_zlib_decompress(d, z.data(), z.size(), raw.data(), raw.size(), &got);
    libdeflate_free_decompressor(d);
    raw.resize(got);
    return raw;
}

std::size_t zlibSize(const Bytes& lines, int level) {
    // n goes in as the room in `out`, which compressBound makes enough for the worst case, and
    // comes back as the compressed size.
    uLongf n = compressBound(uLong(lines.size()));
    Bytes out(n);
    compress2(out.data(), &n, lines.data(), uLong(lines.size()), level);
    return std::size_t(n);
}

}  // namespace

int main(int argc, char** argv) {
    // This also forks the process that starts the children, so it has to come before the large
    // pictures are made.
    const pelzo::bench::SOptions o = pelzo::bench::parseOptions(argc, argv, "", 5);
    if (!o.rest.empty() || !pelzo::bench::startPictures("png_bench"))
        return 2;
    const int side = o.quick ? 512 : 2048;
    const std::string where = std::to_string(side) + "^2";
    pelzo::bench::CReport report("picture", o);
    const picture::SPixels p = photo(side);
    // A raw scanline is one filter byte and three bytes a pixel: at side 2048 that is 6145 bytes a
    // row, 12584960 in all. zlib is timed on these finished lines, while the libdeflate rows time
    // the whole of encodePng.
    const Bytes lines = scanlines(picture::encodePng(p), (std::size_t(p.width) * 3 + 1) * std::size_t(p.height));

    // Each level against zlib's 6, the level most PNG writers use.
    std::size_t size = 0;
    const int ourLevel = picture::SPngOptions{}.level;
    // With --quick both bounds are our own level, so the loop runs once.
    for (int level = o.quick ? ourLevel : 1; level <= (o.quick ? ourLevel : 12); ++level) {
        picture::SPngOptions options;
        options.level = level;
        const std::vector<SSample> s = pelzo::bench::measureInTurn(
            {{"libdeflate", [&] { return pelzo::bench::timed([&] { size = picture::encodePng(p, options).size(); }); }},
             {"zlib 6", [&] { return pelzo::bench::timed([&] { zlibSize(lines, 6); }); }}},
            o);
        report.row("PNG encode " + where + ", libdeflate level " + std::to_string(level) +
                       (level == ourLevel ? " (ours)" : ""),
                   {{"libdeflate", s[0]}, {"zlib 6", s[1]}});
        // `size` was set through the lambda's reference and holds the result of the last encode at
        // this level.
        report.note("libdeflate level " + std::to_string(level) + ": " + std::to_string(size) + " bytes");
    }
    for (int level : {6, 7, 9})
        report.note("zlib level " + std::to_string(level) + ": " + std::to_string(zlibSize(lines, level)) + " bytes");

    // Saving alone in this process, against convert's whole run from a BMP.
    const std::string bmp = o.work + "/photo.bmp", ours = o.work + "/ours.png", theirs = o.work + "/im.png";
    pelzo::bench::savePhoto(bmp, side, side);
    try {
        // Loaded once, outside the timing, so that our figure is the save alone.
        BitmapPtr b = loadPicture(bmp);
        SSample save, convert;
        for (int r = 0; r < o.warmups + o.repeats; ++r) {
            const double s = pelzo::bench::timed([&] { savePicture(ours, b.get()); });
            const pelzo::bench::SRun c = pelzo::bench::runChild({o.convert, "-limit", "thread", "1", bmp, theirs});
            // A run gets its seconds only after exit status 0, so this test catches both a failed
            // start and a failed conversion.
            if (c.seconds < 0) {
                std::fprintf(stderr, "png_bench: convert failed\n");
                return 1;
            }
            if (r >= o.warmups) {
                // The peak is that of this process's whole life so far, the encodes above
                // included, whereas convert's is that of its own child.
                save.add(s, pelzo::bench::processPeakKb());
                convert.add(c);
            }
        }
        report.row("PNG save " + where + ", savePicture", {{"pelzo", save}, {"convert", convert}});
        report.note("PNG save goal: at most 0.5 s at 2048^2");
        // Each round writes over both files, so these are the sizes from the last one.
        report.note("PNG save: ours " + std::to_string(std::filesystem::file_size(ours)) + " bytes, ImageMagick's " +
                    std::to_string(std::filesystem::file_size(theirs)) + " bytes");
    } catch (const SPictureError& e) {
        std::fprintf(stderr, "png_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
// Allegro asks for this macro after main, for platforms where the library needs its own entry
// point.
END_OF_MAIN()
