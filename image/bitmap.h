#pragma once
// Conversions between Allegro 32-bit bitmaps and SImage.

#include <allegro.h>

#include <memory>

#include "image/layer.h"

struct SBitmapDeleter {
    void operator()(BITMAP* b) const {
        if (b)
            destroy_bitmap(b);
    }
};
using BitmapPtr = std::unique_ptr<BITMAP, SBitmapDeleter>;

// A 32-bit memory bitmap; std::bad_alloc when Allegro has no memory for it.
BitmapPtr createBitmap32(int w, int h);

// A 32-bit bitmap for a zoomed picture: std::length_error for a size
// Allegro cannot address, std::bad_alloc when it has no memory for it.
BitmapPtr createResultBitmap(int w, int h);

// Planes 0..2 get each component c as c × K, K the double nearest 1/255;
// planes 3..5 stay zero. The bitmap must be 32 bits deep.
SImage imageFromSource(BITMAP* source);

// A new 32-bit bitmap from planes 0..2 (rgb) or 3..5. Each component is
// trunc(value × 255), the product in extended precision, then clamped into
// 0..255; the alpha byte stays 0. Throws std::length_error for a picture
// Allegro cannot address.
BitmapPtr exportResult(const SImage& destination, bool rgb);

// The 8-bit component exportResult writes for one plane value.
int exportComponent(double value);

// What component `byte` (0..255) becomes when imageFromSource's value is
// exported unchanged: not always itself (1 becomes 0).
int copiedComponent(int byte);

// Plane k (kRed..kBlue) of what imageFromSource makes of `source`.
SLayer planeFromSource(BITMAP* source, int k);

// The result bitmap made one plane at a time, as exportResult makes it from
// the rgb planes: each plane's values go into its channel as they are
// ready, and whatever no plane gave stays 0. Notes as it goes whether a
// plane held any value but 0, since the planes are gone by the end.
class CChannelExport {
public:
    // A zero-filled bitmap of w x h; throws as exportResult does.
    CChannelExport(int w, int h);
    CChannelExport(const CChannelExport&) = delete;
    CChannelExport& operator=(const CChannelExport&) = delete;
    // Plane k's channel from the whole plane, of the bitmap's size.
    void exportPlane(int k, const SLayer& plane);
    // A plane of the bitmap's size whose values go straight into channel k.
    SLayer planeInto(int k);
    // No value but 0 came for plane k (so far).
    bool allZero(int k) const { return !__atomic_load_n(&nonZero[k], __ATOMIC_RELAXED); }
    BitmapPtr take() { return std::move(bitmap); }

private:
    struct SChannel : ILayerSink {
        CChannelExport* owner = nullptr;
        int k = 0;
        void put(int x0, int y0, int columns, int rows, const double* v, std::size_t xStep, std::size_t yStep) override;
    };
    BitmapPtr bitmap;
    bool nonZero[3] = {};  // set from the workers' threads, atomically
    SChannel channels[3];
};
