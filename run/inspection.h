#pragma once
// What a run tells its request's inspect hook about the method's result.

#include "image/layer.h"

namespace pelzo {

// What a method left in the three planes its result is exported from.
struct SInspection {
    SSize size;                            // the destination's
    bool rgb = true;                       // planes 0..2, else 3..5
    bool zero[3] = {false, false, false};  // the plane holds 0 everywhere
};

}  // namespace pelzo
