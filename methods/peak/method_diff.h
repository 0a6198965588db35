#pragma once
// "Diffs": the picture's absolute neighbour differences as a picture. Only
// at a factor that keeps the size (1); any other fails.

#include "methods/method.h"

class CDiffMethod : public IMethod {
public:
    static constexpr const char* kName = "Diffs";

    CDiffMethod();
    ~CDiffMethod() override;
    // False, the destination untouched, when its size is not the source's.
    bool process(SImage& destination, const SImage& source) override;
    const char* getName() override { return kName; }
    bool worksWithRGB() override { return true; }
};
