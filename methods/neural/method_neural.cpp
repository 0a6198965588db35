#include "methods/neural/method_neural.h"

#include <ctime>

#include "methods/neural/seed.h"

CMethodNeural::CMethodNeural() : CMethodNeural(fixedSeed().value_or(std::uint64_t(std::time(nullptr)))) {}

CMethodNeural::CMethodNeural(std::uint64_t s) : seedUsed(s) {
    auto c = std::make_unique<ccurve_neural_2d>();
    c->setSeed(s);
    curve = c.get();
    driver = std::make_unique<ccurve_3drgb>(std::move(c));
}

bool CMethodNeural::process(SImage& destination, const SImage& source) {
    for (int k = kRed; k <= kBlue; ++k) {
        curve->setPlane(k);
        driver->load(source.planes[k]);
        driver->render(destination.planes[k]);
    }
    return true;
}
