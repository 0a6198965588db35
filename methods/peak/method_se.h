#pragma once
// "Edge scale": the edge-aware zoom of ScaleEdge with steepness 6.

#include "methods/method.h"

class CSEMethod : public IMethod {
public:
    static constexpr const char* kName = "Edge scale";

    CSEMethod();
    ~CSEMethod() override;
    // False when the scaler reported an error, e.g. for a side of 0 or above
    // 65535.
    bool process(SImage& destination, const SImage& source) override;
    const char* getName() override { return kName; }
    bool worksWithRGB() override { return true; }
};
