/*
 * Paints an RGB picture from a single SRandom, and the order of the draws is part of the result.
 * The coarse and fine CTexture lattices are filled first, then the discs, and last the noise,
 * pixel by pixel in row order. A draw added, dropped or moved changes every value drawn after it.
 * Each pixel starts as a gradient, is covered by the discs in turn, and gets texture and noise
 * before it is rounded.
 */
#include "bench/support/photo.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace pelzo::bench {

namespace {

// xorshift64*: small, fast and the same everywhere.
struct SRandom {
    // Must not be zero: the shifts and xors would then give zero for ever.
    std::uint64_t s = 0x9e3779b97f4a7c15ull;
    std::uint32_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return std::uint32_t((s * 2685821657736338717ull) >> 32);
    }
    double unit() { return next() / 4294967296.0; }
};

// Value noise: a random lattice every `cell` pixels, smoothly interpolated.
class CTexture {
public:
    // The 2 extra lattice points let at() read i + 1 and j + 1 at the far edge: width 10 with
    // spacing 4 gives 4 columns, and x = 9 reads columns 2 and 3.
    CTexture(SRandom& r, int width, int height, int spacing)
        : cell(spacing),
          columns(width / spacing + 2),
          lattice(std::size_t(columns) * std::size_t(height / spacing + 2)) {
        for (double& v : lattice)
            v = r.unit() * 2 - 1;
    }

    double at(int x, int y) const {
        const int i = x / cell, j = y / cell;
        const double fx = smooth(double(x % cell) / cell), fy = smooth(double(y % cell) / cell);
        const double top = lerp(get(i, j), get(i + 1, j), fx), bottom = lerp(get(i, j + 1), get(i + 1, j + 1), fx);
        return lerp(top, bottom, fy);
    }

private:
    static double smooth(double t) { return t * t * (3 - 2 * t); }
    static double lerp(double a, double b, double t) { return a + (b - a) * t; }
    double get(int i, int j) const { return lattice[std::size_t(j) * std::size_t(columns) + std::size_t(i)]; }

    int cell, columns;
    std::vector<double> lattice;
};

struct SDisc {
    double x, y, radius, edge;
    double colour[3];
};

}  // namespace

std::vector<std::uint8_t> photoRgb(int w, int h) {
    SRandom r;
    const double scale = std::max(w, h) / 1024.0;
    // The floor of 2 keeps the cell from reaching 0, by which at() would divide: at 100 pixels the
    // fine cell is int(0.59) = 0, raised to 2.
    const CTexture coarse(r, w, h, std::max(2, int(48 * scale))), fine(r, w, h, std::max(2, int(6 * scale)));
    std::vector<SDisc> discs(24);
    for (SDisc& d : discs) {
        d.x = r.unit() * w;
        d.y = r.unit() * h;
        d.radius = (0.03 + 0.15 * r.unit()) * std::max(w, h);
        d.edge = 1 + 6 * r.unit() * scale;
        for (double& c : d.colour)
            c = 40 + 180 * r.unit();
    }
    std::vector<std::uint8_t> rgb(3 * std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = rgb.data() + 3 * std::size_t(w) * std::size_t(y);
        for (int x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h;
            // Sky-to-ground light with a warm corner.
            double c[3] = {90 + 110 * v + 30 * u, 110 + 80 * v + 20 * std::sin(3 * u), 170 - 60 * v + 20 * u};
            for (const SDisc& d : discs) {
                const double dist = std::hypot(x - d.x, y - d.y);
                // Half covered exactly on the radius, with a ramp `edge` pixels wide around it.
                const double cover = std::clamp((d.radius - dist) / d.edge + 0.5, 0.0, 1.0);
                const double shade = 0.75 + 0.25 * (1 - dist / d.radius);
                for (int k = 0; k < 3; ++k)
                    c[k] += cover * (d.colour[k] * shade - c[k]);
            }
            const double texture = 14 * coarse.at(x, y) + 7 * fine.at(x, y);
            for (int k = 0; k < 3; ++k) {
                const double noise = 2.5 * (r.unit() + r.unit() - 1);
                const long value = std::lround(c[k] + texture + noise);
                // Clamped first, since a sum beyond 0 to 255 would wrap in the cast.
                row[3 * std::size_t(x) + std::size_t(k)] = std::uint8_t(std::clamp(value, 0L, 255L));
            }
        }
    }
    return rgb;
}

}  // namespace pelzo::bench
