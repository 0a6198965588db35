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
