#pragma once
// The edge and peak library and its three methods: row-pointer buffers
// (btm), the picture (mData), neighbour differences (diffr), the peak finder
// (SimplePeak) and the edge-aware scaler (ScaleEdge). It throws nothing:
// every class has a failed flag and reports on the error stream.

#include "methods/peak/btm.h"
#include "methods/peak/diffr.h"
#include "methods/peak/mdata.h"
#include "methods/peak/method_diff.h"
#include "methods/peak/method_peak.h"
#include "methods/peak/method_se.h"
#include "methods/peak/scale_edge.h"
#include "methods/peak/simple_peak.h"
