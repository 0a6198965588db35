#pragma once
// One zoom run, shared by the workbench and the command-line tool:
// import, scale parsing, destination sizing, process, export, catch-all.

#include <functional>
#include <optional>
#include <string>

#include "base/budget.h"
#include "base/error.h"
#include "image/layer.h"
#include "methods/method.h"

// The scale text as the C library's atof reads it: "1.5x" is 1.5, "abc"
// and "" are 0.
double parseScale(const char* text);

// trunc(factor × side) for each side, each product in extended precision.
// A negative, NaN or infinite factor gives an empty size; a side beyond an
// int throws std::length_error.
SSize destinationSize(double factor, int sourceWidth, int sourceHeight);

// How many planes of doubles a run has alive at once.
struct SRunShape {
    bool planeByPlane = false;  // one source plane and one destination plane, not both images whole
    bool linesOut = false;      // no destination plane: the last pass writes into the result bitmap
};

// A zoom's memory from the source bitmap to the written file: the source
// bitmap and planes, the destination planes, a method's work layers (a
// copy of one source plane and a plane of the intermediate size of a
// two-pass method), the result bitmap and `writeBytesPerPixel` per
// destination pixel for writing it, and the method's own `scratch` bytes.
// Saturates instead of wrapping.
struct SRunMemory {
    std::size_t resident = 0;  // pages written
    std::size_t address = 0;   // pages mapped, written or not
};
SRunMemory estimateRun(SSize source, SSize destination, std::size_t writeBytesPerPixel, std::size_t scratch = 0,
                       SRunShape shape = {});

// True when the run fits the budget.
bool runFits(const SRunMemory& run, const SMemoryBudget& budget);

struct SRunIo {
    std::function<SImage()> importSource;  // may throw
    std::function<void(const SImage& destination, bool rgb)> exportResult;
    // The method's own bytes for a zoom of these sizes; none when unset.
    std::function<std::size_t(SSize source, SSize destination)> scratch;
    // The destination the method fills, once the run fits; SImage(size) when unset.
    std::function<SImage(SSize size)> makeDestination;
    // Both images, just before the method gets them.
    std::function<void(SImage& destination, SImage& source)> ready;
    SRunShape shape;
};

// The shares of a run's progress: the import, the method, the export; the
// rest is for writing the file.
constexpr double kImportShare = 0.02, kMethodShare = 0.94, kExportShare = 0.02;
constexpr double kSaveShare = 1.0 - kImportShare - kMethodShare - kExportShare;

// Runs `method`: import, sizing, the memory check, process, export; `ok`
// is process's answer. Any exception is caught, logged as "Exception
// caught!" and returned as the failure (an error of ours as it is, a
// bad_alloc as kMemory, anything else as kFailed). The destination is
// exported whatever process returned. The inner step of pelzo::run
// (run/run.h), which programs call instead.
std::optional<pelzo::CError> pipeline(IMethod& method, const char* scaleText, const SRunIo& io, bool& ok);
// Inside a catch block: the exception being handled as the failure a run
// reports (an error of ours as it is, a bad_alloc as kMemory, anything else
// as kFailed).
pelzo::CError caughtFailure();
// The same as the method's answer, the failure's text to *error.
bool runPipeline(IMethod& method, const char* scaleText, const SRunIo& io, std::string* error = nullptr);
