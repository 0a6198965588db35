#pragma once
// "Neural Networks": every row, then every column, fitted by a network
// trained on the line's samples and read back at the zoomed resolution.

#include <cstdint>
#include <memory>

#include "methods/method.h"
#include "methods/neural/neural_driver.h"

class CMethodNeural : public IMethod {
public:
    static constexpr const char* kName = "Neural Networks";

    // Seeds from fixedSeed(), or else from the current time in seconds.
    CMethodNeural();
    explicit CMethodNeural(std::uint64_t seed);

    // Zooms planes 0, 1 and 2; planes 3 to 5 are not touched. Always true.
    // Each call is a run of its own, with its own seed (runSeed).
    bool process(SImage& destination, const SImage& source) override;
    const char* getName() override { return kName; }
    bool worksWithRGB() override { return true; }

    // The session's seed, which the first run takes.
    std::uint64_t seed() const { return seedUsed; }
    // Whether the lines write their progress lines; on by default.
    void setProgress(bool on) { driver->setProgress(on); }
    // Attempts per line at most; kMaxAttempts unless changed.
    void setMaxAttempts(int n) { driver->setMaxAttempts(n); }

private:
    std::uint64_t seedUsed;
    std::uint64_t runs = 0;  // runs started, a cancelled one too
    std::unique_ptr<ccurve_3dneural> driver;
};
