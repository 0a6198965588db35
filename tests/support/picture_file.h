#pragma once
// A small picture file for the tests that run pelzo, drawn pixel by pixel.

#include <allegro.h>

#include <string>

#include "picture/picture.h"

namespace testing_support {

// Saves a w x h picture at `path`, `colour(x, y)` giving each 32-bit pixel,
// row by row from the top left; returns `path`.
template <class Colour>
std::string writePicture(const std::string& path, int w, int h, Colour colour) {
    BitmapPtr b(create_bitmap_ex(32, w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            putpixel(b.get(), x, y, colour(x, y));
    savePicture(path, b.get());
    return path;
}

}  // namespace testing_support
