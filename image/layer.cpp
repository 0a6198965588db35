/*
 * Gives planes and images their memory and moves finished values into them. Every allocation first
 * passes a size check, then takes its block from the installed arena, from pages of its own or
 * from the heap. The release object stored beside the pointer remembers the byte count and the
 * arena, so the block goes back the way it came. A layer made for a sink owns no values, and
 * putValues hands its data to that sink instead.
 */
#include "image/layer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "schedule/arena.h"
#include "schedule/pages.h"

namespace {

std::size_t checkedCount(int width, int height) {
    if (width < 0 || height < 0)
        throw std::length_error("negative layer size");
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    // Dividing instead of multiplying keeps the test itself from wrapping; h is checked first
    // because it is a divisor.
    if (h != 0 && w > SIZE_MAX / sizeof(double) / h)
        throw std::length_error("layer too large");
    return w * h;
}

// Large planes get pages of their own, as huge pages where the system
// offers them.
constexpr std::size_t kOwnPages = std::size_t(1) << 21;

std::unique_ptr<double[], SLayerRelease> allocate(std::size_t count, bool zeroed) {
    const std::size_t bytes = count * sizeof(double);
    if (count == 0)
        return {nullptr, SLayerRelease{}};
    void* p;
    std::shared_ptr<pelzo::SArenaState> arena = bytes >= kOwnPages ? pelzo::arena::installed() : nullptr;
    if (arena) {
        p = pelzo::arena::take(*arena, bytes, zeroed);
        if (!p)
            throw std::bad_alloc();
    } else if (bytes >= kOwnPages) {
        p = pagesMap(bytes);
        if (!p)
            throw std::bad_alloc();
    } else {
        p = zeroed ? std::calloc(count, sizeof(double)) : std::malloc(bytes);
        if (!p)
            throw std::bad_alloc();
    }
    return {static_cast<double*>(p), SLayerRelease{bytes, std::move(arena)}};
}

}  // namespace

void SLayerRelease::operator()(double* p) const {
    // These tests must mirror the choice in allocate, threshold included: a 512 x 512 plane is
    // exactly 2097152 bytes and gets its own pages, while 512 x 511 comes from the heap.
    if (arena)
        pelzo::arena::give(*arena, p, bytes);
    else if (bytes >= kOwnPages)
        pagesUnmap(p, bytes);
    else
        std::free(p);
}

SLayer::SLayer(int w, int h) : SLayer(w, h, true) {}

SLayer::SLayer(int w, int h, bool zeroed) : width(w), height(h), values(allocate(checkedCount(w, h), zeroed)) {}

SLayer SLayer::unfilled(int w, int h) {
    return SLayer(w, h, false);
}

SLayer SLayer::into(ILayerSink& sink, int w, int h) {
    SLayer layer;
    checkedCount(w, h);
    layer.width = w;
    layer.height = h;
    layer.sinkTo = &sink;
    return layer;
}

void putValues(SLayer& layer, int x0, int y0, int columns, int rows, const double* v, std::size_t xStep,
               std::size_t yStep) {
    if (ILayerSink* sink = layer.sink()) {
        sink->put(x0, y0, columns, rows, v, xStep, yStep);
        return;
    }
    for (int i = 0; i < columns; ++i) {
        double* column = layer[x0 + i] + y0;
        for (int j = 0; j < rows; ++j)
            column[j] = v[std::size_t(i) * xStep + std::size_t(j) * yStep];
    }
}

void putValues(SLayer& layer, const SLayer& values) {
    // An empty plane may have no values to point at, so the sink is not called for it. Otherwise
    // columns lie values.height apart: pixel (2, 1) of a plane 4 high is read at 2 * 4 + 1 = 9.
    if (layer.width > 0 && layer.height > 0)
        putValues(layer, 0, 0, layer.width, layer.height, values[0], std::size_t(values.height), 1);
}

// A copy of a sink layer shares the sink and gets no memory. Otherwise the block can start
// unfilled, because the memcpy overwrites all of it.
SLayer::SLayer(const SLayer& other)
    : width(other.width),
      height(other.height),
      values(other.sinkTo ? decltype(values)(nullptr, SLayerRelease{}) : allocate(checkedCount(width, height), false)),
      sinkTo(other.sinkTo) {
    if (values)
        std::memcpy(values.get(), other.values.get(), checkedCount(width, height) * sizeof(double));
}

SLayer& SLayer::operator=(const SLayer& other) {
    // The copy is complete before the move replaces anything, so a failed allocation leaves this
    // layer as it was.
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
