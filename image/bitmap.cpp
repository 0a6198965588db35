#include "image/bitmap.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "image/hsv.h"
#include "schedule/lines.h"
#include "schedule/pages.h"

namespace {

const double K = 1.0 / 255.0;  // 0.00392156862745098, just below 1/255

int clampByte(int c) {
    return c < 0 ? 0 : (c > 255 ? 255 : c);
}

// Planes are stored by column and bitmaps by row, so both are walked in
// tiles: a long run down each column of a narrow strip, a short run along each
// row. Plain strips would step through columns at a power-of-two stride and
// keep evicting their own lines. The order of pixels changes no value, so
// the strips go to the line runner.
constexpr int kTileW = 16, kTileH = 256;

template <class Pixel>
void forEachTile(int w, int h, const Pixel& pixel) {
    pelzo::forEachLine(pelzo::SLineLoop{(w + kTileW - 1) / kTileW}, [&](const pelzo::SLines& strips) {
        for (int x0 = strips.begin * kTileW; x0 < std::min(w, strips.end * kTileW); x0 += kTileW) {
            const int x1 = std::min(w, x0 + kTileW);
            for (int y0 = 0; y0 < h; y0 += kTileH) {
                const int y1 = std::min(h, y0 + kTileH);
                for (int x = x0; x < x1; ++x)
                    for (int y = y0; y < y1; ++y)
                        pixel(x, y);
            }
        }
    });
}

}  // namespace

int exportComponent(double value) {
    // Fast path: when value × 255 rounded to double is not a whole number, no
    // whole number lies between it and the exact product, so both truncate
    // alike. Only the rest pays for the x87 product and its rounding mode.
    const double rounded = value * 255.0;
    if (rounded > 0 && rounded <= 255.0) {
        const int whole = int(rounded);
        if (double(whole) != rounded)
            return whole;
        // On a whole number c the exact product is c or a hair to either
        // side: it is at least c where value × 256 − c, exact since
        // value × 256 lies between c and 2c, is at least value. Pixel
        // copies land here.
        return value * 256.0 - rounded >= value ? whole : whole - 1;
    }
    const long double p = (long double)value * 255.0L;  // exact in extended
    if (!(p > 0))                                       // negative or NaN
        return 0;
    if (p >= 256.0L)
        return 255;
    return int(p);
}

int copiedComponent(int byte) {
    return exportComponent(double(byte) * K);
}

BitmapPtr createBitmap32(int w, int h) {
    BitmapPtr bitmap(create_bitmap_ex(32, w, h));
    if (!bitmap)
        throw std::bad_alloc();
    // A fresh page costs a fault (on some virtual machines tens of
    // microseconds), and threads that fault pages of one block wait for
    // each other: a large block of pixels asks for huge pages, as the
    // planes do.
    const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
    if (bytes >= std::size_t(1) << 21 && bitmap->dat)
        pagesAdviseHuge(bitmap->dat, bytes);
    return bitmap;
}

BitmapPtr createResultBitmap(int w, int h) {
    // Allegro sizes its pixel buffer in an int.
    if (w < 0 || h < 0 || (h > 0 && w > INT_MAX / 4 / h))
        throw std::length_error("the zoomed picture is too large to draw");
    return createBitmap32(w, h);
}

SImage imageFromSource(BITMAP* source) {
    if (!source || bitmap_color_depth(source) != 32)
        throw std::invalid_argument("the source picture is not a 32-bit bitmap");
    SImage image(source->w, source->h);
    const int shifts[3] = {_rgb_r_shift_32, _rgb_g_shift_32, _rgb_b_shift_32};
    SLayer& red = image.planes[kRed];
    SLayer& green = image.planes[kGreen];
    SLayer& blue = image.planes[kBlue];
    forEachTile(source->w, source->h, [&](int x, int y) {
        const uint32_t p = reinterpret_cast<const uint32_t*>(source->line[y])[x];
        red[x][y] = double((p >> shifts[0]) & 0xFF) * K;
        green[x][y] = double((p >> shifts[1]) & 0xFF) * K;
        blue[x][y] = double((p >> shifts[2]) & 0xFF) * K;
    });
    return image;
}

