#include "image/layer.h"

#include <cstdint>
#include <cstring>
#include <new>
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

double* allocate(std::size_t count, bool zeroed) {
    if (count == 0)
        return nullptr;
    void* p = zeroed ? std::calloc(count, sizeof(double)) : std::malloc(count * sizeof(double));
    if (!p)
        throw std::bad_alloc();
    return static_cast<double*>(p);
}

}  // namespace

SLayer::SLayer(int w, int h) : width(w), height(h), values(allocate(checkedCount(w, h), true)) {}

SLayer::SLayer(const SLayer& other)
    : width(other.width), height(other.height), values(allocate(checkedCount(width, height), false)) {
    if (values)
        std::memcpy(values.get(), other.values.get(), checkedCount(width, height) * sizeof(double));
}

SLayer& SLayer::operator=(const SLayer& other) {
    if (this != &other)
        *this = SLayer(other);
    return *this;
}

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
