#pragma once
// ScaleEdge: an edge-aware zoom. Every destination pixel takes the source
// pixel under its centre and blends it, once horizontally and once
// vertically, with the neighbour on its side; the blend is a logistic curve
// that grows steeper with the square root of the two pixels' difference.

#include <cstdint>

#include "image/layer.h"
#include "methods/peak/diffr.h"
#include "methods/peak/mdata.h"
#include "methods/peak/object.h"

struct SEdgeIndex {
    std::uint16_t x = 0, y = 0;
};

struct SEdgeDistance {
    double x = 0, y = 0;
};

// What getE finds along one direction for destination coordinate b.
struct SEdgeAxis {
    std::uint16_t c = 0;                                          // source pixel under the destination centre
    std::uint16_t d = 0;                                          // its neighbour on the destination pixel's side
    std::uint16_t r = 0;                                          // min(c, d): the index of their difference
    double l = 0;                                                 // distance from c's centre in half pixels, 0..1
    bool cOut = false, lOut = false, dOut = false, rOut = false;  // which checks fired
};

struct SEdgeTables;

// The steepness the "Edge scale" method uses.
constexpr double kEdgeSteepness = 6.0;

class ScaleEdge : public peak_object {
public:
    static constexpr const char* kPrefix = "Error in ScaleEdge: ";

    mData* src = nullptr;  // owned unless borrowed
    mData* result = nullptr;
    diffr* diff = nullptr;
    SEdgeIndex dC, dD, dR;
    SEdgeDistance l;
    double scaleX = 0;  // dstWidth / srcWidth
    double scaleY = 0;  // dstHeight × (1 / srcHeight)
    bool borrowed = false;
    std::uint16_t srcWidth = 0, srcHeight = 0, dstWidth = 0, dstHeight = 0;
    bool failed = false;
    double k = 0;

    // Scales `source` to the size of `destination` (nothing else of it is
    // read). Sides of 0 or above 65535 are refused.
    ScaleEdge(const SImage& source, const SImage& destination, double k);
    // Scales a borrowed picture, which must outlive the scaler.
    ScaleEdge(mData* source, std::uint16_t dstWidth, std::uint16_t dstHeight, double k);
    ~ScaleEdge();
    ScaleEdge(const ScaleEdge&) = delete;
    ScaleEdge& operator=(const ScaleEdge&) = delete;

    // The bits the constructor's result would export, written straight into
    // destination's planes 0 to 2 from the picture's own planes, with no
    // copy, maps or result made; true when done. False, with nothing written
    // or said, where the shared reading would not be taken (anything the
    // pixel-by-pixel reading could report, a size the constructor refuses)
    // or its memory is short: the constructor then does it all.
    static bool scaleInto(const SImage& source, SImage& destination, double k);

    void ScaleAll();
    // The same result as countValue for every pixel, with what can be
    // shared computed once; false, nothing written, when a check of the
    // pixel-by-pixel reading could fire or memory is short.
    bool ScaleShared();
    // Destination pixel (x, y) of one plane, from the source plane S and its
    // difference planes X ([row][column]) and Y ([column][row]).
    double countValue(const double* const* S, const double* const* X, const double* const* Y, std::uint16_t x,
                      std::uint16_t y);
    void getE(std::uint16_t x, std::uint16_t y);
    double weight(double s1, double s2, double df, double l);
    static std::uint16_t getNeighbour(std::uint16_t c, std::uint16_t b, std::uint16_t n, double scale);
    // result into the destination; nothing without a result.
    void exportScaled(SImage& destination);
    mData* getResult() { return result; }
    // A copy owned by the caller, or null.
    mData* copyResult();

    void error(const char* message);
    void error() { error("Unknown error"); }

private:
    void build(const char* name);
    // What the runner's loops go through once the picture is in.
    long long linesAfterCopy(std::uint16_t srcHeight) const;
    void makeAndScale(const char* name);
    // src unless borrowed, result and diff.
    void release();
    static SEdgeAxis axis(std::uint16_t b, double scale, std::uint16_t n);
    // scaleX and scaleY as the method forms them, the vertical one through
    // the reciprocal.
    static double scaleAcross(std::uint16_t dst, std::uint16_t src) { return double(dst) / double(src); }
    static double scaleDown(std::uint16_t dst, std::uint16_t src) { return double(dst) * (1.0 / double(src)); }
    // Both directions' lines; false when a check of getE would fire.
    static bool fillTables(SEdgeTables& tables, std::uint16_t srcWidth, std::uint16_t srcHeight, std::uint16_t dstWidth,
                           std::uint16_t dstHeight, double scaleX, double scaleY);
};
