#include "image/layer.h"

#include <cstdint>
#include <stdexcept>

namespace {

std::size_t checkedCount(int width, int height) {
    if (width < 0 || height < 0)
        throw std::length_error("negative layer size");
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    if (h != 0 && w > SIZE_MAX / sizeof(double) / h)
        throw std::length_error("layer too large");
    return w * h;
}

}  // namespace

SLayer::SLayer(int w, int h) : width(w), height(h), values(checkedCount(w, h), 0.0) {}

SImage::SImage(int w, int h) : width(w), height(h) {
    for (SLayer& plane : planes)
        plane = SLayer(w, h);
}

std::size_t imageBytes(int width, int height) {
    if (width <= 0 || height <= 0)
        return 0;
    const std::size_t per = sizeof(double) * kPlaneCount;
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    if (w > SIZE_MAX / per / h)
        return SIZE_MAX;
    return w * h * per;
}
