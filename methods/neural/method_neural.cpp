/*
 * Zooms the three colour planes through one neural driver, reseeded before every run.
 */
#include "methods/neural/method_neural.h"

#include <ctime>

#include "methods/neural/seed.h"

CMethodNeural::CMethodNeural() : CMethodNeural(fixedSeed().value_or(std::uint64_t(std::time(nullptr)))) {}

CMethodNeural::CMethodNeural(std::uint64_t s) : seedUsed(s), driver(std::make_unique<ccurve_3dneural>(s)) {}

bool CMethodNeural::process(SImage& destination, const SImage& source) {
    // The count rises before rendering, so a run that throws still uses its number.
    driver->setSeed(runSeed(seedUsed, runs++));
    driver->renderPlanes(source, destination, kRed, kBlue);
    return true;
}
