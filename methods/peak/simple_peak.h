#pragma once
// SimplePeak: the local extremes of a picture along every row and every
// column, per colour plane, thinned by two optional filters and joined into
// one map of 1.0 (peak) and 0.0.

#include <cstdint>

#include "image/layer.h"
#include "methods/peak/diffr.h"
#include "methods/peak/mdata.h"
#include "methods/peak/object.h"

// The peak tests over a line of forward differences d at position j
// (1 <= j <= n - 2); 1.0 for a peak, else 0.0.
double zero_cross(const double* d, int j);   // a strict sign change
double zero_detect(const double* d, int j);  // also the ends of flat stretches

class SimplePeak : public peak_object {
public:
    static constexpr const char* kPrefix = "Error in DoraZeduza/SimplePeak class: ";

    typedef double (*detector_fn)(const double* d, int j);
    typedef void (SimplePeak::*filter_fn)(double* P, const double* V, int n);

    diffr* diff = nullptr;
    mData* img = nullptr;     // private copy of the picture
    mData* peaks = nullptr;   // joined map, [row][column]
    mData* peaksX = nullptr;  // along rows, [row][column]
    mData* peaksY = nullptr;  // along columns, transposed: [column][row]
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    double mergeThreshold = 0;   // mergeLevel / 255
    double removeThreshold = 0;  // removeLevel / 255
    std::uint16_t mergeDistance = 0;
    bool failed = false;
    detector_fn detector = &zero_detect;

    // Mode 1 picks zero_cross, any other zero_detect. RemoveWeakPeaks runs
    // unless removeLevel is 0; MergeClosePeaks when mergeDistance and
    // mergeLevel are both not 0. Check failed and peaks afterwards.
    SimplePeak(const mData* picture, int mode, std::uint16_t mergeDistance, std::uint16_t mergeLevel,
               std::uint16_t removeLevel);
    SimplePeak(const SImage& picture, int mode, std::uint16_t mergeDistance, std::uint16_t mergeLevel,
               std::uint16_t removeLevel);
    ~SimplePeak();
    SimplePeak(const SimplePeak&) = delete;
    SimplePeak& operator=(const SimplePeak&) = delete;

    void SPInit(int mode, std::uint16_t mergeDistance, std::uint16_t mergeLevel, std::uint16_t removeLevel);
    // What the runner's loops go through once the picture is in.
    static long long peakLines(std::uint16_t width, std::uint16_t height, std::uint16_t mergeDistance,
                               std::uint16_t mergeLevel, std::uint16_t removeLevel);
    void FindPeaks();
    void FindRowPeaks(const mData* D, mData* O, int length, int lines);
    void ApplyFilter(filter_fn filter);
    // Clears peaks of P (length n) whose picture value V differs from the
    // previous peak's by less than removeThreshold.
    void RemoveWeakPeaks(double* P, const double* V, int n);
    // Keeps one peak of each group closer than mergeDistance.
    void MergeClosePeaks(double* P, const double* V, int n);
    void CombinePeaks();

    void error(const char* message);
    void error() { error("Unknown error."); }

private:
    void keepImg();
    void guardedInit(int mode, std::uint16_t mergeDistance, std::uint16_t mergeLevel, std::uint16_t removeLevel);
    // Every map and the copy of the picture.
    void release();
};

// The first i with from <= i < n and P[i] > 0, else n - 1.
int NextPeak(const double* P, int from, int n);
// P[i] = 0.0 for first <= i < end.
void ClearPeaks(double* P, int first, int end);
// A new buffer of width rows of height values, copy[c][r] = plane[r][c].
btm Transpose(const double* const* plane, std::uint16_t width, std::uint16_t height);
