// The lanes' exponential as a call, through the vectors of simd::chosen().

#include "numeric/exp_lanes.h"
#include "numeric/simd.h"

namespace pelzo {

namespace {

// Copying through memcpy lets the caller's arrays have any alignment, though V itself is aligned
// to 64 bytes.
void expLanesSse2(const double* in, double* out) {
    lanes::V x, y;
    __builtin_memcpy(&x, in, sizeof x);
    lanes::exp(x, y);
    __builtin_memcpy(out, &y, sizeof y);
}

__attribute__((target("avx2"))) void expLanesAvx2(const double* in, double* out) {
    lanes::V x, y;
    __builtin_memcpy(&x, in, sizeof x);
    lanes::expAvx2(x, y);
    __builtin_memcpy(out, &y, sizeof y);
}

__attribute__((target("avx512f"))) void expLanesAvx512(const double* in, double* out) {
    lanes::V x, y;
    __builtin_memcpy(&x, in, sizeof x);
    lanes::expAvx512(x, y);
    __builtin_memcpy(out, &y, sizeof y);
}

}  // namespace

// Reads and writes eight doubles; in and out may be the same array, as the input is loaded whole
// first. The order of paths must follow the values of simd::chosen().
void expLanes(const double* in, double* out) {
    static void (*const paths[])(const double*, double*) = {&expLanesSse2, &expLanesAvx2, &expLanesAvx512};
    paths[int(simd::chosen())](in, out);
}

}  // namespace pelzo
