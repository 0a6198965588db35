#pragma once
// "Peaks": a map of the picture's local extremes along rows and columns
// (1.0) after the weak ones are removed. Only at a factor that keeps the
// size (1); any other fails.

#include "methods/method.h"

class CPeakMethod : public IMethod {
public:
    static constexpr const char* kName = "Peaks";

    CPeakMethod();
    ~CPeakMethod() override;
    // False, the destination untouched, when its size is not the source's.
    bool process(SImage& destination, const SImage& source) override;
    const char* getName() override { return kName; }
    bool worksWithRGB() override { return true; }
};
