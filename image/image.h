#pragma once
// The image model: planes of doubles, the six-plane image and the colour
// conversion between its planes. No window, file or thread in here; the
// Allegro conversions are image/bitmap.h, a library of their own.

#include "image/hsv.h"
#include "image/layer.h"
