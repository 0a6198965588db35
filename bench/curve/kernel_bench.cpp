// kernel_bench: the simple curve methods' zoom alone (no files, no
// conversion), in this process, on every vector width the processor has,
// on one thread and on every core. A figure is the best of RUNS calls of
// process() on a ready source and destination, in milliseconds, and the
// SSE2 path's time over it.
// Usage: kernel_bench [--runs N] [--size S]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/pipeline.h"
#include "methods/curve/curve_methods.h"
#include "numeric/simd.h"
#include "schedule/lines.h"

namespace {

using Clock = std::chrono::steady_clock;

// A photo-like plane: gradients, a wave and some noise, as 8-bit imports.
SImage picture(int side) {
    SImage image(side, side);
    unsigned state = 12345;
    for (int k = kRed; k <= kBlue; ++k)
        for (int x = 0; x < side; ++x)
            for (int y = 0; y < side; ++y) {
                state = state * 1103515245u + 12345u;
                const int v = (x * 255 / side + y * (k + 1) * 7 / 8 + int((state >> 16) % 24)) % 256;
                image.planes[k][x][y] = v * (1.0 / 255.0);
            }
    return image;
}

template <class Method>
double best(const SImage& source, SImage& destination, int runs) {
    Method method;
    double b = 1e30;
    for (int r = 0; r < runs; ++r) {
        const Clock::time_point start = Clock::now();
        method.process(destination, source);
        b = std::min(b, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return b * 1e3;
}

template <class Method>
void row(const char* name, const SImage& source, double factor, int runs) {
    const SSize size = destinationSize(factor, source.width, source.height);
    SImage destination(size.width, size.height);
    for (const int threads : {1, 0}) {
        pelzo::setLineThreads(threads);
        std::printf("  %-13s x%-4g %-8s", name, factor, threads == 1 ? "1" : "all");
        double sse2 = 0;
        for (const pelzo::simd::EPath path : pelzo::simd::supportedPaths()) {
            const pelzo::simd::CForcedPath forced(path);
            const double ms = best<Method>(source, destination, runs);
            if (path == pelzo::simd::EPath::kSse2)
                sse2 = ms;
            std::printf(" %8.1f %5.2f", ms, sse2 / ms);
        }
        std::printf("\n");
    }
    pelzo::setLineThreads(0);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5, side = 2048;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--runs")
            runs = std::atoi(argv[i + 1]);
        else if (a == "--size")
            side = std::atoi(argv[i + 1]);
    }
    if (runs < 1 || side < 2) {
        std::fprintf(stderr, "Usage: kernel_bench [--runs N] [--size S]\n");
        return 2;
    }
    const SImage source = picture(side);
    std::printf("The zoom alone of a %dx%d picture, best of %d, ms and SSE2's time over it\n", side, side, runs);
    std::printf("  %-13s %-5s %-8s", "method", "scale", "threads");
    for (const pelzo::simd::EPath path : pelzo::simd::supportedPaths())
        std::printf(" %8s %5s", pelzo::simd::name(path), "");
    std::printf("\n");
    for (const double factor : {2.0, 1.5}) {
        row<CMethodLinear>("Linear (KTR)", source, factor, runs);
        row<CMethodSin>("Sin (JW)", source, factor, runs);
        row<CMethodCub>("Cub (JW)", source, factor, runs);
        row<CMethodXcub>("Xcub (JW)", source, factor, runs);
    }
    return 0;
}
