#pragma once
// A photo-like picture, the same bytes on every run: smooth gradients of
// light, a few soft-edged objects, texture at two scales and fine
// sensor-like noise, all from a fixed seed. Its PNG compresses about as a
// photograph does (roughly half the raw size). No Allegro here.

#include <cstdint>
#include <vector>

namespace pelzo::bench {

// width × height RGB bytes, rows top to bottom; sides from 1 to 16384.
std::vector<std::uint8_t> photoRgb(int width, int height);

}  // namespace pelzo::bench
