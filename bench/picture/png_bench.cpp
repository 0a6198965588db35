// PNG saving. With a PPM: the encoder alone, time and size at each
// libdeflate level, and zlib at its levels on the same filtered scanlines,
// to show why the default level is what it is. With --save: the time of
// savePicture (as pelzo and the workbench save) of a loaded picture.
// Usage: png_bench PPM [RUNS]
//        png_bench --save IN OUT.png [RUNS]   prints "min median" in seconds

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "picture/png_write.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

bool readPpm(const char* path, picture::SPixels& p) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> p.width >> p.height >> max;
    in.get();
    if (!in || magic != "P6" || max != 255)
        return false;
    Bytes rgb(std::size_t(p.width) * std::size_t(p.height) * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    if (!in)
        return false;
    p.argb.resize(rgb.size() / 3);
    for (std::size_t i = 0; i < p.argb.size(); ++i)
        p.argb[i] = 0xff000000u | std::uint32_t(rgb[3 * i]) << 16 | std::uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return true;
}

// The concatenated IDAT data of a PNG we wrote, inflated.
Bytes scanlines(const Bytes& png, std::size_t rawSize) {
    Bytes z;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t n =
            std::size_t(png[at]) << 24 | std::size_t(png[at + 1]) << 16 | std::size_t(png[at + 2]) << 8 | png[at + 3];
        if (std::string(png.begin() + long(at) + 4, png.begin() + long(at) + 8) == "IDAT")
            z.insert(z.end(), png.begin() + long(at) + 8, png.begin() + long(at + 8 + n));
        at += 12 + n;
    }
    Bytes raw(rawSize);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::size_t got = 0;
    libdeflate_zlib_decompress(d, z.data(), z.size(), raw.data(), raw.size(), &got);
    libdeflate_free_decompressor(d);
    raw.resize(got);
    return raw;
}

template <class F>
void timed(const char* what, int level, int runs, F f) {
    std::vector<double> t;
    std::size_t size = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        size = f();
        t.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    std::printf("%-10s %2d  min %.3f s  median %.3f s  %zu bytes\n", what, level, t.front(), t[t.size() / 2], size);
}

}  // namespace

int save(int argc, char** argv) {
    if (argc < 4 || install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 2;
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    try {
        BitmapPtr b = loadPicture(argv[2]);
        std::vector<double> t;
        for (int i = 0; i < runs; ++i) {
            const auto start = Clock::now();
            savePicture(argv[3], b.get());
            t.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        std::sort(t.begin(), t.end());
        std::printf("%.3f %.3f\n", t.front(), t[t.size() / 2]);
    } catch (const SPictureError& e) {
        std::fprintf(stderr, "png_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--save")
        return save(argc, argv);
    picture::SPixels p;
    if (argc < 2 || !readPpm(argv[1], p)) {
        std::fprintf(stderr, "usage: png_bench PPM [RUNS] (a binary PPM, maxval 255)\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    for (int level = 1; level <= 12; ++level) {
        picture::SPngOptions o;
        o.level = level;
        timed("libdeflate", level, runs, [&] { return picture::encodePng(p, o).size(); });
    }
    const Bytes lines = scanlines(picture::encodePng(p), (std::size_t(p.width) * 3 + 1) * std::size_t(p.height));
    for (int level : {6, 7, 9}) {
        timed("zlib", level, runs, [&] {
            uLongf n = compressBound(uLong(lines.size()));
            Bytes out(n);
            compress2(out.data(), &n, lines.data(), uLong(lines.size()), level);
            return std::size_t(n);
        });
    }
    return 0;
}
