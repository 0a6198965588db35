/*
 * Makes the test pictures and runs zooms inside the benchmark's own process. One picture is
 * computed from sines and a fixed pseudo-random sequence, the other comes from photoRgb and is
 * written to a file. Allegro and the picture formats have to be started before bitmaps are loaded
 * or saved. A zoom then goes either through runPipeline, with callbacks that hand over the source
 * and receive the result, or stage by stage with a clock around each step.
 */
#include "bench/support/bench_support.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "bench/support/photo.h"
#include "methods/registry.h"
#include "picture/picture.h"
#include "process/spawn.h"
#include "run/pipeline.h"

namespace pelzo::bench {

BitmapPtr makePicture(int side, const SPictureRecipe& recipe) {
    BitmapPtr b(create_bitmap_ex(32, side, side));
    // The fixed seed and the row-by-row order make the picture the same in every run; changing
    // either changes the pixels the figures rest on.
    unsigned state = 12345;
    auto clampByte = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // The wave stays within 7 to 247, so the plain recipe can use it without clamping.
            const int wave = int(127 + 120 * std::sin(x * recipe.xFrequency) * std::cos(y * recipe.yFrequency));
            int r, g, bl;
            if (recipe.textured) {
                state = state * 1103515245u + 12345u;
                // Taken from bit 16 upwards, because the low bits of such a generator repeat after
                // short periods. The result runs from -16 to 15.
                const int noise = int((state >> 16) % 32) - 16;
                r = clampByte(wave + noise);
                g = clampByte((x ^ y) & 255);
                bl = clampByte(int(255.0 * y / side) + noise / 2);
            } else {
                r = wave;
                // Dividing by side - 1 brings the last column to exactly 255, and needs a side of
                // at least 2.
                g = (x * 255) / (side - 1);
                bl = (y * 255) / (side - 1);
            }
            putpixel(b.get(), x, y, makecol32(r, g, bl));
        }
    return b;
}

void savePhoto(const std::string& path, int width, int height) {
    const std::vector<std::uint8_t> rgb = photoRgb(width, height);
    // The match is exact, lower case only. This branch uses no Allegro, so it works without
    // startPictures.
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".ppm") == 0) {
        std::ofstream file(path, std::ios::binary);
        file << "P6\n" << width << " " << height << "\n255\n";
        file.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
        // Flushing here brings out a write error that would otherwise stay hidden until the
        // destructor, which cannot report it.
        if (!file.flush())
            throw std::runtime_error("cannot write " + path);
        return;
    }
    BitmapPtr b(create_bitmap_ex(32, width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = rgb.data() + 3 * (std::size_t(y) * std::size_t(width) + std::size_t(x));
            putpixel(b.get(), x, y, makecol32(p[0], p[1], p[2]));
        }
    savePicture(path, b.get());
}

bool startPictures(const char* program) {
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::cerr << program << ": cannot start the picture library\n";
        return false;
    }
    registerPictureFormats();
    return true;
}

int zoomFile(IMethod& method, const char* scale, const std::string& in, const std::string& out, const char* program) {
    try {
        BitmapPtr input = loadPicture(in);
        BitmapPtr result;
        // The callbacks refer to `input` and `result`, so both must outlive runPipeline; `result`
        // is filled by the export and saved only after the pipeline reports success.
        SRunIo io;
        io.importSource = [&] { return imageFromSource(input.get()); };
        io.exportResult = [&](const SImage& d, bool rgb) { result = exportResult(d, rgb); };
        if (!runPipeline(method, scale, io))
            return 1;
        savePicture(out, result.get());
    } catch (const std::exception& e) {
        std::cerr << program << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

void printStages(const char* name, const std::string& in, const std::string& out, int runs) {
    // The start values are larger than any real time, so the first run replaces them. Each stage
    // keeps its own minimum, so the six figures may come from different runs.
    double best[6] = {1e9, 1e9, 1e9, 1e9, 1e9, 1e9};
    std::unique_ptr<IMethod> method = makeMethod(methodTable()[std::size_t(findMethod(name))]);
    for (int r = 0; r < runs; ++r) {
        Clock::time_point t = Clock::now();
        BitmapPtr picture = loadPicture(in);
        best[0] = std::min(best[0], secondsSince(t));
        t = Clock::now();
        const SImage source = imageFromSource(picture.get());
        best[1] = std::min(best[1], secondsSince(t));
        t = Clock::now();
        const SSize size = destinationSize(2.0, source.width, source.height);
        SImage destination(size.width, size.height);
        best[2] = std::min(best[2], secondsSince(t));
        t = Clock::now();
        method->process(destination, source);
        best[3] = std::min(best[3], secondsSince(t));
        t = Clock::now();
        // The bitmaps and images are freed at the end of the round, after the last clock reading,
        // so freeing them counts in no stage.
        BitmapPtr result = exportResult(destination, true);
        best[4] = std::min(best[4], secondsSince(t));
        t = Clock::now();
        savePicture(out, result.get());
        best[5] = std::min(best[5], secondsSince(t));
    }
    std::printf("  %-14s %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f\n", name, best[0], best[1], best[2], best[3], best[4],
                best[5]);
}

}  // namespace pelzo::bench
