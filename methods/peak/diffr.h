#pragma once
// diffr: maps of forward differences between neighbours, for each of the
// red, green and blue planes of a picture.

#include <cstdint>
#include <functional>

#include "methods/peak/mdata.h"
#include "methods/peak/object.h"

// a when |a| > |b|, else b: a tie goes to b (the vertical difference).
double larger_magnitude(double a, double b);

class diffr : public peak_object {
public:
    static constexpr const char* kPrefix = "Error in DoraZeduza/diffr_lib: ";

    std::uint16_t width = 0;
    std::uint16_t height = 0;
    mData* xDiff = nullptr;    // [row][column]: P[i][j + 1] - P[i][j]
    mData* yDiff = nullptr;    // transposed, [column][row]: P[r + 1][c] - P[r][c]
    mData* bDiff = nullptr;    // larger_magnitude of the two, made by DiffB
    mData* absDiff = nullptr;  // |bDiff|, made by DiffAbs
    bool failed = false;
    // Whether every value of the source and of xDiff, or of yDiff, lies
    // within ±1 (NaN counts as within); found as the maps are made when
    // asked for at construction, else false.
    bool xWithinOne = false, yWithinOne = false;

    // Only reads `source`, which may be released afterwards. A line of one
    // pixel has no neighbour: its differences are 0.
    explicit diffr(const mData* source, bool noteRange = false);
    ~diffr();
    diffr(const diffr&) = delete;
    diffr& operator=(const diffr&) = delete;

    void DiffX(const double* const* red, const double* const* green, const double* const* blue);
    void DiffY(const double* const* red, const double* const* green, const double* const* blue);
    void DiffB();    // once
    void DiffAbs();  // replaces an earlier absDiff
    // absDiff, made on first use; null when the maps could not be made.
    mData* getAbs();

    void error(const char* message);
    void error() { error("Error in diffr module."); }

private:
    bool noting = false;
    void release();
    // A map's checks and memory, with their error lines; true when it is
    // ready for its rows.
    bool prepareX(const double* const* const in[3]);
    bool prepareY(const double* const* const in[3]);
    // One row of a map from the source rows; false only when the range is
    // noted and something it read or wrote lies beyond ±1.
    bool rowX(const double* const* const in[3], int i);
    bool rowY(const double* const* const in[3], int r);
    void lastY();
};

// No |v| > 1 among the n values (a NaN is not); the same for the
// differences below[j] - above[j], worked out as the maps work them out.
bool withinOne(const double* values, int n);
bool differencesWithinOne(const double* above, const double* below, int n);

// The lines the constructor's loop goes through for a picture of `height` rows.
long long diffLines(std::uint16_t height);

// A freshly made map that did not get its planes is released and counts as
// not made; every class of the library goes through this.
mData* newMap(std::uint16_t width, std::uint16_t height);

// The runner's loop over `rows` lines, handed to `body` in groups
// [begin, end); the differences and the peaks go through this.
void forEachRowGroup(int rows, const std::function<void(int begin, int end)>& body);
