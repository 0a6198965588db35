#pragma once
// One plane of doubles and the six-plane image every method works on.
// Values are intensities, 0 = none, 1 = full; nothing enforces the range.

#include <cstddef>
#include <memory>

namespace pelzo {
struct SArenaState;
}

// How a plane's values are given back; an implementation detail of SLayer.
struct SLayerRelease {
    std::size_t bytes = 0;
    std::shared_ptr<pelzo::SArenaState> arena;  // the arena (image/arena.h) the block came from, if any
    void operator()(double* p) const;
};

// Where the values of a layer that has no memory of its own go: the run's
// export, for the last pass of a method that writes through putValues.
class ILayerSink {
public:
    virtual ~ILayerSink() = default;
    // The finished values of columns x0..x0 + columns - 1 and rows
    // y0..y0 + rows - 1, value (x0 + i, y0 + j) at v[i * xStep + j * yStep].
    // From any thread, each pixel once.
    virtual void put(int x0, int y0, int columns, int rows, const double* v, std::size_t xStep, std::size_t yStep) = 0;
};

// A plane stored column by column and indexed [column][row]. New planes are
// zero-filled, so a value no method writes exports as 0 and every result is
// reproducible. The zeros come from fresh pages, or from a memset of a block
// a run's arena hands out again: pages of a fresh plane nobody writes (hue,
// saturation and value, for RGB methods) are never touched.
struct SLayer {
    int width = 0;
    int height = 0;

    SLayer() = default;
    // Throws std::length_error for a negative or unaddressable size and
    // std::bad_alloc when memory runs out.
    SLayer(int width, int height);
    // A plane whose values are whatever its memory holds, for a maker that
    // writes every one of them before anything reads it.
    static SLayer unfilled(int width, int height);
    // A plane of that size with no values at all: what is put into it goes
    // to `sink`. Only putValues writes it; nothing may read it.
    static SLayer into(ILayerSink& sink, int width, int height);
    ILayerSink* sink() const { return sinkTo; }
    SLayer(const SLayer& other);
    SLayer(SLayer&& other) noexcept = default;
    SLayer& operator=(const SLayer& other);
    SLayer& operator=(SLayer&& other) noexcept = default;

    double* operator[](int column) { return values.get() + std::size_t(column) * std::size_t(height); }
    const double* operator[](int column) const { return values.get() + std::size_t(column) * std::size_t(height); }

private:
    SLayer(int width, int height, bool zeroed);
    std::unique_ptr<double[], SLayerRelease> values;
    ILayerSink* sinkTo = nullptr;
};

// Finished values of `layer`, laid out as ILayerSink::put takes them: to
// its sink when it has one, else into its own values.
void putValues(SLayer& layer, int x0, int y0, int columns, int rows, const double* v, std::size_t xStep,
               std::size_t yStep);
// A whole plane of the layer's size, the same way.
void putValues(SLayer& layer, const SLayer& values);

// A picture's width and height in pixels.
struct SSize {
    int width = 0;
    int height = 0;
};

enum EPlane { kRed = 0, kGreen, kBlue, kHue, kSaturation, kValue, kPlaneCount };

// NOLINTNEXTLINE(bugprone-reserved-identifier): clang-tidy 14 flags the index it names in the implicit copy of `planes`
struct SImage {
    int width = 0;
    int height = 0;
    SLayer planes[kPlaneCount];

    SImage() = default;
    SImage(int width, int height);
};

// Bytes an image of that size needs (six planes of doubles); saturates at
// SIZE_MAX instead of wrapping.
std::size_t imageBytes(int width, int height);
