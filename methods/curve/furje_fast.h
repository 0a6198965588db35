#pragma once
// The Fourier driver, fast: the bytes of ccurve_3dfurje's straight reading.
// The angles of a fit depend only on the harmonic, the sample and the line
// length, and every harmonic's phase is one of four constants, so the sines
// and cosines are tabulated once per pass and shared by all its lines. Each
// entry is the straight expression and every sum keeps its order; only the
// work is shared. Tables and per-line scratch stay within about 256 MB.
// The loops go through the line runner; a loop's tables are ready before it
// starts and only read by its lines.

#include <cstddef>
#include <memory>
#include <vector>

#include "methods/curve/furje.h"

// Doubles on fresh pages, as a plane has them: no pass on one thread fills
// them, the lines that write them touch them first, and they go back to the
// system whole. Kept while big enough; they hold what was written last.
class CFurjeDoubles {
public:
    double* reserve(std::size_t count);  // room for at least count doubles
    double* data() { return capacity > 0 ? storage[0] : nullptr; }
    const double* data() const { return capacity > 0 ? storage[0] : nullptr; }

private:
    SLayer storage;
    std::size_t capacity = 0;
};

// Per-line scratch of a block of lines, kept for the next pass; every entry
// a line reads it has written first.
struct SFurjeLines {
    CFurjeDoubles dEdge, dMid;       // (v_j - 0.5) * w for both weights, m per line
    CFurjeDoubles amplitude, phase;  // n per line
    std::vector<int> offset;         // terms per line: where its sine sits in a group
    std::vector<char> tabulated;     // the line's phases are all among the four
    std::vector<char> repeats;       // the line's coefficients are the bits of the line before's
};

// Cosines and negated sines of the fit's angles for one line length.
struct SFurjeFitTables {
    int m = -1;                 // the line length they are for; -1: none
    CFurjeDoubles interior;     // harmonics 1 .. n - 2, eight at a time
    std::vector<double> edges;  // harmonics 0 and n - 1
};

// Sines of the series' terms at every render position, for each phase.
struct SFurjeRenderTables {
    int m = -1;
    long long positions = -1;
    // Left uninitialised: only the rows of harmonics and phases that some
    // line sums are written, read, and take memory.
    std::unique_ptr<double[]> sines;
    std::vector<char> built;  // per harmonic and phase: its row is written
};

// Bytes the tables and the scratch of a block of lines may take; none of
// it changes a bit, only how the work is cut. The vector width is the one
// pelzo::simd::chosen() gives when render starts.
struct SFurjeTuning {
    std::size_t fitTables = std::size_t(32) << 20;
    std::size_t renderTables = std::size_t(192) << 20;
    std::size_t lines = std::size_t(32) << 20;
};

// The most the tables and line scratch take in a zoom of these sizes, in
// bytes, so that the run's memory check counts them.
std::size_t furjeScratchBytes(int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight,
                              const SFurjeTuning& tuning = SFurjeTuning());

class ccurve_3dfurje_fast : public ccurve_3dfurje {
public:
    explicit ccurve_3dfurje_fast(SFurjeTuning tuning = SFurjeTuning());
    void render(SLayer& destination) override;
    // Tables that cover a whole pass are kept for the next plane of the
    // same size until this is called.
    void forget_tables() override;

private:
    SFurjeTuning tuning;
    SFurjeFitTables fitCache;
    SFurjeRenderTables renderCache;
    SFurjeLines lineScratch;
};
