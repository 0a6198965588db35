#pragma once
// One zoom run, shared by the workbench and the command-line tool:
// import, scale parsing, destination sizing, process, export, catch-all.

#include <functional>
#include <string>

#include "image/layer.h"
#include "image/method.h"

// The scale text as the C library's atof reads it: "1.5x" is 1.5, "abc"
// and "" are 0.
double parseScale(const char* text);

struct SSize {
    int width = 0;
    int height = 0;
};

// trunc(factor × side) for each side, each product in extended precision.
// A negative, NaN or infinite factor gives an empty size; a side beyond an
// int throws std::length_error.
SSize destinationSize(double factor, int sourceWidth, int sourceHeight);

struct SRunIo {
    std::function<SImage()> importSource;                        // may throw
    std::function<void(const SImage& destination, bool rgb)> exportResult;
};

// Runs `method` and returns its result. Any exception is caught, logged as
// "Exception caught!" and turned into false; its text goes to *error when
// given. The destination is exported whatever process returned.
bool runPipeline(IMethod& method, const char* scaleText, const SRunIo& io, std::string* error = nullptr);
