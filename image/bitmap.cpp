#include "image/bitmap.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>

#include "image/hsv.h"

namespace {

const double K = 1.0 / 255.0;  // 0.00392156862745098, just below 1/255

int clampByte(int c) { return c < 0 ? 0 : (c > 255 ? 255 : c); }

// Planes are stored by column and bitmaps by row: walking strips of columns
// keeps both sides in cache. The order of pixels does not change any value.
constexpr int kStrip = 64;

}  // namespace

int exportComponent(double value) {
    const long double p = (long double)value * 255.0L;  // exact in extended
    if (!(p > 0))  // negative or NaN
        return 0;
    if (p >= 256.0L)
        return 255;
    return int(p);
}

SImage imageFromSource(BITMAP* source) {
    if (!source || bitmap_color_depth(source) != 32)
        throw std::invalid_argument("the source picture is not a 32-bit bitmap");
    SImage image(source->w, source->h);
    const int shifts[3] = {_rgb_r_shift_32, _rgb_g_shift_32, _rgb_b_shift_32};
    for (int x0 = 0; x0 < source->w; x0 += kStrip) {
        const int x1 = std::min(source->w, x0 + kStrip);
        for (int y = 0; y < source->h; ++y) {
            const uint32_t* line = reinterpret_cast<const uint32_t*>(source->line[y]);
            for (int k = 0; k < 3; ++k) {
                SLayer& plane = image.planes[k];
                for (int x = x0; x < x1; ++x)
                    plane[x][y] = double((line[x] >> shifts[k]) & 0xFF) * K;
            }
        }
    }
    return image;
}

BitmapPtr exportResult(const SImage& destination, bool rgb) {
    const int w = destination.width, h = destination.height;
    // Allegro sizes its pixel buffer in an int.
    if (w < 0 || h < 0 || (h > 0 && w > INT_MAX / 4 / h))
        throw std::length_error("the zoomed picture is too large to draw");
    BitmapPtr bitmap(create_bitmap_ex(32, w, h));
    if (!bitmap)
        throw std::bad_alloc();
    for (int x0 = 0; x0 < w; x0 += kStrip) {
        const int x1 = std::min(w, x0 + kStrip);
        for (int y = 0; y < h; ++y) {
            uint32_t* line = reinterpret_cast<uint32_t*>(bitmap->line[y]);
            for (int x = x0; x < x1; ++x) {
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
                line[x] = uint32_t(r) << _rgb_r_shift_32 | uint32_t(g) << _rgb_g_shift_32 |
                          uint32_t(b) << _rgb_b_shift_32;
            }
        }
    }
    return bitmap;
}
