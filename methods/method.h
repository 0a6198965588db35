#pragma once
// The contract every zooming method fulfils.

#include <cstddef>

#include "image/layer.h"

// A two-pass method may run its three colour planes' passes as one loop,
// each plane with its own work plane, while a work plane is at most this
// large: the two more are memory the run's check does not count, and
// larger planes have lines enough that the ends of their passes matter
// little.
constexpr std::size_t kPlanesTogetherBytes = std::size_t(8) << 20;

class IMethod {
public:
    virtual ~IMethod() = 0;
    // Fills `destination`, which already has the zoomed size, from `source`.
    // True: the result is shown. False: it is still exported, but not shown.
    // May throw anything; the run pipeline catches it.
    virtual bool process(SImage& destination, const SImage& source) = 0;
    // The display name, a string with static lifetime.
    virtual const char* getName() = 0;
    // True: the result is exported from planes 0..2, else from planes 3..5.
    virtual bool worksWithRGB() = 0;
};

inline IMethod::~IMethod() {}
