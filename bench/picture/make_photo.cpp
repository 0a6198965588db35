// Writes bench/support's photo-like picture as a binary PPM on standard
// output, for a peer or a person to look at.
// Usage: make_photo WIDTH HEIGHT

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/support/photo.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_photo WIDTH HEIGHT\n");
        return 2;
    }
    const int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
    if (w < 1 || h < 1 || w > 16384 || h > 16384) {
        std::fprintf(stderr, "make_photo: sizes from 1 to 16384\n");
        return 2;
    }
    const std::vector<unsigned char> rgb = pelzo::bench::photoRgb(w, h);
    std::printf("P6\n%d %d\n255\n", w, h);
    std::fwrite(rgb.data(), 1, rgb.size(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
