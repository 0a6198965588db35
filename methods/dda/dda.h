#pragma once
// "DDA": repeats and drops whole pixels under integer accumulators counted
// in thousandths.

#include "methods/method.h"
#include "methods/pixels.h"

class CDdaMethod : public IMethod {
public:
    static constexpr const char* kName = "DDA";

    CDdaMethod();
    ~CDdaMethod() override;
    // False, writing nothing, for an empty destination or source, or when the
    // step would be 0 or less (a factor of 1000 or more).
    bool process(SImage& destination, const SImage& source) override;
    const char* getName() override { return kName; }
    bool worksWithRGB() override { return true; }
};

// The per-plane worker; false (nothing written) in the cases above.
bool ddaConvertLayer(const SLayer& src, SLayer& dst);

// The pixel path (methods/pixels.h): the bytes and the log lines of
// process() and the export, all three components in one loop over the
// destination rows. False, every pixel 0, in the cases above.
bool ddaZoomPixels(const SSourceRows& source, const SPixelRows& destination, const SPixelFormat& format);
