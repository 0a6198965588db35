// attempts_bench: what more training attempts per line buy. Each picture is
// shrunk by 2 with an area average and zoomed back by "Neural Networks"
// with a fixed seed and each limit of attempts, and the result compared
// with the picture, a border of 2 left out: the protocol of `pelzo compare`.
// Prints luma PSNR and seconds per picture and limit.
// Usage: attempts_bench [--seed S] [--limits 1,2,3,5,10] PICTURE...

#include <allegro.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "image/bitmap.h"
#include "methods/neural/method_neural.h"
#include "picture/picture.h"
#include "quality/metrics.h"

namespace {

// Unpacks each pixel with Allegro's 32-bit getters, so b must be a 32-bit bitmap; a pixel value of
// another depth would give wrong channels. Alpha is dropped, since only three bytes per pixel are
// kept.
quality::SRgbPicture toRgb(BITMAP* b) {
    quality::SRgbPicture p(b->w, b->h);
    for (int y = 0; y < b->h; ++y)
        for (int x = 0; x < b->w; ++x) {
            const int c = getpixel(b, x, y);
            std::uint8_t* o = p.at(x, y);
            o[0] = std::uint8_t(getr32(c));
            o[1] = std::uint8_t(getg32(c));
            o[2] = std::uint8_t(getb32(c));
        }
    return p;
}

// The way back from toRgb, through makecol32 into a new 32-bit bitmap, which the caller owns.
BitmapPtr toBitmap(const quality::SRgbPicture& p) {
    BitmapPtr b = createBitmap32(p.width, p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* c = p.at(x, y);
            putpixel(b.get(), x, y, makecol32(c[0], c[1], c[2]));
        }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t seed = 1;
    std::vector<int> limits = {1, 2, 3, 5, 10};
    std::vector<std::string> pictures;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A flag that comes last, without a value, fails this test and is taken for a picture
        // path, as is an unknown option.
        if (a == "--seed" && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--limits" && i + 1 < argc) {
            // The given list replaces the default limits instead of adding to them.
            limits.clear();
            std::istringstream in(argv[++i]);
            for (std::string v; std::getline(in, v, ',');)
                limits.push_back(std::atoi(v.c_str()));
        } else {
            pictures.push_back(a);
        }
    }
    if (pictures.empty() || limits.empty()) {
        std::cerr << "Usage: attempts_bench [--seed S] [--limits 1,2,3,5,10] PICTURE...\n";
        return 2;
    }
    if (!pelzo::bench::startPictures("attempts_bench"))
        return 1;
    std::printf("%-24s %7s %9s %9s\n", "picture", "limit", "PSNR-Y", "seconds");
    for (const std::string& path : pictures) {
        BitmapPtr loaded = loadPicture(path);
        const quality::SRgbPicture original = toRgb(loaded.get());
        // Integer division cuts odd sides to even ones: 101 x 75 becomes 100 x 74. The shrink then
        // gives 50 x 37, and the zoom by 2 gives back exactly the size of the reference.
        const quality::SRgbPicture reference =
            quality::topLeft(original, original.width / 2 * 2, original.height / 2 * 2);
        BitmapPtr small = toBitmap(quality::areaShrink(reference, 2));
        const SImage source = imageFromSource(small.get());
        for (const int limit : limits) {
            // A fresh method with the same seed for each limit, so that no limit starts from a
            // random state another one has advanced and the rows differ by the limit alone.
            CMethodNeural method(seed);
            method.setProgress(false);
            method.setMaxAttempts(limit);
            SImage destination(source.width * 2, source.height * 2);
            // The clock starts after the destination is allocated and stops before the export, so
            // only process() is timed.
            const pelzo::bench::Clock::time_point start = pelzo::bench::Clock::now();
            method.process(destination, source);
            const double seconds = pelzo::bench::secondsSince(start);
            BitmapPtr result = exportResult(destination, true);
            const quality::SFigures f = quality::figures(toRgb(result.get()), reference, 2);
            // Without a slash, find_last_of returns npos, and npos + 1 wraps to 0, which keeps the
            // whole path.
            const std::string name = path.substr(path.find_last_of('/') + 1);
            std::printf("%-24s %7d %9.3f %9.1f\n", name.c_str(), limit, f.psnrY, seconds);
            // Shows each row once it is measured, even when the output goes to a pipe or a file.
            std::fflush(stdout);
        }
    }
    return 0;
}
END_OF_MAIN()
