#pragma once
// The run of a method row's pixel path (methods/pixels.h): the source
// bitmap zoomed straight into the result bitmap, no planes of doubles.
// Inside the run library; programs call pelzo::run.

#include <functional>
#include <optional>

#include "base/error.h"
#include "image/bitmap.h"
#include "methods/pixels.h"
#include "run/pipeline.h"

// The memory of such a run: the source bitmap, the result bitmap and
// `writeBytesPerPixel` per destination pixel for writing it. Saturates.
SRunMemory pixelRunMemory(SSize source, SSize destination, std::size_t writeBytesPerPixel);

struct SPixelIo {
    BITMAP* source = nullptr;  // null: the run's "no picture to zoom"
    PixelZoom zoom = nullptr;
    // Runs the zoom in the method's place: its step, thread, time.
    std::function<bool(const std::function<bool()>& zoom)> schedule;
};

struct SPixelResult {
    BitmapPtr picture;  // whenever the zoom returned, whatever it answered
    double exportSeconds = 0;
    bool allZero[3] = {false, false, false};  // red, green, blue held 0 everywhere, as planes
};

// What pipeline() is for the planes: sizing, the memory check, the zoom,
// the result; `ok` is the zoom's answer. Failures are
// caught, logged and returned as pipeline() does.
std::optional<pelzo::CError> pixelPipeline(const char* scaleText, const SPixelIo& io, SPixelResult& result, bool& ok);