SLayer planeFromSource(BITMAP* source, int k) {
    if (!source || bitmap_color_depth(source) != 32)
        throw std::invalid_argument("the source picture is not a 32-bit bitmap");
    const int shifts[3] = {_rgb_r_shift_32, _rgb_g_shift_32, _rgb_b_shift_32};
    const int shift = shifts[k];
    // Every value is written below.
    SLayer plane = SLayer::unfilled(source->w, source->h);
    forEachTile(source->w, source->h, [&](int x, int y) {
        const uint32_t p = reinterpret_cast<const uint32_t*>(source->line[y])[x];
        plane[x][y] = double((p >> shift) & 0xFF) * K;
    });
    return plane;
}

CChannelExport::CChannelExport(int w, int h) {
    if (w < 0 || h < 0 || (h > 0 && w > INT_MAX / 4 / h))
        throw std::length_error("the zoomed picture is too large to draw");
    bitmap = createBitmap32(w, h);
    BITMAP* const b = bitmap.get();
    pelzo::forEachLine(h, [&](int y, std::ostream&) { std::memset(b->line[y], 0, std::size_t(w) * 4); });
}

SLayer CChannelExport::planeInto(int k) {
    channels[k].owner = this;
    channels[k].k = k;
    return SLayer::into(channels[k], bitmap->w, bitmap->h);
}

void CChannelExport::SChannel::put(int x0, int y0, int columns, int rows, const double* v, std::size_t xStep,
                                   std::size_t yStep) {
    const int shifts[3] = {_rgb_r_shift_32, _rgb_g_shift_32, _rgb_b_shift_32};
    BITMAP* const b = owner->bitmap.get();
    bool seen = false;
    for (int j = 0; j < rows; ++j) {
        uint8_t* const line = reinterpret_cast<uint8_t*>(b->line[y0 + j]) + std::size_t(shifts[k] / 8);
        const double* const row = v + std::size_t(j) * yStep;
        for (int i = 0; i < columns; ++i) {
            const double value = row[std::size_t(i) * xStep];
            seen = seen || value != 0;
            line[std::size_t(x0 + i) * 4] = uint8_t(exportComponent(value));
        }
    }
    if (seen && owner->allZero(k))
        __atomic_store_n(&owner->nonZero[k], true, __ATOMIC_RELAXED);
}

void CChannelExport::exportPlane(int k, const SLayer& plane) {
    const int shifts[3] = {_rgb_r_shift_32, _rgb_g_shift_32, _rgb_b_shift_32};
    const int byte = shifts[k] / 8;
    BITMAP* const b = bitmap.get();
    bool seen = false;  // from the workers' threads, atomically
    forEachTile(b->w, b->h, [&](int x, int y) {
        const double v = plane[x][y];
        if (v != 0 && !__atomic_load_n(&seen, __ATOMIC_RELAXED))
            __atomic_store_n(&seen, true, __ATOMIC_RELAXED);
        reinterpret_cast<uint8_t*>(b->line[y])[std::size_t(x) * 4 + std::size_t(byte)] = uint8_t(exportComponent(v));
    });
    if (seen)
        nonZero[k] = true;
}

BitmapPtr exportResult(const SImage& destination, bool rgb) {
    const int w = destination.width, h = destination.height;
    BitmapPtr bitmap = createResultBitmap(w, h);
    forEachTile(w, h, [&](int x, int y) {
        int r, g, b;
        if (rgb) {
            r = exportComponent(destination.planes[kRed][x][y]);
            g = exportComponent(destination.planes[kGreen][x][y]);
            b = exportComponent(destination.planes[kBlue][x][y]);
        } else {
            hsvToRgb(destination.planes[kHue][x][y] * 255, destination.planes[kSaturation][x][y] * 255,
                     destination.planes[kValue][x][y] * 255, r, g, b);
            r = clampByte(r);
            g = clampByte(g);
            b = clampByte(b);
        }
        reinterpret_cast<uint32_t*>(bitmap->line[y])[x] =
            uint32_t(r) << _rgb_r_shift_32 | uint32_t(g) << _rgb_g_shift_32 | uint32_t(b) << _rgb_b_shift_32;
    });
    return bitmap;
}
